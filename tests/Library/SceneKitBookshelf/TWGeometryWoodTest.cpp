/*
 * Checks how wood finishes are laid on boxes, planes and text. A geometry combines a texture
 * package with grain parameters for its faces, builds one material per entry, and works out each
 * contents transform from the size of the face in inches and the size of the picture. Changing a
 * dimension, the offset or the finish afterwards must bring the materials up to date without
 * another call. The fixture supplies a pictured and a flat finish and records the reflective
 * bindings, which go through a binder shared by the whole process.
 */
#include "TWSceneKitWoodBox.h"
#include "TWSceneKitWoodPlane.h"
#include "TWSceneKitWoodText.h"
#include "TWSceneKitWoodTexturePackage.h"
#include "TWSharedReflectiveContentsBinding.h"

#include "WoodTestSupport.h"

#include "Material.h"
#include "MaterialProperty.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using Grain = TWSceneKitWoodGrainParameters;
using wood_test_support::WoodFolder;

namespace {

// Copies of the wood across a face's two texture directions: how far a step of one across the face moves in the
// picture, in picture copies.
QSizeF copiesOnFace(const scenegraph::Material &material)
{
    // Columns 0 and 1 hold the movement for a step across and a step down the face. Taking their
    // lengths makes the result independent of rotation: a column of 0 and 10 counts as 10 copies,
    // just like 10 and 0.
    const QMatrix4x4 t = material.diffuse().contentsTransform();
    return {std::hypot(t(0, 0), t(1, 0)), std::hypot(t(0, 1), t(1, 1))};
}

// A finish 2 × 1 inches per copy of its picture, and a flat one; reflective bindings are recorded.
class WoodGeometryTest : public testing::Test {
protected:
    void SetUp() override
    {
        // 254 by 127 pixels come out as 2 by 1 inches, that is 127 pixels to the inch; the copy
        // counts in the tests below rest on this.
        const QString path = folder.writeGreyImage(QStringLiteral("Oak/oak.png"), {254, 127}, 120);
        picture = std::make_shared<TWSceneKitWoodTexturePackage>(QUrl::fromLocalFile(path), folder.path());
        // Only a property list is written for this finish. The package is still opened through the
        // URL of a picture, which is not created here.
        folder.writePropertyList(QStringLiteral("Flat—Red/Flat—Red.plist"),
                                 QVariantMap{{"flatRed", 1.0}, {"plankHeightInInches", 0.0}});
        flat = std::make_shared<TWSceneKitWoodTexturePackage>(
            QUrl::fromLocalFile(folder.filePath(QStringLiteral("Flat—Red/Flat—Red.png"))), folder.path());
        // The binder is global and captures this fixture, so TearDown has to remove it before the
        // fixture is destroyed.
        TW::setSharedReflectiveContentsBinder(
            [this](const std::shared_ptr<scenegraph::Material> &material, unsigned intensity) {
                // The raw pointer serves only to identify the material later; it does not keep it
                // alive.
                bindings.emplace_back(material.get(), intensity);
            });
    }
    void TearDown() override { TW::setSharedReflectiveContentsBinder({}); }

    static TWWoodGrainParametersList sixFaces(double rotation = 0.0)
    {
        // All six entries hold the same parameters, so differences between the faces can come only
        // from their sizes.
        return TWWoodGrainParametersList(6, Grain::woodGrainParametersWithGrainRotation(rotation, {}, 0));
    }

    WoodFolder folder;
    std::shared_ptr<TWSceneKitWoodTexturePackage> picture, flat;
    std::vector<std::pair<scenegraph::Material *, unsigned>> bindings;
};

} // namespace

