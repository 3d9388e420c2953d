/*
 * Passes reads and observers on to the represented object and turns writes into undoable sets. A
 * write along a path first finds the object that owns the last key, so that the change is recorded
 * there; where that object is not undoable, the inherited plain set takes over.
 */
#include "BKUndoProxy.h"

#include "BKUndoable.h"
#include "KeyValueCodingException.h"

namespace {
const QString representedObjectKey = QStringLiteral("representedObject");
}

std::shared_ptr<BKUndoProxy> BKUndoProxy::undoProxyForObject(std::shared_ptr<foundation::KeyValueObject> object)
{
    return std::make_shared<BKUndoProxy>(std::move(object));
}

// The cast reads the member, not the parameter, which has been moved from by then; this relies on
// m_representedObject being declared before m_undoable. A null object fails the cast too and so
// raises the exception below.
BKUndoProxy::BKUndoProxy(std::shared_ptr<foundation::KeyValueObject> object)
    : m_representedObject(std::move(object)), m_undoable(dynamic_cast<BKUndoable *>(m_representedObject.get()))
{
    if (!m_undoable)
        throw foundation::KeyValueCodingException(foundation::InvalidArgumentException,
                                                  QStringLiteral("An undo proxy needs an undoable object."));
}

BKUndoProxy::~BKUndoProxy() = default;

QVariant BKUndoProxy::valueForKey(const QString &key) const
{
    if (key == representedObjectKey)
        return foundation::objectValue(m_representedObject);
    return m_representedObject->valueForKey(key);
}

void BKUndoProxy::setValueForKey(const QVariant &value, const QString &key)
{
    m_undoable->setValue(value, key, true);
}

void BKUndoProxy::setValueForKeyPath(const QVariant &value, const QString &keyPath)
{
    const qsizetype lastDot = keyPath.lastIndexOf(QLatin1Char('.'));
    // Covers a path without a dot (-1) and one that starts with its only dot (0): neither has a
    // prefix to read.
    if (lastDot <= 0) {
        KeyValueObject::setValueForKeyPath(value, keyPath);
        return;
    }
    // The prefix is read as a path rather than a single key, so that longer paths reach their last object too.
    const QVariant target =
        foundation::valueForKeyPath(foundation::objectValue(m_representedObject), keyPath.left(lastDot));
    // For "loan.dueDate" the target is the value at "loan", and "dueDate" is set on it.
    if (auto *undoable = dynamic_cast<BKUndoable *>(foundation::objectInValue(target))) {
        undoable->setValue(value, keyPath.mid(lastDot + 1), true);
        return;
    }
    KeyValueObject::setValueForKeyPath(value, keyPath);
}

foundation::KeyValueObject::ObserverToken
BKUndoProxy::addObserver(const QString &keyPath, foundation::KeyValueObservingOptions options, ObserverAction action)
{
    return m_representedObject->addObserver(keyPath, options, std::move(action));
}

void BKUndoProxy::removeObserver(ObserverToken token)
{
    m_representedObject->removeObserver(token);
}

QStringList BKUndoProxy::keyPathsForValuesAffectingValueForKey(const QString &key) const
{
    // The proxy keeps the same object for life, so this key depends on nothing.
    if (key == representedObjectKey)
        return {};
    return {representedObjectKey + QLatin1Char('.') + key};
}
