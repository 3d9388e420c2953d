#pragma once

#include <QtCore/QtGlobal>

#include <memory>
#include <vector>

namespace scenegraph {

enum class PrimitiveType { Triangles, TriangleStrip, Lines, Points };

// Indices into a geometry's sources, drawn with the material of the element's position.
struct GeometryElement {
    PrimitiveType primitive = PrimitiveType::Triangles;
    std::vector<quint32> indices;

    static std::shared_ptr<const GeometryElement> make(std::vector<quint32> indices,
                                                       PrimitiveType primitive = PrimitiveType::Triangles)
    {
        auto element = std::make_shared<GeometryElement>();
        element->primitive = primitive;
        element->indices = std::move(indices);
        return element;
    }
};

} // namespace scenegraph
