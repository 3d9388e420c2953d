/*
 * Offers price conversion as free functions that forward to the one shared CurrencyConverter and
 * keep no state of their own.
 */
#include "BKCurrency.h"

#include "CurrencyConverter.h"

namespace BK {

double valueAndCurrencyCode(const QString &price, QString *currencyCode, bool *ok)
{
    return CurrencyConverter::shared().valueAndCurrencyCode(price, currencyCode, ok);
}

double valueInUnitedStatesDollars(const QString &price)
{
    return CurrencyConverter::shared().valueInUnitedStatesDollars(price);
}

double valueInLocalCurrency(const QString &price)
{
    return CurrencyConverter::shared().valueInLocalCurrency(price);
}

QString stringValueInPreferredDisplayCurrency(const QString &price)
{
    // The text is first turned into an amount in local currency; from there it takes the same
    // formatting call as the overload for a number, which does no conversion here.
    return CurrencyConverter::shared().stringValueInPreferredDisplayCurrency(valueInLocalCurrency(price));
}

QString stringValueInPreferredDisplayCurrency(double amount)
{
    return CurrencyConverter::shared().stringValueInPreferredDisplayCurrency(amount);
}

void updateCurrencyConversionRatesIfNecessary()
{
    CurrencyConverter::shared().updateCurrencyConversionRatesIfNecessary();
}

} // namespace BK
