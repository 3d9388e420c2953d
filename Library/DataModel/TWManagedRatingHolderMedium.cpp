/*
 * Ties rating holders to the RatingHolderMedium entity under the abstract medium's class, through
 * one class object built on first use.
 */
#include "TWManagedRatingHolderMedium.h"

const TWManagedAbstractMediumClass &TWManagedRatingHolderMedium::classObject()
{
    static const TWManagedAbstractMediumClass holderClass(QStringLiteral("TWManagedRatingHolderMedium"),
                                                          &TWManagedAbstractMedium::classObject(),
                                                          QStringLiteral("RatingHolderMedium"));
    return holderClass;
}
