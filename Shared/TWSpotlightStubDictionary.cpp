/*
 * Loads one stub file into memory and hands out its values by key, without converting between
 * types. Each read clears the old content first, so after a failed read the getters return null
 * values.
 */
#include "TWSpotlightStubDictionary.h"

#include "PropertyListSerialization.h"

#include <QtCore/QFile>

bool TWSpotlightStubDictionary::readFromFile(const QString &path)
{
    m_dictionary.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > MaximumFileSize)
        return false;
    // Asking for one byte above the limit catches a file that grew after the size check.
    const QByteArray data = file.read(MaximumFileSize + 1);
    if (data.size() > MaximumFileSize)
        return false;
    const QVariant plist = foundation::PropertyListSerialization::propertyListWithData(data);
    if (plist.typeId() != QMetaType::QVariantMap)
        return false;
    m_dictionary = plist.toMap();
    return true;
}

QString TWSpotlightStubDictionary::stringForKey(const QString &key) const
{
    const QVariant value = m_dictionary.value(key);
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

QByteArray TWSpotlightStubDictionary::dataForKey(const QString &key) const
{
    const QVariant value = m_dictionary.value(key);
    return value.typeId() == QMetaType::QByteArray ? value.toByteArray() : QByteArray();
}
