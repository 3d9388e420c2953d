/*
 * Exports a library document into a temporary folder and inspects the outcome with other readers:
 * xmllint for the data file and Qt's image reader for the covers. Tests create items, call
 * exportLibrary() and look up their elements by UUID; others check which folder is chosen and what
 * happens to one that already exists. The question about replacing a folder goes to a static
 * callback, which the fixture fills with one that records the texts and returns a preset answer.
 * That callback captures the fixture, so TearDown() clears it. The xmllint program must be
 * installed.
 */
#include "TWLibrary15Exporter.h"

#include "OpenLibraryDocumentFixture.h"
#include "TWLibraryV1Format.h"
#include "TWManagedLibrary.h"
#include "TWManagedShelf.h"
#include "TWManagedYourShelf.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtGui/QImageReader>

#include <gtest/gtest.h>

namespace {

// The text of an XPath expression over the file, through xmllint (a reader other than ours).
QString xpath(const QString &file, const QString &expression)
{
    // An EXPECT is used because ASSERT needs a function that returns void. If xmllint fails, the
    // result is an empty string, just like a missing attribute; tests that prove absence therefore
    // ask for count(), which prints 0 only when the file was read.
    QProcess xmllint;
    xmllint.start(QStringLiteral("xmllint"), {QStringLiteral("--xpath"), expression, file});
    EXPECT_TRUE(xmllint.waitForFinished(30000));
    return QString::fromUtf8(xmllint.readAllStandardOutput()).trimmed();
}

// Returns a small but complete PNG, so that the exporter has a picture it can really decode and
// write again in another format.
QByteArray pngImage()
{
    QImage image(6, 9, QImage::Format_RGB32);
    image.fill(QColor(20, 120, 220));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Each test gets its own temporary folder and exports into a subfolder that does not exist until
// the export or the test creates it. The defaults agree to a replacement, and asked shows whether
// the question came up at all.
class TWLibrary15ExporterTest : public OpenLibraryDocumentFixture {
protected:
    void SetUp() override
    {
        OpenLibraryDocumentFixture::SetUp();
        // The setter is static and so affects every exporter in the process, not just those of
        // this fixture.
        TWLibrary15Exporter::setReplaceConfirmation([this](const QString &title, const QString &text) {
            askedTitle = title;
            askedText = text;
            ++asked;
            return answer;
        });
    }
    void TearDown() override
    {
        TWLibrary15Exporter::setReplaceConfirmation(nullptr);
        OpenLibraryDocumentFixture::TearDown();
    }

    QString target() const { return folder.filePath(TWLibrary15Exporter::libraryFolderName); }
    QString dataFile() const { return QDir(target()).filePath(TWLibraryV1Format::dataFileName); }
    QString coverFile(const QString &uuid) const
    {
        // Covers are found by the UUID of their item and end in .jpg, whatever format the item
        // stores.
        return QDir(target()).filePath(QStringLiteral("Images/Plain Covers/") + uuid + QStringLiteral(".jpg"));
    }
    bool exportLibrary(bool willOverwrite = false)
    {
        TWLibrary15Exporter exporter(document);
        // Clears what an earlier export may have left, so the error belongs to this call.
        error = {};
        return exporter.exportToPath(target(), willOverwrite, &error);
    }

    QTemporaryDir folder;
    foundation::Error error;
    int asked = 0;
    bool answer = true;
    QString askedTitle, askedText;
};

TEST_F(TWLibrary15ExporterTest, WritesItemsAndCoversAndXmllintAcceptsTheFile)
{
    // The title contains an ampersand and angle brackets, which must be escaped in the XML. XPath
    // returns the unescaped value, so the comparisons below use the original text.
    auto dune = ownedItem(QStringLiteral("Dune & Sons <1>"), QStringLiteral("Book"));
    dune->setValue(QStringLiteral("Frank Herbert"), QStringLiteral("creatorsCompositeString"), false);
    dune->setValue(qint64(412), QStringLiteral("pages"), false);
    dune->setValue(QStringLiteral("Signed by a friend"), QStringLiteral("notes"), false);
    dune->setValue(pngImage(), QStringLiteral("plainCoverImageData"), false);
    auto editor = ownedItem(QStringLiteral("Editor"), QStringLiteral("Software"));

    ASSERT_TRUE(exportLibrary()) << error.debugDescription().toStdString();
    EXPECT_EQ(asked, 0);

    QProcess xmllint;
    // With --noout the file is parsed but not printed, so exit code 0 means it is well-formed XML.
    xmllint.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), dataFile()});
    ASSERT_TRUE(xmllint.waitForFinished(30000));
    EXPECT_EQ(xmllint.exitCode(), 0) << xmllint.readAllStandardError().toStdString();

    const QString book = QStringLiteral("//items/book[@uuid='%1']").arg(dune->uuidString());
    EXPECT_EQ(xpath(dataFile(), QStringLiteral("string(%1/@title)").arg(book)), QStringLiteral("Dune & Sons <1>"));
    EXPECT_EQ(xpath(dataFile(), QStringLiteral("string(%1/@fullTitle)").arg(book)), QStringLiteral("Dune & Sons <1>"));
    EXPECT_EQ(xpath(dataFile(), QStringLiteral("string(%1/@author)").arg(book)), QStringLiteral("Frank Herbert"));
    EXPECT_EQ(xpath(dataFile(), QStringLiteral("string(%1/@pages)").arg(book)), QStringLiteral("412"));
    EXPECT_EQ(xpath(dataFile(), QStringLiteral("string(%1/notes)").arg(book)), QStringLiteral("Signed by a friend"));
    // The test sets no lookup time, yet the attribute must be there with some value.
    EXPECT_FALSE(xpath(dataFile(), QStringLiteral("string(%1/@lastLookupTime)").arg(book)).isEmpty());
    // A software item is written as such.
    EXPECT_EQ(xpath(dataFile(), QStringLiteral("count(//items/software[@uuid='%1'])").arg(editor->uuidString())),
              QStringLiteral("1"));
    // The library element carries no attribute.
    EXPECT_EQ(xpath(dataFile(), QStringLiteral("count(/library/@*)")), QStringLiteral("0"));

    // The stored PNG cover is written as a real JPEG file.
    QImageReader reader(coverFile(dune->uuidString()));
    EXPECT_EQ(reader.format(), QByteArray("jpeg"));
    // read() decodes the whole picture, so a file with just a proper JPEG header would not pass.
    EXPECT_FALSE(reader.read().isNull());
}

