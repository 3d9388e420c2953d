/*
 * Runs whole imports of delimited text into a library document and checks the items that come out,
 * as well as the header guessing and value conversions behind them. The fixture opens the
 * document, builds the column mapping from its medium entity and puts counting callbacks into the
 * shared progress panel. Its run() sets the text, gives each column a name and calls
 * finishImport(); tests then look at importedItems() and at the document's own media. The panel
 * outlives a test while its callbacks point into the fixture, so TearDown() has to replace them.
 */
#include "TWFlatFileRecordImport.h"
#include "TWFlatFileColumnMapping.h"
#include "TWFlatFileImporter.h"

#include "ObjectModel.h"
#include "OpenLibraryDocumentFixture.h"
#include "PersistentStoreCoordinator.h"
#include "UndoManager.h"

#include <QtCore/QCoreApplication>

#include <gtest/gtest.h>

#include <ostream>

// Stands outside the unnamed namespace because googletest finds it through argument-dependent
// lookup, which searches the namespace of QString.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

// Holds what an import needs for the length of a test: the document from the base class, the
// mapping and one importer that each run() fills again. The counters are not reset between runs,
// so a test with two runs sees their sum.
class RecordImportFixture : public OpenLibraryDocumentFixture {
protected:
    // Created in SetUp() rather than as a plain member, since it needs the entity of a document
    // that is not open before then.
    std::unique_ptr<TWFlatFileColumnMapping> mapping;
    TWFlatFileImporter importer;
    int panelsShown = 0;
    int reports = 0;
    // Number of the progress report that is answered with 0, which cancels the import. Reports are
    // counted from 1, so -1 matches none of them.
    int cancelAfter = -1;

    void SetUp() override
    {
        OpenLibraryDocumentFixture::SetUp();
        // A failed ASSERT in the base SetUp() leaves just that function, so without this check the
        // lines below would use a document that may not be there.
        if (HasFatalFailure())
            return;
        const auto *entity =
            document->libraryManagedObjectContext()->persistentStoreCoordinator()->managedObjectModel()->entity(
                TWMediumEntityName);
        mapping = std::make_unique<TWFlatFileColumnMapping>(entity, document->mediumKeys());
        auto &panel = TWFlatFileRecordImport::progressPanel();
        panel.begin = [this](const QString &title) {
            EXPECT_EQ(title, u"Importing media..."_qs);
            ++panelsShown;
        };
        // Progress is a fraction above 0 and at most 1. The counter goes up before the comparison,
        // so cancelAfter = 10 cancels on the tenth report.
        panel.report = [this](double progress) {
            EXPECT_GT(progress, 0.0);
            EXPECT_LE(progress, 1.0);
            ++reports;
            return reports == cancelAfter ? 0 : TWFlatFileRecordImport::progressPanelContinueCode;
        };
        panel.end = [] {};
    }
    void TearDown() override
    {
        // The old callbacks capture this fixture and would dangle once it is destroyed. The
        // replacements ignore their input and let an import continue.
        TWFlatFileRecordImport::progressPanel() = {
            [](const QString &) {}, [](double) { return TWFlatFileRecordImport::progressPanelContinueCode; }, [] {}};
        OpenLibraryDocumentFixture::TearDown();
    }

    // Reads the text, assigns the keys to the columns in order (empty: not imported) and imports as a book.
    std::unique_ptr<TWFlatFileRecordImport> run(const QString &text, const QStringList &keys, quint64 columns,
                                                const QString &mediaType = u"Book"_qs)
    {
        // The importer is shared by all runs of a test, so text and column count are both set anew
        // each time.
        importer.setImportedText(text);
        importer.setNumberOfColumns(columns);
        auto import = std::make_unique<TWFlatFileRecordImport>(document, importer, *mapping);
        for (const QString &key : keys)
            import->columnNames.append(key.isEmpty() ? QString() : mapping->columnNameForKey(key));
        import->importedMediaType = mediaType;
        import->finishImport();
        return import;
    }

    // Converts to text, so numbers can be compared as strings as well.
    static QString value(const std::shared_ptr<TWManagedPhysicalMedium> &medium, const QString &key)
    {
        return medium->valueForKey(key).toString();
    }
};

