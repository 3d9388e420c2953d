#pragma once

#include <QtCore/QString>

// Prices as the online store gives them ("$12.99", "EUR 12,99"): their amount and currency, their value in US
// dollars and in the user's currency, through the process's CurrencyConverter. Safe on any thread.
namespace BK {

// Posted on the main thread, without sender or user information, after new rates were stored.
inline const QString BKCurrencyConversionRatesDidChangeNotification =
    QStringLiteral("BKCurrencyConversionRatesDidChange");

// The amount of the price text (0 when it holds none), and its ISO code ("???" when not recognised). *ok, when
// given, tells whether the text held an amount a double can hold.
double valueAndCurrencyCode(const QString &price, QString *currencyCode, bool *ok = nullptr);
double valueInUnitedStatesDollars(const QString &price);
double valueInLocalCurrency(const QString &price);
QString stringValueInPreferredDisplayCurrency(const QString &price);
QString stringValueInPreferredDisplayCurrency(double amount);

// Asks the conversion service for new rates unless the last attempt is less than 12 hours old. Blocks while it
// waits for the service (10 seconds at most), so it belongs on a background thread.
void updateCurrencyConversionRatesIfNecessary();

} // namespace BK
