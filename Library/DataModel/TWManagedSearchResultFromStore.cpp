/*
 * Ties store results to the SearchResultFromStore entity through their own class object, and keeps
 * the store's listing order as a number under "order".
 */
#include "TWManagedSearchResultFromStore.h"

const TWManagedSearchResultFromStoreClass &TWManagedSearchResultFromStore::classObject()
{
    static const TWManagedSearchResultFromStoreClass resultClass(QStringLiteral("TWManagedSearchResultFromStore"),
                                                                 &TWManagedAbstractMedium::classObject(),
                                                                 QStringLiteral("SearchResultFromStore"));
    return resultClass;
}

double TWManagedSearchResultFromStore::order() const
{
    // A missing value converts to 0, the same as a first place numbered 0.
    return valueForKey(QStringLiteral("order")).toDouble();
}

void TWManagedSearchResultFromStore::setOrder(double order)
{
    setValueForKey(order, QStringLiteral("order"));
}
