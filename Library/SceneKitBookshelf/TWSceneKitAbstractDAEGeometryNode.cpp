/*
 * Shows an item as a case model read from a bundled mesh file, with the item's cover on one of its
 * parts. The class side turns the parsed file into a template tree and memoizes its measurements;
 * each node clones a template once and puts its own materials on the clone. In the model x runs
 * across, z up and y towards the back, so the template's root is turned to stand upright. The
 * front and cover rectangles measured from the model then decide which part of a cover photograph
 * is shown. Without a model the template is null, the rectangles are empty and the callers fall
 * back.
 */
#include "TWSceneKitAbstractDAEGeometryNode.h"

#include "BKMemoize.h"
#include "Bundle.h"
#include "CaseModelReader.h"
#include "Exception.h"
#include "Geometry.h"
#include "Material.h"
#include "Node.h"
#include "TWExpectImageNamed.h"
#include "TWManagedAbstractMedium.h"
#include "TWNormalMap.h"
#include "TWSceneKitXboxOneGeometryNode.h"
#include "TWSharedReflectiveContentsBinding.h"

#include <QtCore/QHash>
#include <QtCore/QLoggingCategory>
#include <QtCore/QMutex>

#include <algorithm>
#include <cmath>
#include <map>

using scenegraph::Node;

Q_LOGGING_CATEGORY(lcCaseModels, "brambly.bookshelf.casemodels")

namespace {

// The owner that memoized values are kept under. Each class object makes one in its Storage, so
// classes do not mix their measurements.
class MemoStorage : public foundation::LifetimeOwner {};

// These serve as memo keys by address, and their value is irrelevant. They must stay separate
// variables: one shared by two methods would hand one method's result to the other.
const char templateNodeToken = 0;
const char frontRectToken = 0;
const char coverRectToken = 0;
const char dimensionsToken = 0;

// Parsed model files by path, each read once per process (a file that cannot be read is remembered as such).
std::shared_ptr<const CaseModel> parsedCaseModel(const QString &path, QString *error)
{
    struct Entry {
        std::shared_ptr<const CaseModel> model;
        QString error;
    };
    static QMutex lock;
    static std::map<QString, Entry> models;
    // Held during the read as well, so two threads asking for the same path cannot both parse it;
    // the second waits and finds the entry.
    const QMutexLocker locker(&lock);
    auto found = models.find(path);
    if (found == models.end()) {
        Entry entry;
        if (std::optional<CaseModel> model = CaseModelReader::read(path, &entry.error))
            entry.model = std::make_shared<const CaseModel>(std::move(*model));
        // A failed read is stored with a null model and its error text, so later calls report the
        // same error without reading the file again.
        found = models.emplace(path, std::move(entry)).first;
    }
    *error = found->second.error;
    return found->second.model;
}

// The table of templates items clone, by class name; a class whose model is missing keeps a null entry.
QHash<QString, std::shared_ptr<Node>> &clonableTemplates()
{
    static QHash<QString, std::shared_ptr<Node>> templates;
    return templates;
}

// A rectangle across the model's x and z (up) axes.
QRectF rectAcrossXZ(const QVector3D &min, const QVector3D &max)
{
    // The rectangle's y is the lowest z, so it grows upwards, unlike the y of an image. The crop
    // calculation has to flip it.
    return QRectF(min.x(), min.z(), max.x() - min.x(), max.z() - min.z());
}

// The root's bounding box in model coordinates; raising like a part without one.
void getTemplateBoundingBox(QVector3D *min, QVector3D *max, const Node &root)
{
    const scenegraph::BoundingBox box = root.boundingBox();
    if (box.isEmpty())
        throw foundation::Exception(QStringLiteral("NSGenericException"),
                                    QStringLiteral("Unable to get bounding box of node %1").arg(root.name()));
    *min = box.min;
    *max = box.max;
}

// Gives the part its own copy of its geometry with `material` first, so the template keeps its own.
void replaceFirstMaterialOfPart(const std::shared_ptr<Node> &part,
                                const std::shared_ptr<scenegraph::Material> &material)
{
    // Part names come from the class description, and a name the model lacks is passed over.
    if (!part || !part->geometry())
        return;
    std::shared_ptr<scenegraph::Geometry> geometry = part->geometry()->copy();
    geometry->setFirstMaterial(material);
    part->setGeometry(std::move(geometry));
}

} // namespace

// Lets a QVariant carry a node pointer, which _templateNode needs to put its tree through the
// memo.
Q_DECLARE_METATYPE(std::shared_ptr<Node>)

