/*
 * Runs the metadata extractor as a separate process on stub files and checks the JSON it prints,
 * its exit code and its error messages. Before each test the fixture writes a store with one item,
 * whose values are picked to exercise prices, defaults and lists of creators. A test then writes a
 * stub that leads to that item by its file name or by the UUID inside, runs the program and reads
 * the attributes. The price parser is also called directly, without a store.
 */
#include "GetMetadataForFile.h"
#include "SpotlightFixtures.h"
#include "TWSpotlightStubDictionary.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <gtest/gtest.h>

using namespace spotlight_fixtures;

namespace {

// The build passes the program's path in as a macro, so the tests run the binary that was just
// built.
const QString extract = QStringLiteral(BRAMBLY_EXTRACT_PATH);

QString stubPath(const QString &name)
{
    return QDir(temporaryFolder()).filePath(name);
}

// Output that isn't a JSON object gives an empty result, and a missing attribute then looks just
// like a failed run. The tests therefore assert the exit code first.
QJsonObject attributesOf(const ProgramRun &run)
{
    return QJsonDocument::fromJson(run.standardOutput).object();
}

struct Extractor : ::testing::Test {
    void SetUp() override
    {
        // Several values sit on an edge: pages is 0, buyPrice has no digits, currentValue has a
        // thousands separator, and the creators are separated by line breaks.
        writeStore({{{{"uuidString", fixtureUUID(1)},
                      {"title", "Dune"},
                      {"creatorsCompositeString", "Frank Herbert\nBrian Herbert\nKevin J. Anderson"},
                      {"price", "$12.50"},
                      {"buyPrice", "abc"},
                      {"currentValue", "$1,234.50"},
                      {"pages", 0},
                      {"minutes", 90},
                      {"rating", 4.0},
                      {"type", "Book"}},
                     {},
                     "<p>A desert planet.</p>"}});
    }
};

TEST_F(Extractor, StubWithoutUUIDNamedAfterAnOwnedItemIsIndexed)
{
    // The stub holds a title but no UUID, so the file name is all that leads to the item in the
    // store.
    const QString stub = stubPath(fixtureUUID(1) + ".brambly3medium");
    writeStub(stub, {{TWQuickLookTitleStringKey, "Dune"}});
    const ProgramRun run = runProgram(extract, {stub});
    ASSERT_EQ(run.exitCode, 0) << run.standardError.toStdString();
    const QJsonObject attributes = attributesOf(run);
    EXPECT_EQ(attributes.value("kMDItemTitle").toString(), "Dune");
    // The display name takes just the first creator, while the authors below list all three, split
    // at the line breaks.
    EXPECT_EQ(attributes.value("kMDItemDisplayName").toString(), "Dune – Frank Herbert");
    EXPECT_EQ(attributes.value("kMDItemAuthors").toArray(),
              QJsonArray({"Frank Herbert", "Brian Herbert", "Kevin J. Anderson"}));
    EXPECT_EQ(attributes.value("kMDItemDescription").toString(), "A desert planet.");
    // The stored 90 minutes become 90 times 60, or 5400 seconds.
    EXPECT_DOUBLE_EQ(attributes.value("kMDItemDurationSeconds").toDouble(), 5400.0);
    EXPECT_DOUBLE_EQ(attributes.value("kMDItemStarRating").toDouble(), 4.0);
    EXPECT_EQ(attributes.value("kMDItemCreator").toString(), "Brambly Library");
    EXPECT_EQ(attributes.value("kMDItemIsApplicationManaged").toBool(), true);
    // The store was only read.
    EXPECT_FALSE(QFile::exists(storePath() + "-wal"));
    EXPECT_FALSE(QFile::exists(storePath() + "-shm"));
}

TEST_F(Extractor, PricesBecomeNumbers)
{
    // The file name is no UUID here, so the item has to be found through the UUID in the stub.
    const QString stub = stubPath("prices.brambly3medium");
    writeStub(stub, {{TWQuickLookUUIDStringKey, fixtureUUID(1)}});
    const ProgramRun run = runProgram(extract, {stub});
    ASSERT_EQ(run.exitCode, 0) << run.standardError.toStdString();
    const QJsonObject attributes = attributesOf(run);
    ASSERT_TRUE(attributes.value("com_bramblykestrane_library3_price").isDouble());
    EXPECT_DOUBLE_EQ(attributes.value("com_bramblykestrane_library3_price").toDouble(), 12.5);
    ASSERT_TRUE(attributes.value("com_bramblykestrane_library3_buyPrice").isDouble());
    EXPECT_DOUBLE_EQ(attributes.value("com_bramblykestrane_library3_buyPrice").toDouble(), 0.0);
    EXPECT_DOUBLE_EQ(attributes.value("com_bramblykestrane_library3_currentValue").toDouble(), 1234.5);
}

TEST_F(Extractor, NumberEqualToItsDefaultIsLeftOut)
{
    const QString stub = stubPath("defaults.brambly3medium");
    writeStub(stub, {{TWQuickLookUUIDStringKey, fixtureUUID(1)}});
    const ProgramRun run = runProgram(extract, {stub});
    ASSERT_EQ(run.exitCode, 0) << run.standardError.toStdString();
    // The stored page count is 0 and must be left out. The rating is checked as well, because an
    // empty result would satisfy the first line on its own.
    EXPECT_FALSE(attributesOf(run).contains("kMDItemNumberOfPages"));
    EXPECT_TRUE(attributesOf(run).contains("kMDItemStarRating"));
}

TEST_F(Extractor, DeletedItemIsNotIndexed)
{
    // The file name and the stub agree on a UUID that the store doesn't hold, so neither can lead
    // to an item.
    const QString stub = stubPath(fixtureUUID(2) + ".brambly3medium");
    writeStub(stub, {{TWQuickLookUUIDStringKey, fixtureUUID(2)}, {TWQuickLookTitleStringKey, "Gone"}});
    const ProgramRun run = runProgram(extract, {stub});
    EXPECT_EQ(run.exitCode, 1);
    // Nothing may be printed, not even the title that the stub itself carries.
    EXPECT_TRUE(run.standardOutput.isEmpty());
    EXPECT_TRUE(run.standardError.contains("This file doesn't match any medium you actually own."))
        << run.standardError.toStdString();
}

TEST_F(Extractor, TypeMissingFromTheSchemaGivesOnlyTheFixedAttributes)
{
    const QString stub = stubPath("type.brambly3medium");
    writeStub(stub, {{TWQuickLookUUIDStringKey, fixtureUUID(1)}});
    // The second type would select every type if it were spliced into the query.
    for (const QString type : {"org.example.other", "x' or '1'='1", "com.bramblykestrane.brambly3medium']|//type['"}) {
        // QProcess hands over the arguments without a shell, so the quotes in the type reach the
        // program unchanged.
        const ProgramRun run = runProgram(extract, {"--type", type, stub});
        ASSERT_EQ(run.exitCode, 0) << run.standardError.toStdString();
        const QJsonObject attributes = attributesOf(run);
        // QJsonObject returns its keys sorted, so this compares the complete set of attributes and
        // not just their presence.
        EXPECT_EQ(attributes.keys(), QStringList({"kMDItemCreator", "kMDItemIsApplicationManaged"}))
            << type.toStdString();
    }
}

TEST_F(Extractor, MissingStoreIsReported)
{
    // Takes away the store that SetUp has just written; the stub itself is in order.
    removeStore();
    const QString stub = stubPath(fixtureUUID(1) + ".brambly3medium");
    writeStub(stub, {{TWQuickLookUUIDStringKey, fixtureUUID(1)}});
    const ProgramRun run = runProgram(extract, {stub});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.standardError.contains("There doesn't appear to be a Brambly Library 3 database on this machine."));
}

