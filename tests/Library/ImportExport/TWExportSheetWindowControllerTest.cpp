#include "TWExportSheetWindowController.h"

#include "Error.h"
#include "LibraryDocumentMediumKeys.h"
#include "OpenLibraryDocumentFixture.h"
#include "TWDelimitedTextExporter.h"
#include "TWExcelExporter.h"
#include "TWExporter.h"
#include "TWSelectedFieldExporter.h"
#include "TWXMLExporter.h"
#include "UserDefaults.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QAction>
#include <QtGui/QImage>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTableView>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

namespace {

// Settings that the sheet, its views or these tests write. A leftover value would change which
// format opens or what a control shows in the next test.
const QStringList sheetDefaultsKeys{u"TWExportInputSource"_qs,
                                    u"TWExportSelectedExporter"_qs,
                                    u"TWDelimitedTextExporterDelimiter"_qs,
                                    u"TWDelimitedTextExporterStringDelimiter"_qs,
                                    u"TWDelimitedTextExporterSeparatorIndex"_qs,
                                    u"TWDelimitedTextExporterUsesUnicode"_qs,
                                    u"TWDelimitedTextExporterSelectedFields"_qs,
                                    u"TWExcelExporterSelectedFields"_qs,
                                    u"TWXMLExporterXSLTPathPreference"_qs};

// The export sheet opened on a library, with the save panel and the hand-over of files replaced by recorders.
class ExportSheetFixture : public OpenLibraryDocumentFixture {
protected:
    QTemporaryDir folder;
    QString savePath;
    QString proposedName;
    QStringList revealed;
    // Holding the sheets here keeps the references returned by openSheet valid until the list is
    // cleared.
    QList<std::shared_ptr<TWExportSheetWindowController>> sheets;

    void SetUp() override
    {
        OpenLibraryDocumentFixture::SetUp();
        if (HasFatalFailure())
            return;
        for (const QString &key : sheetDefaultsKeys)
            foundation::UserDefaults::standard().removeObjectForKey(key);
        TWExporterInteraction &ui = TWExporter::interaction();
        // The callback runs before this function returns, so a click on Export has written its
        // file by the time the click call is over.
        ui.runSavePanel = [this](const QString &name, const QString &, const QString &,
                                 std::function<void(int, const QString &)> done) {
            proposedName = name;
            done(savePath.isEmpty() ? 0 : 1, savePath);
        };
        ui.selectFileInFileViewer = [this](const QString &path) { revealed.append(path); };
        // Hand-over to an application and error display are switched off, so a test run starts no
        // program and waits for no message.
        ui.openFileWithApplication = [](const QString &, const QString &) {};
        ui.presentError = [](const foundation::Error &) {};
        TWExcelExporter::forgetReceivingApplication();
        TWExcelExporter::applicationLookup() = [] { return std::optional<TWExcelExporter::ReceivingApplication>(); };
    }
    void TearDown() override
    {
        // A test that stops early can leave its sheet open. isWindowLoaded is asked first, because
        // window() would otherwise build a window just to close it.
        for (const auto &sheet : sheets) {
            if (sheet->isWindowLoaded() && sheet->window()->isVisible())
                sheet->window()->done(0);
        }
        // The sheets work on the document, so they are released before the base class tears it
        // down.
        sheets.clear();
        TWExporter::resetInteraction();
        TWExcelExporter::forgetReceivingApplication();
        for (const QString &key : sheetDefaultsKeys)
            foundation::UserDefaults::standard().removeObjectForKey(key);
        OpenLibraryDocumentFixture::TearDown();
    }

    // Opens a running sheet and returns a reference to it. The reference must not be used after
    // the list of sheets has been cleared.
    TWExportSheetWindowController &openSheet()
    {
        auto sheet = TWExportSheetWindowController::newRunningModalSheetForLibraryDocument(document);
        sheets.append(sheet);
        return *sheet;
    }

    // Finds the real button behind a toolbar item, so that a test can click it. The item is found
    // by its object name, which is the identifier, and an unknown identifier gives null.
    static QToolButton *buttonOf(TWExportSheetWindowController &sheet, const QString &identifier)
    {
        QAction *item = sheet.toolbar()->findChild<QAction *>(identifier);
        return item ? qobject_cast<QToolButton *>(sheet.toolbar()->widgetForAction(item)) : nullptr;
    }

