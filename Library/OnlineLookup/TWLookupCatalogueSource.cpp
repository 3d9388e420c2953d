/*
 * Keeps one process-wide catalogue source behind a mutex; the getter returns a shared copy, so a
 * source replaced meanwhile lives on until its last user releases it.
 */
#include "TWLookupCatalogueSource.h"

#include "CatalogueSource.h"

#include <mutex>

namespace {

std::mutex sourceMutex;
std::shared_ptr<CatalogueSource> &lookupSource()
{
    static std::shared_ptr<CatalogueSource> source;
    return source;
}

} // namespace

std::shared_ptr<CatalogueSource> TWLookupCatalogueSource()
{
    std::lock_guard lock(sourceMutex);
    return lookupSource();
}

void TWSetLookupCatalogueSourceForTesting(std::shared_ptr<CatalogueSource> source)
{
    std::lock_guard lock(sourceMutex);
    lookupSource() = std::move(source);
}
