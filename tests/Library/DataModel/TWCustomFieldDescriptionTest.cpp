/*
 * Checks that a custom field description survives the trip to a property key and an attribute
 * dictionary and back. The key is a prefix plus the upper-case UUID, and the dictionary carries
 * the same UUID text next to the name, so a description rebuilt from it is equal to its source.
 * Missing or wrongly typed entries leave a property null instead of failing.
 */
#include "TWCustomFieldDescription.h"

#include <QtCore/QUuid>

#include <gtest/gtest.h>

namespace {

TEST(TWCustomFieldDescription, KeysAndDictionariesRoundTrip)
{
    TWCustomFieldDescription field;
    ASSERT_FALSE(field.UUID().isNull());
    field.setName(QStringLiteral("Shelf code"));
    const QString key = field.propertyName();
    EXPECT_TRUE(key.startsWith(QStringLiteral("__user__")));
    // The prefix __user__ has 8 characters, so this leaves the bare UUID: 32 hex digits and 4
    // hyphens, 36 characters without braces.
    const QString uuidString = key.mid(8);
    EXPECT_EQ(uuidString.size(), 36);
    EXPECT_EQ(uuidString, uuidString.toUpper());
    EXPECT_TRUE(TWCustomFieldDescription::keyIsCustomField(key));
    EXPECT_TRUE(TWCustomFieldDescription::keyIsCustomField(key + QStringLiteral("ForSorting")));
    EXPECT_FALSE(TWCustomFieldDescription::keyIsCustomField(QStringLiteral("title")));

    const QVariantMap dictionary = field.attributeDictionary();
    EXPECT_EQ(dictionary.value(QStringLiteral("UUIDString")).toString(), uuidString);
    EXPECT_EQ(dictionary.value(QStringLiteral("name")).toString(), QStringLiteral("Shelf code"));
    const auto restored = TWCustomFieldDescription::customFieldDescriptionWithAttributeDictionary(dictionary);
    EXPECT_TRUE(restored->isEqual(field));
    EXPECT_EQ(restored->hash(), field.hash());
    EXPECT_EQ(restored->propertyName(), key);
}

TEST(TWCustomFieldDescription, MissingOrWrongEntriesLeaveEmptyProperties)
{
    const auto empty = TWCustomFieldDescription::customFieldDescriptionWithAttributeDictionary({});
    EXPECT_TRUE(empty->UUID().isNull());
    EXPECT_TRUE(empty->name().isNull());
    EXPECT_TRUE(empty->propertyName().isNull());
    EXPECT_TRUE(empty->attributeDictionary().isEmpty());
    // A nil name equals nothing but the object itself.
    const auto emptyToo = TWCustomFieldDescription::customFieldDescriptionWithAttributeDictionary({});
    EXPECT_FALSE(empty->isEqual(*emptyToo));
    EXPECT_TRUE(empty->isEqual(*empty));

    const auto wrong = TWCustomFieldDescription::customFieldDescriptionWithAttributeDictionary(
        {{QStringLiteral("UUIDString"), 42}, {QStringLiteral("name"), QStringList{QStringLiteral("x")}}});
    // QVariant would turn a string list with one element into "x" by itself, so the null name
    // below shows that the entry's type is checked before it is read.
    EXPECT_TRUE(wrong->UUID().isNull());
    EXPECT_TRUE(wrong->name().isNull());

    TWCustomFieldDescription a;
    TWCustomFieldDescription b;
    a.setName(QStringLiteral("Same"));
    b.setName(QStringLiteral("Same"));
    EXPECT_FALSE(a.isEqual(b)) << "different UUIDs";
    // Equality needs the UUID and the name to match; sharing one of them is not enough.
    b.setUUID(a.UUID());
    EXPECT_TRUE(a.isEqual(b));
    // An empty name is left out of the dictionary.
    b.setName(QString(""));
    EXPECT_FALSE(b.attributeDictionary().contains(QStringLiteral("name")));
}

} // namespace