    static QByteArray contents(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

TEST(TWExportSheetWindowControllerNoDocument, OpensNoSheet)
{
    // Without a document the result is null, so callers have to check it before use.
    EXPECT_EQ(TWExportSheetWindowController::newRunningModalSheetForLibraryDocument(nullptr), nullptr);
}

TEST_F(ExportSheetFixture, ToolbarOrderAndChosenItemSwitchTheShownView)
{
    TWExportSheetWindowController &sheet = openSheet();
    QDialog *window = sheet.window();
    ASSERT_TRUE(window->isVisible());
    QStringList identifiers, labels;
    // The flexible spaces are toolbar actions as well. They have no text, so they count among the
    // identifiers but not among the labels.
    for (QAction *item : sheet.toolbar()->actions()) {
        identifiers.append(item->objectName());
        if (!item->text().isEmpty()) {
            labels.append(item->text());
            EXPECT_FALSE(item->icon().isNull()) << item->text().toStdString();
        }
    }
    const QString space = TWSheetWindowController::FlexibleSpaceItemIdentifier;
    // A space at each end keeps the four formats centred in the toolbar.
    EXPECT_EQ(identifiers, (QStringList{space, u"TWXMLExporter"_qs, u"TWBibliographyExporter"_qs,
                                        u"TWDelimitedTextExporter"_qs, u"TWExcelExporter"_qs, space}));
    EXPECT_EQ(labels, (QStringList{u"XML"_qs, u"Bibliography"_qs, u"Delimited Text"_qs, u"Spreadsheet"_qs}));

    // First use: the spreadsheet format, its view in the sheet.
    EXPECT_EQ(sheet.selectedIdentifier(), u"TWExcelExporter"_qs);
    QWidget *spreadsheetView = sheet.exporterForIdentifier(u"TWExcelExporter"_qs)->view();
    EXPECT_TRUE(window->isAncestorOf(spreadsheetView));
    EXPECT_TRUE(spreadsheetView->isVisible());

    QToolButton *xml = buttonOf(sheet, u"TWXMLExporter"_qs);
    ASSERT_NE(xml, nullptr);
    // Clicking the button, instead of selecting the format in code, tests the connection from the
    // toolbar to the sheet as well.
    QTest::mouseClick(xml, Qt::LeftButton);
    EXPECT_EQ(sheet.selectedIdentifier(), u"TWXMLExporter"_qs);
    // The choice is stored at the click, not when the sheet closes.
    EXPECT_EQ(foundation::UserDefaults::standard().stringForKey(u"TWExportSelectedExporter"_qs), u"TWXMLExporter"_qs);
    QWidget *xmlView = sheet.exporterForIdentifier(u"TWXMLExporter"_qs)->view();
    EXPECT_TRUE(xmlView->isVisible());
    EXPECT_FALSE(spreadsheetView->isVisible());
    EXPECT_NE(xmlView->findChild<QPushButton *>(u"clearStyleSheetButton"_qs), nullptr);
    // The sheet takes the page's size.
    EXPECT_EQ(window->width(), xmlView->width());

    // Cancel gives up the export but not the chosen format, as the second sheet shows.
    QTest::mouseClick(xmlView->findChild<QPushButton *>(u"cancelButton"_qs), Qt::LeftButton);
    EXPECT_FALSE(window->isVisible());

    // Reopened, the sheet shows the format chosen last.
    TWExportSheetWindowController &reopened = openSheet();
    EXPECT_EQ(reopened.selectedIdentifier(), u"TWXMLExporter"_qs);
    EXPECT_TRUE(reopened.exporterForIdentifier(u"TWXMLExporter"_qs)->view()->isVisible());
    QToolButton *reopenedXML = buttonOf(reopened, u"TWXMLExporter"_qs);
    ASSERT_NE(reopenedXML, nullptr);
    // The toolbar has to agree with the restored choice, not just the view below it.
    EXPECT_TRUE(reopenedXML->isChecked());
}

TEST_F(ExportSheetFixture, SpreadsheetItemNamesTheReceivingApplicationAndMarksItsImage)
{
    // Counts clearly blue, nearly opaque pixels. A pixel of red 30, blue 220 and full alpha
    // counts; white does not, because its red of 255 is above the limit.
    const auto bluePixels = [](const QIcon &icon) {
        const QImage image = icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
        int count = 0;
        // The loops use the image's own size, because the pixmap returned for 32 by 32 can have
        // other dimensions, for example on a high-density screen.
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor colour = image.pixelColor(x, y);
                if (colour.alpha() > 200 && colour.blue() > 180 && colour.red() < 120)
                    ++count;
            }
        }
        return count;
    };
    // This icon is taken while the lookup from SetUp still finds no application, so it has no
    // arrow and serves as the baseline.
    const QIcon csv = TWExcelExporter(document).toolbarItemImage();
    // Any answer remembered while the first icon was made is dropped, so that the lookup set next
    // is used.
    TWExcelExporter::forgetReceivingApplication();
    TWExcelExporter::applicationLookup() = [] {
        return std::optional<TWExcelExporter::ReceivingApplication>(
            TWExcelExporter::ReceivingApplication{u"/usr/share/applications/sheets.desktop"_qs, u"Sheets"_qs});
    };
    TWExportSheetWindowController &sheet = openSheet();
    QAction *item = sheet.toolbar()->findChild<QAction *>(u"TWExcelExporter"_qs);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), u"Sheets"_qs);
    // The arrow drawn over the spreadsheet icon says the file goes on to that application.
    EXPECT_GT(bluePixels(item->icon()), 20);
    // The comparison with the baseline shows that the blue comes from the arrow and not from the
    // spreadsheet icon itself.
    EXPECT_LT(bluePixels(csv), bluePixels(item->icon()));
}