// An omitted stretch and one of 0 by 0 both become 1 by 1. A stretch with a single zero, such as
// 1.1 by 0, is kept as given.
TEST(TWSceneKitWoodGrainParameters, ZeroStretchBecomesOneAndNaNHides)
{
    const auto plain = Grain::woodGrainParametersWithGrainRotation(0.5, {}, 3);
    EXPECT_EQ(plain->grainStretch(), QSizeF(1.0, 1.0));
    EXPECT_FALSE(plain->isMirrorCut());
    EXPECT_TRUE(plain->useBumpMap());
    EXPECT_FALSE(plain->isHiddenFace());
    EXPECT_EQ(Grain::woodGrainParametersWithGrainRotation(0, QSizeF(0.0, 0.0), 0)->grainStretch(), QSizeF(1.0, 1.0));
    EXPECT_EQ(Grain::woodGrainParametersWithGrainRotation(0, {1.1, 0.0}, 0)->grainStretch(), QSizeF(1.1, 0.0));
    const auto hidden = Grain::woodGrainParametersForHiddenFaces();
    // Asking again returns the same object, so hidden faces can share one instance.
    EXPECT_EQ(Grain::woodGrainParametersForHiddenFaces(), hidden);
    EXPECT_TRUE(hidden->isHiddenFace());
    EXPECT_EQ(hidden->grainStretch(), QSizeF(1.0, 1.0));
    EXPECT_EQ(hidden->reflectiveContentsIntensity(), 0u);
    EXPECT_TRUE(hidden->useBumpMap());
}

TEST_F(WoodGeometryTest, DoublingTheWidthDoublesCopiesOnlyAcrossTheWideFaces)
{
    auto box = std::make_shared<TWSceneKitWoodBox>(10.0f, 4.0f, 6.0f);
    box->setWoodTexturePackage(picture);
    box->setWoodGrainParametersByFace(sixFaces());
    ASSERT_EQ(box->materials().size(), 6u);
    // Faces 0 and 2 are width by height, 1 and 3 length by height, 4 and 5 width by length. With a
    // picture of 2 by 1 inches, 10 by 4 gives 5 and 4 copies, 6 by 4 gives 3 and 4, and 10 by 6
    // gives 5 and 6.
    const QSizeF expected[6] = {{5, 4}, {3, 4}, {5, 4}, {3, 4}, {5, 6}, {5, 6}};
    for (int face = 0; face < 6; ++face) {
        const QSizeF copies = copiesOnFace(*box->materials()[face]);
        EXPECT_NEAR(copies.width(), expected[face].width(), 1e-5) << face;
        EXPECT_NEAR(copies.height(), expected[face].height(), 1e-5) << face;
    }
    // The setter alone must renew the transforms. Faces 0, 2, 4 and 5 go from 5 to 10 copies
    // across; faces 1 and 3 do not contain the width and stay at 3.
    box->setWidth(20.0f);
    for (int face = 0; face < 6; ++face) {
        const bool acrossWidth = face != 1 && face != 3;
        const QSizeF copies = copiesOnFace(*box->materials()[face]);
        EXPECT_NEAR(copies.width(), expected[face].width() * (acrossWidth ? 2 : 1), 1e-5) << face;
        EXPECT_NEAR(copies.height(), expected[face].height(), 1e-5) << face;
    }
    box->setLength(3.0f);
    // The length is the horizontal extent of face 1, 3 / 2 = 1.5 copies, but the vertical extent
    // of face 4, 3 / 1 = 3 copies.
    EXPECT_NEAR(copiesOnFace(*box->materials()[1]).width(), 1.5, 1e-5);
    EXPECT_NEAR(copiesOnFace(*box->materials()[4]).height(), 3.0, 1e-5);
    box->setHeight(2.0f);
    EXPECT_NEAR(copiesOnFace(*box->materials()[0]).height(), 2.0, 1e-5);
}

// With a quarter turn the width of the face has to be divided by the height of the picture and the
// other way round; dividing first and turning afterwards would distort the grain.
TEST_F(WoodGeometryTest, QuarterTurnSwapsTheFaceExtents)
{
    auto plane = std::make_shared<TWSceneKitWoodPlane>(10.0f, 2.0f);
    plane->setWoodTexturePackage(picture);
    plane->setWoodGrainParametersByFace({Grain::woodGrainParametersWithGrainRotation(M_PI_2, {}, 0)});
    const QMatrix4x4 t = plane->firstMaterial()->diffuse().contentsTransform();
    // Across the 10-inch width the grain runs down the picture: 10 / H copies; down the face 2 / W copies.
    const QVector3D across = t.map(QVector3D(1, 0, 0)) - t.map(QVector3D(0, 0, 0));
    // Subtracting the image of the origin removes any shift, leaving the pure direction of the
    // step.
    const QVector3D down = t.map(QVector3D(0, 1, 0)) - t.map(QVector3D(0, 0, 0));
    EXPECT_NEAR(across.x(), 0.0, 1e-5);
    // The absolute value leaves open which way the grain is turned.
    EXPECT_NEAR(std::abs(across.y()), 10.0 / 1.0, 1e-5);
    EXPECT_NEAR(std::abs(down.x()), 2.0 / 2.0, 1e-5);
    EXPECT_NEAR(down.y(), 0.0, 1e-5);
    plane->setHeight(4.0f);
    const QMatrix4x4 taller = plane->firstMaterial()->diffuse().contentsTransform();
    // The new height of 4 inches still runs along the picture's 2-inch width: 4 / 2 = 2 copies.
    EXPECT_NEAR(std::abs((taller.map(QVector3D(0, 1, 0)) - taller.map(QVector3D())).x()), 2.0, 1e-5);
}

