/*
 * Presents a whole selection as one key-value object. Reads go through aggregate(), which fetches
 * the key path from each selected object and folds the results into one value, a marker or a
 * further proxy; writes are handed to the source's setValueForSelection. The proxy stores no
 * values, only its source callbacks and a key path that fullKeyPath() puts before each requested
 * key.
 */
#include "SelectionProxy.h"

#include "KeyValueComparison.h"
#include "SelectionMarker.h"

namespace appkit {

namespace {
// Answers the selected objects, so a proxy's keys can depend on the rest of their path through every one of them.
// No model key starts with "@".
const QString selectedObjectsKey = QStringLiteral("@selectedObjects");
} // namespace

SelectionProxy::SelectionProxy(Source source, QString keyPath)
    : m_source(std::move(source)), m_keyPath(std::move(keyPath))
{}

QString SelectionProxy::fullKeyPath(const QString &keyPath) const
{
    return m_keyPath.isEmpty() ? keyPath : m_keyPath + u'.' + keyPath;
}

QVariant SelectionProxy::aggregate(const QString &keyPath) const
{
    const QVariantList objects = m_source.selectedObjects();
    if (objects.isEmpty())
        return selectionMarkerValue(SelectionMarker::NoSelection);
    const QString path = fullKeyPath(keyPath);
    QVariant common;
    bool anyObject = false;
    // Each value is compared with the first: "a", "a", "b" ends at the third with MultipleValues.
    // Once an object value has turned up, differences no longer end the loop, but it runs on
    // because a later object may still not answer the path.
    for (qsizetype index = 0; index < objects.size(); ++index) {
        QVariant value;
        try {
            value = foundation::valueForKeyPath(objects.at(index), path);
        } catch (const foundation::KeyValueCodingException &) {
            return selectionMarkerValue(SelectionMarker::NotApplicable);
        }
        anyObject = anyObject || foundation::objectInValue(value);
        if (index == 0)
            common = value;
        else if (!foundation::valuesAreEqual(common, value) && !anyObject)
            return selectionMarkerValue(SelectionMarker::MultipleValues);
    }
    if (anyObject)
        return foundation::objectValue(m_source.proxyForKeyPath(path));
    return common;
}

QVariant SelectionProxy::valueForKey(const QString &key) const
{
    if (key == selectedObjectsKey)
        return m_source.selectedObjects();
    return aggregate(key);
}

QVariant SelectionProxy::valueForKeyPath(const QString &keyPath) const
{
    // A single key takes this route so that selectedObjectsKey is recognised here too.
    if (!keyPath.contains(u'.'))
        return valueForKey(keyPath);
    return aggregate(keyPath);
}

void SelectionProxy::setValueForKey(const QVariant &value, const QString &key)
{
    m_source.setValueForSelection(value, fullKeyPath(key));
}

void SelectionProxy::setValueForKeyPath(const QVariant &value, const QString &keyPath)
{
    m_source.setValueForSelection(value, fullKeyPath(keyPath));
}

bool SelectionProxy::validateValueForKey(QVariant *value, const QString &key, foundation::Error *error)
{
    return validateValueForKeyPath(value, key, error);
}

bool SelectionProxy::validateValueForKeyPath(QVariant *value, const QString &keyPath, foundation::Error *error)
{
    const QString path = fullKeyPath(keyPath);
    // The same value pointer goes to each object in turn, so a change one makes is what the next
    // one checks. The first refusal ends the loop; items that are not key-value objects are
    // skipped, and an empty selection is valid.
    for (const QVariant &object : m_source.selectedObjects()) {
        if (KeyValueObject *target = foundation::objectInValue(object);
            target && !target->validateValueForKeyPath(value, path, error))
            return false;
    }
    return true;
}

QStringList SelectionProxy::keyPathsForValuesAffectingValueForKey(const QString &key) const
{
    // Without this case the key would depend on a path that starts with itself.
    if (key == selectedObjectsKey)
        return {};
    // On a proxy for "undoProxy", the key "title" depends on "@selectedObjects.undoProxy.title".
    return {selectedObjectsKey + u'.' + fullKeyPath(key)};
}

} // namespace appkit
