#pragma once

#include "Error.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <optional>

// What one catalogue lookup asks for.
struct CatalogueQuery {
    QString fetchType;
    QString countryCode;
    QString fetchKeyName;
    QString fetchKeyValue;
    QString mediaType;
    qint64 fetchPageIndex = 0;
};

// What one catalogue lookup found: the item dictionaries (none when no reply was read), the totals of the whole
// search, and why it failed.
struct CatalogueResult {
    std::optional<QList<QVariantMap>> itemDictionaries;
    qint64 totalResults = 0;
    qint64 totalPages = 0;
    foundation::Error error;
};

// A product catalogue that the lookup operations can ask. The online store's catalogue is the one source today;
// others can be added behind the same interface. Implementations are called on lookup-queue threads and block.
class CatalogueSource {
public:
    virtual ~CatalogueSource() = default;
    virtual CatalogueResult fetch(const CatalogueQuery &query) = 0;
};
