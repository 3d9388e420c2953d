/*
 * Turns the first line of an FTP listing into a record. The line end is cut off and the rest split
 * into blank-separated tokens, which the Unix parser tries first and the MS-DOS parser after it;
 * each fills the record only once its line has passed the checks. Tokens carry their place in the
 * line so that names, which may hold blanks, are cut from the line itself.
 */
#include "FTPResourceListing.h"

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QStringDecoder>

namespace BK {

namespace {

struct Token {
    qsizetype end; // just past the token in its line
    QByteArrayView text;
};

QList<Token> tokenize(QByteArrayView line)
{
    QList<Token> tokens;
    qsizetype i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line.at(i) == ' ' || line.at(i) == '\t'))
            ++i;
        const qsizetype begin = i;
        while (i < line.size() && line.at(i) != ' ' && line.at(i) != '\t')
            ++i;
        if (i > begin)
            tokens.append({i, line.sliced(begin, i - begin)});
    }
    return tokens;
}

bool isNumber(QByteArrayView text)
{
    // Twenty digits hold the largest unsigned 64-bit number. Signs are refused, though the number
    // conversions would accept them.
    if (text.isEmpty() || text.size() > 20)
        return false;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

// Servers send UTF-8 names, old ones their own single-byte encoding; a name must come back as the server spells
// it, so nothing is replaced.
QString decodeText(QByteArrayView bytes)
{
    // Stateless makes a sequence cut short at the end count as an error instead of being held for
    // a next call, so a lone byte 0xE9 falls back to Latin-1.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(bytes);
    return utf8.hasError() ? QString::fromLatin1(bytes) : text;
}

// Answers 1 to 12 in any letter case, or 0 for other text, on which parseUnixLine() moves to the
// next token.
int monthNumber(QByteArrayView text)
{
    static const char *const months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                         "jul", "aug", "sep", "oct", "nov", "dec"};
    if (text.size() != 3)
        return 0;
    for (int month = 0; month < 12; ++month) {
        if (text.compare(QByteArrayView(months[month]), Qt::CaseInsensitive) == 0)
            return month + 1;
    }
    return 0;
}

// "HH:MM", or "HH:MMAM" / "HH:MMPM" when `twelveHour` allows.
QTime parseTime(QByteArrayView text, bool twelveHour)
{
    // The hours the suffix adds, 0 or 12; -1 stands for a 24-hour time.
    int afternoon = -1;
    if (twelveHour && text.size() > 2) {
        const QByteArrayView suffix = text.last(2);
        if (suffix.compare("AM", Qt::CaseInsensitive) == 0 || suffix.compare("PM", Qt::CaseInsensitive) == 0) {
            afternoon = suffix.compare("PM", Qt::CaseInsensitive) == 0 ? 12 : 0;
            text.chop(2);
        }
    }
    const qsizetype colon = text.indexOf(':');
    if (colon < 1 || !isNumber(text.first(colon)) || !isNumber(text.sliced(colon + 1)))
        return {};
    int hour = text.first(colon).toInt();
    if (afternoon >= 0) {
        if (hour < 1 || hour > 12)
            return {};
        // Twelve counts as zero first: "12:05AM" gives 12 % 12 + 0 = 0, "12:05PM" gives 12 and
        // "03:45PM" gives 15.
        hour = hour % 12 + afternoon;
    }
    return QTime(hour, text.sliced(colon + 1).toInt());
}

