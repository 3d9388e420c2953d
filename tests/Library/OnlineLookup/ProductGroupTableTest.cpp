/*
 * Checks the table that turns store product group names into media types, first as the application
 * ships it and then as built from small property lists. Malformed lists are written to a temporary
 * directory, and each has to give an empty table and an error that names the cause.
 */
#include "Error.h"
#include "TWAmazonFetchOperation.h"
#include "TWProductGroupTable.h"

#include <QtCore/QTemporaryDir>
#include <gtest/gtest.h>

using namespace TW;

namespace {

// Each call overwrites the same file in `dir`, so a list has to be read before the next one is
// written.
QString writePlist(const QTemporaryDir &dir, const QByteArray &dictionaryBody)
{
    const QString path = dir.filePath(QStringLiteral("map.plist"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" + dictionaryBody +
               "\n</plist>\n");
    return path;
}

} // namespace

TEST(ProductGroupTableTest, ApplicationTableMapsExactNamesOnly)
{
    const auto &table = TWAmazonFetchOperation::knownProductGroupNamesToMediaTypeTable();
    EXPECT_EQ(table.value(QStringLiteral("DVD")), QStringLiteral("Movie"));
    EXPECT_EQ(table.value(QStringLiteral("Book")), QStringLiteral("Book"));
    EXPECT_EQ(table.value(QStringLiteral("Video Games")), QStringLiteral("VideoGame"));
    EXPECT_FALSE(table.contains(QStringLiteral("dvd")));
    EXPECT_FALSE(table.contains(QString()));
    // Equal addresses show that both calls return one shared table and not a fresh copy.
    EXPECT_EQ(&table, &TWAmazonFetchOperation::knownProductGroupNamesToMediaTypeTable());
}

TEST(ProductGroupTableTest, MalformedResourcesAreRefusedWithTheReason)
{
    QTemporaryDir dir;
    struct Case {
        QByteArray body;
        QString inDescription;
    };
    // The first two cases repeat a group name, once across two media types and once within a
    // single type. The others have the wrong type at the top level, for a media type's value and
    // for an array element.
    const Case cases[] = {
        {"<dict><key>Movie</key><array><string>DVD</string></array><key>Music</key><array><string>DVD</string>"
         "</array></dict>",
         QStringLiteral("\"DVD\"")},
        {"<dict><key>Book</key><array><string>Book</string><string>Book</string></array></dict>",
         QStringLiteral("\"Book\"")},
        {"<array><string>Book</string></array>", QStringLiteral("dictionary")},
        {"<dict><key>Book</key><string>Book</string></dict>", QStringLiteral("not an array")},
        {"<dict><key>Book</key><array><integer>3</integer></array></dict>", QStringLiteral("not text")},
    };
    for (const Case &testCase : cases) {
        foundation::Error error;
        const auto table = TWMakeProductGroupToMediaTypeTable(writePlist(dir, testCase.body), &error);
        EXPECT_TRUE(table.isEmpty());
        EXPECT_TRUE(error.localizedDescription().contains(testCase.inDescription))
            << error.localizedDescription().toStdString();
    }
    foundation::Error missing;
    TWMakeProductGroupToMediaTypeTable(dir.filePath(QStringLiteral("none.plist")), &missing);
    EXPECT_TRUE(missing);
}
