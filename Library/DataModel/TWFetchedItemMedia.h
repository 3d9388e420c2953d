#pragma once

#include <QtCore/QList>
#include <QtCore/QVariantMap>

#include <memory>

class TWManagedAbstractMedium;
class TWManagedObjectClass;
class TWManagedObjectContext;

namespace TW {

// New items of a concrete item class (store results, similar items) from the catalogue's item dictionaries, in
// the dictionaries' order: the values of the class's attributes (never a UUID or a relationship), positions from
// `startingOrderIndex` on for ordered classes, and the media type the document's lookup helper gives for the
// product group. Main thread.
QList<std::shared_ptr<TWManagedAbstractMedium>>
setOfAbstractMediaFromFetchedItemsDictionaries(const TWManagedObjectClass &mediumClass,
                                               const QList<QVariantMap> &itemDictionaries,
                                               TWManagedObjectContext &context, quint64 startingOrderIndex);

} // namespace TW
