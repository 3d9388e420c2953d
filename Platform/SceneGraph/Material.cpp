/*
 * Holds a surface's shading settings and asks the shared AnimationClock for a redraw when one
 * changes. The plain settings switch at once, while the seven slots are MaterialProperty objects
 * that request their own redraws and animate separately. needsBlending combines the program, the
 * settings and the diffuse slot into one answer.
 */
#include "Material.h"

#include "AnimationClock.h"
#include "MaterialProperty.h"
#include "Program.h"

namespace scenegraph {

// The last four slots start empty, so their presentationColor yields the caller's fallback.
Material::Material()
    : m_diffuse(std::make_unique<MaterialProperty>(QColor(Qt::white))),
      m_ambient(std::make_unique<MaterialProperty>(QColor(Qt::black))),
      m_specular(std::make_unique<MaterialProperty>(QColor(Qt::black))), m_normal(std::make_unique<MaterialProperty>()),
      m_emission(std::make_unique<MaterialProperty>()), m_multiply(std::make_unique<MaterialProperty>()),
      m_reflective(std::make_unique<MaterialProperty>())
{}

// Defined here, where MaterialProperty is complete, because the unique_ptr members need the full
// type to delete the slots.
Material::~Material() = default;

void Material::changed()
{
    AnimationClock::shared().setNeedsRedraw();
}

void Material::setTransparency(float transparency)
{
    m_transparency = transparency;
    changed();
}

void Material::setDoubleSided(bool doubleSided)
{
    m_doubleSided = doubleSided;
    changed();
}

void Material::setWritesToDepthBuffer(bool writes)
{
    m_writesToDepth = writes;
    changed();
}

void Material::setReadsFromDepthBuffer(bool reads)
{
    m_readsFromDepth = reads;
    changed();
}

void Material::setLocksAmbientWithDiffuse(bool locks)
{
    m_locksAmbient = locks;
    changed();
}

void Material::setLightingModel(LightingModel model)
{
    m_lightingModel = model;
    changed();
}

void Material::setShininess(float shininess)
{
    m_shininess = shininess;
    changed();
}

void Material::setBlendMode(BlendMode mode)
{
    m_blendMode = mode;
    changed();
}

void Material::setProgram(std::shared_ptr<Program> program)
{
    m_program = std::move(program);
    changed();
}

bool Material::needsBlending() const
{
    // A custom program decides alone: transparency, blend mode and the diffuse slot are then not
    // consulted.
    if (m_program)
        return !m_program->isOpaque();
    if (m_transparency < 1.0f || m_blendMode != BlendMode::Alpha)
        return true;
    // The image's pixel format decides, not its pixels, so an image with an alpha channel blends
    // even if every pixel is opaque.
    if (m_diffuse->hasImage())
        return m_diffuse->image().hasAlphaChannel();
    // Uses the animated colour, so a fade through translucency counts while it runs. An empty slot
    // falls back to opaque white and needs no blending; a colour with alpha 128 gives about 0.5
    // and does.
    return m_diffuse->presentationColor(Qt::white).alphaF() < 1.0f;
}

std::shared_ptr<Material> Material::copy() const
{
    auto result = std::make_shared<Material>();
    result->m_name = m_name;
    // Slots are copied by content into the new material's own objects, so later edits to one
    // material do not reach the other.
    result->m_diffuse->copyFrom(*m_diffuse);
    result->m_ambient->copyFrom(*m_ambient);
    result->m_specular->copyFrom(*m_specular);
    result->m_normal->copyFrom(*m_normal);
    result->m_emission->copyFrom(*m_emission);
    result->m_multiply->copyFrom(*m_multiply);
    result->m_reflective->copyFrom(*m_reflective);
    result->m_transparency = m_transparency;
    result->m_doubleSided = m_doubleSided;
    result->m_writesToDepth = m_writesToDepth;
    result->m_readsFromDepth = m_readsFromDepth;
    result->m_locksAmbient = m_locksAmbient;
    result->m_lightingModel = m_lightingModel;
    result->m_shininess = m_shininess;
    result->m_blendMode = m_blendMode;
    result->m_program = m_program;
    return result;
}

} // namespace scenegraph
