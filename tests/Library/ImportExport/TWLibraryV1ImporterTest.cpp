/*
 * Tests the reading of version-1 library files at three levels: the byte-level repair of bad XML,
 * the text-to-value rules of the format, and whole imports into an open document. The first two
 * call static functions with small inputs. The import tests write a library folder to a temporary
 * directory, run the importer on it synchronously, then fetch objects from the document's context
 * and check the text of the summary sheet. The importer's user interaction is shared state, so the
 * fixture replaces its callbacks before a test and resets them afterwards. A counting catalogue
 * stands in for online lookups.
 */
#include "TWLibraryV1Importer.h"

#include "CatalogueSource.h"
#include "FetchRequest.h"
#include "ManagedObjectContext.h"
#include "ObjectModel.h"
#include "OpenLibraryDocumentFixture.h"
#include "OperationQueue.h"
#include "TWHUDProgressPanelWindowController.h"
#include "TWLibraryV1Format.h"
#include "TWManagedYourShelf.h"
#include "UndoManager.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtCore/QUuid>
#include <QtGui/QImage>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <atomic>

namespace {

using Importer = TWLibraryAbstractImporter;

// Repair of hand-edited files.
struct RepairCase {
    // Becomes the suffix of the test name, so it must be unique in the table and hold just
    // letters, digits or underscores, as GoogleTest requires.
    const char *name;
    const char *input;
    const char *expected;
};

class TWLibraryV1RepairTest : public ::testing::TestWithParam<RepairCase> {};

TEST_P(TWLibraryV1RepairTest, EscapesLoneAmpersandsAndDropsControlReferences)
{
    // The repair works on raw bytes before any XML parser sees them, so the cases need not be
    // whole documents.
    EXPECT_EQ(TWLibraryV1Importer::xmlDataByAttemptingToFixBadXMLInShelvesWithAmpersandsInXMLData(GetParam().input),
              QByteArray(GetParam().expected));
}

// The table fixes which ampersands survive. The five entities that XML predefines stay, and so do
// hexadecimal references to permitted characters, in either letter case. Another named entity or a
// decimal reference has its ampersand escaped, so "&#65;" ends up as literal text and not as "A".
// A hexadecimal reference to a forbidden control character turns into one dash: "a&#x0013;b" gives
// "a-b", while tab (0009) and line feed (000A) are left alone.
INSTANTIATE_TEST_SUITE_P(Texts, TWLibraryV1RepairTest,
                         ::testing::Values(RepairCase{"LoneAmpersand", "<shelf name=\"Kids & Teens\"/>",
                                                      "<shelf name=\"Kids &amp; Teens\"/>"},
                                           RepairCase{"FiveNamedEntitiesStay", "&amp;&lt;&gt;&apos;&quot;",
                                                      "&amp;&lt;&gt;&apos;&quot;"},
                                           RepairCase{"OtherNamedEntity", "&copy;", "&amp;copy;"},
                                           RepairCase{"DecimalReference", "&#65;", "&amp;#65;"},
                                           RepairCase{"ControlCharacterOne", "a&#x0001;b", "a-b"},
                                           RepairCase{"ControlCharacterNineteen", "a&#x0013;b", "a-b"},
                                           RepairCase{"LineFeedStays", "a&#x000A;b", "a&#x000A;b"},
                                           RepairCase{"LowerLineFeedStays", "a&#x000a;b", "a&#x000a;b"},
                                           RepairCase{"TabStays", "a&#x0009;b", "a&#x0009;b"},
                                           RepairCase{"OtherHexReferenceStays", "&#x00E9;", "&#x00E9;"},
                                           RepairCase{"AmpersandAtTheEnd", "a &", "a &amp;"}),
                         [](const ::testing::TestParamInfo<RepairCase> &info) { return std::string(info.param.name); });

TEST(TWLibraryV1Repair, UndecodableDataGivesNothing)
{
    // The bytes FF and FE never occur in UTF-8. The result must be empty, not a partly converted
    // text, so a caller can tell that the repair failed.
    EXPECT_TRUE(TWLibraryV1Importer::xmlDataByAttemptingToFixBadXMLInShelvesWithAmpersandsInXMLData(
                    QByteArray("<a>\xff\xfe</a>"))
                    .isEmpty());
}

struct PlayersCase {
    const char *text;
    // When this is false the test does not look at the two numbers, so their values in the table
    // have no meaning.
    bool found;
    qint64 minimum, maximum;
};

class TWLibraryV1PlayersTest : public ::testing::TestWithParam<PlayersCase> {};

TEST_P(TWLibraryV1PlayersTest, ReadsMinimumAndMaximum)
{
    // Neither number in the table is negative, so an output that the function left untouched shows
    // up as -1.
    qint64 minimum = -1, maximum = -1;
    EXPECT_EQ(TWLibraryV1Format::playersFromText(QString::fromUtf8(GetParam().text), &minimum, &maximum),
              GetParam().found);
    if (GetParam().found) {
        EXPECT_EQ(minimum, GetParam().minimum);
        EXPECT_EQ(maximum, GetParam().maximum);
    }
}

// A single number sets both ends of the range, so "4" gives 4 and 4. Text between two numbers may
// be a dash or a word.
INSTANTIATE_TEST_SUITE_P(Texts, TWLibraryV1PlayersTest,
                         ::testing::Values(PlayersCase{"2-4", true, 2, 4}, PlayersCase{"4", true, 4, 4},
                                           PlayersCase{"1 to 4", true, 1, 4}, PlayersCase{"many", false, 0, 0}));

TEST(TWLibraryV1Format, TablesHaveTheirSizes)
{
    // The exact sizes catch an entry that was added or dropped by accident. A deliberate change to
    // either table has to change the number here too.
    EXPECT_EQ(TWLibraryV1Format::readerTranslation().size(), 55);
    EXPECT_EQ(TWLibraryV1Format::ignoredAttributeNames().size(), 9);
    // "format" cannot have one fixed translation, because its meaning and that of "edition" depend
    // on the file version; VersionZeroEditionFillsTheFormat shows the older reading.
    EXPECT_FALSE(TWLibraryV1Format::readerTranslation().contains(QStringLiteral("format")));
    // Having no media type is what marks an element as a kind that is not read;
    // UnreadKindsAreReportedAsSkipped checks the effect on an import.
    EXPECT_FALSE(TWLibraryV1Format::mediaTypesByItemElementName().contains(QStringLiteral("software")));
}

TEST(TWLibraryV1Format, ValuesFollowTheAttributeType)
{
    const auto model = TWLibraryManagedObjectContext::managedObjectModel();
    const coredata::EntityDescription *medium = model->entity(TWMediumEntityName);
    // Takes the attribute from the real managed object model, so the conversion follows the type
    // declared there. The key must exist in the model, since the looked-up attribute is
    // dereferenced.
    auto value = [&](const char *key, const char *text) {
        return TWLibraryV1Format::valueForAttribute(*medium->attribute(QString::fromLatin1(key)),
                                                    QString::fromUtf8(text));
    };
    // The two halves are needed together: rounding up would turn 2.5 into 3, and cutting off the
    // fraction would turn 3.5 into 3. Only rounding to the even neighbour gives 2 and 4.
    EXPECT_EQ(value("pages", "2.5").toLongLong(), 2); // half-way to even
    EXPECT_EQ(value("pages", "3.5").toLongLong(), 4);
    EXPECT_EQ(value("pages", "412").toLongLong(), 412);
    EXPECT_EQ(value("used", "1").toBool(), true);
    EXPECT_EQ(value("used", "0").toBool(), false);
    // Compared as floats because 3.7 has no exact binary form, and a value that has passed through
    // single precision differs from the double 3.7.
    EXPECT_FLOAT_EQ(float(value("rating", "3.7").toDouble()), 3.7f);
    // Spaces at the ends of a text are kept, not trimmed.
    EXPECT_EQ(value("title", " Dune ").toString(), QStringLiteral(" Dune "));
    // Dates are written day first without padding, so "7-3-1965" is 7 March and not 3 July.
    EXPECT_EQ(value("publishDate", "7-3-1965").toDateTime().date(), QDate(1965, 3, 7));
    // An ISO date is not accepted as a fallback; it gives an invalid value rather than a wrong
    // date.
    EXPECT_FALSE(value("publishDate", "1965-03-07T00:00:00Z").isValid());
    // Seconds count from the start of 2001 in UTC: 86400 is one full day, which leads to midnight
    // on 2 January.
    EXPECT_EQ(TWLibraryV1Format::dateFromReferenceSeconds(QStringLiteral("86400")),
              QDateTime(QDate(2001, 1, 2), QTime(0, 0), Qt::UTC));
}

TEST(TWLibraryV1Format, OnlyCanonicalUUIDsAreTaken)
{
    EXPECT_TRUE(TWLibraryV1Format::isCanonicalUUIDString(QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E")));
    EXPECT_FALSE(TWLibraryV1Format::isCanonicalUUIDString(QStringLiteral("../../x")));
    // QUuid itself can parse the form with braces, so a check that merely asks whether the text
    // parses as a UUID would be too loose here.
    EXPECT_FALSE(TWLibraryV1Format::isCanonicalUUIDString(QStringLiteral("{0F8FAD5B-D9CB-469F-A165-70867728950E}")));
    // The whole string has to match. A valid UUID at the front does not excuse a path after it.
    EXPECT_FALSE(TWLibraryV1Format::isCanonicalUUIDString(QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E/..")));
}

// Answers each query with an empty item list and counts the calls. Values found on a medium after
// a lookup therefore come from the imported file, not from the catalogue.
class CountingCatalogue : public CatalogueSource {
public:
    CatalogueResult fetch(const CatalogueQuery &) override
    {
        ++calls;
        CatalogueResult result;
        result.itemDictionaries = QList<QVariantMap>();
        return result;
    }
    // Atomic because the lookups belong to an operation queue and may run on another thread than
    // the test that reads the count.
    std::atomic<int> calls{0};
};

// A small real JPEG file, as version 1 wrote covers.
QByteArray jpegCover()
{
    QImage image(8, 12, QImage::Format_RGB32);
    image.fill(QColor(200, 40, 40));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}

// Written in upper case, the form in which the tests expect them back: medium() compares the
// strings exactly, so a change of case during import would make it find nothing.
const char *const uuidA = "0F8FAD5B-D9CB-469F-A165-70867728950E";
const char *const uuidB = "7C9E6679-7425-40DE-944B-E07FC1F90AE7";
const char *const uuidC = "16FD2706-8BAF-433B-82EB-8C7FADA847DA";

// Writes version-1 library folders: the XML file and the covers beside it.
class V1LibraryFolder {
public:
    QString path() const { return m_folder.path(); }
    QString dataFile() const { return m_folder.filePath(TWLibraryV1Format::dataFileName); }
    // Opening for writing truncates the file, so a test can call this repeatedly to replace the
    // library. A failed ASSERT leaves just this helper; the calling test goes on.
    void writeXML(const QByteArray &xml) const
    {
        QFile file(dataFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(xml);
    }
    // The default subfolder is where the importer looks for covers, named after the item's UUID.
    // Passing "." puts the file in the library folder itself, next to the XML.
    void writeCover(const QString &uuid, const QByteArray &bytes,
                    const QString &subfolder = "Images/Plain Covers") const
    {
        // Creates missing parent folders as well and does no harm when the folder exists, so
        // covers can be written in any order.
        QDir().mkpath(m_folder.filePath(subfolder));
        QFile file(QDir(m_folder.filePath(subfolder)).filePath(uuid + ".jpg"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

private:
    // The folder is deleted with this object. GoogleTest builds a new fixture for each test, so no
    // test sees the files of another.
    QTemporaryDir m_folder;
};

// Runs imports against an open document with no one at the screen. The callbacks that would show a
// sheet, an alert or an error store what they were given in the members below, and the tests read
// those after importFile() returns.
class TWLibraryV1ImporterTest : public OpenLibraryDocumentFixture {
protected:
    void SetUp() override
    {
        OpenLibraryDocumentFixture::SetUp();
        // A failed ASSERT in the base SetUp() returns only from that function, so it has to be
        // checked here before the document is used.
        if (HasFatalFailure())
            return;
        catalogue = std::make_shared<CountingCatalogue>();
        // Must be set before an import, which may queue lookups as it reads items.
        TWCreateMediumOperation::setCatalogueSourceForTesting(catalogue);
        Importer::Interaction &ui = Importer::interaction();
        // Reaching the summary sheet is what counts as success. The return code given to done()
        // decides what follows: with 1000 the imported objects stay, while
        // UndoImportRemovesItemsAndShelves passes the undo code.
        ui.runSummarySheet = [this](QWidget *, const QString &, const QString &text, const QStringList &buttons,
                                    std::function<void(int)> done) {
            summary = text;
            sheetButtons = buttons;
            succeeded = true;
            done(1000);
        };
        // Keeps the message so that a failing assertion can print it, and answers at once so that
        // the import does not wait for a user.
        ui.runFailureAlert = [this](const QString &, const QString &message, const QStringList &) {
            failureMessage = message;
            succeeded = false;
            return Importer::FailureChoice::ContinueAnyway;
        };
        ui.scheduleNotification = [](const QString &, const QString &, const QVariantMap &) {};
        ui.requestPermission = [](const QString &, bool, bool, const QString &) { return true; };
        ui.quit = [] {};
        ui.createCrashReport = [](const foundation::Exception &) {};
        // A file refused as no library arrives here, not at the failure alert.
        ui.presentError = [this](LibraryDocument *, const foundation::Error &error) { presented = error; };
    }
    void TearDown() override
    {
        // The callbacks capture this fixture, so they have to be gone before it is destroyed.
        Importer::resetInteraction();
        OpenLibraryDocumentFixture::TearDown();
    }

    void importFile(const QString &path)
    {
        // Clears what an earlier import left, so that texts and errors seen afterwards belong to
        // this run. The flag for success is not cleared; a test that imports twice also compares
        // the new summary.
        summary.clear();
        failureMessage.clear();
        presented = {};
        auto importer = Importer::importerWithLibraryDocument<TWLibraryV1Importer>(document);
        importer->setDataFileURL(QUrl::fromLocalFile(path));
        // The tests inspect the document as soon as this returns, so they rely on the import being
        // finished by then. Lookups it has queued may still be running.
        importer->performImport();
    }

    QList<std::shared_ptr<coredata::ManagedObject>> all(const QString &entityName)
    {
        coredata::FetchRequest request(entityName);
        // Counts objects of exactly the named entity; objects of entities derived from it would
        // otherwise be included.
        request.setIncludesSubentities(false);
        foundation::Error error;
        return document->libraryManagedObjectContext()->executeFetchRequest(request, &error);
    }
    std::shared_ptr<TWManagedPhysicalMedium> medium(const QString &uuid)
    {
        // Fetches afresh on each call and returns null when no medium has the UUID, which is how a
        // test checks that an item was not imported.
        for (const auto &object : all(TWMediumEntityName))
            if (object->valueForKey("uuidString").toString() == uuid)
                return std::dynamic_pointer_cast<TWManagedPhysicalMedium>(object);
        return nullptr;
    }

    std::shared_ptr<CountingCatalogue> catalogue;
    QString summary, failureMessage;
    QStringList sheetButtons;
    // Starts false and changes only in the sheet and alert callbacks, so an import that reaches
    // neither of them leaves it false.
    bool succeeded = false;
    foundation::Error presented;
    V1LibraryFolder library;
};

// Three readable items, one element of an unknown kind and one shelf. The bare ampersand in "Kids
// & Teens" is deliberate: the file is not well-formed XML, so it can be imported only after the
// repair. The shelf's second link points to a UUID that no item has.
QByteArray sampleLibrary()
{
    // The raw string is cut at each UUID. The quote just before its closing parenthesis opens the
    // XML attribute, and the first character of the next piece closes it, so neither may be
    // removed.
    return QByteArray(R"(<?xml version="1.0" encoding="UTF-8"?>
<library version="1">
  <items>
    <book uuid=")") +
           uuidA + R"(" title="Dune" author="Frank Herbert" pages="412" published="7-3-1965" used="1" status="3">
      <notes>First edition</notes>
    </book>
    <game uuid=")" +
           uuidB + R"(" title="Catan" players="2-4" developer="Kosmos" status="30"/>
    <movie uuid=")" +
           uuidC + R"(" title="Alien" players="4" director="Ridley Scott" edition="Director's Cut"/>
    <unknown uuid="nothing"/>
  </items>
  <shelves>
    <shelf name="Kids & Teens" uuid="A3BB189E-8BF9-3888-9912-ACE4E6543002">
      <linkto uuid=")" +
           uuidA + R"("/>
      <linkto uuid="5E0B3D1C-0000-0000-0000-000000000000"/>
    </shelf>
  </shelves>
</library>
)";
}

TEST_F(TWLibraryV1ImporterTest, ImportsItemsAndARepairedShelf)
{
    library.writeXML(sampleLibrary());
    const QByteArray cover = jpegCover();
    library.writeCover(uuidA, cover);
    importFile(library.dataFile());
    ASSERT_TRUE(succeeded) << failureMessage.toStdString();

    const auto dune = medium(uuidA);
    ASSERT_TRUE(dune);
    EXPECT_EQ(dune->valueForKey("type").toString(), "Book");
    EXPECT_EQ(dune->valueForKey("title").toString(), "Dune");
    EXPECT_EQ(dune->valueForKey("creatorsCompositeString").toString(), "Frank Herbert");
    EXPECT_EQ(dune->valueForKey("pages").toLongLong(), 412);
    EXPECT_EQ(dune->valueForKey("publishDate").toDateTime().date(), QDate(1965, 3, 7));
    EXPECT_TRUE(dune->valueForKey("used").toBool());
    EXPECT_EQ(dune->valueForKey("notes").toString(), "First edition");
    // Compares bytes, so the cover must be stored as it was read; encoding the picture again would
    // fail here.
    EXPECT_EQ(dune->plainCoverImageData(), cover);
    EXPECT_TRUE(dune->coverImageIsCustom());

    const auto catan = medium(uuidB);
    ASSERT_TRUE(catan);
    EXPECT_EQ(catan->valueForKey("type").toString(), "VideoGame");
    // The single text "2-4" is split over two attributes; "4" on the film below fills both with
    // the same number.
    EXPECT_EQ(catan->valueForKey("minimumPlayers").toLongLong(), 2);
    EXPECT_EQ(catan->valueForKey("maximumPlayers").toLongLong(), 4);
    const auto alien = medium(uuidC);
    ASSERT_TRUE(alien);
    EXPECT_EQ(alien->valueForKey("minimumPlayers").toLongLong(), 4);
    EXPECT_EQ(alien->valueForKey("maximumPlayers").toLongLong(), 4);
    // A version-1 file: "edition" is the editions.
    EXPECT_EQ(alien->valueForKey("editionsCompositeString").toString(), "Director's Cut");

    // Without this flag a missing shelf would pass unnoticed, because the checks inside the loop
    // would not run at all.
    bool foundShelf = false;
    for (const auto &object : all("YourShelf")) {
        if (object->valueForKey("name").toString() != "Kids & Teens")
            continue;
        foundShelf = true;
        const auto shelf = std::dynamic_pointer_cast<TWManagedYourShelf>(object);
        ASSERT_TRUE(shelf);
        ASSERT_EQ(shelf->includedMedia().size(), 1); // the link to an item missing from the file is dropped
        EXPECT_EQ(shelf->includedMedia().first()->valueForKey("uuidString").toString(), uuidA);
    }
    EXPECT_TRUE(foundShelf);
    // The count is three although the file has four elements under items: the unknown one is not
    // included.
    EXPECT_TRUE(summary.contains("Out of 3 items in the imported file, all were new.\n"))
        << summary.toStdString();
}

TEST_F(TWLibraryV1ImporterTest, StatusThreeQueuesARefreshAndThirtyDoesNot)
{
    // The two books differ in status but both carry a store number, so the status alone decides
    // whether a lookup is queued.
    library.writeXML(QByteArray(R"(<library version="1"><items>
        <book uuid=")") +
                     uuidA + R"(" title="Dune" asin="0441013597" status="3"/>
        <book uuid=")" +
                     uuidB + R"(" title="Emma" asin="0141439580" status="30"/>
      </items></library>)");
    importFile(library.dataFile());
    ASSERT_TRUE(succeeded) << failureMessage.toStdString();
    // Lookups outlive the import, so the count means nothing until the queue is empty. The wait
    // keeps the event loop running and gives up after ten seconds.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return document->amazonHelper()->lookupOperationQueue().operationCount() == 0; }, 10000));
    // Exactly one call: none would mean that status 3 was ignored, two that status 30 was taken
    // for it as well.
    EXPECT_EQ(catalogue->calls.load(), 1);
    // The ISBN comes with the store number.
    EXPECT_EQ(medium(uuidA)->valueForKey("isbn").toString(), "0441013597");
}

TEST_F(TWLibraryV1ImporterTest, SecondImportInsertsNothing)
{
    library.writeXML(sampleLibrary());
    importFile(library.dataFile());
    ASSERT_TRUE(succeeded) << failureMessage.toStdString();
    // Counted after the first import, so that objects the document held before do not matter.
    const qsizetype media = all(TWMediumEntityName).size();
    const qsizetype shelves = all("YourShelf").size();

    importFile(library.dataFile());
    ASSERT_TRUE(succeeded) << failureMessage.toStdString();
    EXPECT_EQ(all(TWMediumEntityName).size(), media);
    EXPECT_EQ(all("YourShelf").size(), shelves);
    // Compares the whole text, so an additional line about new or skipped objects would fail too.
    // It also shows that "shelf" is singular for a count of one.
    EXPECT_EQ(summary, "Out of 3 items in the imported file, all were duplicates and were skipped.\n\n"
                       "Out of 1 shelf in the imported file, all were duplicates and were skipped.\n")
        << summary.toStdString();
    // With nothing inserted the sheet is given no buttons.
    EXPECT_TRUE(sheetButtons.isEmpty());
}

TEST_F(TWLibraryV1ImporterTest, ControlCharacterReferenceBecomesADashAndLineFeedStays)
{
    // XML 1.0 forbids character 1 even as a reference, so the parser would reject the file without
    // the repair. The book also has notes both as an attribute and as an element; the expected
    // text shows that the element wins.
    library.writeXML(QByteArray(R"(<library version="1"><items>
        <book uuid=")") +
                     uuidA + R"(" title="Bad&#x0001;Title" notes="x"><notes>one&#x000A;two</notes></book>
      </items></library>)");
    importFile(library.dataFile());
    ASSERT_TRUE(succeeded) << failureMessage.toStdString();
    EXPECT_EQ(medium(uuidA)->valueForKey("title").toString(), "Bad-Title");
    EXPECT_EQ(medium(uuidA)->valueForKey("notes").toString(), "one\ntwo");
}

TEST_F(TWLibraryV1ImporterTest, VersionZeroEditionFillsTheFormat)
{
    // A library element without a version attribute is read as version zero. There "edition" holds
    // the format, "format" holds the features, and special="1" becomes the edition "Special". In
    // the version-1 sample "edition" goes to the editions instead.
    library.writeXML(QByteArray(R"(<library><items>
        <movie uuid=")") +
                     uuidA + R"(" title="Alien" edition="DVD" format="Widescreen" special="1"/>
      </items></library>)");
    importFile(library.dataFile());
    ASSERT_TRUE(succeeded) << failureMessage.toStdString();
    const auto alien = medium(uuidA);
    EXPECT_EQ(alien->valueForKey("formatSingularString").toString(), "DVD");
    EXPECT_EQ(alien->valueForKey("featuresCompositeString").toString(), "Widescreen");
    EXPECT_EQ(alien->valueForKey("editionsCompositeString").toString(), "Special");
}

TEST_F(TWLibraryV1ImporterTest, UUIDThatIsAPathNeverReachesAFileName)
{
    // A cover where "../../x" would lead from the covers folder.
    library.writeCover("x", jpegCover(), ".");
    // Creates the folder for covers. Without it a path that climbs out through "Images/Plain
    // Covers/../.." might not resolve, and the test would pass for the wrong reason.
    library.writeCover(uuidB, jpegCover());
    library.writeXML(R"(<library version="1"><items><book uuid="../../x" title="Sneaky"/></items></library>)");
    importFile(library.dataFile());
    ASSERT_TRUE(succeeded) << failureMessage.toStdString();
    // Searched by title because the UUID in the file is not kept.
    std::shared_ptr<TWManagedPhysicalMedium> sneaky;
    for (const auto &object : all(TWMediumEntityName))
        if (object->valueForKey("title").toString() == "Sneaky")
            sneaky = std::dynamic_pointer_cast<TWManagedPhysicalMedium>(object);
    ASSERT_TRUE(sneaky);
    // The item is still imported, but under a canonical UUID in place of the path.
    EXPECT_TRUE(TWLibraryV1Format::isCanonicalUUIDString(sneaky->uuidString())) << sneaky->uuidString().toStdString();
    EXPECT_TRUE(sneaky->plainCoverImageData().isEmpty());
}

TEST_F(TWLibraryV1ImporterTest, UnreadKindsAreReportedAsSkipped)
{
    // An element of an unread kind must not stop the import: the book before it is kept, and the
    // software is counted in the summary.
    library.writeXML(QByteArray(R"(<library version="1"><items>
        <book uuid=")") +
                     uuidA + R"(" title="Dune"/>
        <software uuid=")" +
                     uuidB + R"(" title="Editor"/>
      </items></library>)");
    importFile(library.dataFile());
    ASSERT_TRUE(succeeded) << failureMessage.toStdString();
    EXPECT_TRUE(medium(uuidA));
    EXPECT_FALSE(medium(uuidB));
    EXPECT_TRUE(summary.contains("1 items of kinds this version does not read (such as software) were skipped."))
        << summary.toStdString();
}

TEST_F(TWLibraryV1ImporterTest, UndoImportRemovesItemsAndShelves)
{
    // Taken before the import, since undoing has to lead back to this state and not necessarily to
    // an empty document.
    const qsizetype media = all(TWMediumEntityName).size();
    const qsizetype shelves = all("YourShelf").size();
    library.writeXML(sampleLibrary());
    // Replaces the fixture's sheet for this test and answers with the undo code. It does not store
    // the summary, so only the flag and the object counts can be checked.
    Importer::interaction().runSummarySheet = [this](QWidget *, const QString &, const QString &, const QStringList &,
                                                     std::function<void(int)> done) {
        succeeded = true;
        done(Importer::undoImportReturnCode);
    };
    importFile(library.dataFile());
    ASSERT_TRUE(succeeded);
    // Lets the context process the changes made by the undo before the counts are fetched.
    document->libraryManagedObjectContext()->processPendingChanges();
    EXPECT_EQ(all(TWMediumEntityName).size(), media);
    EXPECT_EQ(all("YourShelf").size(), shelves);
}

TEST_F(TWLibraryV1ImporterTest, AFileThatIsNoVersion1LibraryIsRefusedPlainlyAndChangesNothing)
{
    const qsizetype media = all(TWMediumEntityName).size();
    // Two ways of being no library: the first text cannot be parsed even after the repair, while
    // the second is well-formed XML with the wrong root element.
    for (const QByteArray &contents : {QByteArray("this is <<< not xml at all"),
                                       QByteArray("<?xml version=\"1.0\"?><html><body>A page</body></html>")}) {
        library.writeXML(contents);
        importFile(library.dataFile());
        // Neither the summary sheet nor the failure alert may run; the refusal is reported through
        // presentError alone.
        EXPECT_FALSE(succeeded);
        EXPECT_TRUE(summary.isEmpty()) << "not taken for an empty library";
        EXPECT_TRUE(failureMessage.isEmpty()) << "not taken for a failed import";
        EXPECT_EQ(presented.code(), Importer::notALibraryErrorCode);
        EXPECT_EQ(presented.localizedDescription(),
                  QStringLiteral("\u201cLibrary Media Data.xml\u201d is not a Brambly Library 1 library."));
        EXPECT_EQ(all(TWMediumEntityName).size(), media);
        // A refused file must not leave an import on top of the undo stack, where the user could
        // undo something that never happened.
        EXPECT_FALSE(document->undoManager()->undoActionName().startsWith(QStringLiteral("Import")));
    }
}

TEST_F(TWLibraryV1ImporterTest, CancellingKeepsWhatWasReadAndSkipsShelves)
{
    QByteArray xml = "<library version=\"1\"><items>";
    // 45 items are more than two batches of 20, so many remain unread when the import is cancelled
    // after the first batch.
    for (int index = 0; index < 45; ++index)
        xml += QStringLiteral("<book uuid=\"%1\" title=\"Book %2\"/>")
                   .arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper())
                   .arg(index)
                   .toUtf8();
    xml += "</items><shelves><shelf name=\"Never\"/></shelves></library>";
    library.writeXML(xml);
    const qsizetype media = all(TWMediumEntityName).size();
    const qsizetype shelves = all("YourShelf").size();
    // The user presses Cancel while the panel is first pumped, after 20 items.
    QTimer::singleShot(0, [this] {
        if (auto panel = TWHUDProgressPanelWindowController::existingHUDWindowControllerForDocument(document))
            panel->cancel(nullptr);
    });
    importFile(library.dataFile());
    // Cancelling is not a failure: the import still ends with the summary sheet.
    ASSERT_TRUE(succeeded) << failureMessage.toStdString();
    // One batch exactly: the items read before the cancel are kept, and no further ones are added.
    EXPECT_EQ(all(TWMediumEntityName).size(), media + TWLibraryV1Importer::itemsPerPump);
    EXPECT_EQ(all("YourShelf").size(), shelves);
    EXPECT_TRUE(summary.contains("The import was cancelled: shelves and borrowers were not imported."))
        << summary.toStdString();
}

TEST_F(TWLibraryV1ImporterTest, BorrowerBecomesAFriendWithTheLoan)
{
    // Two loans, but just the first refers to a book in the file. The day 24 cannot be a month, so
    // the date also confirms that the day comes first.
    library.writeXML(QByteArray(R"(<library version="1"><items>
        <book uuid=")") +
                     uuidA + R"(" title="Dune"/>
      </items><borrowers><borrower id="ABC:ABPerson">
        <loan mediaID=")" +
                     uuidA + R"(" dueDate="24-12-2026" reminder="2"/>
        <loan mediaID=")" +
                     uuidC + R"(" dueDate="24-12-2026"/>
      </borrower></borrowers></library>)");
    importFile(library.dataFile());
    ASSERT_TRUE(succeeded) << failureMessage.toStdString();
    const auto loans = all("Loan");
    ASSERT_EQ(loans.size(), 1); // the loan of an item missing from the file is skipped
    EXPECT_EQ(loans.first()->valueForKey("dueDate").toDateTime().date(), QDate(2026, 12, 24));
    EXPECT_TRUE(summary.contains("Out of 1 friend in the imported file, all were new.")) << summary.toStdString();
}

} // namespace
