/*
 * Reads property lists in binary, XML and OpenStep form through typed getters and checks that a
 * value of the wrong type counts as missing. Fixture files are loaded as bytes and handed to the
 * reader's factory, which returns nothing when the data cannot be parsed or its root is not a
 * dictionary. Tests therefore assert the reader before using it. Further cases build readers
 * directly from variants to check the root type, copying and key order.
 */
#include "BKSafePlistReader.h"

#include <QtCore/QFile>
#include <gtest/gtest.h>

namespace {

// Returns an empty array when the file cannot be opened. The reader refuses empty data, so the
// ASSERT_TRUE on a reader then stops the test.
QByteArray fixture(const char *name)
{
    QFile file(QStringLiteral(TEST_DATA_DIR "/") + QString::fromLatin1(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The fixtures were written by Python's plistlib (data/make_plist_fixtures.py).
TEST(BKSafePlistReaderTest, ReadsBinaryAndXMLDataWithTypeChecks)
{
    // Both encodings must give the same answers, so one set of expectations runs twice; the trace
    // names the fixture that failed.
    for (const char *name : {"reader-root.bplist", "reader-root.xml"}) {
        SCOPED_TRACE(name);
        const auto reader = BKSafePlistReader::initWithPlistData(fixture(name));
        ASSERT_TRUE(reader);
        EXPECT_EQ(reader->count(), 12);
        EXPECT_EQ(reader->stringForKey(QStringLiteral("string")), QStringLiteral("text"));
        EXPECT_EQ(reader->numberForKey(QStringLiteral("number")).toLongLong(), 42);
        EXPECT_EQ(reader->numberForKey(QStringLiteral("real")).toDouble(), 2.5);
        // The length is given because the data begins with a zero byte, at which a C string would
        // end.
        EXPECT_EQ(reader->dataForKey(QStringLiteral("data")), QByteArray("\x00\x01\xfe", 3));
        EXPECT_EQ(reader->arrayForKey(QStringLiteral("array"))->size(), 2);
        EXPECT_EQ(reader->objectForKeyOfClass<QDateTime>(QStringLiteral("date")),
                  QDateTime(QDate(2024, 6, 11), QTime(12, 30), Qt::UTC));

        // A value of another type reads as missing and is never converted.
        EXPECT_FALSE(reader->stringForKey(QStringLiteral("number")));
        // Numbers come back as a variant, so a missing one shows as an invalid variant and cannot
        // be confused with zero.
        EXPECT_FALSE(reader->numberForKey(QStringLiteral("numberText")).isValid());
        EXPECT_FALSE(reader->arrayForKey(QStringLiteral("string")));
        EXPECT_FALSE(reader->dataForKey(QStringLiteral("string")));
        EXPECT_FALSE(reader->dictionaryForKey(QStringLiteral("array")));
        EXPECT_FALSE(reader->safeReaderWithDictionaryForKey(QStringLiteral("array")));
        EXPECT_FALSE(reader->stringForKey(QStringLiteral("missing")));
        EXPECT_FALSE(reader->objectForKey(QStringLiteral("missing")).isValid());
        EXPECT_EQ((*reader)[QStringLiteral("string")], QVariant(QStringLiteral("text")));

        // Booleans are numbers; strings are never booleans.
        EXPECT_TRUE(reader->numberForKey(QStringLiteral("yes")).isValid());
        EXPECT_TRUE(reader->boolForKey(QStringLiteral("yes")));
        EXPECT_FALSE(reader->boolForKey(QStringLiteral("no")));
        // Any nonzero number reads as true, here 42 and, on the next line, 2.5.
        EXPECT_TRUE(reader->boolForKey(QStringLiteral("number")));
        EXPECT_TRUE(reader->boolForKey(QStringLiteral("real")));
        EXPECT_FALSE(reader->boolForKey(QStringLiteral("zero")));
        EXPECT_FALSE(reader->boolForKey(QStringLiteral("yesText")));
        // A missing key and a stored false give the same answer; numberForKey tells them apart,
        // since it is valid for a stored boolean.
        EXPECT_FALSE(reader->boolForKey(QStringLiteral("missing")));

        const auto nested = reader->safeReaderWithDictionaryForKey(QStringLiteral("nested"));
        // Asserted because the next line dereferences the nested reader.
        ASSERT_TRUE(nested);
        EXPECT_EQ(nested->stringForKey(QStringLiteral("inner")), QStringLiteral("x"));
        // The @count operator is evaluated over the reader instead of being looked up as a key,
        // and agrees with count().
        EXPECT_EQ(reader->valueForKey(QStringLiteral("@count")).toLongLong(), 12);
        EXPECT_EQ(reader->valueForKey(QStringLiteral("string")), QVariant(QStringLiteral("text")));
    }
}

TEST(BKSafePlistReaderTest, OpenStepScalarsAreAllStrings)
{
    const auto reader = BKSafePlistReader::initWithPlistData(fixture("reader-root.openstep"));
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->stringForKey(QStringLiteral("number")), QStringLiteral("1"));
    EXPECT_FALSE(reader->numberForKey(QStringLiteral("number")).isValid());
    // The value is a string here, so the rule that strings are never booleans makes it false.
    EXPECT_FALSE(reader->boolForKey(QStringLiteral("yes")));
    // Binary data keeps its own type in this format, unlike numbers and booleans.
    EXPECT_EQ(reader->dataForKey(QStringLiteral("data")), QByteArray("\x00\x01\xfe", 3));
    EXPECT_EQ(reader->arrayForKey(QStringLiteral("array")), (QVariantList{"1", "two"}));
    EXPECT_EQ(reader->safeReaderWithDictionaryForKey(QStringLiteral("nested"))->stringForKey(QStringLiteral("inner")),
              QStringLiteral("x"));
}

TEST(BKSafePlistReaderTest, RefusesWhatIsNotADictionary)
{
    EXPECT_FALSE(BKSafePlistReader::initWithPlistData(fixture("reader-array.bplist")));
    EXPECT_FALSE(BKSafePlistReader::initWithPlistData(fixture("reader-bad-offset.bplist")));
    EXPECT_FALSE(BKSafePlistReader::initWithPlistData(fixture("reader-bad-table.bplist")));
    // A binary property list keeps its trailer, which locates the object table, at its very end,
    // so the first 100 bytes alone cannot be read.
    EXPECT_FALSE(BKSafePlistReader::initWithPlistData(fixture("reader-root.bplist").left(100)));
    EXPECT_FALSE(BKSafePlistReader::initWithPlistData(QByteArray()));
    EXPECT_FALSE(BKSafePlistReader::initWithPlistData("not a property list {"));

    // The argument is a variant, so the type check happens at run time: an invalid variant, a list
    // and a string are all refused.
    EXPECT_FALSE(BKSafePlistReader::initWithDictionary(QVariant()));
    EXPECT_FALSE(BKSafePlistReader::initWithDictionary(QVariantList{1}));
    EXPECT_FALSE(BKSafePlistReader::initWithDictionary(QStringLiteral("dictionary")));
    // An empty dictionary is still a dictionary, so a reader comes back and simply has no keys.
    const auto empty = BKSafePlistReader::initWithDictionary(QVariantMap());
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->count(), 0);
}

TEST(BKSafePlistReaderTest, KeepsItsOwnCopyAndEnumeratesKeys)
{
    QVariantMap dictionary{{"b", 1}, {"a", QStringLiteral("x")}};
    const auto reader = BKSafePlistReader::initWithDictionary(dictionary);
    // Changes the caller's map after the reader was made; the reader must go on showing two keys.
    dictionary.insert(QStringLiteral("c"), 2);
    ASSERT_TRUE(reader);
    QStringList keys;
    for (const QString &key : *reader)
        keys.append(key);
    // The map was written with b first, but QMap keeps its keys sorted, and enumeration follows
    // that order.
    EXPECT_EQ(keys, (QStringList{"a", "b"}));
    EXPECT_EQ(reader->count(), 2);
}

} // namespace
