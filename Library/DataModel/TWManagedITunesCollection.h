#pragma once

#include "TWManagedPhysicalMedium.h"

// An album, audiobook, film or show of the media-library mirror, with its tracks; kept in the mirror's own store.
class TWManagedITunesCollection : public TWManagedPhysicalMedium {
public:
    static const TWManagedPhysicalMediumClass &classObject();
    coredata::PersistentStore *preferredPersistentStore() const override;
    // The scripting class name by the collection's type ("iTunes music" for an album, ...).
    QString className() const;
};
