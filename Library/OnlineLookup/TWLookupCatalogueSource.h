#pragma once

#include <memory>

class CatalogueSource;

// The catalogue that the document's lookup operations ask: null means the online store's. Tests point every lookup
// at a fake catalogue through it. Any thread.
std::shared_ptr<CatalogueSource> TWLookupCatalogueSource();
void TWSetLookupCatalogueSourceForTesting(std::shared_ptr<CatalogueSource> source);
