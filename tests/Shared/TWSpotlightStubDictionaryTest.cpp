/*
 * Checks that a stub is read into a dictionary whose values are handed out only under the expected
 * type, and that unusable files are refused. Well-formed stubs come from writeStub; damaged ones
 * are put together byte by byte and saved with writeBytes. After each refused file the dictionary
 * must be empty, so a caller can't pick up half-read values.
 */
#include "TWSpotlightStubDictionary.h"
#include "SpotlightFixtures.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <gtest/gtest.h>

using namespace spotlight_fixtures;

namespace {

// A second call with the same name overwrites the file. It is closed on return, so the bytes are
// on disk before the caller reads them.
QString writeBytes(const QString &name, const QByteArray &bytes)
{
    const QString path = QDir(temporaryFolder()).filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

// A binary property list whose dictionary holds itself under "a".
QByteArray cyclicPlist()
{
    QByteArray bytes("bplist00");
    bytes += QByteArray::fromHex("D10100"); // dictionary: key object 1, value object 0 (itself)
    bytes += QByteArray::fromHex("5161");   // "a"
    // Offsets count from the start of the data: the 8-byte header puts the dictionary at 08, and
    // its three bytes put the string at 0B. Changing an object's length therefore means adjusting
    // what follows it.
    bytes += QByteArray::fromHex("080B");   // offsets
    bytes += QByteArray::fromHex("000000000000"
                                 "0101"
                                 "0000000000000002"
                                 "0000000000000000"
                                 "000000000000000D");
    return bytes;
}

TEST(TWSpotlightStubDictionary, ValuesAreTypeChecked)
{
    const QString path = QDir(temporaryFolder()).filePath("typed.brambly3medium");
    writeStub(path, {{TWQuickLookTitleStringKey, "Dune"},
                     {TWQuickLookCreatorsStringKey, QByteArray("not a string")},
                     {TWQuickLookTinyCoverImageDataKey, "not data"},
                     {TWQuickLookCoverImageDataKey, QByteArray("data")}});
    TWSpotlightStubDictionary stub;
    ASSERT_TRUE(stub.readFromFile(path));
    EXPECT_EQ(stub.stringForKey(TWQuickLookTitleStringKey), "Dune");
    // A value of the wrong type reads as null, just like the ISBN below, which is not in the stub
    // at all. Callers need a single check for both.
    EXPECT_TRUE(stub.stringForKey(TWQuickLookCreatorsStringKey).isNull());
    EXPECT_TRUE(stub.dataForKey(TWQuickLookTinyCoverImageDataKey).isNull());
    EXPECT_EQ(stub.dataForKey(TWQuickLookCoverImageDataKey), "data");
    EXPECT_TRUE(stub.stringForKey(TWQuickLookISBNStringKey).isNull());
}

TEST(TWSpotlightStubDictionary, DamagedStubsAreRefused)
{
    // Taken from a stub that writeStub really wrote, so that the truncated case is the first half
    // of a valid file.
    QByteArray whole;
    {
        const QString path = QDir(temporaryFolder()).filePath("whole.brambly3medium");
        writeStub(path, {{TWQuickLookTitleStringKey, "Dune"}, {TWQuickLookUUIDStringKey, fixtureUUID(1)}});
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        whole = file.readAll();
    }
    // The oversized case is one byte above the limit, the smallest size that must be refused. The
    // third and fourth are complete lists that fail through their structure.
    const struct {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"truncated", whole.left(whole.size() / 2)},
        {"cyclic", cyclicPlist()},
        {"not a dictionary", QByteArray("bplist00") + QByteArray::fromHex("5161"
                                                                          "08"
                                                                          "00000000000001010000000000000001"
                                                                          "0000000000000000000000000000000A")},
        {"text", QByteArray("hello")},
        {"oversized", QByteArray(TWSpotlightStubDictionary::MaximumFileSize + 1, 'x')},
    };
    for (const auto &c : cases) {
        TWSpotlightStubDictionary stub;
        // The cases share one file name, each replacing the last, so the name is passed along to
        // tell which one failed.
        EXPECT_FALSE(stub.readFromFile(writeBytes("damaged.brambly3medium", c.bytes))) << c.name;
        EXPECT_TRUE(stub.dictionary().isEmpty()) << c.name;
    }
    TWSpotlightStubDictionary missing;
    // A file that doesn't exist is refused in the same way as a damaged one.
    EXPECT_FALSE(missing.readFromFile(QDir(temporaryFolder()).filePath("missing.brambly3medium")));
}

} // namespace
