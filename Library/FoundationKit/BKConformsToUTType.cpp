/*
 * Judges a local file by its path and turns other URLs away before any type lookup.
 */
#include "BKConformsToUTType.h"

#include "UniformType.h"

namespace BK {

bool conformsToUTType(const QUrl &url, const QString &typeIdentifier)
{
    if (!url.isLocalFile())
        return false;
    return foundation::UniformType::forFile(url.toLocalFile()).conformsTo(typeIdentifier);
}

} // namespace BK
