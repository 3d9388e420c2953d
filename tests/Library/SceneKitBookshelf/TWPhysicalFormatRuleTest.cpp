/*
 * Checks how an item's physical format is chosen. Rules are grouped by media type and tried in
 * order; a rule matches when each of its patterns occurs in the item's value, and the first match
 * decides. An explicit format takes precedence over the rules, and a name that the format table
 * lacks ends as "default". The first tests use rules and a table of their own, the later ones the
 * shipped rules, which are reached through the geometry class.
 */
#include "TWPhysicalFormatRule.h"
#include "../DataModel/DataModelTestSupport.h"
#include "BKSafePlistReader.h"
#include "Exception.h"
#include "TWManagedAbstractMedium.h"
#include "TWManagedPhysicalMedium.h"
#include "TWPhysicalFormatTable.h"
#include "TWSceneKitMediumGeometryNode.h"

#include <gtest/gtest.h>

namespace {

// Builds a rule as the property list stores it: the resulting format sits in the same map as the
// patterns, under its own key.
QVariantMap rule(const QString &result, const QVariantMap &patterns = {})
{
    QVariantMap values = patterns;
    values.insert(TWPhysicalFormatRule::resultingPhysicalFormatKey, result);
    return values;
}

// Built once and shared by the tests that need it. It deliberately has no entry for "nope", which
// the rules below use as a missing format.
const TWPhysicalFormatTable &fixtureTable()
{
    static const TWPhysicalFormatTable table = [] {
        QVariantMap root;
        for (const char *name : {"default", "softcover book", "hardcover book", "vinyl record"})
            root.insert(name, QVariantMap{{"mediumGeometryNodeClass", "TWSceneKitMediumGeometryNode"}});
        return TWPhysicalFormatTable::tableFromPlistReader(BKSafePlistReader::initWithDictionary(root), "Fixture");
    }();
    return table;
}

class TWPhysicalFormatRuleTest : public ::testing::Test {
protected:
    // Inserts a real item into the temporary library, since the rules read their values from a
    // stored medium rather than from a map.
    std::shared_ptr<TWManagedAbstractMedium> item(const QVariantMap &values) const
    {
        return std::dynamic_pointer_cast<TWManagedAbstractMedium>(
            library.insert(TWManagedPhysicalMedium::classObject().entityName(), values));
    }

    TemporaryLibrary library;
};

} // namespace

