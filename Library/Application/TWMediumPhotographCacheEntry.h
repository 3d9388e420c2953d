#pragma once

#include "Image.h"

// One cached photograph of an item at one size step: the image (shared; it lives at least as long as the entry) and
// whether it shows the tiny cover only because the full cover was not to be loaded. A plain value held by the
// document's photograph helper; main thread.
class TWMediumPhotographCacheEntry {
public:
    TWMediumPhotographCacheEntry(graphics::ImageRef cgImage, bool tinyCoverWasForced)
        : m_cgImage(std::move(cgImage)), m_tinyCoverWasForced(tinyCoverWasForced)
    {}

    const graphics::ImageRef &cgImage() const { return m_cgImage; }
    bool tinyCoverWasForced() const { return m_tinyCoverWasForced; }

private:
    graphics::ImageRef m_cgImage;
    bool m_tinyCoverWasForced;
};
