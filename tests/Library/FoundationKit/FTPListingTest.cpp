/*
 * Checks how the text of an FTP directory listing, in Unix or MS-DOS style, becomes records of
 * name, type, size, mode, owner and date. One function parses a single line, fills a record and
 * returns how many bytes it used. The other takes a whole reply and returns the records keyed by
 * entry name, with a slash added to the keys of folders. Input comes from fixture files or
 * literals, so no server is involved.
 */
#include "BKInputStreamExtensions.h"
#include "FTPResourceListing.h"

#include <QtCore/QDateTime>
#include <QtCore/QFile>

#include <gtest/gtest.h>

namespace {

using namespace BK;

// Uses EXPECT because a fatal assertion cannot return from a function with a value. A missing file
// is reported by name and then read as empty, so the calling test goes on and fails on its keys as
// well.
QByteArray fixture(const char *name)
{
    QFile file(QStringLiteral(TEST_DATA_DIR "/") + QLatin1String(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

TEST(FTPListing, UnixListingGivesOneKeyPerEntry)
{
    const BKFTPDirectoryListing listing = directoryListingFromData(fixture("ftp-listing-unix.txt"));
    EXPECT_EQ(listing.keys(), QStringList({"a.txt", "b.txt", "docs/", "ln"}));

    const QVariantMap docs = listing.value("docs/").toMap();
    // The slash belongs to the key alone. The name inside the record is the bare one.
    EXPECT_EQ(docs.value(FTPResourceNameKey), "docs");
    EXPECT_EQ(docs.value(FTPResourceTypeKey).toInt(), FTPResourceDirectory);
    // The mode holds permission bits only, written here in octal, while the kind of entry is kept
    // in the type field.
    EXPECT_EQ(docs.value(FTPResourceModeKey).toInt(), 0755);

    const QVariantMap a = listing.value("a.txt").toMap();
    EXPECT_EQ(a.value(FTPResourceTypeKey).toInt(), FTPResourceRegularFile);
    EXPECT_EQ(a.value(FTPResourceSizeKey).toULongLong(), 123u);
    EXPECT_EQ(a.value(FTPResourceOwnerKey), "kestrel");
    EXPECT_EQ(a.value(FTPResourceGroupKey), "staff");
    EXPECT_EQ(a.value(FTPResourceModeKey).toInt(), 0644);
    // This line of the listing has no year, so the year in the result depends on the day the test
    // runs. Only month, day and time can be compared exactly, and the year gets an upper bound.
    const QDateTime aDate = a.value(FTPResourceModDateKey).toDateTime();
    EXPECT_EQ(aDate.date().month(), 2);
    EXPECT_EQ(aDate.date().day(), 28);
    EXPECT_EQ(aDate.time(), QTime(17, 2));
    EXPECT_LE(aDate, QDateTime::currentDateTime().addDays(1)); // a date without a year is never in the future

    // An entry that shows a year has no time of day, and midnight is filled in.
    EXPECT_EQ(listing.value("b.txt").toMap().value(FTPResourceModDateKey).toDateTime(),
              QDateTime(QDate(2019, 12, 24), QTime(0, 0)));

    const QVariantMap ln = listing.value("ln").toMap();
    EXPECT_EQ(ln.value(FTPResourceTypeKey).toInt(), FTPResourceSymbolicLink);
    EXPECT_EQ(ln.value(FTPResourceNameKey), "ln");
    // The link's own name and its target are kept apart, so the key stays "ln" without the target
    // attached.
    EXPECT_EQ(ln.value(FTPResourceLinkKey), "a.txt");
}

TEST(FTPListing, MsDosListingGivesTheSameKeys)
{
    const BKFTPDirectoryListing listing = directoryListingFromData(fixture("ftp-listing-msdos.txt"));
    // A name with a space stays whole, and folders get the same trailing slash as in the Unix
    // style.
    EXPECT_EQ(listing.keys(), QStringList({"a.txt", "b c.txt", "docs/"}));
    const QVariantMap a = listing.value("a.txt").toMap();
    EXPECT_EQ(a.value(FTPResourceSizeKey).toULongLong(), 123u);
    EXPECT_EQ(a.value(FTPResourceTypeKey).toInt(), FTPResourceRegularFile);
    EXPECT_EQ(a.value(FTPResourceModDateKey).toDateTime(), QDateTime(QDate(2021, 2, 28), QTime(17, 2)));
    EXPECT_EQ(listing.value("docs/").toMap().value(FTPResourceTypeKey).toInt(), FTPResourceDirectory);
    EXPECT_EQ(listing.value("b c.txt").toMap().value(FTPResourceModDateKey).toDateTime(),
              QDateTime(QDate(2019, 12, 24), QTime(0, 0)));
}

TEST(FTPListing, LinesParseOneAtATime)
{
    // The consumed count includes the line ending: "total 12" and its two ending bytes make 10,
    // and "rest" is left for the next call. A last line without an ending is accepted too. Lines
    // that are no entry still report their length, so a caller can step over them.
    struct Case {
        QByteArray bytes;
        qsizetype consumed;
        QString name; // empty: no entry
        int type;
        quint64 size;
        int mode;
    };
    // In "rwsr-xr-T" the s adds 04000 and the T adds 01000 without an execute bit, which gives
    // 05754. The device line has "4, 64" in place of a size, and the second number is taken. The
    // two "café" rows give the same name, first from UTF-8 and then from a byte that is invalid as
    // UTF-8 and read as Latin-1.
    const Case cases[] = {
        {"", 0, {}, 0, 0, 0},
        {"total 12\r\nrest", 10, {}, 0, 0, 0},
        {"\n", 1, {}, 0, 0, 0},
        {"garbage that is no listing line\n", 32, {}, 0, 0, 0},
        {"-rw-r--r-- 1 u g 10 Jan 1 2020 name with  two spaces\n", 53, "name with  two spaces", 8, 10, 0644},
        {"-rwsr-xr-T 1 u g 10 Jan 1 2020 modes", 36, "modes", 8, 10, 05754},
        {"-rw-r--r-- 1 owner 7 Jan 1 2020 no-group\n", 41, "no-group", 8, 7, 0644},
        {"crw-rw---- 1 root tty 4, 64 Jan 1 2020 tty0\n", 44, "tty0", 2, 64, 0660},
        {"-rw-r--r-- 1 u g 3 Jan 1 2020 caf\xc3\xa9\n", 36, QString::fromUtf8("caf\xc3\xa9"), 8, 3, 0644},
        {"-rw-r--r-- 1 u g 3 Jan 1 2020 caf\xe9\n", 35, QString::fromLatin1("caf\xe9"), 8, 3, 0644},
        {"-rw-r--r-- 1 u g 18446744073709551615 Jan 1 2020 huge\n", 54, "huge", 8, 18446744073709551615ULL, 0644},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.bytes.toStdString());
        QVariantMap record;
        EXPECT_EQ(parseFTPResourceListing(test.bytes, record), test.consumed);
        if (test.name.isEmpty()) {
            // A line that is no entry must leave the record untouched, not half filled.
            EXPECT_TRUE(record.isEmpty());
            continue;
        }
        EXPECT_EQ(record.value(FTPResourceNameKey), test.name);
        EXPECT_EQ(record.value(FTPResourceTypeKey).toInt(), test.type);
        EXPECT_EQ(record.value(FTPResourceSizeKey).toULongLong(), test.size);
        EXPECT_EQ(record.value(FTPResourceModeKey).toInt(), test.mode);
    }
}

TEST(FTPListing, NamesThatCouldReachOutsideTheFolderAreLeftOut)
{
    // Five of the seven lines must vanish without stopping the parse, since "kept" comes after
    // them. A slash sent by the server is refused even at the end of a folder's name. The slash in
    // folder keys is added by the parser.
    static const char lines[] = "-rw-r--r-- 1 u g 1 Jan 1 2020 ../escape\n"
                                "-rw-r--r-- 1 u g 1 Jan 1 2020 ..\n"
                                "-rw-r--r-- 1 u g 1 Jan 1 2020 a/b\n"
                                "drwxr-xr-x 1 u g 1 Jan 1 2020 sub/\n"
                                "-rw-r--r-- 1 u g 1 Jan 1 2020 nul\0byte\n"
                                "-rw-r--r-- 1 u g 1 Jan 1 2020 kept\n"
                                "-rw-r--r-- 1 u g 2 Jan 1 2020 kept\n";
    // The length is passed explicitly because the text contains a zero byte, where a plain C
    // string would end. Subtracting 1 drops only the terminator.
    const BKFTPDirectoryListing listing = directoryListingFromData(QByteArray(lines, sizeof lines - 1));
    EXPECT_EQ(listing.keys(), QStringList({"kept"}));
    EXPECT_EQ(listing.value("kept").toMap().value(FTPResourceSizeKey).toULongLong(), 2u); // the later entry wins
    EXPECT_TRUE(directoryListingFromData(QByteArray()).isEmpty());
}

} // namespace
