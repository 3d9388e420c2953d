/*
 * Checks how a table of physical formats is built from a property list and what it answers
 * afterwards. In-memory dictionaries go through a reader into the table, and the tests then look
 * at the formats kept, the values returned, the lines logged and the exceptions raised. Classes
 * are found by name in a process-wide registry, so a test that names one of the two classes made
 * here has to register it before it builds the table. The last two tests use the application's own
 * resource, directly and through the class-level queries of the geometry node.
 */
#include "TWPhysicalFormatTable.h"
#include "BKSafePlistReader.h"
#include "Exception.h"
#include "LogCapture.h"
#include "QtWarningGuard.h"
#include "TWPhysicalFormatRule.h"
#include "TWSceneKitMediumGeometryNode.h"
#include "TWSceneKitMediumGeometryNodeClassRegistry.h"

#include <QtCore/QFile>
#include <gtest/gtest.h>

#include "Bundle.h"

namespace {

const QString base = QStringLiteral("TWSceneKitMediumGeometryNode");

// The class name is inserted after `more` is copied, so it replaces any mediumGeometryNodeClass
// that `more` may hold.
QVariantMap entry(const QString &className, const QVariantMap &more = {})
{
    QVariantMap values = more;
    values.insert(QStringLiteral("mediumGeometryNodeClass"), className);
    return values;
}

// The name given here comes back as the prefix of log lines and exception reasons, which is why
// the expected texts start with Fixture.plist.
TWPhysicalFormatTable tableOf(const QVariantMap &root)
{
    return TWPhysicalFormatTable::tableFromPlistReader(BKSafePlistReader::initWithDictionary(root),
                                                       QStringLiteral("Fixture.plist"));
}

// A class the registry knows that is not a geometry class.
const TWSceneKitMediumGeometryNodeClass &notAGeometryClass()
{
    // Static, so the object handed to the registry stays valid for later lookups by name, and
    // repeated calls register the same object. The null superclass is what makes it fail the
    // subclass check.
    static const TWSceneKitMediumGeometryNodeClass unrelated(QStringLiteral("TWUnrelatedTestClass"), nullptr, {});
    TWSceneKitMediumGeometryNodeClassRegistry::registerClass(unrelated);
    return unrelated;
}

// A geometry class with a 3-D model of its own size.
class ModelClass : public TWSceneKitMediumGeometryNodeClass {
public:
    using TWSceneKitMediumGeometryNodeClass::TWSceneKitMediumGeometryNodeClass;
    QVector3D modelDimensionsInInches() const override { return QVector3D(5.5f, 7.5f, 0.5f); }
};

const ModelClass &modelClass()
{
    // Having the geometry node's class object as superclass lets this one pass the check that
    // TWUnrelatedTestClass fails.
    static const ModelClass model(QStringLiteral("TWModelTestGeometryNode"),
                                  &TWSceneKitMediumGeometryNode::classObject(), {});
    TWSceneKitMediumGeometryNodeClassRegistry::registerClass(model);
    return model;
}

} // namespace

TEST(TWPhysicalFormatTableTest, UnusableEntriesAreLoggedAndLeftOut)
{
    // Without this registration the 'alien' entry would be reported as a missing class, like
    // 'ghost', and the subclass check would not be reached.
    notAGeometryClass();
    const LogCapture log;
    // A usable default entry has to be among the broken ones, since a table without one raises
    // instead of returning.
    const TWPhysicalFormatTable table = tableOf({
        {"default", entry(base)},
        {"", entry(base)},
        {"ghost", entry(QStringLiteral("TWNoSuchGeometryNode"))},
        {"alien", entry(QStringLiteral("TWUnrelatedTestClass"))},
        {"not a dictionary", QStringLiteral("TWSceneKitMediumGeometryNode")},
    });

    EXPECT_EQ(table.physicalFormats(), QSet<QString>{QStringLiteral("default")});
    EXPECT_TRUE(log.contains("Fixture.plist: empty physical format string, skipping"));
    EXPECT_TRUE(log.contains("Fixture.plist: no runtime class available named 'TWNoSuchGeometryNode' for physical "
                             "format 'ghost', skipping"));
    EXPECT_TRUE(log.contains("Fixture.plist: geometry class 'TWUnrelatedTestClass' for physical format 'alien' is not "
                             "a subclass of TWSceneKitMediumGeometryNode, skipping"));
    // A string where a dictionary belongs yields no class name, so the entry ends in the
    // missing-class message with an empty name even though the string itself names a real class.
    EXPECT_TRUE(log.contains("Fixture.plist: no runtime class available named '' for physical format 'not a "
                             "dictionary', skipping"));
}

