/*
 * Cuts tokens out of one text at a moving position counted in UTF-16 units. Each scan method
 * passes over the skip set, then either takes text and moves behind it or returns false and leaves
 * its output argument unchanged.
 */
#include "TWFlatFileScanner.h"

bool TWFlatFileScanner::isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

bool TWFlatFileScanner::isWhitespace(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

bool TWFlatFileScanner::isAlphanumeric(QChar c)
{
    return c.isLetterOrNumber() || c.isMark();
}

void TWFlatFileScanner::skip()
{
    if (!m_skipped)
        return;
    while (m_location < m_text.size() && m_skipped(m_text.at(m_location)))
        ++m_location;
}

// Looks ahead with a local position, so asking does not move the scanner.
bool TWFlatFileScanner::isAtEnd() const
{
    qsizetype at = m_location;
    if (m_skipped)
        while (at < m_text.size() && m_skipped(m_text.at(at)))
            ++at;
    return at >= m_text.size();
}

bool TWFlatFileScanner::scanString(const QString &string)
{
    skip();
    if (string.isEmpty() || !QStringView(m_text).mid(m_location).startsWith(string))
        return false;
    m_location += string.size();
    return true;
}

// The string itself stays unread: in "ab;c", scanning up to ";" gives "ab" and stops at 2. If it
// is empty or not found, the rest of the text is taken.
bool TWFlatFileScanner::scanUpToString(const QString &string, QString *into)
{
    skip();
    const qsizetype start = m_location;
    qsizetype end = string.isEmpty() ? -1 : m_text.indexOf(string, start);
    if (end < 0)
        end = m_text.size();
    if (end == start)
        return false;
    if (into)
        *into = m_text.mid(start, end - start);
    m_location = end;
    return true;
}

bool TWFlatFileScanner::scanCharactersFromSet(const CharacterSet &set, QString *into)
{
    skip();
    const qsizetype start = m_location;
    qsizetype end = start;
    while (end < m_text.size() && set(m_text.at(end)))
        ++end;
    if (end == start)
        return false;
    if (into)
        *into = m_text.mid(start, end - start);
    m_location = end;
    return true;
}

bool TWFlatFileScanner::scanUpToCharactersFromSet(const CharacterSet &set, QString *into)
{
    return scanCharactersFromSet([&set](QChar c) { return !set(c); }, into);
}
