#pragma once

#include "TWManagedRootShelf.h"

// The root shelf of the media-library mirror: one per context, kept in the mirror's own store.
class TWManagedITunesRootShelf : public TWManagedRootShelf {
public:
    static const TWManagedRootShelfClass &classObject();
    coredata::PersistentStore *preferredPersistentStore() const override;
};
