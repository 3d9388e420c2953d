/*
 * Dresses a geometry in wood: one material per face, each with a texture transform that gives the
 * grain its real size. A new finish or grain list rebuilds the materials and then the transforms,
 * while a new offset recalculates only the transforms. Faces are matched by index alone, so the
 * grain list and the geometry's materials must keep the same order.
 */
#include "TWGeometryWood.h"

#include "TWSceneKitWoodTexturePackage.h"
#include "TWSharedReflectiveContentsBinding.h"

#include "BoxGeometry.h"
#include "Material.h"
#include "MaterialProperty.h"
#include "PlaneGeometry.h"
#include "TransformMath.h"

#include <cmath>
#include <optional>

namespace {

// The face's size in inches (u across, v down), for the shapes whose faces have one; none for others (text).
std::optional<QSizeF> faceSizeInInches(const scenegraph::Geometry &geometry, std::size_t face)
{
    if (const auto *box = dynamic_cast<const scenegraph::BoxGeometry *>(&geometry)) {
        // A box 30 wide, 1 high and 10 long gives 30 by 10 for top and bottom, 10 by 1 for right
        // and left, and 30 by 1 for the remaining faces.
        switch (face) {
        case scenegraph::BoxGeometry::Right:
        case scenegraph::BoxGeometry::Left:
            return QSizeF(box->length(), box->height());
        case scenegraph::BoxGeometry::Top:
        case scenegraph::BoxGeometry::Bottom:
            return QSizeF(box->width(), box->length());
        default:
            return QSizeF(box->width(), box->height());
        }
    }
    if (const auto *plane = dynamic_cast<const scenegraph::PlaneGeometry *>(&geometry))
        return QSizeF(plane->width(), plane->height());
    return std::nullopt;
}

} // namespace

void TWGeometryWood::setWoodTexturePackage(std::shared_ptr<TWSceneKitWoodTexturePackage> package)
{
    m_woodTexturePackage = std::move(package);
    recreateMaterialsFromWoodTexturePackage();
}

void TWGeometryWood::setWoodGrainParametersByFace(const TWWoodGrainParametersList &parameters)
{
    m_woodGrainParametersByFace = parameters;
    recreateMaterialsFromWoodTexturePackage();
}

void TWGeometryWood::setWoodTextureYOffset(double offset)
{
    m_woodTextureYOffset = offset;
    recalculateWoodTextureContentsTransforms();
}

// Materials and transforms stay as they are, so a copy needs a rebuild or materials of its own
// before the wood shows.
void TWGeometryWood::copyWoodFrom(const TWGeometryWood &other)
{
    m_woodTexturePackage = other.m_woodTexturePackage;
    m_woodGrainParametersByFace = other.m_woodGrainParametersByFace;
    m_woodTextureYOffset = other.m_woodTextureYOffset;
}

void TWGeometryWood::recreateMaterialsFromWoodTexturePackage()
{
    scenegraph::Geometry &geometry = woodGeometry();
    // Returns before the transforms, as there is no material left to carry them.
    if (!m_woodTexturePackage) {
        geometry.setMaterials({});
        return;
    }
    TWSceneKitWoodTexturePackage &package = *m_woodTexturePackage;
    std::vector<std::shared_ptr<scenegraph::Material>> materials;
    materials.reserve(m_woodGrainParametersByFace.size());
    for (const auto &parameters : m_woodGrainParametersByFace) {
        // A face without visible wood still takes a slot; skipping it would shift the materials of
        // all later faces.
        if (!parameters || parameters->isHiddenFace()) {
            materials.push_back(TWSceneKitWoodTexturePackage::shelfUnseenSharedMaterial());
            continue;
        }
        // Copied because the reflections and transforms set later belong to this face alone; the
        // package's shared material must not change.
        auto material =
            (parameters->useBumpMap() ? package.shelfSharedMaterial() : package.shelfNoBumpsSharedMaterial())->copy();
        // Reflections belong to polished wood; a flat painted finish shows none.
        const unsigned intensity = package.planksAreVisible() != 0.0 ? parameters->reflectiveContentsIntensity() : 0;
        TW::bindMaterialToSharedReflectiveContents(material, intensity);
        materials.push_back(std::move(material));
    }
    geometry.setMaterials(std::move(materials));
    recalculateWoodTextureContentsTransforms();
}

void TWGeometryWood::recalculateWoodTextureContentsTransforms()
{
    namespace t3d = scenegraph::transform3d;
    scenegraph::Geometry &geometry = woodGeometry();
    const auto &materials = geometry.materials();
    const QSizeF woodSize = m_woodTexturePackage ? m_woodTexturePackage->woodImageSizeInInches() : QSizeF(1.0, 1.0);
    for (std::size_t face = 0; face < m_woodGrainParametersByFace.size(); ++face) {
        const auto &parameters = m_woodGrainParametersByFace[face];
        // Hidden faces hold the shared unseen material, and a transform written there would reach
        // every geometry using it. The size test covers a grain list longer than the materials, as
        // when there is no finish.
        if (!parameters || parameters->isHiddenFace() || face >= materials.size())
            continue;
        const std::optional<QSizeF> size = faceSizeInInches(geometry, face);
        // Text has no face size, and a zero height would be a divisor below; such faces keep the
        // transform they have.
        if (!size || size->width() <= 0.0 || size->height() <= 0.0)
            continue;
        const double u = size->width();
        const double v = size->height();
        const double r = parameters->grainRotation();
        // The extent of the face along the turned grain, with the angle in radians. A 30 by 10
        // face stays 30 by 10 at 0 and becomes 10 by 30 at a quarter turn.
        const double rotatedU = u * std::cos(r) + v * std::sin(r);
        const double rotatedV = u * std::sin(r) + v * std::cos(r);
        // Stretch divides the number of copies: a 30 inch face on a 60 inch image shows 0.5 of it,
        // and with a stretch of 2 only 0.25, so the grain looks twice as wide.
        const QSizeF stretch = parameters->grainStretch();
        // Each step applies before the ones already in the transform, so texture coordinates are first offset,
        // then cut, rotated and finally scaled to the number of copies the face shows.
        QMatrix4x4 transform = t3d::makeScale(float(1.0 / stretch.width()), float(1.0 / stretch.height()), 1.0f);
        transform =
            t3d::scale(transform, float(rotatedU / woodSize.width()), float(rotatedV / woodSize.height()), 1.0f);
        transform = t3d::rotate(transform, float(r), 0.0f, 0.0f, 1.0f);
        transform = t3d::translate(transform, parameters->isMirrorCut() ? -0.5f : 0.0f, 0.0f, 0.0f);
        // Texture coordinates run from 0 to 1 over the face, so the offset becomes a fraction of
        // its height: 2 on a face 10 high moves the grain by 0.2.
        transform = t3d::translate(transform, 0.0f, float(m_woodTextureYOffset / v), 0.0f);
        scenegraph::Material &material = *materials[face];
        // All three take the same transform, or bumps and shine would drift away from the drawn
        // grain.
        material.normal().setContentsTransform(transform);
        material.specular().setContentsTransform(transform);
        material.diffuse().setContentsTransform(transform);
    }
}
