/*
 * Draws a medium as a CD jewel case from a loaded model by overriding a few steps of the abstract
 * model-based node. The class object, made on first use and then shared, names the model and its
 * parts and adjusts the lid of the loaded template. Each node then applies its cover through the
 * base class and derives the specular and normal settings from the result.
 */
#include "TWSceneKitCDJewelCaseDAEGeometryNode.h"

#include "Geometry.h"
#include "Material.h"
#include "MaterialProperty.h"
#include "Node.h"

std::shared_ptr<scenegraph::Node> TWSceneKitCDJewelCaseDAEGeometryNodeClass::loadTemplateNode() const
{
    std::shared_ptr<scenegraph::Node> root = TWSceneKitAbstractDAEGeometryNodeClass::loadTemplateNode();
    // A failed load is passed on as null; a model without a usable lid comes back unchanged.
    if (!root)
        return root;
    const std::shared_ptr<scenegraph::Node> lid = root->childNodeWithName(QStringLiteral("cd_front"));
    if (lid && lid->geometry() && lid->geometry()->firstMaterial()) {
        // A copy: the material bound to the shared reflections above stays as it is.
        std::shared_ptr<scenegraph::Material> material = lid->geometry()->firstMaterial()->copy();
        material->setTransparency(0.08f);
        lid->geometry()->setFirstMaterial(std::move(material));
    }
    return root;
}

const TWSceneKitCDJewelCaseDAEGeometryNodeClass &TWSceneKitCDJewelCaseDAEGeometryNode::classObject()
{
    static const TWSceneKitCDJewelCaseDAEGeometryNodeClass jewelCaseClass(
        QStringLiteral("TWSceneKitCDJewelCaseDAEGeometryNode"), &TWSceneKitAbstractDAEGeometryNode::classObject(),
        TWSceneKitMediumGeometryNodeClass::nodeMaker<TWSceneKitCDJewelCaseDAEGeometryNode>(),
        {QStringLiteral("cd"),
         QStringLiteral("cd_front_artwork"),
         {{QStringLiteral("cd_front"), 4}, {QStringLiteral("cd_top"), 4}, {QStringLiteral("cd_bottom"), 4}},
         {QStringLiteral("cd_spine_artwork")},
         {QStringLiteral("cd_back_artwork"), QStringLiteral("cd_thumb_indent_artwork")}});
    return jewelCaseClass;
}

void TWSceneKitCDJewelCaseDAEGeometryNode::applyPlainCoverImage(const graphics::ImageRef &image,
                                                                bool useBestInterpolation)
{
    // The base call must come first: the specular property copies the contents, mip filter and
    // transform it leaves on the diffuse one.
    TWSceneKitAbstractDAEGeometryNode::applyPlainCoverImage(image, useBestInterpolation);
    scenegraph::Material &cover = *coverMaterial();
    cover.specular().setContents(cover.diffuse().contents());
    cover.specular().setMipFilter(cover.diffuse().mipFilter());
    cover.specular().setContentsTransform(cover.diffuse().contentsTransform());
    // Without a map the normal property is cleared, so one from an earlier cover does not linger.
    const QImage normalMap = plasticNormalMap(0.05);
    if (normalMap.isNull())
        cover.normal().clearContents();
    else
        cover.normal().setImage(normalMap);
    QMatrix4x4 scale;
    scale.scale(0.3f, 0.3f, 1.0f);
    cover.normal().setContentsTransform(scale);
}

double TWSceneKitCDJewelCaseDAEGeometryNode::shadowInsetFromFace() const
{
    return 0.02;
}

unsigned TWSceneKitCDJewelCaseDAEGeometryNode::coverReflectiveContentsIntensity() const
{
    return 2;
}
