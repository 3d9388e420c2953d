/*
 * Ties similar items to the SimilarItemFromStore entity under the abstract medium's class, and
 * reports them as automatically deleted, whatever their state.
 */
#include "TWManagedSimilarItemFromStore.h"

const TWManagedAbstractMediumClass &TWManagedSimilarItemFromStore::classObject()
{
    static const TWManagedAbstractMediumClass similarItemClass(QStringLiteral("TWManagedSimilarItemFromStore"),
                                                               &TWManagedAbstractMedium::classObject(),
                                                               QStringLiteral("SimilarItemFromStore"));
    return similarItemClass;
}

bool TWManagedSimilarItemFromStore::isAutomaticallyDeleted() const
{
    return true;
}
