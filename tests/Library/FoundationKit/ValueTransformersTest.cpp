/*
 * Checks two value transformers through the name registry: one wraps a function given at run time,
 * the other turns strings into URLs and back. Input that cannot be converted comes back as an
 * invalid QVariant. Registering a name again replaces the earlier transformer.
 */
#include "KPXBlockValueTransformer.h"
#include "TWURLFromStringTransformer.h"

#include <QtCore/QUrl>
#include <gtest/gtest.h>

namespace {

TEST(KPXBlockValueTransformerTest, RegistersAFunctionUnderAName)
{
    const QString name = QStringLiteral("TWTemplateImageForMediaType");
    const auto first = KPXBlockValueTransformer::registerTransformerForName(
        name, [](const QVariant &value) { return QVariant(value.toString() + QStringLiteral("-first")); });
    EXPECT_EQ(foundation::ValueTransformer::valueTransformerForName(name), first);
    EXPECT_EQ(first->transformedValue(QStringLiteral("book")), QVariant(QStringLiteral("book-first")));
    EXPECT_FALSE(first->allowsReverseTransformation());
    EXPECT_FALSE(first->reverseTransformedValue(QStringLiteral("book-first")).isValid());

    // Starts valid, so finding it invalid later proves that the function ran and was given the
    // null value.
    QVariant received = QStringLiteral("untouched");
    const auto second = KPXBlockValueTransformer::registerTransformerForName(name, [&](const QVariant &value) {
        received = value;
        return QVariant();
    });
    const auto found = foundation::ValueTransformer::valueTransformerForName(name);
    EXPECT_EQ(found, second);
    EXPECT_FALSE(found->transformedValue(QVariant()).isValid());
    EXPECT_FALSE(received.isValid()); // nil reaches the function as nil

    // An empty function is allowed and gives an invalid result. It also drops the lambda that
    // refers to the local `received`.
    second->setTransformValueBlock({});
    EXPECT_FALSE(second->transformedValue(1).isValid());
    // The registry outlives this test, so the name is removed again.
    foundation::ValueTransformer::setValueTransformer(nullptr, name);
}

TEST(TWURLFromStringTransformerTest, TurnsStringsIntoURLsAndBack)
{
    const QString name = TWURLFromStringTransformer::name();
    EXPECT_EQ(name, QStringLiteral("TWURLFromStringTransformer"));
    const auto transformer = foundation::ValueTransformer::valueTransformerForName(name);
    ASSERT_TRUE(transformer);
    EXPECT_TRUE(transformer->allowsReverseTransformation());
    EXPECT_EQ(transformer->transformedValue(QStringLiteral("http://a/b")),
              QVariant(QUrl(QStringLiteral("http://a/b"))));
    EXPECT_EQ(transformer->reverseTransformedValue(QUrl(QStringLiteral("http://a/b"))),
              QVariant(QStringLiteral("http://a/b")));
    // The way back gives the encoded form, with the space as %20.
    EXPECT_EQ(transformer->reverseTransformedValue(QUrl(QStringLiteral("https://example.org/a b"))),
              QVariant(QStringLiteral("https://example.org/a%20b")));
    EXPECT_FALSE(transformer->transformedValue(QVariant()).isValid());
    EXPECT_FALSE(transformer->transformedValue(QStringLiteral("")).isValid());
    EXPECT_FALSE(transformer->transformedValue(QStringLiteral("http://a b/")).isValid());
    // A number is not converted to a string first, and below a string is not accepted as a URL.
    EXPECT_FALSE(transformer->transformedValue(42).isValid());
    EXPECT_FALSE(transformer->reverseTransformedValue(QStringLiteral("http://a/b")).isValid());
}

} // namespace