TEST(TWFlatFileColumnMappingTest, NormalisesHeadersAndKnowsTheFallbackFormats)
{
    EXPECT_EQ(TWFlatFileColumnMapping::normalizedImportKeyWithString(u"Author(s)"_qs), u"authors"_qs);
    EXPECT_EQ(TWFlatFileColumnMapping::normalizedImportKeyWithString(u"AUTHORS"_qs), u"authors"_qs);
    // The accented letter, the dot, the space and the digit are all dropped, leaving the single
    // letter d.
    EXPECT_EQ(TWFlatFileColumnMapping::normalizedImportKeyWithString(u"Éd. 2"_qs), u"d"_qs);
    EXPECT_EQ(TWFlatFileColumnMapping::pseudoKeys().size(), 20);
    // The numbers in the format pick arguments by position: with publisher P first and location L
    // second, %2$@ comes out first and gives "L: P".
    EXPECT_EQ(TWFlatFileColumnMapping::formatForPseudoKey(u"publishersLocationPseudoKey"_qs), u"%2$@: %1$@"_qs);
    EXPECT_EQ(TWFlatFileColumnMapping::formatForPseudoKey(u"creatorRoleMixerPseudoKey"_qs), u"(Mix) %@"_qs);
    EXPECT_EQ(TWFlatFileRecordImport::stringWithFormat(u"%2$@: %1$@"_qs, {u"P"_qs, u"L"_qs}), u"L: P"_qs);
}

TEST(TWFlatFileRecordImportValues, FieldConversions)
{
    // Leading spaces are skipped and reading stops where the number ends, so " 42 pages" gives 42.
    // Text without a number gives 0, which cannot be told from a real zero.
    EXPECT_EQ(TWFlatFileRecordImport::integerValue(u" 42 pages"_qs), 42);
    EXPECT_EQ(TWFlatFileRecordImport::integerValue(u"none"_qs), 0);
    EXPECT_DOUBLE_EQ(TWFlatFileRecordImport::doubleValue(u"4.5 stars"_qs), 4.5);
    // " +007" counts as true: the space, the sign and the zeros are passed over until the 7.
    for (const QString yes : {u"Yes"_qs, u"true"_qs, u" +007"_qs, u"1"_qs})
        EXPECT_TRUE(TWFlatFileRecordImport::boolValue(yes)) << yes.toStdString();
    for (const QString no : {u"No"_qs, u"0"_qs, u"false"_qs, u""_qs})
        EXPECT_FALSE(TWFlatFileRecordImport::boolValue(no)) << no.toStdString();
    EXPECT_EQ(TWFlatFileRecordImport::dateValue(u"2001-09-11"_qs)->date(), QDate(2001, 9, 11));
    // A bare year becomes the first of January of that year. Text with no date in it gives an
    // empty result instead of a default date.
    EXPECT_EQ(TWFlatFileRecordImport::dateValue(u"1999"_qs)->date(), QDate(1999, 1, 1));
    EXPECT_EQ(TWFlatFileRecordImport::dateValue(u"March 5, 1984"_qs)->date(), QDate(1984, 3, 5));
    EXPECT_FALSE(TWFlatFileRecordImport::dateValue(u"someday"_qs));
}

TEST_F(RecordImportFixture, HeadersAreRecognisedAndUnknownOnesBecomeLabelledNotes)
{
    // Starts as true so that the false expected below has to be written by the call. Two of the
    // three headers are known, which marks the row as headers; in the second call none of the five
    // cells is a known header, and the row is taken as data.
    bool firstRowIsData = true;
    const QStringList names =
        mapping->guessedColumnNamesForHeaders({u"Title"_qs, u"Pages"_qs, u"Gloop"_qs}, &firstRowIsData);
    EXPECT_FALSE(firstRowIsData);
    EXPECT_EQ(names[0], mapping->columnNameForKey(u"title"_qs));
    EXPECT_EQ(names[1], mapping->columnNameForKey(u"pages"_qs));
    EXPECT_EQ(names[2], mapping->columnNameForKey(u"notesLabeledPseudoKey"_qs));
    mapping->guessedColumnNamesForHeaders({u"Dune"_qs, u"Gloop"_qs, u"Zorp"_qs, u"Quux"_qs, u"Blah"_qs},
                                          &firstRowIsData);
    EXPECT_TRUE(firstRowIsData);
}

TEST_F(RecordImportFixture, CreatorsPublishersAndLabelledLocations)
{
    // Both creator columns end up in one attribute, one creator per line, with the role in front
    // of Y. Publisher and place merge through the positional format. The label "Shelf" is taken
    // from the header of the last column, and the header row itself makes no item.
    auto import =
        run(u"Title\tAuthor\tEditor\tPublisher\tPlace\tShelf\nDune\tX\tY\tP\tL\tA3\n"_qs,
            {u"title"_qs, u"creatorsCompositeString"_qs, u"creatorRoleEditorPseudoKey"_qs,
             u"publishersCompositeString"_qs, u"publishersLocationPseudoKey"_qs, u"locationLabeledPseudoKey"_qs},
            6);
    ASSERT_EQ(import->importedItems().size(), 1);
    const auto medium = import->importedItems().first();
    EXPECT_EQ(value(medium, u"title"_qs), u"Dune"_qs);
    EXPECT_EQ(value(medium, u"creatorsCompositeString"_qs), u"X\n(Editor) Y"_qs);
    EXPECT_EQ(value(medium, u"publishersCompositeString"_qs), u"L: P"_qs);
    EXPECT_EQ(value(medium, u"locationSingularString"_qs), u"Shelf: A3"_qs);
    EXPECT_EQ(value(medium, u"type"_qs), u"Book"_qs);
}

