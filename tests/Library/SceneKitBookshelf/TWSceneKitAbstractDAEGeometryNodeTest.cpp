/*
 * Exercises cases that are drawn from a model file, from loading the model to cropping a
 * photograph for its cover. Some tests write small models into temporary resources, wrap them in
 * class objects of their own and inspect the template nodes and measurements that come out. Others
 * make items for the DVD, Blu-ray, Xbox One and jewel cases and look at the clones, materials and
 * crops they get. Parsed models and the reflective-contents binder are shared by the whole
 * process, so a file has to be written, and a binder installed, before the load that is to use it.
 */
#include "TWSceneKitAbstractDAEGeometryNode.h"
#include "BookAndBoxTestSupport.h"
#include "CaseModelReader.h"
#include "CaseModelTestSupport.h"
#include "Exception.h"
#include "Geometry.h"
#include "LogCapture.h"
#include "Material.h"
#include "MaterialProperty.h"
#include "Node.h"
#include "TWSCeneKitAbstractKeepCaseGeometryNode.h"
#include "TWSceneKitBluRayGeometryNode.h"
#include "TWSceneKitCDJewelCaseDAEGeometryNode.h"
#include "TWSceneKitDVDGeometryNode.h"
#include "TWSceneKitXboxOneGeometryNode.h"
#include "TWSharedReflectiveContentsBinding.h"

#include <gtest/gtest.h>

#include <cmath>

using scenegraph::Material;
using scenegraph::Node;
using ModelParts = TWSceneKitAbstractDAEGeometryNodeClass::ModelParts;

namespace {

constexpr double mm = 1 / 25.4;

// Records what geometry binds to the shared reflective contents while it lives.
class ReflectiveBindings {
public:
    // The installed function holds a pointer to this object, so the object has to stay in place
    // until its destructor takes the function away. Materials bound earlier are not recorded,
    // which is why tests create it before loading or making the nodes they watch.
    ReflectiveBindings()
    {
        TW::setSharedReflectiveContentsBinder([this](const std::shared_ptr<Material> &material, unsigned intensity) {
            bound.emplace_back(material, intensity);
        });
    }
    // Clears the binder instead of restoring a previous one, so two of these objects cannot be in
    // use at the same time.
    ~ReflectiveBindings() { TW::setSharedReflectiveContentsBinder(nullptr); }

    bool contains(const std::shared_ptr<Material> &material, unsigned intensity) const
    {
        return std::find(bound.begin(), bound.end(), std::pair(material, intensity)) != bound.end();
    }

