#pragma once

#include <memory>

namespace scenegraph {
class Node;
}

// Told which wooden plank the user clicked or dragged over in a wood-picking view.
class TWSceneKitWoodPickingViewDelegate {
public:
    virtual void woodNodeWasClicked(const std::shared_ptr<scenegraph::Node> &node) = 0;

protected:
    ~TWSceneKitWoodPickingViewDelegate() = default;
};
