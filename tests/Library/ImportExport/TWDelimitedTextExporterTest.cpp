/*
 * Follows delimited-text and spreadsheet export from single values to finished files. Tests put
 * items into a library document, set the input source, delimiter, separator or encoding through
 * user defaults, tick the fields that become columns and call exportToFile. The resulting path
 * goes to shared callbacks, which the fixture replaces with recorders, so a test can tell a
 * revealed file from an opened one and from an error. Files are compared as bytes, and one is also
 * parsed by Python's csv module. The tests near the end check which format the export sheet
 * remembers and what an empty selection writes.
 */
#include "TWDelimitedTextExporter.h"
#include "TWExcelExporter.h"
#include "TWExporter.h"
#include "TWNonLossyASCII.h"

#include "Error.h"
#include "OpenLibraryDocumentFixture.h"
#include "SelectionMarker.h"
#include "TWCustomFieldDescription.h"
#include "UserDefaults.h"

#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimeZone>

#include <gtest/gtest.h>

#include <ostream>

// Inline, because the same function is defined in another test file; linked into one program, two
// plain definitions would clash.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

// Settings that the tests or the exporters write. They are removed before and after each fixture
// test, so a test that sets a further key should add it here, or its value reaches the next test.
const QStringList defaultsKeys{u"TWExportInputSource"_qs,
                               u"TWDelimitedTextExporterDelimiter"_qs,
                               u"TWDelimitedTextExporterStringDelimiter"_qs,
                               u"TWDelimitedTextExporterSeparatorIndex"_qs,
                               u"TWDelimitedTextExporterUsesUnicode"_qs,
                               u"TWDelimitedTextExporterSelectedFields"_qs,
                               u"TWExcelExporterSelectedFields"_qs,
                               u"TWExportSelectedExporter"_qs};

// Records what the exporters hand to the window: errors, opened and revealed files.
class ExporterFixture : public OpenLibraryDocumentFixture {
protected:
    QStringList presented, opened, revealed;
    QString proposedName;
    QString savePath;
    QTemporaryDir folder;

    void SetUp() override
    {
        OpenLibraryDocumentFixture::SetUp();
        if (HasFatalFailure())
            return;
        // Removing the keys, instead of writing values, lets a test start from the built-in
        // defaults, such as the tab delimiter.
        for (const QString &key : defaultsKeys)
            foundation::UserDefaults::standard().removeObjectForKey(key);
        TWExporterInteraction &ui = TWExporter::interaction();
        ui.presentError = [this](const foundation::Error &error) { presented.append(error.localizedDescription()); };
        // Path and application are joined into one string, so a single comparison checks both.
        ui.openFileWithApplication = [this](const QString &path, const QString &application) {
            opened.append(path + u" with "_qs + application);
        };
        ui.selectFileInFileViewer = [this](const QString &path) { revealed.append(path); };
        // The replacement panel answers before it returns: 1 with savePath as if the user had
        // accepted, or 0 as if they had cancelled when savePath is empty. A test can therefore
        // check the outcome directly after the call that starts the export.
        ui.runSavePanel = [this](const QString &name, const QString &, const QString &,
                                 std::function<void(int, const QString &)> done) {
            proposedName = name;
            done(savePath.isEmpty() ? 0 : 1, savePath);
        };
        // A receiving application remembered from an earlier test is dropped, and the new lookup
        // finds none. Labels then do not depend on the programs installed on the machine.
        TWExcelExporter::forgetReceivingApplication();
        TWExcelExporter::applicationLookup() = [] { return std::optional<TWExcelExporter::ReceivingApplication>(); };
    }
    void TearDown() override
    {
        // The recorders capture this fixture, so they must be gone before it is destroyed.
        TWExporter::resetInteraction();
        TWExcelExporter::forgetReceivingApplication();
        for (const QString &key : defaultsKeys)
            foundation::UserDefaults::standard().removeObjectForKey(key);
        OpenLibraryDocumentFixture::TearDown();
    }

