#include "TxtRecord.h"

#include <QtCore/QSet>

namespace servicedirectory {

namespace {

// One "key=value" string is preceded by a single length byte on the wire.
constexpr qsizetype maximumPairLength = 255;

bool isValidKey(const QString &key)
{
    if (key.isEmpty())
        return false;
    for (const QChar character : key)
        if (character.unicode() < 0x20 || character.unicode() > 0x7e || character == u'=')
            return false;
    return true;
}

} // namespace

QString txtRecordError(const TxtRecord &record)
{
    QSet<QString> foldedKeys;
    for (auto pair = record.cbegin(); pair != record.cend(); ++pair) {
        if (!isValidKey(pair.key()))
            return QStringLiteral("The TXT record key “%1” is not printable ASCII without “=”.").arg(pair.key());
        // Readers look keys up without regard to case, so two that differ only in case would shadow each other.
        const QString folded = pair.key().toLower();
        if (foldedKeys.contains(folded))
            return QStringLiteral("The TXT record has the key “%1” twice.").arg(pair.key());
        foldedKeys.insert(folded);
        if (pair.key().size() + 1 + pair.value().size() > maximumPairLength)
            return QStringLiteral("The TXT record entry “%1” is longer than %2 bytes.")
                .arg(pair.key())
                .arg(maximumPairLength);
    }
    return {};
}

} // namespace servicedirectory
