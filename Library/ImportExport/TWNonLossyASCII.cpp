/*
 * Both directions walk the text one UTF-16 unit at a time, so a character outside the basic plane
 * becomes two escapes and comes back when its two surrogates are appended in order.
 */
#include "TWNonLossyASCII.h"

namespace TWNonLossyASCII {

QByteArray encode(const QString &text)
{
    QByteArray data;
    data.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\\')
            data += "\\\\";
        else if (u < 0x80)
            data += char(u);
        else
            data += "\\u" + QByteArray::number(u, 16).rightJustified(4, '0');
    }
    return data;
}

std::optional<QString> decode(const QByteArray &data)
{
    QString text;
    text.reserve(data.size());
    for (qsizetype i = 0; i < data.size(); ++i) {
        const char c = data.at(i);
        if (uchar(c) >= 0x80)
            return std::nullopt;
        if (c != '\\') {
            text += QLatin1Char(c);
            continue;
        }
        if (i + 1 < data.size() && data.at(i + 1) == '\\') {
            text += u'\\';
            ++i;
            continue;
        }
        if (i + 5 >= data.size() + 0 || data.at(i + 1) != 'u')
            return std::nullopt;
        bool ok = false;
        const uint unit = data.mid(i + 2, 4).toUInt(&ok, 16);
        if (!ok || data.mid(i + 2, 4).size() != 4)
            return std::nullopt;
        text += QChar(char16_t(unit));
        // Steps over the u and four digits; the loop's ++i passes the backslash.
        i += 5;
    }
    return text;
}

} // namespace TWNonLossyASCII