struct TWSceneKitAbstractDAEGeometryNodeClass::Storage {
    std::shared_ptr<foundation::LifetimeOwner> memo = foundation::makeOwned<MemoStorage>();
};

TWSceneKitAbstractDAEGeometryNodeClass::TWSceneKitAbstractDAEGeometryNodeClass(
    QString className, const TWSceneKitMediumGeometryNodeClass *superclass, NodeMaker nodeMaker, ModelParts modelParts)
    : TWSceneKitMediumGeometryNodeClass(std::move(className), superclass, std::move(nodeMaker)),
      m_modelParts(std::move(modelParts)), m_storage(std::make_shared<Storage>())
{}

TWSceneKitAbstractDAEGeometryNodeClass::~TWSceneKitAbstractDAEGeometryNodeClass() = default;

QVector3D TWSceneKitAbstractDAEGeometryNodeClass::modelDimensionsInInches() const
{
    // Width, height and depth as seen on the shelf; a zero vector when the class has no model.
    return _templateNodeDimensions();
}

// Builds a new tree at each call, sharing only the parsed file, so callers keep the result. A
// missing or unreadable model is logged and gives null rather than raising, but a partly
// transparent part without a bounding box raises.
std::shared_ptr<Node> TWSceneKitAbstractDAEGeometryNodeClass::loadTemplateNode() const
{
    static const QString function = QStringLiteral("+[TWSceneKitAbstractDAEGeometryNode loadTemplateNode]");
    const QString path = foundation::Bundle::main().pathForResource(daeBasename(), QStringLiteral("mesh"),
                                                                    QStringLiteral("Bookshelf/Models"));
    if (path.isEmpty()) {
        qCWarning(lcCaseModels).noquote()
            << QStringLiteral("%1 no template node in bundle for basename %2").arg(function, daeBasename());
        return nullptr;
    }
    QString error;
    const std::shared_ptr<const CaseModel> model = parsedCaseModel(path, &error);
    if (!model) {
        qCWarning(lcCaseModels).noquote()
            << QStringLiteral("%1 unable to read the model %2: %3").arg(function, path, error);
        return nullptr;
    }

    auto root = std::make_shared<Node>();
    root->setName(daeBasename());
    struct TransparentPart {
        std::shared_ptr<Node> node;
        float minY, maxY;
    };
    std::vector<TransparentPart> transparentParts;
    for (const std::shared_ptr<Node> &node : model->makeNodes()) {
        if (!node->geometry())
            continue;
        const std::shared_ptr<scenegraph::Material> material = node->geometry()->firstMaterial();
        // A value of 1 means opaque here. Opaque parts share one rendering order; the others are
        // collected first, because their order depends on how they lie relative to each other.
        if (!material || material->transparency() > 0.99f) {
            node->setRenderingOrder(TWSceneKitMediumGeometryNode::baseRenderOrderForOpaqueMaterials());
        } else {
            QVector3D min, max;
            // Parts can have different positions, so their boxes are comparable only in the
            // coordinates of the common parent.
            getParentRelativeBoundingBox(&min, &max, node.get());
            transparentParts.push_back({node, min.y(), max.y()});
        }
        root->addChildNode(node);
    }
    // Back to front: model y grows towards the back.
    std::stable_sort(transparentParts.begin(), transparentParts.end(),
                     [](const auto &a, const auto &b) { return a.minY != b.minY ? a.minY > b.minY : a.maxY > b.maxY; });
    // Each transparent part gets its own order, so that those behind are drawn before those in
    // front. With smallest y values of 0.2 and −0.2, the first gets the base order and the second
    // the base plus 1. Full ties keep the file's order, as the sort is stable.
    for (std::size_t i = 0; i < transparentParts.size(); ++i)
        transparentParts[i].node->setRenderingOrder(
            TWSceneKitMediumGeometryNode::baseRenderOrderForPartiallyTransparentMaterials() + int(i));

    // A quarter turn about x takes the model's z (up) to y and its y (back) to −z, which matches
    // the shelf, where items reach back from z = 0.
    root->setRotation(QVector3D(1, 0, 0), float(-M_PI_2));

    for (const auto &[name, intensity] : reflectiveIntensityByNodeName()) {
        const std::shared_ptr<Node> part = root->childNodeWithName(name);
        if (part && part->geometry())
            TW::bindMaterialToSharedReflectiveContents(part->geometry()->firstMaterial(), intensity);
    }
    return root;
}

// The tree used for measuring. It is separate from the one in clonableTemplateNode, and a null
// result is memoized like any other.
std::shared_ptr<Node> TWSceneKitAbstractDAEGeometryNodeClass::_templateNode() const
{
    return BKMemoize::cachedValueForKey({}, *m_storage->memo, &templateNodeToken,
                                        [this] { return QVariant::fromValue(loadTemplateNode()); })
        .value<std::shared_ptr<Node>>();
}