TEST_F(ExportSheetFixture, ExportWritesTheFileWithTheViewsSettings)
{
    ownedItem(u"Moby, Dick"_qs, u"Book"_qs);
    ownedItem(u"Emma"_qs, u"Book"_qs);
    // The stored choice makes the sheet open with this format, and the cast to its exporter class
    // below relies on that.
    foundation::UserDefaults::standard().setObjectForKey(u"TWDelimitedTextExporter"_qs, u"TWExportSelectedExporter"_qs);
    savePath = folder.filePath(u"out.txt"_qs);
    TWExportSheetWindowController &sheet = openSheet();
    QDialog *window = sheet.window();
    // The spy has to exist before the click, since it records only signals sent after it was made.
    QSignalSpy finished(window, &QDialog::finished);
    auto *exporter = static_cast<TWDelimitedTextExporter *>(sheet.selectedExporter());
    QWidget *view = exporter->view();

    // Tick "Title" with the space bar, as a keyboard user does.
    auto *fields = view->findChild<QTableView *>(u"fieldList"_qs);
    ASSERT_NE(fields, nullptr);
    int titleRow = -1;
    // Rows of the list match positions in availableFields, so the row found by key can be used in
    // the model.
    for (int row = 0; row < fields->model()->rowCount(); ++row) {
        if (exporter->availableFields().at(row).key == u"title")
            titleRow = row;
    }
    ASSERT_GE(titleRow, 0);
    fields->setFocus();
    // The tick box is in column 0, and the space bar acts on the current cell.
    fields->setCurrentIndex(fields->model()->index(titleRow, 0));
    QTest::keyClick(fields, Qt::Key_Space);
    EXPECT_EQ(fields->model()->index(titleRow, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));

    // Tab → Comma in the delimiter pop-up.
    auto *delimiter = view->findChild<QComboBox *>(u"delimiterPopUp"_qs);
    ASSERT_NE(delimiter, nullptr);
    EXPECT_EQ(delimiter->currentText(), u"Tab"_qs);
    // The Down key moves from entry 0 to entry 1, and the control writes that index to the
    // defaults at once.
    QTest::keyClick(delimiter, Qt::Key_Down);
    EXPECT_EQ(foundation::UserDefaults::standard().integerForKey(u"TWDelimitedTextExporterDelimiter"_qs), 1);
    // Comma is a ready-made delimiter, so the box for a custom one stays disabled.
    EXPECT_FALSE(view->findChild<QLineEdit *>(u"customDelimiter"_qs)->isEnabled());

    QTest::mouseClick(view->findChild<QPushButton *>(u"exportButton"_qs), Qt::LeftButton);
    ASSERT_EQ(finished.count(), 1);
    // An export ends the sheet with 0, the same code as Cancel, so the code does not tell whether
    // a file was written.
    EXPECT_EQ(finished.first().first().toInt(), 0);
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(proposedName.startsWith(u"Library Export "_qs));
    EXPECT_TRUE(proposedName.endsWith(u".txt"_qs));

    // Splitting gives four parts: the header, two titles and an empty one after the final line
    // feed. Emma comes first although it was added last, and the title with a comma is quoted.
    const QList<QByteArray> lines = contents(savePath).split('\n');
    ASSERT_EQ(lines.size(), 4) << contents(savePath).toStdString();
    EXPECT_EQ(lines.at(1), "Emma");
    EXPECT_EQ(lines.at(2), "\"Moby, Dick\"");
    EXPECT_EQ(lines.at(3), "");
    EXPECT_EQ(revealed, QStringList{savePath});
    // The export also stores the ticked fields, so the choice is there for the next sheet.
    EXPECT_EQ(foundation::UserDefaults::standard().stringArrayForKey(u"TWDelimitedTextExporterSelectedFields"_qs),
              QStringList{u"title"_qs});
}

