#pragma once

#include "Image.h"

// What an item node and its geometry child both answer: a refresh after the item changed, and a cover image to show
// (or none, when the item has no cover). The item node passes both on to its geometry child. Main thread only.
class TWSceneKitMediumNodeProtocol {
public:
    virtual ~TWSceneKitMediumNodeProtocol() = default;

    virtual void handleChangeInMedium() = 0;
    // `image` null: the item has no cover image (or it could not be read).
    virtual void applyPlainCoverImage(const graphics::ImageRef &image, bool useBestInterpolation) = 0;
};
