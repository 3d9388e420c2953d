#pragma once

#include <functional>
#include <memory>

namespace scenegraph {
class Material;
}

// Binding item materials to the bookshelf scene's shared reflective images, one per intensity (0 binds none). The
// scene installs the binder once; until then binding does nothing, so geometry can be built and tested without a
// scene. Any thread.
namespace TW {

using SharedReflectiveContentsBinder = std::function<void(const std::shared_ptr<scenegraph::Material> &, unsigned)>;

// Replaces the binder (an empty function removes it).
void setSharedReflectiveContentsBinder(SharedReflectiveContentsBinder binder);
// Hands the material and intensity to the binder; nothing for a null material.
void bindMaterialToSharedReflectiveContents(const std::shared_ptr<scenegraph::Material> &material, unsigned intensity);

} // namespace TW
