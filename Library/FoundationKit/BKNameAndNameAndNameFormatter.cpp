/*
 * Turns a text with one name a line into a single display line, while editing works on the
 * unchanged text.
 */
#include "BKNameAndNameAndNameFormatter.h"

#include "StringTable.h"

#include <QtCore/QStringList>

QString BKNameAndNameAndNameFormatter::stringForObjectValue(const QVariant &value) const
{
    if (value.typeId() != QMetaType::QString)
        return QStringLiteral("");
    // Localized at the first call and kept from then on.
    static const QString joiner = foundation::localizedString(QStringLiteral(" & "));
    QStringList names;
    // "Anna", a blank line and " Ben " give "Anna & Ben".
    for (const QString &line : value.toString().split(u'\n')) {
        const QString name = line.trimmed();
        if (!name.isEmpty())
            names.append(name);
    }
    return names.join(joiner);
}

QString BKNameAndNameAndNameFormatter::editingStringForObjectValue(const QVariant &value) const
{
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

bool BKNameAndNameAndNameFormatter::getObjectValue(QVariant *value, const QString &string, QString *) const
{
    // A caller may pass null just to ask whether the text is acceptable.
    if (value)
        *value = string;
    return true;
}