TEST_F(TWPhysicalFormatRuleTest, ChoosesTheFormatOfTheFirstMatchingRule)
{
    // The order carries the test. The rules with a missing subtitle and an empty title come before
    // the one without patterns, so a false match would give "vinyl record" instead of "softcover
    // book". The last book rule is out of reach, as the one before it matches any book.
    const QVariantMap bookRules{
        {"Book", QVariantList{rule("hardcover book", {{"formatSingularString", "hardcover"}}),
                              rule("nope", {{"formatSingularString", "Board"}}),
                              rule("vinyl record", {{"pages", "30"}, {"formatSingularString", "Spiral"}}),
                              rule("vinyl record", {{"subtitle", "x"}}), rule("vinyl record", {{"title", ""}}),
                              rule("softcover book"), rule("hardcover book")}},
        {"Music", QVariantList{rule("vinyl record", {{"pages", "30"}})}},
    };
    struct Case {
        const char *name;
        QVariantMap values;
        const char *format;
    };
    // Patterns are looked for anywhere in the value's text: "30" is found in 300 and in 1130 but
    // not in 200 or 3. "Board Book" matches the rule that names "nope", and the choice stops there
    // with "default" instead of trying the rules that follow.
    const Case cases[] = {
        {"explicit format missing from the table", {{"type", "Book"}, {"explicitPhysicalFormat", "nope"}}, "default"},
        {"explicit format of the table",
         {{"type", "Music"}, {"explicitPhysicalFormat", "hardcover book"}},
         "hardcover book"},
        {"pattern ignores case", {{"type", "Book"}, {"formatSingularString", "HARDCOVER"}}, "hardcover book"},
        {"first match names a missing format", {{"type", "Book"}, {"formatSingularString", "Board Book"}}, "default"},
        {"every key must match",
         {{"type", "Book"}, {"pages", 300}, {"formatSingularString", "Spiral-bound"}},
         "vinyl record"},
        {"one key failing rejects the rule",
         {{"type", "Book"}, {"pages", 200}, {"formatSingularString", "Spiral"}},
         "softcover book"},
        {"rule without patterns matches the rest of the type", {{"type", "Book"}}, "softcover book"},
        {"number matched as text", {{"type", "Music"}, {"pages", 300}}, "vinyl record"},
        {"substring of a longer number", {{"type", "Music"}, {"pages", 1130}}, "vinyl record"},
        {"no rule matches", {{"type", "Music"}, {"pages", 3}}, "default"},
        {"type without rules", {{"type", "Toy"}}, "default"},
        {"no type", {}, "default"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TWPhysicalFormatRule::physicalFormatForMedium(*item(c.values), bookRules, fixtureTable()), c.format)
            << c.name;
}

// An empty pattern fails even where the item has a value, and a missing value fails against any
// pattern. "un" is found inside "Dune".
TEST_F(TWPhysicalFormatRuleTest, MissingValuesAndEmptyPatternsNeverMatch)
{
    const auto book = item({{"type", "Book"}, {"title", "Dune"}});
    EXPECT_FALSE(TWPhysicalFormatRule::ruleMatchesMedium(rule("x", {{"subtitle", ""}}), *book));
    EXPECT_FALSE(TWPhysicalFormatRule::ruleMatchesMedium(rule("x", {{"subtitle", "a"}}), *book));
    EXPECT_FALSE(TWPhysicalFormatRule::ruleMatchesMedium(rule("x", {{"title", ""}}), *book));
    EXPECT_TRUE(TWPhysicalFormatRule::ruleMatchesMedium(rule("x", {{"title", "un"}}), *book));
    // The rule still contains its resulting format, so that key must not be treated as a pattern.
    EXPECT_TRUE(TWPhysicalFormatRule::ruleMatchesMedium(rule("x"), *book));
}

TEST_F(TWPhysicalFormatRuleTest, RuleKeysMustBeStoredAttributes)
{
    const QVariantMap stored{{"Book", QVariantList{rule("a", {{"pages", "1"}, {"formatSingularString", "b"}})}}};
    EXPECT_NO_THROW(TWPhysicalFormatRule::validateRules(stored));
    // The type and the explicit format are part of the set even though no rule names them as
    // patterns, because both affect the choice. The rules add their own keys.
    const QSet<QString> names = TWPhysicalFormatRule::modeledPropertyNamesAffectingPhysicalFormat(stored);
    EXPECT_EQ(names, (QSet<QString>{"type", "explicitPhysicalFormat", "pages", "formatSingularString"}));

    struct Case {
        const char *key;
        const char *reason;
    };
    // Two kinds of bad key with different messages: one the medium does not know at all, and one
    // it knows but that is not a plain attribute. The second message wraps the key in braces and
    // parentheses.
    const Case cases[] = {
        {"noSuchKey", "localizedPhysicalFormatRulesByMediaType.plist uses illegal keys that aren't attributes of "
                      "AbstractMedium: noSuchKey"},
        {"coverImageDataHolder", "localizedPhysicalFormatRulesByMediaType.plist uses illegal keys that aren't "
                                 "attributes of AbstractMedium: {(coverImageDataHolder)}"},
    };
    for (const Case &c : cases) {
        try {
            TWPhysicalFormatRule::validateRules({{"Book", QVariantList{rule("a", {{c.key, "1"}})}}});
            // Reached only if no exception was thrown; without it, rules accepted by mistake would
            // pass unnoticed.
            ADD_FAILURE() << c.key;
        } catch (const foundation::Exception &exception) {
            EXPECT_EQ(exception.name(), "NSInternalInconsistencyException");
            EXPECT_EQ(exception.reason(), c.reason);
        }
    }
}

TEST_F(TWPhysicalFormatRuleTest, UnreadableRulesRaise)
{
    // Empty data, text that cannot be parsed, and a well-formed list whose root is an array
    // instead of a dictionary all have to raise the same exception.
    for (const QByteArray &data :
         {QByteArray(), QByteArray("not a property list"), QByteArray("<plist version=\"1.0\"><array/></plist>")}) {
        try {
            TWPhysicalFormatRule::rulesByMediaTypeFromPlistData(data);
            ADD_FAILURE() << data.constData();
        } catch (const foundation::Exception &exception) {
            EXPECT_EQ(exception.name(), "NSGenericException");
            EXPECT_EQ(exception.reason(), "Unable to load physical format rules");
        }
    }
}

// The shipped rules give the items of each type a format drawn the way the item is made.
TEST_F(TWPhysicalFormatRuleTest, ShippedRulesChooseFormatsByTypeAndFormat)
{
    struct Case {
        QVariantMap values;
        const char *format;
    };
    // "Mass Market Paperback" also contains "Paperback", so its rule has to come before any that
    // would match the shorter text. A movie without a format falls back to the DVD case, and an
    // item without a type to "default".
    const Case cases[] = {
        {{{"type", "Book"}, {"formatSingularString", "Hardcover"}}, "hardcover book"},
        {{{"type", "Book"}, {"formatSingularString", "Paperback"}}, "softcover book"},
        {{{"type", "Book"}, {"formatSingularString", "Mass Market Paperback"}}, "mass market paperback"},
        {{{"type", "Movie"}, {"formatSingularString", "HD DVD"}}, "HD DVD case"},
        {{{"type", "Movie"}}, "DVD case"},
        {{{"type", "Music"}, {"formatSingularString", "Vinyl"}}, "vinyl record"},
        {{{"type", "Music"}, {"formatSingularString", "Audio CD"}}, "CD jewel case"},
        {{{"type", "VideoGame"}, {"platformsCompositeString", "Nintendo 3DS"}}, "Nintendo 3DS case"},
        {{{"type", "VideoGame"}, {"platformsCompositeString", "Xbox 360"}}, "Xbox 360 case"},
        {{{"type", "Gadget"}}, "inset box"},
        {{{"type", "Tool"}}, "cardboard box"},
        {{}, "default"},
        {{{"type", "Book"}, {"explicitPhysicalFormat", "vinyl record"}}, "vinyl record"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TWSceneKitMediumGeometryNode::evaluatePhysicalFormatRulesWithMedium(item(c.values).get()), c.format)
            << c.format;
    // No item at all is allowed too and gives "default" instead of a crash.
    EXPECT_EQ(TWSceneKitMediumGeometryNode::evaluatePhysicalFormatRulesWithMedium(nullptr), "default");
}

TEST_F(TWPhysicalFormatRuleTest, KeysAffectingGeometryReachTheStoredProperties)
{
    const QSet<QString> keys = TWSceneKitMediumGeometryNode::abstractMediumKeysAffectingGeometry();
    // An exact count, so adding or removing a key has to be reflected here.
    EXPECT_EQ(keys.size(), 12);
    // The keys are turned into the names of stored properties. The loop requires the names listed
    // but accepts others as well.
    const QSet<QString> names = TWSceneKitMediumGeometryNode::abstractMediumModeledPropertyNamesAffectingGeometry();
    for (const char *name : {"boxWidthInInches", "pages", "explicitPhysicalFormat", "coverImageDataHolder",
                             "coverImageEdgeDominantColorRGBA", "coverImageNormalizedAreaOfInterestData", "title"})
        EXPECT_TRUE(names.contains(name)) << name;
    // The format depends on fewer properties: the two fixed ones and those that the shipped rules
    // use as patterns.
    const QSet<QString> formatNames =
        TWSceneKitMediumGeometryNode::abstractMediumModeledPropertyNamesAffectingPhysicalFormat();
    for (const char *name : {"type", "explicitPhysicalFormat", "formatSingularString", "platformsCompositeString"})
        EXPECT_TRUE(formatNames.contains(name)) << name;
}