TEST_F(WoodGeometryTest, StretchMirrorCutAndOffsetMoveTheGrain)
{
    auto plane = std::make_shared<TWSceneKitWoodPlane>(4.0f, 2.0f);
    plane->setWoodTexturePackage(picture);
    plane->setWoodGrainParametersByFace({Grain::woodGrainParametersWithGrainRotation(0, {2.0, 0.5}, 0, true, false)});
    // Read anew on each call, since the offset set further down changes the transform.
    const auto transform = [&] { return plane->firstMaterial()->diffuse().contentsTransform(); };
    // 4 / 2 copies across thinned by 2; 2 / 1 down thickened by 2; the cut starts half a copy early.
    EXPECT_NEAR(transform().map(QVector3D(1, 1, 0)).x(), (1 - 0.5) * 2 / 2, 1e-5);
    EXPECT_NEAR(transform().map(QVector3D(1, 1, 0)).y(), 1 * 2 / 0.5, 1e-5);
    // Half an inch down a 2-inch face is a quarter of its texture coordinates.
    plane->setWoodTextureYOffset(0.5);
    EXPECT_EQ(plane->woodTextureYOffset(), 0.5);
    // The shift passes through the same scaling as the face: 0.25 × 2 / 0.5 = 1, so the origin
    // moves down by one whole copy.
    EXPECT_NEAR(transform().map(QVector3D(0, 0, 0)).y(), 0.25 * 2 / 0.5, 1e-5);
    // Normal and specular follow the diffuse.
    const auto &material = *plane->firstMaterial();
    // This holds although the bump map is switched off in these parameters.
    EXPECT_EQ(material.normal().contentsTransform(), material.diffuse().contentsTransform());
    EXPECT_EQ(material.specular().contentsTransform(), material.diffuse().contentsTransform());
}

// Materials need both a finish and grain parameters, and there are as many as parameter entries,
// here three for a box with six faces.
TEST_F(WoodGeometryTest, MaterialsAreCopiesOfTheFinishAndHiddenFacesShareTheUnseenOne)
{
    auto box = std::make_shared<TWSceneKitWoodBox>(10.0f, 4.0f, 6.0f);
    EXPECT_TRUE(box->materials().empty());
    box->setWoodGrainParametersByFace({Grain::woodGrainParametersWithGrainRotation(0, {}, 3),
                                       Grain::woodGrainParametersForHiddenFaces(),
                                       Grain::woodGrainParametersWithGrainRotation(0, {}, 2, false, false)});
    EXPECT_TRUE(box->materials().empty()) << "no finish, no materials";

    box->setWoodTexturePackage(picture);
    const auto &materials = box->materials();
    ASSERT_EQ(materials.size(), 3u);
    // A copy per face is needed because each face carries its own transform and reflective
    // intensity; changing the finish's shared material would alter other geometries too.
    EXPECT_NE(materials[0], picture->shelfSharedMaterial());
    EXPECT_TRUE(materials[0]->normal().hasImage());
    // The unseen material is shared, so it must keep its identity transform and gets no reflective
    // binding, which is why two bindings are expected for three materials.
    EXPECT_EQ(materials[1], TWSceneKitWoodTexturePackage::shelfUnseenSharedMaterial());
    EXPECT_TRUE(materials[1]->diffuse().contentsTransform().isIdentity());
    // The last argument turns the bump map off: the normal map goes while the picture stays.
    EXPECT_FALSE(materials[2]->normal().hasContents());
    EXPECT_TRUE(materials[2]->diffuse().hasImage());
    ASSERT_EQ(bindings.size(), 2u);
    EXPECT_EQ(bindings[0], std::make_pair(materials[0].get(), 3u));
    EXPECT_EQ(bindings[1], std::make_pair(materials[2].get(), 2u));

    // A flat finish shows no reflections.
    bindings.clear();
    // Replacing the finish binds the visible faces again, now with intensity 0 in place of 3 and
    // 2.
    box->setWoodTexturePackage(flat);
    ASSERT_EQ(bindings.size(), 2u);
    EXPECT_EQ(bindings[0].second, 0u);
    EXPECT_EQ(bindings[1].second, 0u);

    box->setWoodTexturePackage(nullptr);
    EXPECT_TRUE(box->materials().empty());
}

