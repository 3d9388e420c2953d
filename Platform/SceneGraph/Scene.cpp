/*
 * Ties a root node to its scene by a plain back pointer, cleared on destruction because others may
 * still hold the node.
 */
#include "Scene.h"

#include "AnimationClock.h"
#include "Node.h"

namespace scenegraph {

Scene::Scene() : m_root(std::make_shared<Node>())
{
    m_root->m_scene = this;
}

Scene::~Scene()
{
    m_root->m_scene = nullptr;
}

void Scene::setBackground(const QColor &color)
{
    m_background = color;
    AnimationClock::shared().setNeedsRedraw();
}

} // namespace scenegraph
