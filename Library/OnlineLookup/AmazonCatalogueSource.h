#pragma once

#include "AmazonMarketplaceInformation.h"
#include "CatalogueSource.h"

#include <QtCore/QHash>

class AmazonRequestThrottle;

// The online store's catalogue: one signed JSON request per lookup, throttled process-wide, its reply mapped to
// item dictionaries; every step is written to the lookup log while that is on. Any thread but the main one (it
// blocks); no state changes after construction.
class AmazonCatalogueSource : public CatalogueSource {
public:
    // Without marketplaces of its own it uses the application's table, and the shared throttle without one.
    explicit AmazonCatalogueSource(QHash<QString, AmazonMarketplaceInformation> marketplaces = {},
                                   AmazonRequestThrottle *throttle = nullptr);

    CatalogueResult fetch(const CatalogueQuery &query) override;

private:
    QHash<QString, AmazonMarketplaceInformation> m_marketplaces;
    AmazonRequestThrottle *m_throttle;
};
