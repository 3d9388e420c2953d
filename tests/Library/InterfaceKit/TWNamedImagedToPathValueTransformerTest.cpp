/*
 * Checks the value transformer that turns an image name into the path of its file in the
 * resources.
 */
#include "TWNamedImagedToPathValueTransformer.h"
#include "ImageTestSupport.h"

#include <gtest/gtest.h>

using namespace image_test_support;

TEST(TWNamedImagedToPathValueTransformer, NamesBecomePathsOfExistingImagesOnly)
{
    TemporaryResources resources;
    resources.addImage("Button", solidImage(QSize(2, 2), Qt::red));
    resources.addImage("Outside", solidImage(QSize(2, 2), Qt::red));
    // Fetched by its registered name, so this also fails if the transformer is not registered.
    const auto transformer =
        foundation::ValueTransformer::valueTransformerForName(TWNamedImagedToPathValueTransformer::name());
    ASSERT_TRUE(transformer);
    EXPECT_EQ(TWNamedImagedToPathValueTransformer::transformedValueClass(), QMetaType(QMetaType::QString));
    EXPECT_EQ(transformer->transformedValue(QStringLiteral("Button")), QVariant(resources.filePath("Button.png")));
    // "Outside" exists, so its last two spellings are refused for their form; 42 is refused
    // because no image goes by it.
    for (const QVariant &value : {QVariant(), QVariant(QStringLiteral("Missing")), QVariant(42),
                                  QVariant(QStringLiteral("x/../Outside")), QVariant(resources.filePath("Outside"))})
        EXPECT_FALSE(transformer->transformedValue(value).isValid()) << qPrintable(value.toString());
}
