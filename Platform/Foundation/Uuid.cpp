/*
 * Random identifiers come from QUuid, and outside text is checked character by character without
 * parsing it, so braces or misplaced dashes are rejected.
 */
#include "Uuid.h"

#include <QtCore/QUuid>

namespace foundation {

QString uuidString()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

bool isCanonicalUuidString(const QString &string)
{
    if (string.size() != 36)
        return false;
    for (qsizetype i = 0; i < string.size(); ++i) {
        const char16_t c = string.at(i).unicode();
        // Groups of 8, 4, 4, 4 and 12 put dashes here.
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        const bool hexDigit = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (dash ? c != u'-' : !hexDigit)
            return false;
    }
    return true;
}

} // namespace foundation