TEST_F(TWLibrary15ExporterTest, GadgetWritesNoElementAndNoCover)
{
    // The item has cover data, so the missing file below shows that a type without an element
    // loses its cover as well.
    auto gadget = ownedItem(QStringLiteral("Phone"), QStringLiteral("Gadget"));
    gadget->setValue(pngImage(), QStringLiteral("plainCoverImageData"), false);
    ASSERT_TRUE(exportLibrary()) << error.debugDescription().toStdString();
    EXPECT_EQ(xpath(dataFile(), QStringLiteral("count(//items/*)")), QStringLiteral("0"));
    EXPECT_FALSE(QFile::exists(coverFile(gadget->uuidString())));
}

TEST_F(TWLibrary15ExporterTest, HasExperiencedWritesFiveAttributesOrNone)
{
    auto seen = ownedItem(QStringLiteral("Seen"), QStringLiteral("Movie"));
    seen->setValue(true, QStringLiteral("hasExperienced"), false);
    auto unseen = ownedItem(QStringLiteral("Unseen"), QStringLiteral("Movie"));
    ASSERT_TRUE(exportLibrary()) << error.debugDescription().toStdString();
    // One flag is written under five names whatever the item's type, so a movie also gets read and
    // played. When the flag is not set the attributes are left out instead of being written as
    // false, which count() can tell apart from an empty value.
    for (const char *name : {"hasExperienced", "read", "watched", "listened", "played"}) {
        EXPECT_EQ(xpath(dataFile(), QStringLiteral("string(//movie[@uuid='%1']/@%2)").arg(seen->uuidString(), name)),
                  QStringLiteral("true"))
            << name;
        EXPECT_EQ(xpath(dataFile(), QStringLiteral("count(//movie[@uuid='%1']/@%2)").arg(unseen->uuidString(), name)),
                  QStringLiteral("0"))
            << name;
    }
}

TEST_F(TWLibrary15ExporterTest, ShelvesAreWrittenWithTheirItems)
{
    auto dune = ownedItem(QStringLiteral("Dune"), QStringLiteral("Book"));
    auto shelf = TWManagedShelf::insertNewShelfInRootShelf<TWManagedYourShelf>(document->library());
    ASSERT_TRUE(shelf);
    shelf->setValue(QStringLiteral("Favourites"), QStringLiteral("name"), false);
    shelf->addObjectToRelationship(dune, QStringLiteral("includedMedia"));
    ASSERT_TRUE(exportLibrary()) << error.debugDescription().toStdString();
    const QString element = QStringLiteral("//shelves/shelf[@uuid='%1']").arg(shelf->uuidString());
    EXPECT_EQ(xpath(dataFile(), QStringLiteral("string(%1/@name)").arg(element)), QStringLiteral("Favourites"));
    // The shelf refers to its item through a linkto element with the item's UUID. XPath's string()
    // takes the first match, which is enough for a shelf with one item.
    EXPECT_EQ(xpath(dataFile(), QStringLiteral("string(%1/linkto/@uuid)").arg(element)), dune->uuidString());
}

