#pragma once

#include "Animatable.h"
#include "BoundingBox.h"
#include "GeometryElement.h"
#include "GeometrySource.h"

#include <QtCore/QString>

#include <memory>
#include <vector>

namespace scenegraph {

class Material;

// Vertex sources by semantic and channel, elements, and one material per element (repeating when there are
// fewer materials than elements). Nodes share geometries; sources and elements are shared between geometries.
// Generated shapes derive from it and build their mesh on demand from their (possibly animated) parameters.
// Main thread only.
class Geometry : public Animatable {
public:
    Geometry();
    Geometry(std::vector<std::shared_ptr<const GeometrySource>> sources,
             std::vector<std::shared_ptr<const GeometryElement>> elements);
    ~Geometry() override;

    QString name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }

    const std::vector<std::shared_ptr<const GeometrySource>> &sources() const;
    std::shared_ptr<const GeometrySource> source(Semantic semantic, int channel = 0) const;
    // Replaces the source of the same semantic and channel, or adds it.
    void setSource(std::shared_ptr<const GeometrySource> source);
    const std::vector<std::shared_ptr<const GeometryElement>> &elements() const;
    void setElements(std::vector<std::shared_ptr<const GeometryElement>> elements);

    const std::vector<std::shared_ptr<Material>> &materials() const { return m_materials; }
    void setMaterials(std::vector<std::shared_ptr<Material>> materials);
    std::shared_ptr<Material> firstMaterial() const;
    void setFirstMaterial(std::shared_ptr<Material> material);
    std::shared_ptr<Material> materialForElement(int index) const;

    // Box around the vertices (for generated shapes, around the model-value shape).
    virtual BoundingBox boundingBox() const;

    // Changes whenever the mesh changes, so uploaded buffers know when to refresh.
    quint64 meshRevision() const;

    // A geometry sharing this one's sources, elements and material objects (a new materials list).
    virtual std::shared_ptr<Geometry> copy() const;

protected:
    // Generated shapes: called when the mesh is needed and markMeshDirty() was called or the presentation
    // values differ from those the mesh was built for.
    virtual void buildMesh() const {}
    void markMeshDirty();
    void setMesh(std::vector<std::shared_ptr<const GeometrySource>> sources,
                 std::vector<std::shared_ptr<const GeometryElement>> elements) const;
    void presentationDidChange() override;
    // Generated shapes whose mesh follows presentation values rebuild when this returns true.
    virtual bool meshIsStale() const { return false; }

private:
    void ensureMesh() const;

    QString m_name;
    mutable std::vector<std::shared_ptr<const GeometrySource>> m_sources;
    mutable std::vector<std::shared_ptr<const GeometryElement>> m_elements;
    std::vector<std::shared_ptr<Material>> m_materials;
    mutable bool m_meshDirty = false;
    mutable quint64 m_revision = 1;
    mutable BoundingBox m_box;
    mutable bool m_boxDirty = true;
};

} // namespace scenegraph
