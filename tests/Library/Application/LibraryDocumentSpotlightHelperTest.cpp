/*
 * Saves real library items through an open document and checks the per-item stub files that result
 * on disk. The stubs are parsed by Python's plistlib, so their format is judged by a reader
 * outside the application. A marker is kept both in the user defaults and in the library, and
 * several tests break that match, or empty the folder, before running the open-time check. Folder
 * and defaults marker live outside the document, so the fixture clears both before each test.
 */
#include "LibraryDocumentSpotlightHelper.h"

#include "JPEG2000Codec.h"
#include "KeyValueCoding.h"
#include "OpenLibraryDocumentFixture.h"
#include "TWHUDProgressPanelWindowController.h"
#include "TWManagedLibrary.h"
#include "TWSpotlightStubDictionary.h"
#include "Uuid.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtGui/QImage>
#include <gtest/gtest.h>

namespace {

// Passes false so that asking for the path does not create the folder. The tests that expect the
// folder to be gone after a removal depend on this.
QString stubFolder()
{
    return LibraryDataFileLocation::externalRecordsDirectoryURLCreateDirectory(false).toLocalFile();
}

// The name comes from the item's UUID at the moment of the call, so a test that deletes the item
// or changes its UUID must take the path first if it needs the old one.
QString stubPathFor(const std::shared_ptr<TWManagedPhysicalMedium> &medium)
{
    return QDir(stubFolder()).filePath(medium->uuidString() + QStringLiteral(".brambly3medium"));
}

// Hidden files are listed too, so a stray one changes the count. A missing folder gives an empty
// list.
QStringList stubNames()
{
    return QDir(stubFolder()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// The stub as Python's own property-list reader sees it: its keys, and its data values as hexadecimal.
QJsonObject readWithPlistlib(const QString &path)
{
    QProcess python;
    // The script insists on the binary header, so an XML property list ends Python with a non-zero
    // exit code. Data values become hexadecimal because JSON has no type for bytes.
    python.start(
        QStringLiteral("python3"),
        {QStringLiteral("-c"),
         QStringLiteral("import json, plistlib, sys\n"
                        "with open(sys.argv[1], 'rb') as f: data = f.read()\n"
                        "assert data.startswith(b'bplist00')\n"
                        "d = plistlib.loads(data)\n"
                        "print(json.dumps({k: (v.hex() if isinstance(v, bytes) else v) for k, v in d.items()}))"),
         path});
    // These checks don't stop the test: after a failure the function still returns an object,
    // usually an empty one, and the caller's own checks run on it.
    EXPECT_TRUE(python.waitForFinished(30000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

struct SpotlightHelperFixture : OpenLibraryDocumentFixture {
    void SetUp() override
    {
        OpenLibraryDocumentFixture::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so it has to be
        // looked for here before the document is used.
        if (HasFatalFailure())
            return;
        QDir(stubFolder()).removeRecursively();
        foundation::UserDefaults::standard().removeObjectForKey(
            LibraryDocumentSpotlightHelper::lastSpotlightWriteMarkerDefaultsKey);
    }

    TWLibraryManagedObjectContext &context() { return *document->libraryManagedObjectContext(); }
    LibraryDocumentSpotlightHelper &helper() { return *document->spotlightHelper(); }

    // Returns void because ASSERT_TRUE needs it. A failed save ends this function only; the
    // calling test goes on.
    void save()
    {
        foundation::Error error;
        ASSERT_TRUE(context().save(&error)) << error.debugDescription().toStdString();
    }

    // Owned items inserted directly, without the lookups and undo of the user's path, for the large libraries.
    QList<std::shared_ptr<TWManagedPhysicalMedium>> insertItems(int count)
    {
        QList<std::shared_ptr<TWManagedPhysicalMedium>> items;
        const QVariant library = foundation::objectValue(document->library());
        for (int n = 0; n < count; ++n) {
            auto medium = std::dynamic_pointer_cast<TWManagedPhysicalMedium>(
                context().insertNewObjectForEntityForName(QStringLiteral("PhysicalMedium")));
            // Numbering starts at 0 on each call, so titles repeat across calls. Stubs are named
            // by UUID, so equal titles don't collide.
            medium->setValueForKey(QStringLiteral("Item %1").arg(n), QStringLiteral("title"));
            medium->setValueForKey(library, QStringLiteral("rootShelf"));
            items.append(medium);
        }
        // Done before returning because the size-limit test asks the helper for its verdict
        // straight after inserting, with no save in between.
        context().processPendingChanges();
        return items;
    }

    QString defaultsMarker() const
    {
        return foundation::UserDefaults::standard().stringForKey(
            LibraryDocumentSpotlightHelper::lastSpotlightWriteMarkerDefaultsKey);
    }
};

TEST_F(SpotlightHelperFixture, SaveWritesABinaryStubWithoutEmptyKeys)
{
    const auto item = ownedItem(QStringLiteral("Dune"), QStringLiteral("Book"));
    item->setValueForKey(QStringLiteral("Frank Herbert\nBrian Herbert"), QStringLiteral("creatorsCompositeString"));
    save();
    const QJsonObject stub = readWithPlistlib(stubPathFor(item));
    EXPECT_EQ(stub.value(TWQuickLookUUIDStringKey).toString(), item->uuidString());
    EXPECT_EQ(stub.value(TWQuickLookTitleStringKey).toString(), QStringLiteral("Dune"));
    EXPECT_EQ(stub.value(TWQuickLookCreatorsStringKey).toString(), QStringLiteral("Frank Herbert\nBrian Herbert"));
    // A missing value must leave its key out of the stub altogether, not store it as an empty
    // string.
    for (const QString &absent :
         {TWQuickLookISBNStringKey, TWQuickLookDescriptionStringKey, TWQuickLookTinyCoverImageDataKey,
          TWQuickLookCoverImageDataKey, TWQuickLookAmazonASINStringKey, TWQuickLookCoverImageURLStringKey})
        EXPECT_FALSE(stub.contains(absent)) << absent.toStdString();
    // Covers whatever keys are present, not just the known ones. toString() is empty for anything
    // that isn't a JSON string, so a number or a nested value would fail here as well.
    for (const QString &key : stub.keys())
        EXPECT_FALSE(stub.value(key).toString().isEmpty()) << key.toStdString();
    EXPECT_EQ(LibraryDocumentSpotlightHelper::spotlightFileExtension(), QStringLiteral("brambly3medium"));
}

TEST_F(SpotlightHelperFixture, TinyCoverAndISBNGoIntoTheStub)
{
    const auto item = ownedItem(QStringLiteral("Dune"), QStringLiteral("Book"));
    // The length 14 is 3 control bytes, 10 characters and the literal's terminating zero. The
    // cover therefore contains unprintable bytes and ends in a zero byte, and all 14 must come
    // back as 28 hexadecimal digits.
    const QByteArray tiny("\x01\x02\x03tiny cover", 14);
    item->setCoverImageTinyImageData(tiny);
    item->setValueForKey(QStringLiteral("9780441013593"), QStringLiteral("isbn"));
    save();
    const QJsonObject stub = readWithPlistlib(stubPathFor(item));
    EXPECT_EQ(stub.value(TWQuickLookTinyCoverImageDataKey).toString(), QString::fromLatin1(tiny.toHex()));
    EXPECT_EQ(stub.value(TWQuickLookISBNStringKey).toString(), QStringLiteral("9780441013593"));
}

TEST_F(SpotlightHelperFixture, PrivateItemsHaveNoStub)
{
    const auto hidden = ownedItem(QStringLiteral("Diary"), QStringLiteral("Book"));
    // Private before its first save, so no stub may be written at all. The second item covers the
    // other path: it already has a stub when it turns private, and the next save must remove it.
    hidden->setPrivateCollection(true);
    const auto shown = ownedItem(QStringLiteral("Dune"), QStringLiteral("Book"));
    save();
    EXPECT_FALSE(QFile::exists(stubPathFor(hidden)));
    ASSERT_TRUE(QFile::exists(stubPathFor(shown)));

    shown->setPrivateCollection(true);
    save();
    EXPECT_FALSE(QFile::exists(stubPathFor(shown)));
}

TEST_F(SpotlightHelperFixture, DeletedItemLosesItsStubAndEverySaveRenewsTheMarker)
{
    const auto item = ownedItem(QStringLiteral("Dune"), QStringLiteral("Book"));
    save();
    ASSERT_TRUE(QFile::exists(stubPathFor(item)));
    const QString marker = defaultsMarker();
    EXPECT_FALSE(marker.isEmpty());
    EXPECT_EQ(document->library()->lastSpotlightWriteMarker(), marker);
    // Taken before the deletion, because the file name is read from the item.
    const QString path = stubPathFor(item);
    context().deleteObject(item);
    save();
    EXPECT_FALSE(QFile::exists(path));
    // Each save produces a new marker value and stores the same one in both places. The open-time
    // check relies on the two being equal.
    EXPECT_NE(defaultsMarker(), marker);
    EXPECT_EQ(document->library()->lastSpotlightWriteMarker(), defaultsMarker());
}

TEST_F(SpotlightHelperFixture, UUIDThatIsNoPlainNameWritesNoStub)
{
    const auto item = ownedItem(QStringLiteral("Dune"), QStringLiteral("Book"));
    // The first save runs with the proper UUID; the changes after it make the item take part in
    // the second save under the altered one.
    save();
    item->setUuidString(QStringLiteral("../../escaped"));
    item->setValueForKey(QStringLiteral("Dune Messiah"), QStringLiteral("title"));
    save();
    // Joined to the stub folder, this name would land two levels above it.
    EXPECT_FALSE(QFile::exists(QDir(stubFolder()).filePath(QStringLiteral("../../escaped.brambly3medium"))));
    for (const QString &name : stubNames())
        EXPECT_TRUE(foundation::isCanonicalUuidString(QFileInfo(name).completeBaseName())) << name.toStdString();
}

TEST_F(SpotlightHelperFixture, TenThousandItemsKeepTheirStubsOneMoreRemovesTheFolder)
{
    // The limit is inclusive: exactly the maximum number of items keeps one stub each, and a
    // single item more removes the whole folder, not just the surplus.
    insertItems(LibraryDocumentSpotlightHelper::maximumItemCountForSpotlight);
    save();
    EXPECT_FALSE(helper().tooManyItemsForSpotlightToHandle());
    EXPECT_EQ(stubNames().size(), LibraryDocumentSpotlightHelper::maximumItemCountForSpotlight);

    insertItems(1);
    EXPECT_TRUE(helper().tooManyItemsForSpotlightToHandle());
    save();
    EXPECT_FALSE(QFileInfo::exists(stubFolder()));

    // The open-time check removes it too.
    QDir().mkpath(stubFolder());
    // The folder exists again but is empty, which for a small library would lead to a full
    // rewrite. The item limit has to win over that.
    helper().rewriteAllMetadataIfPreferencesWriteMarkerDoesNotMatchManagedLibrary();
    EXPECT_FALSE(QFileInfo::exists(stubFolder()));
}

TEST_F(SpotlightHelperFixture, FullRewriteShowsTheProgressPanelAbove200Items)
{
    const struct {
        int count;
        bool panel;
    } cases[] = {{200, false}, {201, true}};
    // Both cases use one library, so the second inserts only 201 - 200 = 1 item.
    int inserted = 0;
    for (const auto &c : cases) {
        insertItems(c.count - inserted);
        inserted = c.count;
        save();
        // A marker that no longer matches makes the open-time check write every stub again.
        foundation::UserDefaults::standard().setObjectForKey(
            QStringLiteral("other"), LibraryDocumentSpotlightHelper::lastSpotlightWriteMarkerDefaultsKey);
        helper().rewriteAllMetadataIfPreferencesWriteMarkerDoesNotMatchManagedLibrary();
        EXPECT_EQ(helper().lastRewriteShowedProgressPanel(), c.panel) << c.count;
        EXPECT_EQ(stubNames().size(), c.count);
        // The rewrite must make the two markers equal again, or the next opening would repeat all
        // the work.
        EXPECT_EQ(defaultsMarker(), document->library()->lastSpotlightWriteMarker());
        EXPECT_FALSE(TWHUDProgressPanelWindowController::existingHUDWindowControllerForDocument(document));
    }
}

TEST_F(SpotlightHelperFixture, OpenTimeCheckRewritesOnlyAForeignOrEmptyFolder)
{
    const auto items = insertItems(3);
    save();
    ASSERT_EQ(stubNames().size(), 3);

    // Matching markers and one visible file: nothing is written.
    for (const auto &item : items.mid(1))
        QFile::remove(stubPathFor(item));
    // One of three stubs is left, so a count still at 1 afterwards proves that no rewrite took
    // place.
    helper().rewriteAllMetadataIfPreferencesWriteMarkerDoesNotMatchManagedLibrary();
    EXPECT_EQ(stubNames().size(), 1);

    // Only a hidden file left: the folder counts as empty and everything is written.
    QFile::remove(stubPathFor(items.first()));
    QFile hidden(QDir(stubFolder()).filePath(QStringLiteral(".hidden")));
    ASSERT_TRUE(hidden.open(QIODevice::WriteOnly));
    hidden.close();
    helper().rewriteAllMetadataIfPreferencesWriteMarkerDoesNotMatchManagedLibrary();
    // Lists without QDir::Hidden, so the leftover hidden file is not counted among the 3.
    EXPECT_EQ(QDir(stubFolder()).entryList(QDir::Files).size(), 3);

    // Another copy's marker: everything is written again.
    QFile::remove(stubPathFor(items.last()));
    // Two visible stubs remain at this point, so the folder isn't empty and only the marker
    // mismatch can trigger the rewrite.
    foundation::UserDefaults::standard().removeObjectForKey(
        LibraryDocumentSpotlightHelper::lastSpotlightWriteMarkerDefaultsKey);
    helper().rewriteAllMetadataIfPreferencesWriteMarkerDoesNotMatchManagedLibrary();
    EXPECT_EQ(QDir(stubFolder()).entryList(QDir::Files).size(), 3);
}

TEST_F(SpotlightHelperFixture, InvalidatedHelperIgnoresSaves)
{
    const auto item = ownedItem(QStringLiteral("Dune"), QStringLiteral("Book"));
    // The save itself still has to succeed; it just no longer leads to a stub.
    helper().invalidate();
    save();
    EXPECT_FALSE(QFile::exists(stubPathFor(item)));
}

TEST_F(SpotlightHelperFixture, BookmarkFileCarriesTheTextsAndNoTinyCover)
{
    const auto item = ownedItem(QStringLiteral("Dune"), QStringLiteral("Book"));
    item->setCoverImageTinyImageData(QByteArray("tiny"));
    const QString path = QDir(QDir::tempPath()).filePath(QStringLiteral("Dune.brambly3medium"));
    // Removes a leftover from an earlier run, so that what is read next was written by this test.
    QFile::remove(path);
    helper().writeBookmarkForMedium(item, QUrl::fromLocalFile(path));
    const QJsonObject bookmark = readWithPlistlib(path);
    EXPECT_EQ(bookmark.value(TWQuickLookTitleStringKey).toString(), QStringLiteral("Dune"));
    EXPECT_FALSE(bookmark.contains(TWQuickLookTinyCoverImageDataKey));
    EXPECT_FALSE(bookmark.contains(TWQuickLookCoverImageDataKey)) << "no cover, no image";

    // With a cover: a JPEG 2000 image fitted into 512 x 512 pixels.
    QImage cover(1000, 800, QImage::Format_RGB32);
    cover.fill(Qt::darkGreen);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    cover.save(&buffer, "PNG");
    item->setPlainCoverImageData(png);
    helper().writeBookmarkForMedium(item, QUrl::fromLocalFile(path));
    const QByteArray image =
        QByteArray::fromHex(readWithPlistlib(path).value(TWQuickLookCoverImageDataKey).toString().toLatin1());
    ASSERT_TRUE(JPEG2000Codec::canRead(image));
    // The longer side sets the scale: 512 / 1000 = 0.512, and 800 x 0.512 = 409.6, which rounds to
    // 410.
    EXPECT_EQ(JPEG2000Codec::read(image, 1 << 24).size(), QSize(512, 410));
    QFile::remove(path);
}

} // namespace
