#include "TWVariablePrecisionDateFormatter.h"

#include "BKNotificationObserver.h"
#include "DateSkeletonFormatter.h"
#include "LifetimeOwner.h"
#include "StringTable.h"
#include "StringWithFormat.h"
#include "SystemLog.h"

#include <QtCore/QDateTime>
#include <QtCore/QLocale>
#include <QtCore/QRegularExpression>
#include <QtGui/QGuiApplication>

#include <unicode/ucal.h>
#include <unicode/udat.h>

#include <memory>
#include <optional>

const QString TWVariablePrecisionDateFormatter::ApplicationDidBecomeActiveNotification =
    QStringLiteral("NSApplicationDidBecomeActiveNotification");

namespace {

const QString GMT = QStringLiteral("GMT");

const UChar *utf16(const QString &string)
{
    return reinterpret_cast<const UChar *>(string.utf16());
}

QString fromUtf16(const UChar *buffer, int32_t length)
{
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(buffer), length);
}

struct DateFormatCloser {
    void operator()(UDateFormat *format) const { udat_close(format); }
};
using DateFormatPointer = std::unique_ptr<UDateFormat, DateFormatCloser>;

struct CalendarCloser {
    void operator()(UCalendar *calendar) const { ucal_close(calendar); }
};
using CalendarPointer = std::unique_ptr<UCalendar, CalendarCloser>;

// The user's locale as ICU names it; QLocale() follows QLocale::setDefault.
QByteArray currentLocaleName()
{
    return QLocale().name().toUtf8();
}

// The user's current calendar with its time zone set to GMT.
CalendarPointer openSharedCalendar()
{
    UErrorCode status = U_ZERO_ERROR;
    CalendarPointer calendar(
        ucal_open(utf16(GMT), int32_t(GMT.size()), currentLocaleName().constData(), UCAL_DEFAULT, &status));
    return U_SUCCESS(status) ? std::move(calendar) : nullptr;
}

DateFormatPointer openFormat(UDateFormatStyle dateStyle, const QString &pattern, const UCalendar *calendar)
{
    const bool patterned = dateStyle == UDAT_PATTERN;
    UErrorCode status = U_ZERO_ERROR;
    DateFormatPointer format(udat_open(patterned ? UDAT_PATTERN : UDAT_NONE, dateStyle, currentLocaleName().constData(),
                                       utf16(GMT), int32_t(GMT.size()), patterned ? utf16(pattern) : nullptr,
                                       patterned ? int32_t(pattern.size()) : 0, &status));
    if (U_FAILURE(status))
        return nullptr;
    if (calendar)
        udat_setCalendar(format.get(), calendar);
    return format;
}

DateFormatPointer openPatternFormat(const QString &pattern, const UCalendar *calendar = nullptr)
{
    return openFormat(UDAT_PATTERN, pattern, calendar);
}

QString patternOf(const UDateFormat *format)
{
    UChar buffer[256];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = udat_toPattern(format, false, buffer, int32_t(std::size(buffer)), &status);
    return U_SUCCESS(status) ? fromUtf16(buffer, length) : QString();
}

void applyPattern(UDateFormat *format, const QString &pattern)
{
    udat_applyPattern(format, false, utf16(pattern), int32_t(pattern.size()));
}

QString formatDate(const UDateFormat *format, const QDateTime &date)
{
    if (!format)
        return {};
    UChar buffer[256];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length =
        udat_format(format, UDate(date.toMSecsSinceEpoch()), buffer, int32_t(std::size(buffer)), nullptr, &status);
    return U_SUCCESS(status) ? fromUtf16(buffer, length) : QString();
}

// A date only when the format reads the whole text and what it read is a real date of the calendar. The format may
// read leniently (any case, numbers for month names, loose separators), but its fields go into a calendar that is not
// lenient: "13/13/2010" or "31/02/2010" are refused instead of rolling over into another month or year, and a reading
// of the first word alone ("12" of "12 Mar 2010" as a year) would store a date the user never meant.
std::optional<QDateTime> parseWhole(const UDateFormat *format, UCalendar *strictCalendar, const QString &text)
{
    ucal_clear(strictCalendar);
    UErrorCode status = U_ZERO_ERROR;
    int32_t position = 0;
    udat_parseCalendar(format, strictCalendar, utf16(text), int32_t(text.size()), &position, &status);
    if (U_FAILURE(status) || position != text.size())
        return std::nullopt;
    const UDate date = ucal_getMillis(strictCalendar, &status);
    if (U_FAILURE(status))
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(qint64(date), Qt::UTC);
}

// Whether the text has the shape of an ISO 8601 calendar date ("2010-03-12") or month ("2010-03"), which reads the
// same in every locale. `date` is then the date (the first of the month for a month), or invalid when the calendar has
// no such day.
bool isISODateText(const QString &text, QDate *date, bool *hasDay)
{
    static const QRegularExpression iso(QStringLiteral("^([0-9]{4})-([0-9]{2})(?:-([0-9]{2}))?$"));
    const QRegularExpressionMatch match = iso.match(text);
    if (!match.hasMatch())
        return false;
    *hasDay = match.hasCaptured(3);
    *date = QDate(match.captured(1).toInt(), match.captured(2).toInt(), *hasDay ? match.captured(3).toInt() : 1);
    return true;
}