// A file of empty lines helps nobody: the formats whose user ticks the fields export only while one is ticked, and
// say so.
TEST_F(ExportSheetFixture, ExportWaitsForATickedField)
{
    ownedItem(u"Emma"_qs, u"Book"_qs);
    savePath = folder.filePath(u"nothing.txt"_qs);
    for (const QString &identifier : {u"TWDelimitedTextExporter"_qs, u"TWExcelExporter"_qs}) {
        SCOPED_TRACE(identifier.toStdString());
        // Each round opens its own sheet with the format under test already chosen.
        foundation::UserDefaults::standard().setObjectForKey(identifier, u"TWExportSelectedExporter"_qs);
        TWExportSheetWindowController &sheet = openSheet();
        QWidget *view = sheet.selectedView();
        auto *exportButton = view->findChild<QPushButton *>(u"exportButton"_qs);
        auto *note = view->findChild<QLabel *>(u"noFieldsNote"_qs);
        auto *fields = view->findChild<QTableView *>(u"fieldList"_qs);
        ASSERT_TRUE(exportButton && note && fields);
        EXPECT_FALSE(exportButton->isEnabled());
        EXPECT_TRUE(note->isVisible());
        // Neither a click on the disabled button nor the Return key in the list may start an
        // export.
        QTest::mouseClick(exportButton, Qt::LeftButton);
        QTest::keyClick(fields, Qt::Key_Return);
        EXPECT_TRUE(sheet.window()->isVisible()) << "nothing to export, so the sheet stays";

        // The space bar ticks the first field and then unticks it. This checks that the button and
        // the note follow the ticks both ways and not just at opening.
        fields->setFocus();
        fields->setCurrentIndex(fields->model()->index(0, 0));
        QTest::keyClick(fields, Qt::Key_Space);
        EXPECT_TRUE(exportButton->isEnabled());
        EXPECT_FALSE(note->isVisible());
        QTest::keyClick(fields, Qt::Key_Space);
        EXPECT_FALSE(exportButton->isEnabled());
        EXPECT_TRUE(note->isVisible());
        QTest::mouseClick(view->findChild<QPushButton *>(u"cancelButton"_qs), Qt::LeftButton);
    }
    // The recorder sets this name whenever the save panel is run, so an empty name shows that the
    // panel was not reached in either round.
    EXPECT_TRUE(proposedName.isEmpty());
    EXPECT_FALSE(QFile::exists(savePath));
}

// Every offered field shows its name as the user knows it, never the key it is read by.
TEST_F(ExportSheetFixture, EveryOfferedFieldShowsItsName)
{
    // Names the table in which the readable field names are looked up.
    const QString names = u"humanReadableNamesForMediaKeys"_qs;
    for (const auto &exporter :
         std::initializer_list<std::shared_ptr<TWSelectedFieldExporter>>{std::make_shared<TWDelimitedTextExporter>(document),
                                                                         std::make_shared<TWExcelExporter>(document)}) {
        // Without this check an empty list would pass, since the loop below would have nothing to
        // test.
        ASSERT_FALSE(exporter->availableFields().isEmpty());
        for (const TWSelectedFieldExporter::Field &field : exporter->availableFields()) {
            // The null string passed last is the answer for a key without a name, so a missing
            // entry shows up here and is not hidden behind the key.
            EXPECT_FALSE(
                document->mediumKeys()->localizedNameForKeyPath(field.key, names, {}, QString()).isNull())
                << field.key.toStdString() << " has no name";
            EXPECT_NE(field.name, field.key);
        }
    }
}