TEST(TWPhysicalFormatTableTest, CropFlagsAreYesUnlessANumberSaysOtherwise)
{
    // An absent key means true. The bool false and the number 0 both switch a flag off, but the
    // strings NO and 0 are not numbers and leave it on.
    const TWPhysicalFormatTable table = tableOf({
        {"default", entry(base)},
        {"no crops", entry(base, {{"cropWhiteAroundCoverImage", false}, {"cropCoverImageBasedOnCorners", 0}})},
        {"words", entry(base, {{"cropWhiteAroundCoverImage", "NO"}, {"cropCoverImageBasedOnCorners", "0"}})},
    });
    struct Case {
        const char *format;
        bool white, corners;
    };
    for (const Case &c : {Case{"default", true, true}, Case{"no crops", false, false}, Case{"words", true, true}}) {
        const TWPhysicalFormatDescription *description = table.descriptionForPhysicalFormat(c.format);
        ASSERT_TRUE(description) << c.format;
        EXPECT_EQ(description->cropWhiteAroundCoverImage, c.white) << c.format;
        EXPECT_EQ(description->cropCoverImageBasedOnCorners, c.corners) << c.format;
        EXPECT_EQ(description->mediumGeometryNodeClass, &TWSceneKitMediumGeometryNode::classObject());
    }
}