// "Jan 5 12:34" (within the last year) or "Jan 5 2019".
QDateTime unixDate(int month, QByteArrayView day, QByteArrayView timeOrYear)
{
    if (!isNumber(day))
        return {};
    // A bare number is a year, and the entry is dated to its midnight.
    if (isNumber(timeOrYear)) {
        const QDate date(timeOrYear.toInt(), month, day.toInt());
        return date.isValid() ? QDateTime(date, QTime(0, 0)) : QDateTime();
    }
    const QTime time = parseTime(timeOrYear, false);
    const QDateTime now = QDateTime::currentDateTime();
    QDateTime result(QDate(now.date().year(), month, day.toInt()), time);
    // The text has no year, so this year is tried first and a date more than a day ahead moves to
    // the last one: read on 10 January 2024, "Dec 30 12:00" falls in 2023. The day's grace leaves
    // room for a server whose clock or time zone is ahead.
    if (result.isValid() && result > now.addDays(1))
        result = QDateTime(QDate(now.date().year() - 1, month, day.toInt()), time);
    return result.isValid() ? result : QDateTime();
}

// Needs at least nine characters. The tables are indexed by position, so a letter's value depends
// on where it stands: "rwxr-xr-x" gives 0755 and "rwsr-xr-x" gives 04755. A capital S or T sets
// the special bit without the execute bit.
int permissionBits(QByteArrayView permissions)
{
    int mode = 0;
    static const int readWrite[] = {0400, 0200, 0, 040, 020, 0, 04, 02, 0};
    static const int execute[] = {0, 0, 0100, 0, 0, 010, 0, 0, 01};
    static const int special[] = {0, 0, 04000, 0, 0, 02000, 0, 0, 01000};
    for (int i = 0; i < 9; ++i) {
        const char c = permissions.at(i);
        if (c == 'r' || c == 'w')
            mode |= readWrite[i];
        else if (c == 'x')
            mode |= execute[i];
        else if (c == 's' || c == 't')
            mode |= execute[i] | special[i];
        else if (c == 'S' || c == 'T')
            mode |= special[i];
    }
    return mode;
}

int unixType(char c)
{
    switch (c) {
    case '-':
        return FTPResourceRegularFile;
    case 'd':
        return FTPResourceDirectory;
    case 'l':
        return FTPResourceSymbolicLink;
    case 'c':
        return FTPResourceCharacterDevice;
    case 'b':
        return FTPResourceBlockDevice;
    case 'p':
        return FTPResourceFIFO;
    case 's':
        return FTPResourceSocket;
    default:
        return -1;
    }
}

bool isPermissionString(QByteArrayView text)
{
    // Longer text passes, since "ls" may append a mark such as "+" to the ten characters.
    if (text.size() < 10 || unixType(text.at(0)) < 0)
        return false;
    for (const char c : text.sliced(1, 9)) {
        if (!QByteArrayView("rwxsStTl-").contains(c))
            return false;
    }
    return true;
}

// "drwxr-xr-x 2 owner group 4096 Jan 5 12:34 name"; the link count or the group may be missing.
bool parseUnixLine(QByteArrayView line, const QList<Token> &tokens, QVariantMap &record)
{
    if (tokens.size() < 5 || !isPermissionString(tokens.at(0).text))
        return false;
    // The columns before the date vary in number, so the search is for a month with a number, the
    // size, right before it. In "-rw-r--r-- 2 may staff 4096 Jan 5 12:34 a" the owner "may"
    // follows a number too, but "staff" is no day, so the search goes on to "Jan".
    for (qsizetype month = 2; month + 2 < tokens.size(); ++month) {
        const int monthValue = monthNumber(tokens.at(month).text);
        bool sizeIsNumber = false;
        const qulonglong size = tokens.at(month - 1).text.toULongLong(&sizeIsNumber);
        if (monthValue == 0 || !sizeIsNumber || !isNumber(tokens.at(month - 1).text))
            continue;
        const QDateTime date = unixDate(monthValue, tokens.at(month + 1).text, tokens.at(month + 2).text);
        // Just one separator is skipped; further blanks belong to the name.
        const qsizetype nameStart = tokens.at(month + 2).end + 1;
        if (!date.isValid() || nameStart >= line.size())
            continue;
        QByteArrayView name = line.sliced(nameStart);
        QByteArrayView link;
        const char typeCharacter = tokens.at(0).text.at(0);
        if (typeCharacter == 'l') {
            const qsizetype arrow = name.indexOf(" -> ");
            if (arrow > 0) {
                link = name.sliced(arrow + 4);
                name = name.first(arrow);
            }
        }
        QList<QByteArrayView> people;
        // What stands between permissions and size: link count, owner and group, as far as
        // present.
        for (qsizetype i = 1; i < month - 1; ++i)
            people.append(tokens.at(i).text);
        if (!people.isEmpty() && isNumber(people.first()))
            people.removeFirst(); // the link count
        record = {
            {FTPResourceNameKey, decodeText(name)},
            {FTPResourceTypeKey, unixType(typeCharacter)},
            {FTPResourceSizeKey, size},
            {FTPResourceModDateKey, date},
            {FTPResourceModeKey, permissionBits(tokens.at(0).text.sliced(1, 9))},
            {FTPResourceOwnerKey, people.size() > 0 ? decodeText(people.at(0)) : QString()},
            {FTPResourceGroupKey, people.size() > 1 ? decodeText(people.at(1)) : QString()},
            {FTPResourceLinkKey, decodeText(link)},
        };
        return true;
    }
    return false;
}