TEST_F(ExportSheetFixture, PendingSavePanelKeepsItsExporterAfterTheSheetIsGone)
{
    ownedItem(u"Emma"_qs, u"Book"_qs);
    foundation::UserDefaults::standard().setObjectForKey(u"TWXMLExporter"_qs, u"TWExportSelectedExporter"_qs);
    std::function<void(int, const QString &)> answer;
    // Keeps the callback instead of answering it, like a panel the user has not yet closed.
    TWExporter::interaction().runSavePanel = [&answer](const QString &, const QString &, const QString &,
                                                       std::function<void(int, const QString &)> done) {
        answer = std::move(done);
    };
    // A weak pointer watches the exporter without keeping it alive. A shared one would hide the
    // very thing this test is about.
    std::weak_ptr<TWExporter> exporter;
    {
        // The inner block ends the use of the reference before the sheet behind it is released.
        TWExportSheetWindowController &sheet = openSheet();
        exporter = sheet.selectedExporter()->weak_from_this();
        QTest::mouseClick(sheet.selectedView()->findChild<QPushButton *>(u"exportButton"_qs), Qt::LeftButton);
        EXPECT_FALSE(sheet.isShownSheet());
    }
    // The fixture gives up its hold on the sheet here. From now on the waiting callback has to
    // keep the exporter alive.
    sheets.clear();
    // Objects passed to deleteLater are normally removed by a running event loop. There is none
    // here, so their deletion is forced, and nothing they hold can keep the exporter alive by
    // chance.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(answer);
    EXPECT_FALSE(exporter.expired());

    const QString path = folder.filePath(u"later.xml"_qs);
    // Accepting the panel late must still write the file and reveal it, although the sheet has
    // gone.
    answer(1, path);
    EXPECT_TRUE(contents(path).contains("<string>Emma</string>")) << contents(path).toStdString();
    EXPECT_EQ(revealed, QStringList{path});
    // Dropping the callback releases the last owner. If the exporter survived this, something
    // would be holding it for good.
    answer = nullptr;
    EXPECT_TRUE(exporter.expired());
}

TEST_F(ExportSheetFixture, CancelAndEscapeEndTheSheetWithZeroAndWriteNothing)
{
    savePath = folder.filePath(u"never.csv"_qs);
    for (const bool useEscape : {false, true}) {
        SCOPED_TRACE(useEscape ? "Escape" : "Cancel");
        TWExportSheetWindowController &sheet = openSheet();
        QDialog *window = sheet.window();
        QSignalSpy finished(window, &QDialog::finished);
        QWidget *view = sheet.selectedView();
        // A key press goes to the widget with the focus, as it would for a user; the window itself
        // is used if no widget has it.
        if (useEscape)
            QTest::keyClick(window->focusWidget() ? window->focusWidget() : window, Qt::Key_Escape);
        else
            QTest::mouseClick(view->findChild<QPushButton *>(u"cancelButton"_qs), Qt::LeftButton);
        // Exactly one signal is expected, so closing must not end the sheet twice.
        ASSERT_EQ(finished.count(), 1);
        EXPECT_EQ(finished.first().first().toInt(), 0);
        EXPECT_FALSE(window->isVisible());
        EXPECT_FALSE(sheet.isShownSheet());
    }
    // savePath was set, so the panel would have accepted. The missing file shows that neither way
    // out reached it.
    EXPECT_FALSE(QFile::exists(savePath));
    EXPECT_TRUE(proposedName.isEmpty());
}

