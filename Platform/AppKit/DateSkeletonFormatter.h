#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QLocale>
#include <QtCore/QString>
#include <QtCore/QTimeZone>

#include <memory>

namespace appkit {

// Formats dates by a skeleton: the fields wanted ("dLLL": day and abbreviated month), which the locale's own
// pattern orders and punctuates ("MMM d" in English, "d. MMM" in German). Main thread, or one instance per thread.
class DateSkeletonFormatter {
public:
    DateSkeletonFormatter(const QString &skeleton, const QLocale &locale = QLocale(),
                          const QTimeZone &zone = QTimeZone::systemTimeZone());
    ~DateSkeletonFormatter();
    DateSkeletonFormatter(const DateSkeletonFormatter &) = delete;
    DateSkeletonFormatter &operator=(const DateSkeletonFormatter &) = delete;

    // The locale's best pattern for the skeleton; empty when the skeleton or the locale is unusable.
    static QString patternForSkeleton(const QString &skeleton, const QLocale &locale = QLocale());

    QString pattern() const { return m_pattern; }
    bool isValid() const { return m_format != nullptr; }
    // Empty for an invalid date or formatter.
    QString stringFromDate(const QDateTime &date) const;

private:
    struct Format;
    QString m_pattern;
    std::unique_ptr<Format> m_format;
};

} // namespace appkit
