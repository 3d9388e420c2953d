#pragma once

#include <QtGui/QColor>

#include <memory>

namespace scenegraph {

class Node;

// A tree of nodes under one root, and the background it is drawn on. Views and renderers share it.
// Main thread only.
class Scene {
public:
    Scene();
    ~Scene();

    const std::shared_ptr<Node> &rootNode() const { return m_root; }
    QColor background() const { return m_background; }
    void setBackground(const QColor &color);

private:
    std::shared_ptr<Node> m_root;
    QColor m_background = Qt::white;
};

} // namespace scenegraph