TEST(TWPhysicalFormatTableTest, SizeNeedsExactlyThreePositiveParts)
{
    struct Case {
        const char *text;
        std::optional<QVector3D> size;
    };
    // Spaces around a part and a unit after its number are tolerated, so 5in reads as 5. A wrong
    // count, a part without a number, and a zero or negative part each reject the whole string
    // rather than a single part.
    const Case cases[] = {
        {"5,8,1", QVector3D(5, 8, 1)},
        {" 4.25, 6.875 ,0.5", QVector3D(4.25f, 6.875f, 0.5f)},
        {"5in,8in,1in", QVector3D(5, 8, 1)},
        {"5,8", std::nullopt},
        {"5,8,1,2", std::nullopt},
        {"5,eight,1", std::nullopt},
        {"0,8,1", std::nullopt},
        {"5,-8,1", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TWPhysicalFormatTable::dimensionsFromString(c.text), c.size) << c.text;
}

TEST(TWPhysicalFormatTableTest, DefaultSizeFallsBackOnTheModelSize)
{
    modelClass();
    const TWPhysicalFormatTable table = tableOf({
        {"default", entry(base, {{"dimensionsInInches", "6,9,1"}})},
        {"model", entry(QStringLiteral("TWModelTestGeometryNode"))},
        {"model with size", entry(QStringLiteral("TWModelTestGeometryNode"), {{"dimensionsInInches", "1,2,3"}})},
        {"model with two parts", entry(QStringLiteral("TWModelTestGeometryNode"), {{"dimensionsInInches", "1,2"}})},
        {"plain with four parts", entry(base, {{"dimensionsInInches", "1,2,3,4"}})},
    });
    struct Case {
        const char *format;
        QVector3D size;
    };
    // A valid string beats the model size: 1,2,3 wins over 5.5 x 7.5 x 0.5. With two parts the
    // string is unusable and the model size returns. The base class has no model size, so four
    // parts leave a null vector, and an unknown format gets the null vector too, not the 6 x 9 x 1
    // of the default entry.
    for (const Case &c :
         {Case{"default", {6, 9, 1}}, Case{"model", {5.5f, 7.5f, 0.5f}}, Case{"model with size", {1, 2, 3}},
          Case{"model with two parts", {5.5f, 7.5f, 0.5f}}, Case{"plain with four parts", {}}, Case{"missing", {}}})
        EXPECT_EQ(table.defaultDimensionsForPhysicalFormat(c.format), c.size) << c.format;
}

TEST(TWPhysicalFormatTableTest, EmptyTableOrNoDefaultRaises)
{
    // The entry without a class is skipped with a word before the table gives up.
    const testing_support::ExpectQtWarning skipped(QStringLiteral("no runtime class available"));
    struct Case {
        QVariantMap root;
        const char *reason;
    };
    // The first two cases end alike because a table whose entries were all skipped counts as
    // empty. The third has a usable format, so it gets past that check and fails on the missing
    // default.
    const Case cases[] = {
        {{}, "Fixture.plist: Unable to load any physical formats (unable to continue!)"},
        {{{"ghost", entry(QStringLiteral("TWNoSuchGeometryNode"))}},
         "Fixture.plist: Unable to load any physical formats (unable to continue!)"},
        {{{"box", entry(base)}}, "Fixture.plist: No physical format found for 'default' (unable to continue!)"},
    };
    for (const Case &c : cases) {
        try {
            tableOf(c.root);
            ADD_FAILURE() << c.reason;
        } catch (const foundation::Exception &exception) {
            EXPECT_EQ(exception.name(), "NSInternalInconsistencyException");
            EXPECT_EQ(exception.reason(), c.reason);
        }
    }
    // A reader that could not be made raises as well; it is not treated as an empty table that can
    // be returned.
    EXPECT_THROW(TWPhysicalFormatTable::tableFromPlistReader(std::nullopt, QStringLiteral("Fixture.plist")),
                 foundation::Exception);
}

// The shipped resources: every format is drawn by a class of the application, every rule names a format of the
// table, and the rules pass the check against the item's stored attributes.
TEST(TWPhysicalFormatTableTest, ShippedFormatsAndRulesAreComplete)
{
    const LogCapture log;
    QFile file(foundation::Bundle::main().pathForResource(TWPhysicalFormatTable::resourceName, QString()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const auto reader = BKSafePlistReader::initWithPlistData(file.readAll());
    ASSERT_TRUE(reader);
    const TWPhysicalFormatTable table = TWPhysicalFormatTable::tableFromPlistReader(reader, "Physical Formats.plist");
    // A skipped entry would make the table smaller than the property list, so equal sizes mean
    // that none was left out.
    EXPECT_EQ(table.physicalFormats().size(), reader->count()) << log.lines().join('\n').toStdString();
    EXPECT_EQ(TWSceneKitMediumGeometryNode::availablePhysicalFormats(), table.physicalFormats());

    for (const QString &format : table.physicalFormats()) {
        const TWPhysicalFormatDescription *description = table.descriptionForPhysicalFormat(format);
        EXPECT_TRUE(description->mediumGeometryNodeClass->isGeometryClass()) << format.toStdString();
    }
    const QVariantMap rules = TWSceneKitMediumGeometryNode::localizedPhysicalFormatRulesByMediaType();
    // An empty rule map would let the loop below pass without checking anything.
    ASSERT_FALSE(rules.isEmpty());
    for (auto it = rules.cbegin(); it != rules.cend(); ++it)
        for (const QVariant &rule : it.value().toList())
            EXPECT_TRUE(table.containsPhysicalFormat(
                rule.toMap().value(TWPhysicalFormatRule::resultingPhysicalFormatKey).toString()))
                << it.key().toStdString();
    EXPECT_NO_THROW(TWSceneKitMediumGeometryNode::abstractMediumModeledPropertyNamesAffectingPhysicalFormat());
}

TEST(TWPhysicalFormatTableTest, ClassQueriesAnswerNothingForUnknownFormats)
{
    const QString unknown = QStringLiteral("no such format");
    EXPECT_EQ(TWSceneKitMediumGeometryNode::mediumGeometryNodeSubclassForPhysicalFormat(unknown), nullptr);
    EXPECT_FALSE(TWSceneKitMediumGeometryNode::shouldCropWhiteAroundCoverImageForPhysicalFormat(unknown));
    EXPECT_FALSE(TWSceneKitMediumGeometryNode::shouldCropCoverImageBasedOnCornersForPhysicalFormat(unknown));
    // The format string itself serves as the name when the format is unknown.
    EXPECT_EQ(TWSceneKitMediumGeometryNode::localizedNameForPhysicalFormat(unknown), unknown);

    const LogCapture log;
    // An unknown format gives a null size and a log line, not an exception.
    EXPECT_EQ(TWSceneKitMediumGeometryNode::defaultRealWorldDimensionsInInchesForPhysicalFormat(unknown), QVector3D());
    EXPECT_TRUE(log.contains("Unable to parse three non-zero dimensions from physical format 'no such format'"));
    EXPECT_EQ(TWSceneKitMediumGeometryNode::defaultRealWorldDimensionsInInchesForPhysicalFormat("softcover book"),
              QVector3D(6, 9, 1));
    EXPECT_TRUE(TWSceneKitMediumGeometryNode::mediumGeometryNodeSubclassForPhysicalFormat("default"));
}
