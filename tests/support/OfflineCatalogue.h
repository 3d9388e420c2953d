#pragma once

#include "CatalogueSource.h"

// Answers every lookup with nothing, so that no test reaches the online store. For tests that link the online
// lookup.
class OfflineCatalogue : public CatalogueSource {
public:
    CatalogueResult fetch(const CatalogueQuery &) override
    {
        CatalogueResult result;
        result.itemDictionaries = QList<QVariantMap>();
        return result;
    }
};