    // The shared pointers keep the materials alive, so a later material cannot reuse the address
    // of a recorded one and match by accident.
    std::vector<std::pair<std::shared_ptr<Material>, unsigned>> bound;
};

// A model class of the test's own over a model in temporary resources. The template table is process-wide and
// keyed by class name, so every class gets a new name.
std::unique_ptr<TWSceneKitAbstractDAEGeometryNodeClass> testModelClass(const QString &basename, ModelParts parts = {})
{
    static int serial = 0;
    parts.daeBasename = basename;
    // The keep case serves as superclass and as node type, so nodes made from this class follow
    // the keep-case rules over the test's own model.
    return std::make_unique<TWSceneKitAbstractDAEGeometryNodeClass>(
        QStringLiteral("TestCaseGeometryNode%1").arg(++serial), &TWSCeneKitAbstractKeepCaseGeometryNode::classObject(),
        TWSceneKitMediumGeometryNodeClass::nodeMaker<TWSCeneKitAbstractKeepCaseGeometryNode>(), std::move(parts));
}

// Items whose nodes are made by a given class object.
struct CaseItems : BookAndBoxItems {
    // Inserts an item, wraps it in a medium node and lets the given class make the geometry node
    // directly, without going through the item's physical format. The result is null if that node
    // is not a model-based one.
    std::shared_ptr<TWSceneKitAbstractDAEGeometryNode> node(const TWSceneKitMediumGeometryNodeClass &modelClass,
                                                            const QVariantMap &values = {{"type", "Movie"}})
    {
        auto itemNode = foundation::makeOwned<TWSceneKitMediumNode>(insertItem(values));
        // Kept in the fixture because the local pointer ends with this function while the geometry
        // node made for it is still in use.
        itemNodes.push_back(itemNode);
        return std::dynamic_pointer_cast<TWSceneKitAbstractDAEGeometryNode>(
            modelClass.mediumGeometryNodeWithMediumNode(*itemNode));
    }
};

bool near(const QRectF &a, const QRectF &b, double tolerance = 1e-6)
{
    return std::abs(a.x() - b.x()) <= tolerance && std::abs(a.y() - b.y()) <= tolerance &&
           std::abs(a.width() - b.width()) <= tolerance && std::abs(a.height() - b.height()) <= tolerance;
}

std::string describe(const QRectF &r)
{
    return QStringLiteral("(%1, %2, %3, %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

} // namespace

// ---- Templates --------------------------------------------------------------------------------------------------

TEST(TWSceneKitAbstractDAEGeometryNodeTest, AMissingModelIsLoggedAndLeavesTheItemWithoutACase)
{
    const TemporaryCaseModelResources resources;
    const auto modelClass = testModelClass(QStringLiteral("nosuch"));
    const LogCapture log;
    EXPECT_FALSE(modelClass->loadTemplateNode());
    EXPECT_TRUE(log.contains(QStringLiteral(
        "+[TWSceneKitAbstractDAEGeometryNode loadTemplateNode] no template node in bundle for basename nosuch")));
    // Measurements of a missing model are empty values, whereas a loaded model that lacks the
    // named cover part raises, as a later test shows.
    EXPECT_EQ(modelClass->modelDimensionsInInches(), QVector3D());
    EXPECT_EQ(modelClass->_frontOfMediumGeometryRectInInches(), QRectF());

    CaseItems items;
    const auto node = items.node(*modelClass);
    // The geometry node itself is still made, only without a clone or children, and decorations
    // then cover the whole front.
    ASSERT_TRUE(node);
    EXPECT_FALSE(node->daeGeometryNode());
    EXPECT_TRUE(node->childNodes().empty());
    EXPECT_EQ(node->normalizedRectForCoverDecorations(), QRectF(0, 0, 1, 1));
}

TEST(TWSceneKitAbstractDAEGeometryNodeTest, AnUnreadableModelIsLoggedAndGivesNoTemplate)
{
    const TemporaryCaseModelResources resources;
    resources.write(QStringLiteral("broken"), "BLMESH\x01\x00\x05\x00");
    const auto modelClass = testModelClass(QStringLiteral("broken"));
    const LogCapture log;
    EXPECT_FALSE(modelClass->loadTemplateNode());
    EXPECT_TRUE(log.contains(QStringLiteral("unable to read the model"))) << log.lines().join('\n').toStdString();
}

// Opaque parts keep order 0, and clear ones count up from 500 so that each is blended over what
// lies behind it. The model's front is at -y, so larger y is further back and drawn earlier.
TEST(TWSceneKitAbstractDAEGeometryNodeTest, OpaquePartsDrawFirstAndClearOnesFromBackToFront)
{
    const TemporaryCaseModelResources resources;
    // Has a name but no geometry, so it gets no node: eight parts give seven children.
    TestCasePart noGeometry;
    noGeometry.name = "marker";
    resources.write(QStringLiteral("layers"),
                    CaseModelBytes()
                        .add(TestCasePart::box("frontSleeve", {-1, -1, -1}, {1, -0.9f, 1}, 0.2f))
                        .add(TestCasePart::box("body", {-1, -0.8f, -1}, {1, 0.8f, 1}))
                        .add(noGeometry)
                        .add(TestCasePart::box("nearlyOpaque", {-1, -0.8f, -1}, {1, 0.8f, 1}, 0.995f))
                        .add(TestCasePart::box("clearEdge", {-1, -0.7f, -1}, {1, -0.6f, 1}, 0.99f))
                        .add(TestCasePart::box("shortInside", {-1, -0.5f, -1}, {1, 0.2f, 1}, 0.5f))
                        .add(TestCasePart::box("backSleeve", {-1, 0.9f, -1}, {1, 1, 1}, 0.2f))
                        .add(TestCasePart::box("deepInside", {-1, -0.5f, -1}, {1, 0.5f, 1}, 0.5f))
                        .bytes());
    const auto modelClass = testModelClass(QStringLiteral("layers"));
    const std::shared_ptr<Node> root = modelClass->loadTemplateNode();
    ASSERT_TRUE(root);
    EXPECT_EQ(root->childNodes().size(), 7u);
    EXPECT_FALSE(root->childNodeWithName(QStringLiteral("marker")));

    // The limit lies between 0.99 and 0.995: nearlyOpaque counts as opaque, clearEdge does not.
    // deepInside and shortInside share their front side at y = -0.5 and differ at the back: 0.5
    // reaches further back than 0.2 and gets 501 before 502.
    const std::pair<const char *, int> orders[] = {
        {"body", 0},          {"nearlyOpaque", 0}, {"backSleeve", 500},  {"deepInside", 501},
        {"shortInside", 502}, {"clearEdge", 503},  {"frontSleeve", 504},
    };
    for (const auto &[name, order] : orders) {
        const std::shared_ptr<Node> part = root->childNodeWithName(QLatin1String(name));
        ASSERT_TRUE(part) << name;
        EXPECT_EQ(part->renderingOrder(), order) << name;
    }

    // Turned so that the model's up (z) is the item's up (y) and its front (-y) faces the viewer (+z).
    const QMatrix4x4 turn = root->transform();
    // Together the three checks fix the turn as (x, y, z) to (x, z, -y), a quarter turn about x;
    // the last one rules out a mirrored model.
    EXPECT_LT((turn.map(QVector3D(0, 0, 1)) - QVector3D(0, 1, 0)).length(), 1e-6f);
    EXPECT_LT((turn.map(QVector3D(0, -1, 0)) - QVector3D(0, 0, 1)).length(), 1e-6f);
    EXPECT_LT((turn.map(QVector3D(1, 0, 0)) - QVector3D(1, 0, 0)).length(), 1e-6f);
}

TEST(TWSceneKitAbstractDAEGeometryNodeTest, ReflectivePartsAreBoundAtTheirIntensity)
{
    const TemporaryCaseModelResources resources;
    resources.write(QStringLiteral("shiny"), CaseModelBytes()
                                                 .add(TestCasePart::box("top", {-1, -1, 0.9f}, {1, 1, 1}))
                                                 .add(TestCasePart::box("sleeve", {-1, -1, -1}, {1, -0.9f, 1}, 0.1f))
                                                 .add(TestCasePart::box("cover", {-1, -0.9f, -1}, {1, -0.8f, 1}))
                                                 .bytes());
    ModelParts parts;
    // The name 'absent' matches no part and is passed over, and 'cover' has no intensity and stays
    // unbound, which leaves two bindings.
    parts.reflectiveIntensityByNodeName = {
        {QStringLiteral("top"), 4}, {QStringLiteral("sleeve"), 1}, {QStringLiteral("absent"), 2}};
    const auto modelClass = testModelClass(QStringLiteral("shiny"), parts);
    const ReflectiveBindings bindings;
    const std::shared_ptr<Node> root = modelClass->loadTemplateNode();
    ASSERT_TRUE(root);
    ASSERT_EQ(bindings.bound.size(), 2u);
    EXPECT_TRUE(bindings.contains(root->childNodeWithName(QStringLiteral("top"))->geometry()->firstMaterial(), 4));
    EXPECT_TRUE(bindings.contains(root->childNodeWithName(QStringLiteral("sleeve"))->geometry()->firstMaterial(), 1));
}

TEST(TWSceneKitAbstractDAEGeometryNodeTest, TheModelFileIsParsedOncePerProcess)
{
    const TemporaryCaseModelResources resources;
    resources.write(QStringLiteral("once"),
                    CaseModelBytes().add(TestCasePart::box("body", {-1, -1, -1}, {1, 1, 1})).bytes());
    const auto modelClass = testModelClass(QStringLiteral("once"));
    const std::shared_ptr<Node> first = modelClass->loadTemplateNode();
    ASSERT_TRUE(first);
    // From here on the file no longer parses, so the second load can succeed only from the model
    // kept in memory.
    resources.write(QStringLiteral("once"), "damaged");
    const std::shared_ptr<Node> second = modelClass->loadTemplateNode();
    ASSERT_TRUE(second);
    // Separate nodes and geometries over the same vertex data.
    const auto firstBody = first->childNodeWithName(QStringLiteral("body"));
    const auto secondBody = second->childNodeWithName(QStringLiteral("body"));
    // Each load builds its own nodes and geometries, so replacing a material in one tree does not
    // reach the other, while the vertex source is one shared object.
    EXPECT_NE(firstBody, secondBody);
    EXPECT_NE(firstBody->geometry(), secondBody->geometry());
    EXPECT_EQ(firstBody->geometry()->source(scenegraph::Semantic::Vertex),
              secondBody->geometry()->source(scenegraph::Semantic::Vertex));
    // The measured and the clonable templates are loaded once each.
    EXPECT_EQ(modelClass->_templateNode(), modelClass->_templateNode());
    EXPECT_EQ(modelClass->clonableTemplateNode(), modelClass->clonableTemplateNode());
    EXPECT_NE(modelClass->_templateNode(), modelClass->clonableTemplateNode());
}

TEST(TWSceneKitAbstractDAEGeometryNodeTest, MeasurementsComeFromTheBoundingBoxesAcrossXAndZ)
{
    const TemporaryCaseModelResources resources;
    resources.write(QStringLiteral("measured"),
                    CaseModelBytes()
                        .add(TestCasePart::box("body", {-2, -0.5f, -3}, {2, 0.5f, 3}))
                        .add(TestCasePart::box("artwork", {-1.5f, -0.6f, -2.5f}, {1.5f, -0.55f, 1.5f}))
                        .bytes());
    ModelParts parts;
    parts.coverNodeName = QStringLiteral("artwork");
    const auto modelClass = testModelClass(QStringLiteral("measured"), parts);
    // Rectangles take x and z of the model, because z is its height: body spans -2 to 2 and -3 to
    // 3, giving (-2, -3, 4, 6).
    EXPECT_EQ(modelClass->_frontOfMediumGeometryRectInInches(), QRectF(-2, -3, 4, 6));
    EXPECT_EQ(modelClass->_coverRectInInches(), QRectF(-1.5, -2.5, 3, 4));
    // Depth is the y extent of all parts together. The artwork reaches -0.6, beyond the body's
    // -0.5, so it is 0.5 + 0.6 = 1.1.
    EXPECT_LT((modelClass->modelDimensionsInInches() - QVector3D(4, 6, 1.1f)).length(), 1e-6f);

    CaseItems items;
    const auto node = items.node(*modelClass);
    ASSERT_TRUE(node);
    // The vertical offset is counted from the lower edge: (-2.5 + 3) / 6 = 1/12, where counting
    // from the top would give 1.5 / 6. Horizontally it is (-1.5 + 2) / 4 = 0.125.
    EXPECT_TRUE(near(node->normalizedRectForCoverDecorations(), QRectF(0.125, 1.0 / 12, 0.75, 4.0 / 6)))
        << describe(node->normalizedRectForCoverDecorations());
    EXPECT_NEAR(node->coverImageProportionOfXYDimensions().width(), 0.75, 1e-6);
    EXPECT_NEAR(node->coverImageProportionOfXYDimensions().height(), 4.0 / 6, 1e-6);
}

TEST(TWSceneKitAbstractDAEGeometryNodeTest, PartsWithoutABoundingBoxRaise)
{
    auto expectRaise = [](const std::function<void()> &call, const QString &reason) {
        try {
            call();
            ADD_FAILURE() << "no exception";
        } catch (const foundation::Exception &exception) {
            EXPECT_EQ(exception.name(), QStringLiteral("NSGenericException"));
            EXPECT_EQ(exception.reason(), reason);
        }
    };
    QVector3D min, max;
    auto empty = std::make_shared<Node>();
    empty->setName(QStringLiteral("empty"));
    expectRaise([&] { TWSceneKitAbstractDAEGeometryNodeClass::getParentRelativeBoundingBox(&min, &max, empty.get()); },
                QStringLiteral("Unable to get bounding box of node empty"));

    const TemporaryCaseModelResources resources;
    resources.write(QStringLiteral("coverless"),
                    CaseModelBytes().add(TestCasePart::box("body", {-1, -1, -1}, {1, 1, 1})).bytes());
    ModelParts parts;
    // The model has no such part, so the lookup finds no node and the reason carries (null) in
    // place of a name.
    parts.coverNodeName = QStringLiteral("artwork");
    const auto modelClass = testModelClass(QStringLiteral("coverless"), parts);
    expectRaise([&] { modelClass->_coverRectInInches(); }, QStringLiteral("Unable to get bounding box of node (null)"));
}

TEST(TWSceneKitAbstractDAEGeometryNodeTest, ParentRelativeBoxesMoveByThePositionButIgnoreRotationAndScale)
{
    const std::optional<CaseModel> model =
        CaseModelReader::parse(CaseModelBytes().add(TestCasePart::box("part", {0, 0, 0}, {2, 4, 6})).bytes());
    ASSERT_TRUE(model);
    const std::shared_ptr<Node> part = model->makeNodes().front();
    part->setPosition(QVector3D(10, 20, 30));
    part->setRotation(QVector3D(0, 0, 1), float(M_PI_2));
    part->setScale(QVector3D(3, 3, 3));
    QVector3D min, max;
    TWSceneKitAbstractDAEGeometryNodeClass::getParentRelativeBoundingBox(&min, &max, part.get());
    // The box is 2 x 4 x 6 and lies centred on the node, so position (10, 20, 30) gives 9 to 11,
    // 18 to 22 and 27 to 33. Had the quarter turn counted, the x and y extents would be swapped,
    // and the scale would make every side three times as long.
    EXPECT_EQ(min, QVector3D(9, 18, 27));
    EXPECT_EQ(max, QVector3D(11, 22, 33));
}

// ---- Items ------------------------------------------------------------------------------------------------------

TEST(TWSceneKitAbstractDAEGeometryNodeTest, ItemsCloneTheTemplateAndOwnOnlyTheirCoverAndColourParts)
{
    CaseItems items;
    const auto first = items.node(TWSceneKitDVDGeometryNode::classObject());
    const auto second = items.node(TWSceneKitDVDGeometryNode::classObject());
    ASSERT_TRUE(first && second);
    // Items are cloned from this one tree, so a material set on geometry still shared with it
    // would show in the other cases of the class.
    const std::shared_ptr<Node> templateNode = TWSceneKitDVDGeometryNode::classObject().clonableTemplateNode();
    ASSERT_TRUE(templateNode);
    const std::shared_ptr<Node> clone = first->daeGeometryNode();
    ASSERT_TRUE(clone);
    EXPECT_NE(clone, templateNode);
    EXPECT_NE(clone, second->daeGeometryNode());

    auto part = [](const std::shared_ptr<Node> &root, const char *name) {
        return root->childNodeWithName(QLatin1String(name));
    };
    struct Case {
        const char *name;
        std::shared_ptr<Material> expected;
    };
    for (const Case &c :
         {Case{"DVD_front", first->coverMaterial()}, Case{"DVD_back", first->constantCoverColorMaterial()},
          Case{"DVD_spine", first->constantCoverColorMaterial()}}) {
        SCOPED_TRACE(c.name);
        const std::shared_ptr<scenegraph::Geometry> own = part(clone, c.name)->geometry();
        const std::shared_ptr<scenegraph::Geometry> shared = part(templateNode, c.name)->geometry();
        // A geometry of its own is what lets the item take its own cover or colour; the vertex
        // data stays shared with the template.
        EXPECT_NE(own, shared);
        EXPECT_EQ(own->firstMaterial(), c.expected);
        EXPECT_NE(shared->firstMaterial(), c.expected);
        EXPECT_EQ(own->source(scenegraph::Semantic::Vertex), shared->source(scenegraph::Semantic::Vertex));
        EXPECT_NE(part(second->daeGeometryNode(), c.name)->geometry(), own);
    }
    // The plastic is the template's own geometry.
    EXPECT_EQ(part(clone, "DVD_top")->geometry(), part(templateNode, "DVD_top")->geometry());
    EXPECT_EQ(part(second->daeGeometryNode(), "DVD_top")->geometry(), part(templateNode, "DVD_top")->geometry());
}

TEST(TWSceneKitAbstractDAEGeometryNodeTest, RefreshingKeepsOneCloneWithTheModelFrontOnZeroDepth)
{
    CaseItems items;
    const auto node = items.node(TWSceneKitBluRayGeometryNode::classObject());
    ASSERT_TRUE(node && node->daeGeometryNode());
    const std::shared_ptr<Node> clone = node->daeGeometryNode();
    // Two refreshes in a row must reuse the clone and not add it a second time as a child.
    node->handleChangeInMedium();
    node->handleChangeInMedium();
    EXPECT_EQ(node->daeGeometryNode(), clone);
    EXPECT_EQ(std::count(node->childNodes().begin(), node->childNodes().end(), clone), 1);

    const QVector3D size = TWSceneKitBluRayGeometryNode::classObject().modelDimensionsInInches();
    // The model is centred on its origin, so moving it back by half its depth brings the front to
    // z = 0 and the back to -size.z().
    EXPECT_FLOAT_EQ(clone->position().z(), -size.z() / 2);
    // In the item's coordinates the case stands upright, centred, with its front at z = 0.
    const scenegraph::BoundingBox box = clone->boundingBoxInParent();
    EXPECT_NEAR(box.max.z(), 0, 1e-4);
    EXPECT_NEAR(box.min.z(), -size.z(), 1e-4);
    EXPECT_NEAR(box.max.y(), size.y() / 2, 1e-4);
    EXPECT_NEAR(box.min.x(), -size.x() / 2, 1e-4);
    // The cover is at the front.
    const scenegraph::BoundingBox cover = clone->childNodeWithName(QStringLiteral("bluray_front_artwork"))
                                              ->boundingBoxInParent()
                                              .transformed(clone->transform());
    EXPECT_GT(cover.min.z(), -0.05f);
}

TEST(TWSceneKitAbstractDAEGeometryNodeTest, ColourPartsAreBoundAtTheCoverIntensity)
{
    const ReflectiveBindings bindings;
    CaseItems items;
    const auto jewelCase = items.node(TWSceneKitCDJewelCaseDAEGeometryNode::classObject());
    const auto keepCase = items.node(TWSceneKitBluRayGeometryNode::classObject());
    ASSERT_TRUE(jewelCase && keepCase);
    EXPECT_TRUE(bindings.contains(jewelCase->constantCoverColorMaterial(), 2));
    EXPECT_TRUE(bindings.contains(jewelCase->constantCoverDarkerColorMaterial(), 2));
    // The jewel case binds both colour materials at 2 and uses the darker one for the thumb
    // indent; for the keep case the darker one is not bound at 3.
    EXPECT_EQ(jewelCase->daeGeometryNode()
                  ->childNodeWithName(QStringLiteral("cd_thumb_indent_artwork"))
                  ->geometry()
                  ->firstMaterial(),
              jewelCase->constantCoverDarkerColorMaterial());
    EXPECT_TRUE(bindings.contains(keepCase->constantCoverColorMaterial(), 3));
    EXPECT_FALSE(bindings.contains(keepCase->constantCoverDarkerColorMaterial(), 3));
}

TEST(TWSceneKitAbstractDAEGeometryNodeTest, TheJewelCaseLidIsClearerThanItsFileAndKeepsTheBoundMaterialApart)
{
    const ReflectiveBindings bindings;
    // Calls loadTemplateNode directly because it builds a new tree on each call; a cached template
    // could have been bound before the recorder existed, and the count of three below would fail.
    const std::shared_ptr<Node> root = TWSceneKitCDJewelCaseDAEGeometryNode::classObject().loadTemplateNode();
    ASSERT_TRUE(root);
    const std::shared_ptr<Material> lid =
        root->childNodeWithName(QStringLiteral("cd_front"))->geometry()->firstMaterial();
    EXPECT_FLOAT_EQ(lid->transparency(), 0.08f);
    // After loading, the lid carries a material that was not bound at 4, while cd_top below still
    // has the one handed to the binder.
    EXPECT_FALSE(bindings.contains(lid, 4));
    ASSERT_EQ(bindings.bound.size(), 3u);
    EXPECT_TRUE(bindings.contains(root->childNodeWithName(QStringLiteral("cd_top"))->geometry()->firstMaterial(), 4));
    EXPECT_GE(root->childNodeWithName(QStringLiteral("cd_front"))->renderingOrder(), 500);
}

TEST(TWSceneKitAbstractDAEGeometryNodeTest, CoversArePhongLitWithThePlasticRipplesOverThem)
{
    CaseItems items;
    const auto jewelCase = items.node(TWSceneKitCDJewelCaseDAEGeometryNode::classObject());
    const auto keepCase = items.node(TWSceneKitDVDGeometryNode::classObject());
    const auto otherKeepCase = items.node(TWSceneKitBluRayGeometryNode::classObject());
    ASSERT_TRUE(jewelCase && keepCase && otherKeepCase);
    const graphics::ImageRef image = BookAndBoxItems::coverImage(60, 60);
    for (const auto &node : {jewelCase, keepCase, otherKeepCase}) {
        node->applyPlainCoverImage(image, true);
        EXPECT_EQ(node->coverMaterial()->lightingModel(), scenegraph::LightingModel::Phong);
        EXPECT_FLOAT_EQ(node->coverMaterial()->shininess(), 1.0f);
        EXPECT_TRUE(node->coverMaterial()->normal().hasImage());
    }

    const Material &jewelCover = *jewelCase->coverMaterial();
    EXPECT_TRUE(jewelCover.specular().hasImage());
    // The highlight of the jewel case is coloured by the cover: specular and diffuse hold the same
    // image, and the mip filters match so the two are sampled alike.
    EXPECT_EQ(jewelCover.specular().image().cacheKey(), jewelCover.diffuse().image().cacheKey());
    EXPECT_EQ(jewelCover.specular().mipFilter(), jewelCover.diffuse().mipFilter());
    // The normal map's transform takes the corner (1, 1) to (0.3, 0.3), where the keep case
    // further down keeps the identity.
    EXPECT_LT((jewelCover.normal().contentsTransform().map(QVector3D(1, 1, 0)) - QVector3D(0.3f, 0.3f, 0)).length(),
              1e-6f);

    const Material &keepCover = *keepCase->coverMaterial();
    EXPECT_EQ(keepCover.specular().presentationColor(), QColor(Qt::white));
    EXPECT_FALSE(keepCover.specular().hasImage());
    EXPECT_TRUE(keepCover.normal().contentsTransform().isIdentity());
    // One map for every keep case, another (gentler) for the jewel case.
    EXPECT_EQ(keepCover.normal().image().cacheKey(), otherKeepCase->coverMaterial()->normal().image().cacheKey());
    EXPECT_NE(keepCover.normal().image(), jewelCover.normal().image());
}

TEST(TWSceneKitAbstractDAEGeometryNodeTest, ShadowInsetAndCoverReflectionsByCaseKind)
{
    CaseItems items;
    struct Case {
        const TWSceneKitMediumGeometryNodeClass &modelClass;
        double shadowInset;
        unsigned intensity;
    };
    // The DVD and Xbox One cases share the keep-case values; the jewel case differs from them with
    // a smaller inset and a lower intensity.
    for (const Case &c : {Case{TWSceneKitCDJewelCaseDAEGeometryNode::classObject(), 0.02, 2},
                          Case{TWSceneKitDVDGeometryNode::classObject(), 0.254, 3},
                          Case{TWSceneKitXboxOneGeometryNode::classObject(), 0.254, 3}}) {
        SCOPED_TRACE(c.modelClass.className().toStdString());
        const auto node = items.node(c.modelClass);
        ASSERT_TRUE(node);
        EXPECT_DOUBLE_EQ(node->shadowInsetFromFace(), c.shadowInset);
        EXPECT_EQ(node->coverReflectiveContentsIntensity(), c.intensity);
    }
}

TEST(TWSceneKitAbstractDAEGeometryNodeTest, JewelCaseDecorationsSitOnTheBookletRightOfTheHinge)
{
    // The case is 142 x 125 mm; the 120 mm booklet sits 2.5 mm from its opening side and is centred vertically.
    CaseItems items;
    const auto node = items.node(TWSceneKitCDJewelCaseDAEGeometryNode::classObject());
    ASSERT_TRUE(node);
    // The booklet's left edge is at 142 - 2.5 - 120 = 19.5 mm and its lower edge at (125 - 120) /
    // 2 = 2.5 mm; dividing by the case size gives the normalized rectangle, about 0.137 for x.
    const QRectF expected(19.5 / 142, 2.5 / 125, 120.0 / 142, 120.0 / 125);
    EXPECT_TRUE(near(node->normalizedRectForCoverDecorations(), expected, 1e-4))
        << describe(node->normalizedRectForCoverDecorations());
    EXPECT_NEAR(node->coverImageProportionOfXYDimensions().width(), 120.0 / 142, 1e-4);
    const QVector3D size = TWSceneKitCDJewelCaseDAEGeometryNode::classObject().modelDimensionsInInches();
    EXPECT_NEAR(size.x(), 142 * mm, 1e-3);
    EXPECT_NEAR(size.y(), 125 * mm, 1e-3);
    EXPECT_NEAR(size.z(), 10.4 * mm, 1e-3);
}

// ---- Cover crop -------------------------------------------------------------------------------------------------

TEST(TWSceneKitAbstractDAEGeometryNodeTest, CoverCropMapsTheFrontOntoTheImageAndKeepsTheCoverPart)
{
    // base is the usable area of the image in fractions of it, with y running down; front and
    // cover are model rectangles in inches, with y running up.
    struct Case {
        const char *what;
        QRectF base;
        QSizeF pixels;
        QRectF front, cover;
        bool xboxOne;
        QRectF expected;
    };
    const QRectF unit(0, 0, 1, 1);
    // Without the Xbox One flag the base is first trimmed to the front's proportions, then the
    // cover's share is taken. For 1000 x 500 and a square front the right half stays, so x = 0.5 +
    // 0.2 * 0.5 = 0.6 and the width is 0.6 * 0.5 = 0.3. In the offset case both upper edges lie at
    // 1, so y stays at the base's 0.2. A 3 : 7 front gives 1000 * 3 / 7 = 428.57, cut to 428
    // pixels, and x starts at 1 - 0.428 = 0.572.
    const Case cases[] = {
        {"wider photo loses its left surplus",
         unit,
         {1000, 500},
         {0, 0, 5, 5},
         {1, 1, 3, 3},
         false,
         {0.6, 0.2, 0.3, 0.6}},
        {"taller photo loses its bottom surplus",
         unit,
         {500, 1000},
         {0, 0, 5, 5},
         {1, 1, 3, 3},
         false,
         {0.2, 0.1, 0.6, 0.3}},
        {"matching area with an offset front",
         {0.1, 0.2, 0.5, 0.5},
         {1000, 1000},
         {-2, -3, 4, 4},
         {-1, -2, 2, 3},
         false,
         {0.225, 0.2, 0.25, 0.375}},
        {"trimmed width is truncated to whole pixels",
         unit,
         {1000, 1000},
         {0, 0, 3, 7},
         {0, 0, 3, 7},
         false,
         {0.572, 0, 0.428, 1}},
        {"xbox one maps without trimming and enlarges",
         unit,
         {1000, 1000},
         {0, 0, 5, 5},
         {1, 1, 3, 3},
         true,
         {0.201, 0.201, 0.60903, 0.603}},
        {"xbox one on a wide photo",
         unit,
         {2000, 1000},
         {0, 0, 5, 5},
         {1, 1, 3, 3},
         true,
         {0.201, 0.201, 0.60903, 0.603}},
        {"no pixel size keeps the base",
         {0.1, 0.1, 0.8, 0.8},
         {0, 0},
         {0, 0, 5, 5},
         {1, 1, 3, 3},
         false,
         {0.1, 0.1, 0.8, 0.8}},
        {"no model front keeps the base", unit, {100, 100}, {}, {}, false, unit},
        {"an empty area keeps the base",
         {0.5, 0.5, 0, 0},
         {100, 100},
         {0, 0, 5, 5},
         {1, 1, 3, 3},
         false,
         {0.5, 0.5, 0, 0}},
    };
    // The last three cases expect the base back unchanged: no pixel size, no model front and an
    // empty area leave no proportions to divide by.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The Xbox One flag skips the trimming, so the square and the 2 : 1 photo give the same
        // result. The cover's share of 0.2, 0.2, 0.6, 0.6 is then enlarged: 0.2 becomes 0.201 and
        // 0.6 becomes 0.603, both by 1.005, and the width grows by a further 1.01 to 0.60903.
        const QRectF crop = TWSceneKitAbstractDAEGeometryNode::normalizedCoverImageCropRect(c.base, c.pixels, c.front,
                                                                                            c.cover, c.xboxOne);
        EXPECT_TRUE(near(crop, c.expected)) << describe(crop);
    }
}

TEST(TWSceneKitAbstractDAEGeometryNodeTest, PhotographedCasesAreCroppedToTheCoverPartAndArtworkIsNot)
{
    const QString corners[] = {QStringLiteral("coverImageNormalizedCornerRadiusLowerLeft"),
                               QStringLiteral("coverImageNormalizedCornerRadiusLowerRight"),
                               QStringLiteral("coverImageNormalizedCornerRadiusUpperLeft"),
                               QStringLiteral("coverImageNormalizedCornerRadiusUpperRight")};
    // A photograph of the whole DVD case front, at the case's own proportions (135 x 190 mm).
    auto values = [&](const QString &format, int roundedCorners) {
        // 1350 x 1900 matches 135 : 190, so trimming has next to nothing to remove and the
        // expected crop is the cover's share of the front.
        QVariantMap map{{"type", "Movie"},
                        {"explicitPhysicalFormat", format},
                        {"coverImageLargestWidthInPixels", 1350},
                        {"coverImageLargestHeightInPixels", 1900}};
        // The first roundedCorners names get 0.03, which counts as rounded, and the rest 0.011,
        // which does not; with two, both lower corners are rounded.
        for (int i = 0; i < 4; ++i)
            map.insert(corners[i], i < roundedCorners ? 0.03 : 0.011);
        return map;
    };
    const TWSceneKitAbstractDAEGeometryNodeClass &dvd = TWSceneKitDVDGeometryNode::classObject();
    const QRectF front = dvd._frontOfMediumGeometryRectInInches();
    const QRectF cover = dvd._coverRectInInches();
    ASSERT_TRUE(front.contains(cover));
    // The vertical offset runs from the upper edges, because the model counts upwards and the
    // image downwards.
    const QRectF coverInPhoto((cover.x() - front.x()) / front.width(),
                              (front.bottom() - cover.bottom()) / front.height(), cover.width() / front.width(),
                              cover.height() / front.height());

    CaseItems items;
    struct Case {
        const char *what;
        QString format;
        int roundedCorners;
        QRectF expected;
    };
    // Cropping needs at least two rounded corners and a format that allows it. Each case uses the
    // DVD class, so 'VHS tape' differs from the second case in the format name alone, and its four
    // rounded corners still leave the whole image.
    for (const Case &c : {Case{"two rounded corners", QStringLiteral("DVD case"), 2, coverInPhoto},
                          Case{"four rounded corners", QStringLiteral("DVD case"), 4, coverInPhoto},
                          Case{"one rounded corner", QStringLiteral("DVD case"), 1, QRectF(0, 0, 1, 1)},
                          Case{"a format that keeps white", QStringLiteral("VHS tape"), 4, QRectF(0, 0, 1, 1)}}) {
        SCOPED_TRACE(c.what);
        const auto node = items.node(dvd, values(c.format, c.roundedCorners));
        ASSERT_TRUE(node);
        // One pixel of 1350 is about 0.00074, so 1e-3 leaves room for a width cut to whole pixels.
        EXPECT_TRUE(near(node->atomicNormalizedCoverImageCropRect(), c.expected, 1e-3))
            << describe(node->atomicNormalizedCoverImageCropRect());
    }
}
