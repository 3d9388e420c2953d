/*
 * Gathers the items a source holds into a set of addresses and remembers one set per source, keyed
 * by the source's address. A media table's set is reused while its controller still hands out the
 * same list data. A source without an array controller is read again on each call.
 */
#include "TWSourceMediaSets.h"

#include "ArrayController.h"
#include "KeyValueCoding.h"
#include "ManagedObject.h"
#include "TWMediaTableSourceViewController.h"
#include "TWSourceViewController.h"

const QSet<const void *> &TWSourceMediaSets::mediaOfSource(const TWSourceViewController &source)
{
    // The reference returned points into the hash, so a first lookup for another source, or
    // keepOnly, may invalidate it.
    const auto *table = dynamic_cast<const TWMediaTableSourceViewController *>(&source);
    const appkit::ArrayController *controller = table ? table->mediaArrayController() : nullptr;
    Gathered &gathered = m_gathered[&source];
    // The kept copy shares the list's storage, so a changed list has to move to other data and its
    // address gives it away.
    if (controller && gathered.list.constData() == controller->arrangedObjects().constData() &&
        gathered.list.size() == controller->arrangedObjects().size())
        return gathered.media;
    gathered.media.clear();
    if (controller) {
        gathered.list = controller->arrangedObjects();
        for (const QVariant &value : std::as_const(gathered.list))
            gathered.media.insert(foundation::objectInValue(value));
    } else {
        gathered.list.clear();
        for (const auto &item : source.media())
            gathered.media.insert(static_cast<const foundation::KeyValueObject *>(item.get()));
    }
    return gathered.media;
}

void TWSourceMediaSets::keepOnly(const QList<TWSourceViewController *> &sources)
{
    QSet<const void *> kept;
    for (const TWSourceViewController *source : sources)
        kept.insert(source);
    m_gathered.removeIf([&](const auto &entry) { return !kept.contains(entry.key()); });
}
