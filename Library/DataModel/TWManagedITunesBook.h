#pragma once

#include "TWManagedPhysicalMedium.h"

// A book of the media-library mirror; kept in the mirror's own store.
class TWManagedITunesBook : public TWManagedPhysicalMedium {
public:
    static const TWManagedPhysicalMediumClass &classObject();
    coredata::PersistentStore *preferredPersistentStore() const override;
    // The scripting class name: "iTunes book".
    QString className() const;
};
