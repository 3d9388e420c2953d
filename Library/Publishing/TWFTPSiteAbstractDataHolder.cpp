/*
 * Reads an account's values by key through the virtual getters, and builds the dictionary and the
 * difference count on that one lookup. A new attribute therefore needs both a branch in
 * valueForKey and an entry in the key list.
 */
#include "TWFTPSiteAbstractDataHolder.h"

#include "BKNonEmpty.h"

namespace {

// Only a null string becomes absent; an empty but non-null one stays a valid value.
QVariant stringValue(const QString &text)
{
    return text.isNull() ? QVariant() : QVariant(text);
}

} // namespace

QStringList TWFTPSiteAbstractDataHolder::allAttributesExceptPassword()
{
    return {QStringLiteral("label"),           QStringLiteral("scheme"), QStringLiteral("server"),
            QStringLiteral("portNumber"),      QStringLiteral("path"),   QStringLiteral("account"),
            QStringLiteral("viewingURLString")};
}

QVariant TWFTPSiteAbstractDataHolder::valueForKey(const QString &key) const
{
    if (key == u"label")
        return stringValue(label());
    if (key == u"scheme")
        return stringValue(scheme());
    if (key == u"server")
        return stringValue(server());
    if (key == u"portNumber")
        return portNumber();
    if (key == u"path")
        return stringValue(path());
    if (key == u"account")
        return stringValue(account());
    if (key == u"password")
        return stringValue(password());
    if (key == u"viewingURLString")
        return stringValue(viewingURLString());
    // An unknown key reads as absent, so in the difference count it matters only if the dictionary
    // holds it.
    return {};
}

QVariantMap TWFTPSiteAbstractDataHolder::attributeDictionary() const
{
    QVariantMap dictionary;
    for (const QString &key : allAttributesExceptPassword()) {
        const QVariant value = valueForKey(key);
        if (BK::isNonEmpty(value))
            dictionary.insert(key, value);
    }
    return dictionary;
}

int TWFTPSiteAbstractDataHolder::differenceCountWithAttributeDictionary(const QVariantMap &dictionary,
                                                                        const QStringList &keys) const
{
    int differences = 0;
    for (const QString &key : keys) {
        const QVariant mine = valueForKey(key);
        const QVariant theirs = dictionary.value(key);
        if (!mine.isValid() && !theirs.isValid())
            continue;
        // A value present on one side only is a difference: label "A" against a dictionary without
        // a label counts 1.
        if (mine.isValid() != theirs.isValid() || mine != theirs)
            ++differences;
    }
    return differences;
}