// The tree is shared by the items of the class, so callers must clone it and change only the
// clone.
std::shared_ptr<Node> TWSceneKitAbstractDAEGeometryNodeClass::clonableTemplateNode() const
{
    QHash<QString, std::shared_ptr<Node>> &templates = clonableTemplates();
    auto found = templates.find(className());
    if (found == templates.end())
        found = templates.insert(className(), loadTemplateNode());
    return *found;
}

QRectF TWSceneKitAbstractDAEGeometryNodeClass::_frontOfMediumGeometryRectInInches() const
{
    return BKMemoize::cachedValueForKey({}, *m_storage->memo, &frontRectToken,
                                        [this] {
                                            const std::shared_ptr<Node> root = _templateNode();
                                            // An empty rectangle stands for a missing model; the
                                            // users of this value test its width and height before
                                            // dividing by them.
                                            if (!root)
                                                return QVariant(QRectF());
                                            QVector3D min, max;
                                            getTemplateBoundingBox(&min, &max, *root);
                                            return QVariant(rectAcrossXZ(min, max));
                                        })
        .toRectF();
}

// Lies in the same coordinates as the front rectangle, so the two can be subtracted. A model that
// loads but lacks the cover part raises, because the lookup then passes a null node on.
QRectF TWSceneKitAbstractDAEGeometryNodeClass::_coverRectInInches() const
{
    return BKMemoize::cachedValueForKey({}, *m_storage->memo, &coverRectToken,
                                        [this] {
                                            const std::shared_ptr<Node> root = _templateNode();
                                            if (!root)
                                                return QVariant(QRectF());
                                            QVector3D min, max;
                                            getParentRelativeBoundingBox(
                                                &min, &max, root->childNodeWithName(coverNodeName()).get());
                                            return QVariant(rectAcrossXZ(min, max));
                                        })
        .toRectF();
}

QVector3D TWSceneKitAbstractDAEGeometryNodeClass::_templateNodeDimensions() const
{
    return BKMemoize::cachedValueForKey(
               {}, *m_storage->memo, &dimensionsToken,
               [this] {
                   const std::shared_ptr<Node> root = _templateNode();
                   if (!root)
                       return QVariant(QVector3D());
                   QVector3D min, max;
                   getTemplateBoundingBox(&min, &max, *root);
                   const QVector3D extent = max - min;
                   // The model's y and z change places to give width, height and depth: an extent
                   // of (5.3, 0.6, 6.75) becomes (5.3, 6.75, 0.6).
                   return QVariant(QVector3D(std::abs(extent.x()), std::abs(extent.z()), std::abs(extent.y())));
               })
        .value<QVector3D>();
}

// Adds only the node's position to its own box; a rotation or scale set on the node is not taken
// into account. Null counts as an empty box and raises.
void TWSceneKitAbstractDAEGeometryNodeClass::getParentRelativeBoundingBox(QVector3D *min, QVector3D *max,
                                                                          const Node *node)
{
    const scenegraph::BoundingBox box = node ? node->boundingBox() : scenegraph::BoundingBox();
    if (box.isEmpty())
        throw foundation::Exception(QStringLiteral("NSGenericException"),
                                    QStringLiteral("Unable to get bounding box of node %1")
                                        .arg(node ? node->name() : QStringLiteral("(null)")));
    *min = box.min + node->position();
    *max = box.max + node->position();
}

// ---- Nodes ------------------------------------------------------------------------------------------------------

const TWSceneKitAbstractDAEGeometryNodeClass &TWSceneKitAbstractDAEGeometryNode::classObject()
{
    // The abstract class has neither a node maker nor model parts; it serves as the superclass and
    // as the fallback of modelClass.
    static const TWSceneKitAbstractDAEGeometryNodeClass abstractClass(
        QStringLiteral("TWSceneKitAbstractDAEGeometryNode"), &TWSceneKitMediumGeometryNode::classObject(), nullptr, {});
    return abstractClass;
}

const TWSceneKitAbstractDAEGeometryNodeClass &TWSceneKitAbstractDAEGeometryNode::modelClass() const
{
    // A geometry class of another kind gives a null pointer here, and the abstract class object is
    // used instead of failing.
    const auto *modelClass = dynamic_cast<const TWSceneKitAbstractDAEGeometryNodeClass *>(&geometryClass());
    return modelClass ? *modelClass : classObject();
}