TEST_F(ExportSheetFixture, TabReachesEveryControlOfTheView)
{
    TWExportSheetWindowController &sheet = openSheet();
    QDialog *window = sheet.window();
    // Focus moves between widgets only in an active window, so the test waits for that before it
    // sends Tab keys.
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QWidget *view = sheet.selectedView();
    // Export takes the focus only while it can export, that is with a field ticked.
    auto *fields = view->findChild<QTableView *>(u"fieldList"_qs);
    ASSERT_NE(fields, nullptr);
    // The tick is set through the model, which leaves the keyboard focus where it was.
    fields->model()->setData(fields->model()->index(0, 0), Qt::Checked, Qt::CheckStateRole);
    QStringList reached;
    // Twelve steps are enough for the controls looked for below and also bound the loop if the
    // focus goes round in a circle.
    for (int step = 0; step < 12; ++step) {
        QWidget *focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        // Stops outside the view, such as toolbar buttons, are passed over, and a control reached
        // again is listed once.
        if (view->isAncestorOf(focus) && !reached.contains(focus->accessibleName()))
            reached.append(focus->accessibleName());
        QTest::keyClick(focus, Qt::Key_Tab);
    }
    for (const QString &name :
         {u"Items to export"_qs, u"Fields to export"_qs, u"Separator between entries"_qs, u"Cancel"_qs, u"Export"_qs})
        EXPECT_TRUE(reached.contains(name)) << name.toStdString() << " not in " << reached.join(u", ").toStdString();
}

TEST_F(ExportSheetFixture, ControlsShowAndWriteTheirDefaults)
{
    foundation::UserDefaults &defaults = foundation::UserDefaults::standard();
    defaults.setObjectForKey(u"TWXMLExporter"_qs, u"TWExportSelectedExporter"_qs);
    // An input source without a choice exports everything, and shows as such.
    defaults.setObjectForKey(7, u"TWExportInputSource"_qs);
    // The style sheet is stored as a file URL, while the box shows a plain path: %20 becomes a
    // space, giving "/tmp/style sheet.xsl".
    defaults.setObjectForKey(u"file:///tmp/style%20sheet.xsl"_qs, u"TWXMLExporterXSLTPathPreference"_qs);
    TWExportSheetWindowController &sheet = openSheet();
    QWidget *view = sheet.selectedView();
    QComboBox *source = nullptr;
    // This pop-up is found by its accessible name, the text a screen reader would announce, so the
    // test checks that name too.
    for (QComboBox *popUp : view->findChildren<QComboBox *>()) {
        if (popUp->accessibleName() == u"Items to export")
            source = popUp;
    }
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->currentIndex(), 0);
    // The control follows a change made elsewhere while the sheet is open. The Up key then moves
    // it from 2 to 1 and writes that value back.
    defaults.setObjectForKey(2, u"TWExportInputSource"_qs);
    EXPECT_EQ(source->currentIndex(), 2);
    source->setFocus();
    QTest::keyClick(source, Qt::Key_Up);
    EXPECT_EQ(defaults.integerForKey(u"TWExportInputSource"_qs), 1);

    auto *path = view->findChild<QLineEdit *>(u"styleSheetPath"_qs);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->text(), u"/tmp/style sheet.xsl"_qs);
    QTest::mouseClick(view->findChild<QPushButton *>(u"clearStyleSheetButton"_qs), Qt::LeftButton);
    // Clearing removes the stored value altogether, and does not leave an empty one behind.
    EXPECT_FALSE(defaults.hasUserValueForKey(u"TWXMLExporterXSLTPathPreference"_qs));
    EXPECT_TRUE(path->text().isEmpty());

    // The spreadsheet view shares the list separator with the delimited-text view.
    QTest::mouseClick(buttonOf(sheet, u"TWExcelExporter"_qs), Qt::LeftButton);
    auto *separator = sheet.selectedView()->findChild<QComboBox *>(u"separatorPopUp"_qs);
    ASSERT_NE(separator, nullptr);
    separator->setFocus();
    // The first Down key moves from index 0 to 1. The delimited-text view must then show 1 without
    // being touched, because both read the same key.
    QTest::keyClick(separator, Qt::Key_Down);
    EXPECT_EQ(defaults.integerForKey(u"TWDelimitedTextExporterSeparatorIndex"_qs), 1);
    QTest::mouseClick(buttonOf(sheet, u"TWDelimitedTextExporter"_qs), Qt::LeftButton);
    EXPECT_EQ(sheet.selectedView()->findChild<QComboBox *>(u"separatorPopUp"_qs)->currentIndex(), 1);
}

} // namespace