    // Adds a book to the library. Creators left out are a null string and stay unset, while an
    // empty but non-null string would still be stored. Several creators are given as one string
    // with a line break between them.
    std::shared_ptr<TWManagedPhysicalMedium> item(const QString &title, const QString &creators = {})
    {
        auto medium = ownedItem(title, u"Book"_qs);
        if (!creators.isNull())
            medium->setValueForKey(creators, u"creatorsCompositeString"_qs);
        document->libraryManagedObjectContext()->processPendingChanges();
        return medium;
    }

    // Sets the whole selection: fields whose key is not listed are unticked. The loop takes
    // references, so it changes the exporter's own list and not a copy.
    static void tick(TWSelectedFieldExporter &exporter, const QStringList &keys)
    {
        for (auto &field : exporter.availableFields())
            field.isSelected = keys.contains(field.key);
    }

    // Returns an empty array when the file cannot be opened, so a check for expected text fails in
    // the ordinary way.
    static QByteArray contents(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

TEST(TWExporterValues, ValuesAsTextAndSeparators)
{
    EXPECT_EQ(TWExporter::stringForValue(QVariant()), u""_qs);
    EXPECT_EQ(TWExporter::stringForValue(appkit::selectionMarkerValue(appkit::SelectionMarker::NotApplicable)), u""_qs);
    EXPECT_EQ(TWExporter::stringForValue(u"text"_qs), u"text"_qs);
    // Booleans need their own case, since QVariant's own text conversion would give "true" and
    // "false" instead of 1 and 0.
    EXPECT_EQ(TWExporter::stringForValue(true), u"1"_qs);
    EXPECT_EQ(TWExporter::stringForValue(false), u"0"_qs);
    EXPECT_EQ(TWExporter::stringForValue(qint64(42)), u"42"_qs);
    EXPECT_EQ(TWExporter::stringForValue(2.5), u"2.5"_qs);
    // The time is built in UTC, which is what the +0000 in the expected text stands for.
    EXPECT_EQ(TWExporter::stringForValue(QDateTime(QDate(2024, 5, 1), QTime(12, 30), QTimeZone::utc())),
              u"2024-05-01 12:30:00 +0000"_qs);

    // Indexes 5 and 6 both give an empty separator, as does the out-of-range index -1 below.
    const QStringList separators{u", "_qs, u"; "_qs, u"/ "_qs, u" "_qs, u"\n"_qs, u""_qs, u""_qs};
    for (int index = 0; index < separators.size(); ++index)
        EXPECT_EQ(TWExporter::separatorForIndex(index), separators[index]) << index;
    EXPECT_EQ(TWExporter::separatorForIndex(-1), u""_qs);
}

TEST(TWNonLossyASCIIEncoding, EscapesAndDecodesBackExactly)
{
    // The sample mixes an accented letter, a backslash, quotes, a line break and a character that
    // takes two UTF-16 units.
    const QString text = u"Café \\ 𝄞 \"x\"\n"_qs;
    const QByteArray data = TWNonLossyASCII::encode(text);
    EXPECT_TRUE(data.contains("Caf\\u00e9"));
    EXPECT_TRUE(data.contains("\\\\"));
    // The cast matters where char is signed: the byte 0xC3 would then be -61 and pass as smaller
    // than 0x80.
    EXPECT_TRUE(std::all_of(data.cbegin(), data.cend(), [](char c) { return uchar(c) < 0x80; }));
    EXPECT_EQ(TWNonLossyASCII::decode(data), text);
    EXPECT_FALSE(TWNonLossyASCII::decode("bad \\u12"));
}

TEST_F(ExporterFixture, FileNameSeparatorAndProposedName)
{
    TWExcelExporter spreadsheet(document);
    EXPECT_EQ(spreadsheet.defaultFileName(QDate(2024, 5, 1)) + u'.' + spreadsheet.defaultFileExtension(),
              u"Library Export 2024-05-01.csv"_qs);
    // savePath is empty, so the panel is answered as cancelled. Just the proposed name is of
    // interest.
    spreadsheet.exportAction();
    EXPECT_EQ(proposedName, u"Library Export "_qs + QDate::currentDate().toString(u"yyyy-MM-dd"_qs) + u".csv"_qs);
    EXPECT_EQ(TWDelimitedTextExporter(document).defaultFileExtension(), u"txt"_qs);

    // The two formats share one separator setting; index 5 runs entries together.
    foundation::UserDefaults::standard().setObjectForKey(5, u"TWDelimitedTextExporterSeparatorIndex"_qs);
    EXPECT_EQ(spreadsheet.separator(), u""_qs);
    EXPECT_EQ(TWDelimitedTextExporter(document).separator(), u""_qs);
    // The line break between the entries is replaced by the empty separator, so A and B run
    // together inside the quotes.
    EXPECT_EQ(spreadsheet.stringByEscapingString(u"A\nB"_qs), u"\"AB\""_qs);
}

TEST_F(ExporterFixture, UnknownInputSourceExportsTheWholeLibraryInStandardOrder)
{
    // The items are added out of order, so the expected list can come from sorting but not from
    // the order of insertion.
    item(u"Second"_qs, u"Bravo"_qs);
    item(u"First"_qs, u"Alpha"_qs);
    item(u"Third"_qs, u"Charlie"_qs);
    // The value 7 stands for no known source, and the export then covers the whole library.
    foundation::UserDefaults::standard().setObjectForKey(7, u"TWExportInputSource"_qs);
    TWDelimitedTextExporter exporter(document);
    QStringList titles;
    for (const auto &medium : exporter.mediaToExport())
        titles.append(medium->valueForKey(u"title"_qs).toString());
    EXPECT_EQ(titles, (QStringList{u"First"_qs, u"Second"_qs, u"Third"_qs}));
}

TEST_F(ExporterFixture, FieldListHoldsCapitalisedCustomFieldsInNameOrder)
{
    auto field = std::make_shared<TWCustomFieldDescription>();
    field->setName(u"shelf mark"_qs);
    // The dictionary is keyed by the field's propertyName, the same string that the field list
    // below carries as its key.
    document->setCustomAttributesDictionary({{field->propertyName(), field}}, false);
    TWDelimitedTextExporter exporter(document);
    QStringList names;
    bool found = false;
    for (const auto &entry : exporter.availableFields()) {
        names.append(entry.name);
        if (entry.key == field->propertyName()) {
            EXPECT_EQ(entry.name, u"Shelf Mark"_qs);
            found = true;
        }
    }
    EXPECT_TRUE(found);
    QStringList sorted = names;
    // A stable sort leaves names that compare equal without regard to case where they were, so
    // such a pair cannot cause a false mismatch.
    std::stable_sort(sorted.begin(), sorted.end(), [](const QString &a, const QString &b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    EXPECT_EQ(names, sorted);
    // Shows that the standard fields are listed as well. A list holding just the custom field
    // would pass the order check without proving anything.
    EXPECT_GT(names.size(), 20);
}

TEST_F(ExporterFixture, QuotingFollowsTheDelimiter)
{
    TWDelimitedTextExporter exporter(document);
    const QString title = u"Guns, Germs"_qs;
    // With the default tab as delimiter, a comma in a title needs no quotes.
    EXPECT_EQ(exporter.delimiter(), u"\t"_qs);
    EXPECT_EQ(exporter.stringByEscapingString(title), title);
    // Setting 1 selects the comma. The exporter reads the setting at each call, so the same object
    // now quotes the title.
    foundation::UserDefaults::standard().setObjectForKey(1, u"TWDelimitedTextExporterDelimiter"_qs);
    EXPECT_EQ(exporter.stringByEscapingString(title), u"\"Guns, Germs\""_qs);
    EXPECT_EQ(exporter.stringByEscapingString(u"The \"Best\" Book"_qs), u"\"The \"\"Best\"\" Book\""_qs);
    // The line break becomes the default separator ", ". That text contains the delimiter, so the
    // joined value has to be quoted.
    EXPECT_EQ(exporter.stringByEscapingString(u"Ann\nBob"_qs), u"\"Ann, Bob\""_qs);
    // A lone carriage return would end the record for a reader; it is quoted too.
    EXPECT_EQ(exporter.stringByEscapingString(u"a\rb"_qs), u"\"a\rb\""_qs);
    // Setting 2 selects the custom delimiter stored under the second key. Here it is a lower-case
    // x, yet "XYZ" is quoted, so the search for it ignores case.
    foundation::UserDefaults::standard().setObjectForKey(2, u"TWDelimitedTextExporterDelimiter"_qs);
    foundation::UserDefaults::standard().setObjectForKey(u"x"_qs, u"TWDelimitedTextExporterStringDelimiter"_qs);
    EXPECT_EQ(exporter.stringByEscapingString(u"XYZ"_qs), u"\"XYZ\""_qs);
}

TEST_F(ExporterFixture, DelimitedFileReadsBackWithPythonsCSVModule)
{
    // One row covers the hard cases together: a comma, inner quotes and a line break between
    // creators.
    item(u"Guns, Germs, and \"Steel\""_qs, u"Jared\nDiamond"_qs);
    item(u"Plain"_qs, u"Solo"_qs);
    foundation::UserDefaults::standard().setObjectForKey(1, u"TWDelimitedTextExporterDelimiter"_qs);
    TWDelimitedTextExporter exporter(document);
    tick(exporter, {u"title"_qs, u"creatorsCompositeString"_qs});
    const QString path = folder.filePath(u"out.txt"_qs);
    exporter.exportToFile(path);
    EXPECT_TRUE(presented.isEmpty());
    EXPECT_EQ(revealed, QStringList{path});
    EXPECT_TRUE(opened.isEmpty());
    const QByteArray data = contents(path);
    EXPECT_TRUE(data.endsWith("\n"));
    // No exported value holds a carriage return, so one in the file could come only from the line
    // endings.
    EXPECT_FALSE(data.contains('\r'));
    EXPECT_TRUE(data.contains("\"Jared, Diamond\""));

    const QString python = QStandardPaths::findExecutable(u"python3"_qs);
    if (python.isEmpty())
        GTEST_SKIP() << "python3 is not installed";
    QProcess process;
    // newline='' leaves line endings to the csv module, as that module expects. json.dumps escapes
    // non-ASCII characters, so the console encoding has no effect on the result.
    process.start(
        python,
        {u"-c"_qs,
         u"import csv, json, sys\nprint(json.dumps(list(csv.reader(open(sys.argv[1], newline='', encoding='utf-8')))))"_qs,
         path});
    ASSERT_TRUE(process.waitForFinished(30000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    const QJsonArray rows = QJsonDocument::fromJson(process.readAllStandardOutput()).array();
    // One header row and two items.
    ASSERT_EQ(rows.size(), 3);
    // The rows are flattened into one list of two columns each: 0 and 1 are the header, 2 and 3
    // the first item, 4 and 5 the second.
    QStringList fields;
    for (const auto &row : rows)
        for (const auto &value : row.toArray())
            fields.append(value.toString());
    const QStringList header{fields[0], fields[1]};
    ASSERT_EQ(header.size(), 2);
    // The order of ticking does not fix the order of columns, so the title's column is looked up.
    // With column 0 the title is at 2 and the creators at 2 + 1 - 0 = 3; with column 1 they change
    // places.
    const int titleColumn = exporter.selectedFields()->indexOf(u"title"_qs);
    EXPECT_EQ(fields[2 + titleColumn], u"Guns, Germs, and \"Steel\""_qs);
    EXPECT_EQ(fields[2 + 1 - titleColumn], u"Jared, Diamond"_qs);
    EXPECT_EQ(fields[4 + titleColumn], u"Plain"_qs);
}

TEST_F(ExporterFixture, NonLossyASCIIFileEscapesAccents)
{
    item(u"Café"_qs);
    foundation::UserDefaults::standard().setObjectForKey(false, u"TWDelimitedTextExporterUsesUnicode"_qs);
    TWDelimitedTextExporter exporter(document);
    tick(exporter, {u"title"_qs});
    const QString path = folder.filePath(u"ascii.txt"_qs);
    exporter.exportToFile(path);
    const QByteArray data = contents(path);
    // The accent is escaped, but the line feed that ends the record stays a real one.
    EXPECT_TRUE(data.contains("Caf\\u00e9\n")) << data.toStdString();
    EXPECT_TRUE(std::all_of(data.cbegin(), data.cend(), [](char c) { return uchar(c) < 0x80; }));
    // A failed decode becomes an empty string, so the check fails instead of reading a missing
    // value.
    EXPECT_TRUE(TWNonLossyASCII::decode(data).value_or(QString()).contains(u"Café"_qs));
}

TEST_F(ExporterFixture, SpreadsheetNeutralisesFormulasAndOpensTheFile)
{
    item(u"=1+1"_qs)->setValueForKey(qint64(-5), u"pages"_qs);
    TWExcelExporter::applicationLookup() = [] {
        return std::optional<TWExcelExporter::ReceivingApplication>({u"/apps/sheets.desktop"_qs, u"Sheets"_qs});
    };
    TWExcelExporter exporter(document);
    EXPECT_EQ(exporter.toolbarItemLabel(), u"Sheets"_qs);
    // With two columns, the number -5 stands either first or last in its row; the check below
    // accepts both places.
    tick(exporter, {u"title"_qs, u"pages"_qs});
    const QString path = folder.filePath(u"sheet.csv"_qs);
    exporter.exportToFile(path);
    const QByteArray data = contents(path);
    // Spreadsheet programs read a leading apostrophe as a mark for text, so the cell shows =1+1
    // and is not calculated.
    EXPECT_TRUE(data.contains("'=1+1")) << data.toStdString();
    EXPECT_EQ(opened, QStringList{path + u" with /apps/sheets.desktop"_qs});
    EXPECT_EQ(TWExcelExporter::neutralizedFormulaText(u"@SUM(A1)"_qs), u"'@SUM(A1)"_qs);
    EXPECT_EQ(TWExcelExporter::neutralizedFormulaText(u"plain"_qs), u"plain"_qs);
    // Numbers are left alone even when negative.
    EXPECT_TRUE(data.contains(",-5\n") || data.contains("\n-5,")) << data.toStdString();
    EXPECT_FALSE(data.contains("'-5"));

    // Each format keeps its own choice of fields.
    TWDelimitedTextExporter delimited(document);
    EXPECT_FALSE(delimited.selectedFields().has_value());

    // The remembered application has to be dropped before the lookup is replaced, or the label
    // could still come from the old answer.
    TWExcelExporter::forgetReceivingApplication();
    TWExcelExporter::applicationLookup() = [] { return std::optional<TWExcelExporter::ReceivingApplication>(); };
    EXPECT_EQ(TWExcelExporter(document).toolbarItemLabel(), u"Spreadsheet"_qs);
}

TEST_F(ExporterFixture, FailedWriteIsShownAndNothingIsHandedOver)
{
    item(u"Title"_qs);
    TWDelimitedTextExporter exporter(document);
    tick(exporter, {u"title"_qs});
    exporter.exportToFile(folder.filePath(u"missing-folder/out.txt"_qs));
    EXPECT_EQ(presented.size(), 1);
    EXPECT_TRUE(revealed.isEmpty());
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(ExporterFixture, HeaderIsQuotedLikeValues)
{
    // The custom delimiter is an ordinary letter, so that a column name is certain to contain it.
    foundation::UserDefaults::standard().setObjectForKey(2, u"TWDelimitedTextExporterDelimiter"_qs);
    foundation::UserDefaults::standard().setObjectForKey(u"t"_qs, u"TWDelimitedTextExporterStringDelimiter"_qs);
    TWDelimitedTextExporter exporter(document);
    tick(exporter, {u"title"_qs});
    // No export has run yet, so the ticks are carried over to the selected fields before the
    // header is built from them.
    exporter.updateSelectedFields();
    // The localised name of the title contains a "t".
    EXPECT_TRUE(exporter.header().startsWith(u'"')) << exporter.header().toStdString();
}

} // namespace

#include "TWExportSheetWindowController.h"

#include <QtGui/QAction>
#include <QtWidgets/QToolBar>

namespace {

TEST_F(ExporterFixture, SheetOffersFourFormatsAndRemembersTheChoice)
{
    EXPECT_EQ(TWExportSheetWindowController::toolbarSelectableItemIdentifiers(),
              (QStringList{u"TWXMLExporter"_qs, u"TWBibliographyExporter"_qs, u"TWDelimitedTextExporter"_qs,
                           u"TWExcelExporter"_qs}));
    {
        auto sheet = TWExportSheetWindowController::newSheetForLibraryDocument(document);
        // window() builds the sheet on first use. The two later sheets call it for that effect
        // alone, before their selection is read.
        ASSERT_NE(sheet->window(), nullptr);
        // On first use the spreadsheet format is selected.
        EXPECT_EQ(sheet->selectedIdentifier(), u"TWExcelExporter"_qs);
        // A toolbar identifier equals the class name of its exporter, and the same string is
        // stored as the remembered choice.
        for (const QString &identifier : TWExportSheetWindowController::toolbarSelectableItemIdentifiers())
            EXPECT_EQ(sheet->exporterForIdentifier(identifier)->className(), identifier);
        QAction *bibliography = sheet->toolbar()->findChild<QAction *>(u"TWBibliographyExporter"_qs);
        ASSERT_NE(bibliography, nullptr);
        bibliography->trigger();
        EXPECT_EQ(sheet->selectedIdentifier(), u"TWBibliographyExporter"_qs);
    }
    // The first sheet has been destroyed at the end of its block, so the choice can reach this one
    // only through the user defaults.
    auto reopened = TWExportSheetWindowController::newSheetForLibraryDocument(document);
    reopened->window();
    EXPECT_EQ(reopened->selectedIdentifier(), u"TWBibliographyExporter"_qs);

    // A stored name that matches no format leads to the first one, XML. That differs from having
    // no stored name, which leads to the spreadsheet.
    foundation::UserDefaults::standard().setObjectForKey(u"TWNoSuchExporter"_qs, u"TWExportSelectedExporter"_qs);
    auto unknown = TWExportSheetWindowController::newSheetForLibraryDocument(document);
    unknown->window();
    EXPECT_EQ(unknown->selectedIdentifier(), u"TWXMLExporter"_qs);
}

TEST_F(ExporterFixture, EmptySelectionWritesOnlyTheHeaderLine)
{
    item(u"Unselected"_qs, u"Zulu"_qs);
    // Source 2 is the selection in the document. With nothing selected it must give no rows and
    // must not fall back to the whole library.
    foundation::UserDefaults::standard().setObjectForKey(2, u"TWExportInputSource"_qs);
    ASSERT_TRUE(document->selectedMedia().isEmpty());
    TWDelimitedTextExporter exporter(document);
    tick(exporter, {u"title"_qs});
    const QString path = folder.filePath(u"selection.txt"_qs);
    exporter.exportToFile(path);
    EXPECT_EQ(contents(path), exporter.header().toUtf8() + "\n");
    EXPECT_FALSE(contents(path).contains("Unselected"));
}

} // namespace