void TWSceneKitAbstractDAEGeometryNode::handleChangeInMedium()
{
    const TWSceneKitAbstractDAEGeometryNodeClass &cls = modelClass();
    // The clone is made once and kept, so later changes of the medium only place it again. While
    // there is no template, the pointer stays null and the base behaviour runs alone.
    if (!_daeGeometryNode) {
        if (const std::shared_ptr<Node> templateNode = cls.clonableTemplateNode()) {
            _daeGeometryNode = templateNode->clone();
            // The part receives the node's own cover material, so an image applied to that
            // material later appears on the clone without touching the geometry again.
            replaceFirstMaterialOfPart(_daeGeometryNode->childNodeWithName(cls.coverNodeName()), coverMaterial());
            const std::pair<const QStringList &, const std::shared_ptr<scenegraph::Material> &> colouredParts[] = {
                {cls.nodeNamesForConstantCoverColorMaterialAndDefaultReflectiveIntensity(),
                 constantCoverColorMaterial()},
                {cls.nodeNamesForConstantCoverDarkerColorMaterialAndDefaultReflectiveIntensity(),
                 constantCoverDarkerColorMaterial()},
            };
            for (const auto &[names, material] : colouredParts) {
                for (const QString &name : names) {
                    replaceFirstMaterialOfPart(_daeGeometryNode->childNodeWithName(name), material);
                    TW::bindMaterialToSharedReflectiveContents(material, coverReflectiveContentsIntensity());
                }
            }
        }
    }
    if (_daeGeometryNode) {
        // The model is centred on its origin: this puts its front at z = 0.
        _daeGeometryNode->setPosition(QVector3D(0, 0, -cls.modelDimensionsInInches().z() / 2));
        addChildNode(_daeGeometryNode);
    }
    TWSceneKitMediumGeometryNode::handleChangeInMedium();
}

void TWSceneKitAbstractDAEGeometryNode::applyPlainCoverImage(const graphics::ImageRef &image, bool useBestInterpolation)
{
    TWSceneKitMediumGeometryNode::applyPlainCoverImage(image, useBestInterpolation);
    // Set after the base call, so that these values stand whatever the base does to the material.
    coverMaterial()->setLightingModel(scenegraph::LightingModel::Phong);
    coverMaterial()->setShininess(1.0f);
}

// Narrows the base rectangle to the part of a photographed case that the model's cover part should
// show. Formats that are not cropped, and covers judged to be artwork alone, keep the base
// rectangle.
QRectF TWSceneKitAbstractDAEGeometryNode::calculateNormalizedCoverImageCropRect() const
{
    const QRectF baseRect = TWSceneKitMediumGeometryNode::calculateNormalizedCoverImageCropRect();
    const QString format = physicalFormat();
    const std::shared_ptr<TWManagedAbstractMedium> medium = abstractMedium();
    if (!medium || !shouldCropWhiteAroundCoverImageForPhysicalFormat(format))
        return baseRect;
    if (shouldCropCoverImageBasedOnCornersForPhysicalFormat(format)) {
        // A photographed case shows its rounded corners; a cover with at most one rounded corner is artwork alone.
        static const QString cornerKeys[] = {
            QStringLiteral("coverImageNormalizedCornerRadiusLowerLeft"),
            QStringLiteral("coverImageNormalizedCornerRadiusLowerRight"),
            QStringLiteral("coverImageNormalizedCornerRadiusUpperLeft"),
            QStringLiteral("coverImageNormalizedCornerRadiusUpperRight"),
        };
        // A missing radius reads as 0 and counts as square. Radii of 0.02, 0.02, 0 and 0 give two
        // rounded corners and the crop goes on; a single 0.02 leaves the base rectangle.
        const auto roundedCorners =
            std::count_if(std::begin(cornerKeys), std::end(cornerKeys),
                          [&](const QString &key) { return medium->valueForKey(key).toDouble() >= 0.012; });
        if (roundedCorners <= 1)
            return baseRect;
    }
    const QSizeF coverPixelSize(medium->valueForKey(QStringLiteral("coverImageLargestWidthInPixels")).toDouble(),
                                medium->valueForKey(QStringLiteral("coverImageLargestHeightInPixels")).toDouble());
    const TWSceneKitAbstractDAEGeometryNodeClass &cls = modelClass();
    const bool xboxOneRule = cls.isSubclassOfClass(TWSceneKitXboxOneGeometryNode::classObject());
    return normalizedCoverImageCropRect(baseRect, coverPixelSize, cls._frontOfMediumGeometryRectInInches(),
                                        cls._coverRectInInches(), xboxOneRule);
}

