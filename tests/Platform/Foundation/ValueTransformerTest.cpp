/*
 * Covers a registry that maps names to value transformers, first with two small transformers
 * defined here and then with the standard ones. The registry is reached through static functions
 * and so outlives a test, which is why the name added here is taken out again.
 */
#include "ValueTransformer.h"

#include <gtest/gtest.h>

namespace {

using namespace foundation;

// Converts both ways in doubles: 100 * 9 / 5 + 32 = 212, and (212 - 32) * 5 / 9 = 100.
class CelsiusToFahrenheit : public ValueTransformer {
public:
    QVariant transformedValue(const QVariant &value) const override { return value.toDouble() * 9 / 5 + 32; }
    bool allowsReverseTransformation() const override { return true; }
    QVariant reverseTransformedValue(const QVariant &value) const override { return (value.toDouble() - 32) * 5 / 9; }
};

// Overrides the forward direction alone, so going backwards falls to the base class, which answers
// with an invalid QVariant.
class Upper : public ValueTransformer {
public:
    QVariant transformedValue(const QVariant &value) const override { return value.toString().toUpper(); }
};

TEST(ValueTransformer, RegistryFindsReplacesAndRemovesByName)
{
    const QString name = QStringLiteral("TestTemperature");
    EXPECT_FALSE(ValueTransformer::valueTransformerForName(name));
    ValueTransformer::setValueTransformer(std::make_shared<Upper>(), name);
    EXPECT_EQ(ValueTransformer::valueTransformerForName(name)->transformedValue(QStringLiteral("a")).toString(),
              QStringLiteral("A"));
    // One-way transformers answer nil backwards.
    EXPECT_FALSE(
        ValueTransformer::valueTransformerForName(name)->reverseTransformedValue(QStringLiteral("A")).isValid());

    // Registering under a taken name replaces the earlier transformer.
    ValueTransformer::setValueTransformer(std::make_shared<CelsiusToFahrenheit>(), name);
    const auto transformer = ValueTransformer::valueTransformerForName(name);
    EXPECT_DOUBLE_EQ(transformer->transformedValue(100).toDouble(), 212);
    EXPECT_DOUBLE_EQ(transformer->reverseTransformedValue(212).toDouble(), 100);
    EXPECT_TRUE(ValueTransformer::valueTransformerNames().contains(name));
    // A null transformer removes the name, and looking it up gives null again.
    ValueTransformer::setValueTransformer(nullptr, name);
    EXPECT_FALSE(ValueTransformer::valueTransformerForName(name));
}

TEST(ValueTransformer, StandardTransformersAreRegistered)
{
    const auto negate = ValueTransformer::valueTransformerForName(NegateBooleanTransformerName);
    ASSERT_TRUE(negate);
    EXPECT_EQ(negate->transformedValue(true), QVariant(false));
    EXPECT_EQ(negate->reverseTransformedValue(false), QVariant(true));
    const auto isNil = ValueTransformer::valueTransformerForName(IsNilTransformerName);
    const auto isNotNil = ValueTransformer::valueTransformerForName(IsNotNilTransformerName);
    EXPECT_EQ(isNil->transformedValue(QVariant()), QVariant(true));
    EXPECT_EQ(isNil->transformedValue(QString()), QVariant(false)); // an empty string is a value
    // Zero counts as a value, just as the empty string does.
    EXPECT_EQ(isNotNil->transformedValue(0), QVariant(true));
    EXPECT_FALSE(isNotNil->allowsReverseTransformation());
}

} // namespace
