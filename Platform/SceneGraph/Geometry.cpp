/*
 * Holds vertex sources, elements and materials, and builds generated meshes only when something
 * reads them. Reading sources, elements, the revision or the base class's box goes through
 * ensureMesh(), which calls buildMesh() if the mesh is dirty or stale. New mesh data arrives
 * through setMesh(), which raises the revision, drops the cached box and asks for a redraw.
 */
#include "Geometry.h"

#include "AnimationClock.h"
#include "Material.h"

namespace scenegraph {

Geometry::Geometry() = default;

Geometry::Geometry(std::vector<std::shared_ptr<const GeometrySource>> sources,
                   std::vector<std::shared_ptr<const GeometryElement>> elements)
    : m_sources(std::move(sources)), m_elements(std::move(elements))
{}

Geometry::~Geometry() = default;

void Geometry::ensureMesh() const
{
    if (m_meshDirty || meshIsStale()) {
        // Cleared first, so that a buildMesh() which reads the mesh does not start another build
        // because of this flag. A shape that overrides meshIsStale() must record its new values
        // while building.
        m_meshDirty = false;
        buildMesh();
    }
}

const std::vector<std::shared_ptr<const GeometrySource>> &Geometry::sources() const
{
    ensureMesh();
    return m_sources;
}

std::shared_ptr<const GeometrySource> Geometry::source(Semantic semantic, int channel) const
{
    for (const auto &source : sources())
        if (source->semantic == semantic && source->channel == channel)
            return source;
    return nullptr;
}

void Geometry::setSource(std::shared_ptr<const GeometrySource> source)
{
    if (!source)
        return;
    // A pending build has to run now; later it would overwrite the source being set.
    ensureMesh();
    for (auto &existing : m_sources) {
        if (existing->semantic == source->semantic && existing->channel == source->channel) {
            existing = std::move(source);
            // The lists are copied into the parameters before the members are assigned. The call
            // is made for the new revision, box and redraw.
            setMesh(m_sources, m_elements);
            return;
        }
    }
    m_sources.push_back(std::move(source));
    setMesh(m_sources, m_elements);
}

const std::vector<std::shared_ptr<const GeometryElement>> &Geometry::elements() const
{
    ensureMesh();
    return m_elements;
}

void Geometry::setElements(std::vector<std::shared_ptr<const GeometryElement>> elements)
{
    ensureMesh();
    setMesh(m_sources, std::move(elements));
}

void Geometry::setMaterials(std::vector<std::shared_ptr<Material>> materials)
{
    m_materials = std::move(materials);
    AnimationClock::shared().setNeedsRedraw();
}

std::shared_ptr<Material> Geometry::firstMaterial() const
{
    return m_materials.empty() ? nullptr : m_materials.front();
}

void Geometry::setFirstMaterial(std::shared_ptr<Material> material)
{
    if (m_materials.empty())
        m_materials.push_back(std::move(material));
    else
        m_materials.front() = std::move(material);
    AnimationClock::shared().setNeedsRedraw();
}

std::shared_ptr<Material> Geometry::materialForElement(int index) const
{
    if (m_materials.empty() || index < 0)
        return nullptr;
    // Materials repeat: with two of them, element 3 gets the second (3 % 2 = 1).
    return m_materials[size_t(index) % m_materials.size()];
}

BoundingBox Geometry::boundingBox() const
{
    ensureMesh();
    if (m_boxDirty) {
        m_box = BoundingBox();
        for (const auto &source : m_sources) {
            if (source->semantic != Semantic::Vertex)
                continue;
            const int n = source->components;
            // Components a source lacks count as 0, and an incomplete last vertex is ignored: 7
            // floats in threes make two points.
            for (size_t i = 0; i + size_t(n) <= source->data.size(); i += size_t(n))
                m_box.unite(
                    QVector3D(source->data[i], n > 1 ? source->data[i + 1] : 0.0f, n > 2 ? source->data[i + 2] : 0.0f));
            // Only the first vertex source shapes the box.
            break;
        }
        m_boxDirty = false;
    }
    return m_box;
}

quint64 Geometry::meshRevision() const
{
    // A pending build must raise the revision before it is returned, or the caller would take old
    // buffers for current.
    ensureMesh();
    return m_revision;
}

std::shared_ptr<Geometry> Geometry::copy() const
{
    // The accessors finish any pending build first. The result is a plain Geometry with a fixed
    // mesh, so a generated shape must override this to keep its parameters.
    auto result = std::make_shared<Geometry>(sources(), elements());
    result->m_name = m_name;
    result->m_materials = m_materials;
    return result;
}

void Geometry::markMeshDirty()
{
    // Only flags are set here, so several changes in a row cost one build at the next read.
    m_meshDirty = true;
    m_boxDirty = true;
    AnimationClock::shared().setNeedsRedraw();
}

// Const, with mutable members behind it, because buildMesh() calls it from within const accessors.
void Geometry::setMesh(std::vector<std::shared_ptr<const GeometrySource>> sources,
                       std::vector<std::shared_ptr<const GeometryElement>> elements) const
{
    m_sources = std::move(sources);
    m_elements = std::move(elements);
    ++m_revision;
    m_boxDirty = true;
    AnimationClock::shared().setNeedsRedraw();
}

void Geometry::presentationDidChange()
{
    AnimationClock::shared().setNeedsRedraw();
}

} // namespace scenegraph