// Takes the base rectangle as a picture of the whole model front and finds where the cover part
// lies in it. The work is done in pixels, with y running down from the top, and the result is
// divided by the image size at the end.
QRectF TWSceneKitAbstractDAEGeometryNode::normalizedCoverImageCropRect(const QRectF &baseRect,
                                                                       const QSizeF &coverPixelSize,
                                                                       const QRectF &frontRect, const QRectF &coverRect,
                                                                       bool xboxOneRule)
{
    const double pw = coverPixelSize.width(), ph = coverPixelSize.height();
    double aw = baseRect.width() * pw, ah = baseRect.height() * ph;
    double ox = baseRect.x() * pw;
    const double oy = baseRect.y() * ph;
    const double fx = frontRect.x(), fy = frontRect.y(), fw = frontRect.width(), fh = frontRect.height();
    const double cx = coverRect.x(), cy = coverRect.y(), ch = coverRect.height();
    double cw = coverRect.width();
    // Nothing to map without a cover size, an area or a model front.
    if (!(pw > 0 && ph > 0 && aw > 0 && ah > 0 && fw > 0 && fh > 0))
        return baseRect;

    double x, y, w, h;
    if (xboxOneRule) {
        // This rule scales each axis by itself and does not trim the area to the front's
        // proportions. The cover part is widened by 1 %, then position and size are enlarged by
        // 0.5 %, so the width grows by about 1.5 % in all.
        const double kx = aw / fw, ky = ah / fh;
        cw *= 1.01;
        x = (ox + (cx - fx) * kx) * 1.005;
        y = (oy + ((fy + fh) - (cy + ch)) * ky) * 1.005;
        w = cw * kx * 1.005;
        h = ch * ky * 1.005;
    } else {
        const double frontAspect = fw / fh;
        // An area too wide for the front loses its left side and keeps its right edge: 800 × 1000
        // for a front of aspect 0.5 becomes 500 wide, starting 300 further right. One too tall
        // loses its bottom: 400 × 1000 becomes 400 × 800.
        if (aw / ah > frontAspect) {
            const double width = std::trunc(ah * frontAspect);
            ox += aw - width;
            aw = width;
        } else if (aw / ah < frontAspect) {
            ah = std::trunc(aw / frontAspect);
        }
        // Cutting to whole pixels can leave nothing: an area 1 pixel high with a front of aspect
        // 0.5 gets a width of 0.
        if (!(aw > 0 && ah > 0))
            return baseRect;
        const double kx = aw / fw, ky = ah / fh;
        x = ox + (cx - fx) * kx;
        // Both top edges are compared because model y grows upwards and image y downwards. With
        // 100 pixels per inch, a front reaching up to 5 and a cover part up to 4, the crop starts
        // 100 pixels below the area's top.
        y = oy + ((fy + fh) - (cy + ch)) * ky;
        w = cw * kx;
        h = ch * ky;
    }
    return QRectF(x / pw, y / ph, w / pw, h / ph);
}

QSizeF TWSceneKitAbstractDAEGeometryNode::coverImageProportionOfXYDimensions() const
{
    return normalizedRectForCoverDecorations().size();
}

// The cover part as fractions of the model front. Its y is measured from the front's bottom edge
// upwards, unlike the crop rectangle: a front from −5 to 5 and a cover part from −4 to 4 give y =
// 0.1 and height 0.8.
QRectF TWSceneKitAbstractDAEGeometryNode::normalizedRectForCoverDecorations() const
{
    const TWSceneKitAbstractDAEGeometryNodeClass &cls = modelClass();
    const QRectF front = cls._frontOfMediumGeometryRectInInches();
    if (!(front.width() > 0 && front.height() > 0))
        return TWSceneKitMediumGeometryNode::normalizedRectForCoverDecorations();
    const QRectF cover = cls._coverRectInInches();
    return QRectF((cover.x() - front.x()) / front.width(), (cover.y() - front.y()) / front.height(),
                  cover.width() / front.width(), cover.height() / front.height());
}

QImage TWSceneKitAbstractDAEGeometryNode::plasticNormalMap(double bumpEnhancer)
{
    // Maps are kept for the process under the exact strength, so a new value loads the bump image
    // and computes another map, while a repeated one costs only a lookup.
    static std::map<double, QImage> maps;
    auto found = maps.find(bumpEnhancer);
    if (found == maps.end()) {
        const QImage bumps =
            TWExpectImageNamed::imageNamed(QStringLiteral("Bookshelf/bluray_wavy_plastic_normal"), true);
        found = maps.emplace(bumpEnhancer, TW::normalMapImageRepFromImage(bumps, bumpEnhancer)).first;
    }
    return found->second;
}
