/*
 * Turns a skeleton into a locale's date pattern with ICU's pattern generator, then formats dates
 * with an ICU formatter opened once on that pattern. The constructor does both steps, and a
 * failure in either leaves m_format null, which isValid and stringFromDate test. ICU errors are
 * not reported further; they show as empty strings.
 */
#include "DateSkeletonFormatter.h"

#include <unicode/udat.h>
#include <unicode/udatpg.h>

namespace appkit {

namespace {

// Borrows the string's own buffer, so the pointer holds only while the string lives unchanged.
// Callers pass the length separately.
const UChar *utf16(const QString &string)
{
    return reinterpret_cast<const UChar *>(string.utf16());
}

} // namespace

// Ties the ICU handle to the unique_ptr, so it is closed together with the formatter.
struct DateSkeletonFormatter::Format {
    UDateFormat *format;
    ~Format() { udat_close(format); }
};

DateSkeletonFormatter::DateSkeletonFormatter(const QString &skeleton, const QLocale &locale, const QTimeZone &zone)
    : m_pattern(patternForSkeleton(skeleton, locale))
{
    if (m_pattern.isEmpty())
        return;
    const QString zoneId = QString::fromUtf8(zone.isValid() ? zone.id() : QTimeZone::systemTimeZoneId());
    UErrorCode status = U_ZERO_ERROR;
    // Passing UDAT_PATTERN for both styles makes ICU use the pattern argument instead of a
    // predefined style.
    UDateFormat *format = udat_open(UDAT_PATTERN, UDAT_PATTERN, locale.name().toUtf8().constData(), utf16(zoneId),
                                    int32_t(zoneId.size()), utf16(m_pattern), int32_t(m_pattern.size()), &status);
    if (U_FAILURE(status)) {
        udat_close(format);
        return;
    }
    m_format.reset(new Format{format});
}

DateSkeletonFormatter::~DateSkeletonFormatter() = default;

QString DateSkeletonFormatter::patternForSkeleton(const QString &skeleton, const QLocale &locale)
{
    if (skeleton.isEmpty())
        return {};
    UErrorCode status = U_ZERO_ERROR;
    UDateTimePatternGenerator *generator = udatpg_open(locale.name().toUtf8().constData(), &status);
    if (U_FAILURE(status)) {
        udatpg_close(generator);
        return {};
    }
    UChar buffer[256];
    const int32_t length = udatpg_getBestPattern(generator, utf16(skeleton), int32_t(skeleton.size()), buffer,
                                                 int32_t(std::size(buffer)), &status);
    udatpg_close(generator);
    // A pattern longer than the buffer's 256 units counts as a failure too, so a truncated pattern
    // is not returned.
    if (U_FAILURE(status))
        return {};
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(buffer), length);
}

QString DateSkeletonFormatter::stringFromDate(const QDateTime &date) const
{
    if (!m_format || !date.isValid())
        return {};
    UChar buffer[256];
    UErrorCode status = U_ZERO_ERROR;
    // The date is passed as an instant in milliseconds since the epoch; the zone given to the
    // constructor decides the day and hour shown, not the zone of the QDateTime.
    const int32_t length = udat_format(m_format->format, UDate(date.toMSecsSinceEpoch()), buffer,
                                       int32_t(std::size(buffer)), nullptr, &status);
    if (U_FAILURE(status))
        return {};
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(buffer), length);
}

} // namespace appkit