TEST(TWLibrary15ExporterTarget, FolderNamedBramblyLibraryIsTheTargetAndAlwaysAsks)
{
    QTemporaryDir folder;
    bool willOverwrite = false;
    const QString named = folder.filePath(QStringLiteral("Brambly Library"));
    // A chosen folder that already has the library name is used as it is, not nested once more. It
    // counts as an overwrite even though nothing exists at that path yet.
    EXPECT_EQ(TWLibrary15Exporter::targetPathForChosenFolder(named, &willOverwrite), named);
    EXPECT_TRUE(willOverwrite);
    EXPECT_EQ(TWLibrary15Exporter::targetPathForChosenFolder(folder.path(), &willOverwrite), named);
    EXPECT_FALSE(willOverwrite);
    // For any other chosen folder the library name is appended, and the flag depends on the disk:
    // false before this line, true once the subfolder exists.
    QDir().mkpath(named);
    TWLibrary15Exporter::targetPathForChosenFolder(folder.path(), &willOverwrite);
    EXPECT_TRUE(willOverwrite);
}

TEST_F(TWLibrary15ExporterTest, ExistingFolderGoesToTheTrashAfterAsking)
{
    QDir().mkpath(target());
    // The marker file proves what happened to the old folder: it must vanish from the target and
    // turn up again in the trash.
    QFile marker(QDir(target()).filePath(QStringLiteral("keep-me.txt")));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.write("precious");
    marker.close();

    ASSERT_TRUE(exportLibrary(true)) << error.debugDescription().toStdString();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(askedTitle, QStringLiteral("\"Brambly Library\" already exists. Do you want to replace it?"));
    // The message names the enclosing folder by its last path component, not by its full path.
    EXPECT_EQ(askedText, QStringLiteral("A file or folder with the same name already exists in %1. Replacing it will "
                                        "overwrite its current contents.")
                             .arg(QFileInfo(folder.path()).fileName()));
    EXPECT_FALSE(QFile::exists(marker.fileName()));
    EXPECT_TRUE(QFile::exists(dataFile()));
    // Not deleted: the old folder lies in the trash with its content.
    bool foundInTrash = false;
    // This is the trash folder of freedesktop systems. The search is recursive because the file
    // lies inside the folder that was moved there.
    QDirIterator trash(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash"),
                       {QStringLiteral("keep-me.txt")}, QDir::Files, QDirIterator::Subdirectories);
    while (trash.hasNext()) {
        QFile found(trash.next());
        // The content is compared too, as a file of the same name could have come from elsewhere.
        // The |= keeps an earlier match when a later file differs.
        foundInTrash |= found.open(QIODevice::ReadOnly) && found.readAll() == "precious";
    }
    EXPECT_TRUE(foundInTrash);
}

TEST_F(TWLibrary15ExporterTest, CancelWritesNothing)
{
    QDir().mkpath(target());
    answer = false;
    EXPECT_FALSE(exportLibrary(true));
    // Declining is not a failure: the export returns false but leaves the error null, which is how
    // a caller can tell a cancel from a real problem. The existing folder stays.
    EXPECT_TRUE(error.isNull());
    EXPECT_FALSE(QFile::exists(dataFile()));
    EXPECT_TRUE(QFileInfo(target()).isDir());
}

TEST_F(TWLibrary15ExporterTest, RefusesTheFolderThatHoldsTheLibrary)
{
    const QString libraryFolder = QFileInfo(LibraryDocument::libraryDatabaseURL().toLocalFile()).absolutePath();
    // Built directly, because exportLibrary() writes to target() and this test needs the folder of
    // the open database. The refusal has to come with an error and before the question, since an
    // accepted replacement would move the live library away.
    TWLibrary15Exporter exporter(document);
    EXPECT_FALSE(exporter.exportToPath(libraryFolder, true, &error));
    EXPECT_FALSE(error.isNull());
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(QFile::exists(LibraryDocument::libraryDatabaseURL().toLocalFile()));
}

} // namespace