TEST_F(RecordImportFixture, TwoColumnsOnOneAttribute)
{
    // Two columns on one attribute depend on its type: for the number the later column wins, 200
    // over 100, while the texts are joined with a line break.
    auto import = run(u"Pages\tPages\tTitle\tTitle\n100\t200\tLeft\tRight\n"_qs,
                      {u"pages"_qs, u"pages"_qs, u"title"_qs, u"title"_qs}, 4);
    ASSERT_EQ(import->importedItems().size(), 1);
    EXPECT_EQ(import->importedItems().first()->valueForKey(u"pages"_qs).toLongLong(), 200);
    EXPECT_EQ(value(import->importedItems().first(), u"title"_qs), u"Left\nRight"_qs);
}

TEST_F(RecordImportFixture, PriceAndPlacePairUp)
{
    // Both columns feed buyPrice. The comma and space appear only when both cells are filled, so a
    // lone price or a lone place stands by itself.
    auto import = run(u"Price\tPlace\n5\t\n\tMarket\n3\tShop\n"_qs, {u"buyPrice"_qs, u"buyPlacePseudoKey"_qs}, 2);
    ASSERT_EQ(import->importedItems().size(), 3);
    EXPECT_EQ(value(import->importedItems()[0], u"buyPrice"_qs), u"5"_qs);
    EXPECT_EQ(value(import->importedItems()[1], u"buyPrice"_qs), u"Market"_qs);
    EXPECT_EQ(value(import->importedItems()[2], u"buyPrice"_qs), u"3, Shop"_qs);
}

TEST_F(RecordImportFixture, MixedTypesWithoutTypeColumnImportsNothing)
{
    const qsizetype before = document->physicalMedia().size();
    // The null media type replaces the default "Book" and no column supplies a type either, so
    // nothing is imported and the document keeps its count.
    auto import = run(u"Title\tPages\nDune\t412\n"_qs, {u"title"_qs, u"pages"_qs}, 2, QString());
    EXPECT_FALSE(import->hideMediaTypeWarning);
    EXPECT_TRUE(import->importedItems().isEmpty());
    EXPECT_EQ(document->physicalMedia().size(), before);
}

TEST_F(RecordImportFixture, EmptyRecordsMakeNoItem)
{
    // The last line holds a single tab, which makes two empty fields and therefore no item.
    auto import = run(u"Title\tPages\nDune\t412\n\t\n"_qs, {u"title"_qs, u"pages"_qs}, 2);
    EXPECT_EQ(import->importedItems().size(), 1);
}

TEST_F(RecordImportFixture, ProgressPanelFromOneThousandAndOneCharacters)
{
    // "Title" with its line break takes 6 characters and the closing line break 1, hence length -
    // 7: for 1000 the filler is 993 letters.
    const auto textOfLength = [](qsizetype length) { return u"Title\n"_qs + QString(length - 7, u'a') + u"\n"_qs; };
    ASSERT_EQ(textOfLength(1000).size(), 1000);
    run(textOfLength(1000), {u"title"_qs}, 1);
    EXPECT_EQ(panelsShown, 0);
    run(textOfLength(1001), {u"title"_qs}, 1);
    EXPECT_EQ(panelsShown, 1);
}

TEST_F(RecordImportFixture, CancelKeepsWhatWasImportedAndOneUndoRemovesIt)
{
    // Queued events run before the count is taken, and again after the import before the undo
    // manager is asked.
    QCoreApplication::processEvents();
    const qsizetype before = document->physicalMedia().size();
    QString text = u"Title\n"_qs;
    // Each line has 60 or 61 characters, so the text comes to 6096, well above the 1000 up to
    // which no panel appears. Without the panel there would be no report to cancel on.
    for (int i = 0; i < 100; ++i)
        text += u"Item number %1 with some padding to pass the panel threshold\n"_qs.arg(i);
    cancelAfter = 10;
    auto import = run(text, {u"title"_qs}, 1);
    EXPECT_EQ(import->importedItems().size(), 10);
    EXPECT_EQ(document->physicalMedia().size(), before + 10);
    QCoreApplication::processEvents();
    foundation::UndoManager *undo = document->undoManager();
    ASSERT_TRUE(undo->canUndo());
    // A single undo must take back all ten items. The context then processes its pending changes
    // before the media are counted again.
    undo->undo();
    document->libraryManagedObjectContext()->processPendingChanges();
    EXPECT_EQ(document->physicalMedia().size(), before);
}

} // namespace
