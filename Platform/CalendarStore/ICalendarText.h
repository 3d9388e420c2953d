#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QString>

namespace calendarstore {

// One property line of an iCalendar text: "NAME;PARAM=value:VALUE", with its parameters unquoted.
struct ContentLine {
    QString name;                      // upper case
    QMap<QString, QString> parameters; // names upper case
    QString value;
};

// Reading and writing the iCalendar text format: escaping of text values and quoted parameters, line folding
// and unfolding, and dates. Any thread.
namespace ical {

// A text value: backslash, semicolon, comma and line breaks escaped.
QString escapeText(const QString &text);
QString unescapeText(const QString &text);
// A parameter value between double quotes; the characters a quoted value cannot hold (double quote, line breaks,
// the caret itself) are written with a caret. Other control characters are dropped.
QString quotedParameterValue(const QString &value);
QString unquotedParameterValue(const QString &value);
// A URI value (an address after "mailto:"): control characters dropped, nothing else changed.
QString uriValue(const QString &uri);

// The line as UTF-8 ending in CR LF, folded so that no physical line holds more than 75 octets; a fold never
// splits a character.
QByteArray foldedLine(const QString &line);
// The text's logical lines (folds undone, CR LF or LF endings), parsed; lines that are no property are skipped.
QList<ContentLine> contentLines(const QByteArray &text);

// "20240317" and back.
QString dateValue(const QDate &date);
QString utcDateTimeValue(const QDateTime &dateTime);
// A DATE or DATE-TIME value with its parameters (VALUE, TZID); a DATE gives that day's start in local time, a
// floating time local time. Invalid when the value does not parse.
QDateTime dateTimeFromLine(const ContentLine &line);

} // namespace ical

} // namespace calendarstore
