/*
 * Checks how an item's box dimensions are turned until the face they put in front has the
 * proportions of the cover. The first test feeds plain numbers to the matching function; the
 * second takes box, cover size and area of interest from a stored item, where the format decides
 * whether the white margin counts.
 */
#include "TWSceneKitAbstractCoverAsFrontFaceGeometryNode.h"
#include "../DataModel/DataModelTestSupport.h"
#include "TWManagedAbstractMedium.h"
#include "TWManagedPhysicalMedium.h"

#include <gtest/gtest.h>

using Class = TWSceneKitAbstractCoverAsFrontFaceGeometryNodeClass;

TEST(TWSceneKitAbstractCoverAsFrontFaceGeometryNodeTest, TurnsTheBoxToMatchTheCover)
{
    const QVector3D fallback(6, 9, 1);
    struct Case {
        const char *name;
        double width, height, length, coverWidth, coverHeight;
        QVector3D size;
        bool used;
    };
    // An order is accepted if its width to height is within a quarter of the cover's own ratio.
    // For 100 x 1000 that ratio is 0.1; standing 1 x 8 gives 0.125, exactly a quarter off, and is
    // taken, while 100 x 2000 at 0.05 is too far away. A box dimension of zero or less is replaced
    // by the fallback's own, so 0, 12, -1 becomes 6, 12, 1 with the cover unused.
    const Case cases[] = {
        {"cover as the box stands", 5, 8, 1, 500, 800, {5, 8, 1}, true},
        {"wide cover turns the box", 5, 8, 1, 800, 500, {8, 5, 1}, true},
        {"no order within a quarter", 5, 8, 1, 100, 2000, fallback, false},
        {"a quarter off is still taken", 5, 8, 1, 100, 1000, {1, 8, 5}, true},
        {"earlier order wins a tie", 4, 4, 4, 100, 100, {4, 4, 4}, true},
        {"front face too narrow", 0.2, 0.3, 5, 200, 300, fallback, false},
        {"no cover keeps the box", 5, 8, 1, 0, 800, {5, 8, 1}, false},
        {"no length takes the default depth", 5, 8, 0, 500, 800, {5, 8, 1}, false},
        {"only a height", 0, 12, -1, 500, 800, {6, 12, 1}, false},
        {"no box at all", 0, 0, 0, 500, 800, fallback, false},
    };
    for (const Case &c : cases) {
        // Starts as the opposite of the expected value, so the test fails if the function leaves
        // the flag unset.
        bool used = !c.used;
        EXPECT_EQ(Class::realWorldDimensionsBestMatchingCoverSize(c.width, c.height, c.length, c.coverWidth,
                                                                  c.coverHeight, fallback, &used),
                  c.size)
            << c.name;
        EXPECT_EQ(used, c.used) << c.name;
    }
}

TEST(TWSceneKitAbstractCoverAsFrontFaceGeometryNodeTest, CoverSizeIsCroppedWhenTheFormatCropsWhite)
{
    TemporaryLibrary library;
    const auto item = std::dynamic_pointer_cast<TWManagedAbstractMedium>(library.insert(
        TWManagedPhysicalMedium::classObject().entityName(), {{"boxWidthInInches", 5.0},
                                                              {"boxHeightInInches", 8.0},
                                                              {"boxLengthInInches", 1.0},
                                                              {"coverImageLargestWidthInPixels", 800},
                                                              {"coverImageLargestHeightInPixels", 800}}));
    // Square as a whole, 5 : 8 once the white around it is cut away.
    item->setCoverImageNormalizedAreaOfInterest(QRectF(0.1875, 0, 0.625, 1));

    bool used = false;
    // The area of interest leaves 0.625 x 800 = 500 pixels of width by 800 of height, the
    // proportions of the 5 x 8 front.
    EXPECT_EQ(Class::realWorldDimensionsBestMatchingCoverImageOfMedium(item.get(), "softcover book", &used),
              QVector3D(5, 8, 1));
    EXPECT_TRUE(used);
    // A format that shows the whole cover compares the square: no order comes within a quarter.
    EXPECT_EQ(Class::realWorldDimensionsBestMatchingCoverImageOfMedium(item.get(), "vinyl record", &used),
              TWSceneKitMediumGeometryNode::defaultRealWorldDimensionsInInchesForPhysicalFormat("vinyl record"));
    EXPECT_FALSE(used);
    EXPECT_EQ(TWSceneKitAbstractCoverAsFrontFaceGeometryNode::classObject().realWorldDimensionsForAbstractMedium(
                  item.get(), "softcover book"),
              QVector3D(5, 8, 1));
}
