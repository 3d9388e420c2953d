#pragma once

#include "TWManagedShelf.h"

// The built-in shelf of one media type, one per type in each root shelf. Used on its context's thread.
class TWManagedAllMediaOfATypeShelf : public TWManagedShelf {
public:
    static const TWManagedShelfClass &classObject();

    QString mediaType() const override;
    void setMediaType(const QString &mediaType);
    // The item count last seen, by which these shelves are ordered.
    qint64 cachedMediaCountForOrdering() const;
    void setCachedMediaCountForOrdering(qint64 count);
};
