/*
 * Ties publishing sites to the PublishingSite entity and keeps a site's place in the list as a
 * number under the key "order".
 */
#include "TWManagedPublishingSite.h"

const TWLibraryDocumentManagedObjectClass &TWManagedPublishingSite::classObject()
{
    static const TWLibraryDocumentManagedObjectClass siteClass(QStringLiteral("TWManagedPublishingSite"),
                                                               &TWLibraryDocumentManagedObject::classObject(),
                                                               QStringLiteral("PublishingSite"));
    return siteClass;
}

bool TWManagedPublishingSite::isDeletableByUser() const
{
    return true;
}

double TWManagedPublishingSite::order() const
{
    // A value that is missing converts to 0, so a site that was given no order reads like one
    // placed at 0.
    return valueForKey(QStringLiteral("order")).toDouble();
}

void TWManagedPublishingSite::setOrder(double order)
{
    setValueForKey(order, QStringLiteral("order"));
}
