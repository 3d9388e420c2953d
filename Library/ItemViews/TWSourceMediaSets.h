#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QVariant>

class TWSourceViewController;

// The items of sources that are not shelves, as sets, to ask whether such a source lists an item. Each set is kept
// with the list it was gathered from: the same list (the same data) means the same items, so a set is gathered again
// only after its source's list changed, not by each search or each popover. Main thread only.
class TWSourceMediaSets {
public:
    const QSet<const void *> &mediaOfSource(const TWSourceViewController &source);
    // Lets go of the sets of every source not among `sources` (a source gone may leave its address to a new one).
    void keepOnly(const QList<TWSourceViewController *> &sources);

private:
    struct Gathered {
        QList<QVariant> list;
        QSet<const void *> media;
    };
    QHash<const void *, Gathered> m_gathered;
};