TEST_F(Extractor, DamagedStubsEndWithoutACrash)
{
    // fromHex skips the blank inside the cyclic bytes, so it doesn't alter the data.
    const struct {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"truncated", QByteArray("bplist00\xd1\x01")},
        {"cyclic", QByteArray("bplist00") + QByteArray::fromHex("D10100516108 0B000000000000010100000000000000020000"
                                                                "000000000000000000000000000D")},
        {"oversized", QByteArray(TWSpotlightStubDictionary::MaximumFileSize + 10, '\0')},
        {"text", QByteArray("../../etc/passwd")},
    };
    for (const auto &c : cases) {
        // Named after nothing that is owned: every damaged stub must end as "not indexed", never as a crash.
        const QString stub = stubPath(QStringLiteral("damaged-%1.brambly3medium").arg(c.name));
        QFile file(stub);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.bytes);
        // The file is closed so that its bytes are written out before the other process opens it.
        file.close();
        const ProgramRun run = runProgram(extract, {stub});
        // Exactly 1 is required, since runProgram reports a crash as -2 and a timeout as -1; a
        // check for non-zero would let both through.
        EXPECT_EQ(run.exitCode, 1) << c.name << run.standardError.toStdString();
    }
    // A damaged stub named after an owned item is still indexed from its name.
    const QString named = stubPath(fixtureUUID(1) + ".brambly3medium");
    QFile file(named);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Too short to yield a UUID, which leaves the file name as the way to the item.
    file.write("bplist00\xd1");
    file.close();
    EXPECT_EQ(runProgram(extract, {named}).exitCode, 0);
}

// Calls the parser in this process and needs no store, hence a plain test without the fixture.
TEST(TWSpotlightPriceValue, ReadsTheNumberAfterTheCurrency)
{
    const struct {
        const char *text;
        double expected;
    } cases[] = {
        {"$12.50", 12.5},  {"abc", 0.0},         {"", 0.0},      {"EUR 7", 7.0}, {"12", 12.0}, {"$1,234.50", 1234.5},
        {"-$3.25", -3.25}, {"£0.99 used", 0.99}, {"1.2.3", 1.2},
    };
    // Commas between digits are skipped, so $1,234.50 gives 1234.5; a second point ends the
    // number, so 1.2.3 gives 1.2; a minus before the currency sign is kept; text without digits
    // gives 0. The texts are decoded as UTF-8 because the pound sign takes more than one byte.
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(TWSpotlightPriceValue(QString::fromUtf8(c.text)), c.expected) << c.text;
}

} // namespace
