#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QMutex>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <memory>

namespace foundation {
class UserDefaults;
}

namespace BK {

// Reads prices and converts them with exchange rates (ISO code -> value of one unit in US dollars) kept in the
// user defaults, first taken from a bundled rates file and refreshed from a conversion service at most every
// 12 hours. The service's address and client identifier are user defaults too. One converter serves the process
// (shared()); tests make their own over their own defaults. Any thread; a refresh blocks its caller.
class CurrencyConverter {
public:
    static inline const QString RatesKey = QStringLiteral("BKCurrency-Rates");
    static inline const QString TimestampKey = QStringLiteral("BKCurrency-Timestamp");
    static inline const QString ServiceURLKey = QStringLiteral("BKCurrency-ServiceURL");
    static inline const QString ClientIdentifierKey = QStringLiteral("BKCurrency-ClientIdentifier");
    static inline const QString UnknownCurrencyCode = QStringLiteral("???");
    static constexpr qint64 RefreshInterval = 43200; // seconds

    // Over UserDefaults::standard() and the bundle's "NSString-BKCurrency.plist".
    static CurrencyConverter &shared();

    CurrencyConverter(foundation::UserDefaults &defaults, QString bundledRatesPath);
    ~CurrencyConverter();
    CurrencyConverter(const CurrencyConverter &) = delete;
    CurrencyConverter &operator=(const CurrencyConverter &) = delete;

    // The amount of the price text and its ISO code ("???" when not recognised). *ok, when given, tells whether
    // the text held an amount a double can hold; the answer is 0 when not.
    double valueAndCurrencyCode(const QString &price, QString *currencyCode, bool *ok = nullptr) const;
    double valueInUnitedStatesDollars(const QString &price) const;
    double valueInLocalCurrency(const QString &price) const;
    QString stringValueInPreferredDisplayCurrency(double amount) const;

    // 1 for "USD", 0 for "???" and for codes without a rate.
    double rateForCurrencyCode(const QString &currencyCode) const;
    QVariantMap rates() const;
    // The currency prices are shown in: the current locale's when a rate is known for it, else "USD".
    QString displayCurrencyCode() const;
    QString displayCurrencySymbol() const;

    // Answers whether new rates were stored. A failure is logged and keeps the previous rates.
    bool updateCurrencyConversionRatesIfNecessary();

private:
    struct Display;
    std::shared_ptr<const Display> display() const;
    QString currencyCodeForPrefix(const QString &prefix) const;
    void loadRatesIfNeeded() const;
    bool refreshRates(const QDateTime &refreshTime);

    foundation::UserDefaults &m_defaults;
    const QString m_bundledRatesPath;

    mutable QMutex m_ratesMutex;
    mutable bool m_ratesLoaded = false;
    mutable QVariantMap m_rates;

    mutable QMutex m_displayMutex;
    mutable std::shared_ptr<const Display> m_display;

    QMutex m_refreshMutex;
    QDateTime m_lastRefresh;
    bool m_lastRefreshLoaded = false;
};

} // namespace BK