// "01-15-20  03:45PM       <DIR>          name" or "... 123 name".
bool parseDosLine(QByteArrayView line, const QList<Token> &tokens, QVariantMap &record)
{
    if (tokens.size() < 4)
        return false;
    const QByteArrayView dateText = tokens.at(0).text;
    if ((dateText.size() != 8 && dateText.size() != 10) || dateText.at(2) != '-' || dateText.at(5) != '-')
        return false;
    const QByteArrayView month = dateText.first(2), day = dateText.sliced(3, 2), yearText = dateText.sliced(6);
    if (!isNumber(month) || !isNumber(day) || !isNumber(yearText))
        return false;
    int year = yearText.toInt();
    // The century turns at 70: "69" gives 2069 and "70" gives 1970.
    if (yearText.size() == 2)
        year += year < 70 ? 2000 : 1900;
    const QDate date(year, month.toInt(), day.toInt());
    const QTime time = parseTime(tokens.at(1).text, true);
    const QByteArrayView kind = tokens.at(2).text;
    const bool isDirectory = kind.compare("<DIR>", Qt::CaseInsensitive) == 0;
    if (!date.isValid() || !time.isValid() || (!isDirectory && !isNumber(kind)))
        return false;
    // The padding before the name varies in width, so the whole run of blanks is skipped.
    qsizetype nameStart = tokens.at(2).end;
    while (nameStart < line.size() && (line.at(nameStart) == ' ' || line.at(nameStart) == '\t'))
        ++nameStart;
    record = {
        {FTPResourceNameKey, decodeText(line.sliced(nameStart))},
        {FTPResourceTypeKey, isDirectory ? FTPResourceDirectory : FTPResourceRegularFile},
        {FTPResourceSizeKey, isDirectory ? 0ULL : kind.toULongLong()},
        {FTPResourceModDateKey, QDateTime(date, time)},
    };
    return true;
}

} // namespace

qsizetype parseFTPResourceListing(QByteArrayView bytes, QVariantMap &record)
{
    record.clear();
    if (bytes.isEmpty())
        return 0;
    const qsizetype lineEnd = bytes.indexOf('\n');
    // Without a line end the rest counts as a whole line, so a caller receiving a listing in
    // pieces has to hold an unfinished line back.
    const qsizetype consumed = lineEnd < 0 ? bytes.size() : lineEnd + 1;
    QByteArrayView line = bytes.first(lineEnd < 0 ? bytes.size() : lineEnd);
    if (line.endsWith('\r'))
        line.chop(1);
    const QList<Token> tokens = tokenize(line);
    if (!parseUnixLine(line, tokens, record) && !parseDosLine(line, tokens, record))
        record.clear();
    return consumed;
}

} // namespace BK
