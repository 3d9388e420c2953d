#pragma once

#include <memory>
#include <vector>

namespace scenegraph {

// What a vertex attribute stream means.
enum class Semantic { Vertex, Normal, Color, TexCoord, Tangent };

// One vertex attribute stream of floats; immutable once shared by geometries.
struct GeometrySource {
    Semantic semantic = Semantic::Vertex;
    int channel = 0; // texture-coordinate set
    int components = 3;
    std::vector<float> data;

    int vertexCount() const { return components > 0 ? int(data.size()) / components : 0; }

    static std::shared_ptr<const GeometrySource> make(Semantic semantic, int components, std::vector<float> data,
                                                      int channel = 0)
    {
        auto source = std::make_shared<GeometrySource>();
        source->semantic = semantic;
        source->channel = channel;
        source->components = components;
        source->data = std::move(data);
        return source;
    }
};

} // namespace scenegraph