struct Token {
    QString text;
    qsizetype position;
};

// The first candidate found in the format, in the candidates' order, at the position where it starts.
Token findToken(const QString &format, std::initializer_list<const char *> candidates, Token fallback)
{
    for (const char *candidate : candidates) {
        const QString token = QString::fromLatin1(candidate);
        if (const qsizetype position = format.indexOf(token); position >= 0)
            return {token, position};
    }
    return fallback;
}

struct SharedFormatters {
    CalendarPointer calendar;
    DateFormatPointer day;
    DateFormatPointer month;
    DateFormatPointer year;
};

std::unique_ptr<SharedFormatters> buildSharedFormatters()
{
    auto shared = std::make_unique<SharedFormatters>();
    shared->calendar = openSharedCalendar();
    shared->day = openFormat(UDAT_MEDIUM, {}, shared->calendar.get());
    const QString dayFormat = shared->day ? patternOf(shared->day.get()) : QString();
    const Token month = findToken(dayFormat, {"MMM", "MM", "M"}, {QStringLiteral("MMM"), 0});
    const Token year = findToken(dayFormat, {"yyyy", "yyy", "yy", "y"}, {QStringLiteral("yyy"), 1});
    const QString monthFormat = month.position <= year.position
                                    ? foundation::stringWithFormat(QStringLiteral("%@ %@"), month.text, year.text)
                                    : foundation::stringWithFormat(QStringLiteral("%@ %@"), year.text, month.text);
    shared->month = openPatternFormat(monthFormat, shared->calendar.get());
    shared->year = openPatternFormat(year.text, shared->calendar.get());
    return shared;
}

std::unique_ptr<SharedFormatters> &sharedFormattersStorage()
{
    static std::unique_ptr<SharedFormatters> shared;
    return shared;
}

bool &sharedFormattersAreStale()
{
    static bool stale = false;
    return stale;
}

const SharedFormatters &sharedFormatters()
{
    std::unique_ptr<SharedFormatters> &shared = sharedFormattersStorage();
    if (!shared || sharedFormattersAreStale()) {
        shared = buildSharedFormatters();
        sharedFormattersAreStale() = false;
    }
    return *shared;
}

// Owns the class-wide observer for the life of the process.
class ClassObserverOwner : public foundation::LifetimeOwner {};

// A parsing formatter of the user's locale and GMT: lenient, medium date style, no time.
DateFormatPointer newParsingFormatter()
{
    DateFormatPointer format = openFormat(UDAT_MEDIUM, {}, nullptr);
    if (format)
        udat_setLenient(format.get(), true);
    return format;
}

// The calendar a parse fills in: the shared calendar's kind, refusing fields out of their range.
CalendarPointer newStrictCalendar()
{
    CalendarPointer calendar = openSharedCalendar();
    if (calendar)
        ucal_setAttribute(calendar.get(), UCAL_LENIENT, 0);
    return calendar;
}

QString localizedFormatFromTemplate(const QString &dateTemplate)
{
    return appkit::DateSkeletonFormatter::patternForSkeleton(dateTemplate, QLocale());
}

int digitCount(const QString &text)
{
    int count = 0;
    for (const QChar character : text)
        count += character.isDigit() ? 1 : 0;
    return count;
}

} // namespace

TWVariablePrecisionDateFormatter::TWVariablePrecisionDateFormatter()
{
    initialize();
}

TWVariablePrecisionDateFormatter::~TWVariablePrecisionDateFormatter() = default;

void TWVariablePrecisionDateFormatter::initialize()
{
    static bool initialized = false;
    if (initialized)
        return;
    initialized = true;
    // Never destroyed: the observer serves the class until the process ends.
    static auto *owner = new foundation::Owned<ClassObserverOwner>();
    static const std::shared_ptr<BKNotificationObserver> observer =
        BKNotificationObserver::observerForName(ApplicationDidBecomeActiveNotification, nullptr, *owner,
                                                [](const foundation::Notification *, foundation::LifetimeOwner *,
                                                   BKNotificationObserver &) { sharedFormattersAreStale() = true; });
    // The desktop tells Qt, not our notification centre, when the application becomes active again.
    if (auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        QObject::connect(application, &QGuiApplication::applicationStateChanged, application,
                         [](Qt::ApplicationState state) {
                             if (state == Qt::ApplicationActive)
                                 sharedFormattersAreStale() = true;
                         });
    }
}