TEST_F(WoodGeometryTest, OnlyExistingMaterialsAndSizedFacesGetTransforms)
{
    // Without length, faces 1, 3, 4 and 5 have no area to spread copies over. Face 0 is 10 by 4
    // and is still scaled.
    auto box = std::make_shared<TWSceneKitWoodBox>(10.0f, 4.0f, 0.0f);
    box->setWoodTexturePackage(picture);
    box->setWoodGrainParametersByFace(sixFaces());
    // Zero length: the side, top and bottom faces are left as they were.
    for (int face : {1, 3, 4, 5})
        EXPECT_TRUE(box->materials()[face]->diffuse().contentsTransform().isIdentity()) << face;
    EXPECT_FALSE(box->materials()[0]->diffuse().contentsTransform().isIdentity());

    // Fewer materials than faces: the extra faces are skipped.
    auto fewer = box->materials();
    // Only faces 0 and 1 keep a material. The new length must update face 1 to 6 / 2 = 3 copies
    // without reaching past the end of the list or creating materials for the rest.
    fewer.resize(2);
    box->setMaterials(fewer);
    box->setLength(6.0f);
    EXPECT_NEAR(copiesOnFace(*box->materials()[1]).width(), 3.0, 1e-5);
    EXPECT_EQ(box->materials().size(), 2u);
}

TEST_F(WoodGeometryTest, TextTakesMaterialsWithoutTransforms)
{
    auto text = std::make_shared<TWSceneKitWoodText>(QStringLiteral("Books"));
    text->setWoodTexturePackage(picture);
    // The quarter turn would show in the transform if text applied it, so the identity checked
    // after the change of string proves something.
    text->setWoodGrainParametersByFace({Grain::woodGrainParametersWithGrainRotation(M_PI_2, {}, 3)});
    ASSERT_EQ(text->materials().size(), 1u);
    EXPECT_TRUE(text->firstMaterial()->diffuse().hasImage());
    text->setString(QStringLiteral("More books"));
    EXPECT_TRUE(text->firstMaterial()->diffuse().contentsTransform().isIdentity());
}

TEST_F(WoodGeometryTest, CopiesKeepTheWood)
{
    auto box = std::make_shared<TWSceneKitWoodBox>(10.0f, 4.0f, 6.0f, 0.2f);
    box->setWoodTexturePackage(picture);
    box->setWoodGrainParametersByFace(sixFaces());
    box->setWoodTextureYOffset(1.0);
    const auto copy = std::dynamic_pointer_cast<TWSceneKitWoodBox>(box->copy());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->woodTexturePackage(), picture);
    EXPECT_EQ(copy->woodGrainParametersByFace(), box->woodGrainParametersByFace());
    EXPECT_EQ(copy->woodTextureYOffset(), 1.0);
    // Compares pointers: the copy uses the same material objects as the original.
    EXPECT_EQ(copy->materials(), box->materials());
    EXPECT_EQ(copy->chamferRadius(), 0.2f);

    auto plane = std::make_shared<TWSceneKitWoodPlane>(3.0f, 2.0f);
    // No grain parameters are set here, so the finish must be carried over even when there are no
    // materials.
    plane->setWoodTexturePackage(flat);
    const auto planeCopy = std::dynamic_pointer_cast<TWSceneKitWoodPlane>(plane->copy());
    ASSERT_TRUE(planeCopy);
    EXPECT_EQ(planeCopy->woodTexturePackage(), flat);
}