TWVariablePrecisionDateFormatter::Precision TWVariablePrecisionDateFormatter::precisionOfDate(const QDateTime &date)
{
    const SharedFormatters &shared = sharedFormatters();
    int month = 0, day = 1, hour = 0, minute = 0, second = 0;
    if (UCalendar *calendar = shared.calendar.get()) {
        UErrorCode status = U_ZERO_ERROR;
        ucal_setMillis(calendar, UDate(date.toMSecsSinceEpoch()), &status);
        month = ucal_get(calendar, UCAL_MONTH, &status);
        day = ucal_get(calendar, UCAL_DATE, &status);
        hour = ucal_get(calendar, UCAL_HOUR_OF_DAY, &status);
        minute = ucal_get(calendar, UCAL_MINUTE, &status);
        second = ucal_get(calendar, UCAL_SECOND, &status);
    } else {
        const QDateTime gmt = date.toUTC();
        month = gmt.date().month() - 1;
        day = gmt.date().day();
        hour = gmt.time().hour();
        minute = gmt.time().minute();
        second = gmt.time().second();
    }
    if (day > 1 || hour > 0 || minute > 0 || second >= 2)
        return Precision::Day;
    if (month > 0)
        return Precision::Month;
    return second >= 1 ? Precision::Month : Precision::Year;
}

QString TWVariablePrecisionDateFormatter::stringForObjectValue(const QVariant &value) const
{
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    if (value.typeId() != QMetaType::QDateTime || !value.toDateTime().isValid())
        return {};
    const QDateTime date = value.toDateTime();
    const Precision precision = precisionOfDate(date);
    const SharedFormatters &shared = sharedFormatters();
    switch (precision) {
    case Precision::Day:
        return formatDate(shared.day.get(), date);
    case Precision::Month:
        return formatDate(shared.month.get(), date);
    case Precision::Year:
        return formatDate(shared.year.get(), date);
    }
    return {};
}

bool TWVariablePrecisionDateFormatter::getObjectValue(QVariant *value, const QString &string,
                                                      QString *errorDescription) const
{
    const QString text = string.trimmed();
    const auto succeed = [value](const QVariant &date) {
        if (value)
            *value = date;
        return true;
    };
    if (text.isEmpty())
        return succeed(QVariant());

    QDate iso;
    bool hasDay = false;
    const bool isISO = isISODateText(text, &iso, &hasDay);
    if (isISO && iso.isValid())
        return succeed(QDateTime(iso, QTime(0, 0, hasDay ? 2 : 1), Qt::UTC));

    // Text of the ISO shape is read as ISO only: a day it names that does not exist is refused, not read another way.
    const DateFormatPointer parser = isISO ? nullptr : newParsingFormatter();
    const CalendarPointer calendar = newStrictCalendar();
    if (parser && calendar) {
        // Day precision: the medium style, then the locale's day, month and year orders.
        std::optional<QDateTime> date = parseWhole(parser.get(), calendar.get(), text);
        for (const char *dayTemplate : {"ddMMMyyyy", "ddMMyyyy"}) {
            if (date)
                break;
            applyPattern(parser.get(), localizedFormatFromTemplate(QString::fromLatin1(dayTemplate)));
            date = parseWhole(parser.get(), calendar.get(), text);
        }
        if (date)
            return succeed(date->addSecs(2));

        // Month precision.
        applyPattern(parser.get(), localizedFormatFromTemplate(QStringLiteral("MMMyyyy")));
        date = parseWhole(parser.get(), calendar.get(), text);
        if (!date) {
            applyPattern(parser.get(), QStringLiteral("MMM','yyy"));
            date = parseWhole(parser.get(), calendar.get(), text);
        }
        if (date)
            return succeed(date->addSecs(1));

        // Year precision. A year of one or two digits is left to "yy", which reads "10" as 2010, not as year 10.
        for (const char *yearTemplate : {"yyyy", "yy"}) {
            if (qstrcmp(yearTemplate, "yyyy") == 0 && digitCount(text) < 3)
                continue;
            const QString format = localizedFormatFromTemplate(QString::fromLatin1(yearTemplate));
            applyPattern(parser.get(), format);
            date = parseWhole(parser.get(), calendar.get(), text);
            if (date) {
                foundation::logToSystem(foundation::stringWithFormat(
                    QStringLiteral("%p getObjectValue:%@ <- [%@] '%@'"), static_cast<const void *>(this),
                    date->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss +0000")), format, string));
                return succeed(*date);
            }
        }
    }

    if (value)
        *value = QVariant();
    if (errorDescription) {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const auto example = [&now](const QString &pattern) {
            return formatDate(openPatternFormat(pattern).get(), now);
        };
        *errorDescription = foundation::stringWithFormat(
            foundation::localizedString(QStringLiteral("Dates can be of the form “%@” or “%@” or “%@” depending on "
                                                       "your desired amount of precision.")),
            example(localizedFormatFromTemplate(QStringLiteral("ddMMMyyyy"))),
            example(localizedFormatFromTemplate(QStringLiteral("MMMyyyy"))), example(QStringLiteral("yyyy")));
    }
    return false;
}

bool TWVariablePrecisionDateFormatter::isPartialStringValid(const QString &partialString, QString *newString,
                                                            QString *errorDescription) const
{
    Q_UNUSED(partialString);
    Q_UNUSED(newString);
    Q_UNUSED(errorDescription);
    return true;
}
