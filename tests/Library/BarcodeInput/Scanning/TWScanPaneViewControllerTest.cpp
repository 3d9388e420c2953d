/*
 * Feeds codes to the scan pane by direct scans, USB scanners and drops, then checks the items,
 * log, beeps, rows and undo steps that result. The fixture supplies the document and pane and
 * records beeps, so a test drives one input and reads the outcome through counts and lists. Those
 * lists grow through a test, so a later check either includes the earlier beeps or clears them
 * first. Tests that load the pane's view mostly delete it themselves, and where a local controller
 * is involved they do so before it goes out of scope.
 */
#include "ScanPaneTestSupport.h"

#include "KeyboardDeviceMonitor.h"
#include "NotificationCenter.h"
#include "TWBaseboardButtonCell.h"
#include "TWDroppedBarcodeAcceptingView.h"
#include "TWManagedLibrary.h"
#include "TWManagedYourShelf.h"
#include "TWRootSource.h"
#include "TWUserShelvesHeaderSource.h"
#include "TWYourShelfSourceViewController.h"
#include "TWManagedMediaCreationReason.h"
#include "TWScanBeepSound.h"
#include "TWScanPaneViewController.h"
#include "TWUSBBarcodeScannerController.h"
#include "TWUSBKeyboardOrBarcodeScanner.h"
#include "UndoManager.h"

#include <QtCore/QFile>
#include <QtWidgets/QMenu>
#include <QtWidgets/QVBoxLayout>
#include <QtCore/QMimeData>
#include <QtCore/QTemporaryDir>

namespace {

// Two new codes make two items, two log lines and two undo steps. Undoing once takes back the
// second code's item and leaves the first.
TEST_F(ScanPane, ANewCodeIsLoggedAsScannedAndBecomesAnItemOfItsOwnUndoStep)
{
    scan(QStringLiteral("036000291452")); // a UPC-A
    ASSERT_EQ(ownedCount(), 1);
    EXPECT_EQ(beepVolumes, QList<float>{1.0f});
    scan(QStringLiteral("9780306406157"));
    EXPECT_EQ(ownedCount(), 2);
    // The log keeps the twelve digits as they came in, with no leading zero added, and puts one
    // code on each line.
    EXPECT_EQ(scanLog(), QByteArrayLiteral("036000291452\n9780306406157\n")) << "logged as received, appended";

    foundation::UndoManager &undo = *document->undoManager();
    undo.undo();
    document->libraryManagedObjectContext()->processPendingChanges();
    EXPECT_EQ(ownedCount(), 1) << "each scan is undone by itself";
}

TEST_F(ScanPane, ShortCodesAndTextThatIsNoIdentifierAreDroppedSilently)
{
    // Covers digit strings of five and six characters as well as plain words, none of which may
    // leave an item, a beep or a log line.
    for (const char *code : {"12345", "hello world", "123456"})
        scan(QString::fromLatin1(code));
    EXPECT_EQ(ownedCount(), 0);
    EXPECT_TRUE(beepVolumes.isEmpty());
    EXPECT_TRUE(scanLog().isEmpty());
    EXPECT_EQ(beeps, 0) << "the document is not even asked";
}

TEST_F(ScanPane, AnOwnedCodeShowsTheCopyWithASoftBeepAndMakesNothing)
{
    scan(QStringLiteral("9780306406157"));
    ASSERT_EQ(ownedCount(), 1);
    scan(QStringLiteral("0306406152")); // the same book by its ISBN-10
    EXPECT_EQ(ownedCount(), 1);
    // A new item sounds at volume 1.0 and an owned one at 0.4, so the second entry shows that the
    // shorter number was matched to the owned copy.
    EXPECT_EQ(beepVolumes, (QList<float>{1.0f, 0.4f}));
    // One line remains in the log: a scan that finds an owned copy adds nothing to it.
    EXPECT_EQ(scanLog(), QByteArrayLiteral("9780306406157\n"));
}

TEST_F(ScanPane, AnOwnedCodeScannedOverAUserShelfIsTakenInOneUndoStep)
{
    scan(QStringLiteral("9780306406157"));
    ASSERT_EQ(ownedCount(), 1);
    // The shelf is made after the first scan, so the copy is already owned but does not lie on
    // this shelf yet.
    auto shelf = TWManagedShelf::insertNewShelfInRootShelf<TWManagedYourShelf>(document->library());
    shelf->setName(QStringLiteral("To Read"));
    document->libraryManagedObjectContext()->processPendingChanges();
    QCoreApplication::processEvents();
    TWYourShelfSourceViewController *source =
        document->rootSource()->userShelvesHeaderSource()->yourShelfSourceForShelf(shelf);
    ASSERT_TRUE(source);
    document->setDisplayedSource(source->shared_from_this());
    QCoreApplication::processEvents();
    // The shelf has to start empty, or the size of 1 checked below would not prove that the scan
    // put the copy there.
    ASSERT_TRUE(source->media().isEmpty());

    // Drops the full-volume beep of the first scan, so that the check below sees the second scan's
    // beep alone.
    beepVolumes.clear();
    scan(QStringLiteral("9780306406157"));
    EXPECT_EQ(source->media().size(), 1);
    EXPECT_EQ(ownedCount(), 1);
    EXPECT_EQ(beepVolumes, QList<float>{0.4f});
    // The undo empties the shelf while the owned count stays at 1, so the step holds the shelving
    // and not the making of an item.
    document->undoManager()->undo();
    document->libraryManagedObjectContext()->processPendingChanges();
    EXPECT_TRUE(source->media().isEmpty()) << "the shelf lets the copy go in one undo step";
    EXPECT_EQ(ownedCount(), 1);
}

TEST_F(ScanPane, BeepsAreNeverOverlappedAndCanBeSilenced)
{
    // Makes the beep go on reporting that it is playing after the first scan. The second code is
    // new too and would otherwise add another 1.0.
    beep->keepsPlaying = true;
    scan(QStringLiteral("9780306406157"));
    scan(QStringLiteral("036000291452"));
    EXPECT_EQ(beepVolumes, QList<float>{1.0f}) << "a beep still playing is not restarted";
    // Ends the beep by hand. If it were still playing, the silence checked below could come from
    // the overlap rule and not from the setting.
    beep->playing = false;

    pane->view(); // the pane listens to the setting once loaded
    foundation::UserDefaults::standard().setBoolForKey(true, TWScanPaneSuppressAudioFeedbackKey);
    // This code is new, so without the setting it would add a second 1.0 to the list.
    scan(QStringLiteral("4006381333931"));
    EXPECT_EQ(beepVolumes, QList<float>{1.0f});
    foundation::UserDefaults::standard().setBoolForKey(false, TWScanPaneSuppressAudioFeedbackKey);
    EXPECT_EQ(beepVolumes, (QList<float>{1.0f, 0.8f})) << "turning the beeps on plays a sample";
    // The view was given no parent widget here, so the test has to delete it.
    delete pane->view();
}

TEST_F(ScanPane, AUSBScannersCodeIsFiledUnderTheScanner)
{
    // The test hands this device to no controller. The thirteen digits and the return go straight
    // into the scanner, and its code still reaches the pane and becomes an item.
    hid::KeyboardDevice device;
    device.identifier = QStringLiteral("/dev/input/event4");
    device.vendorId = 0x0c2e;
    device.productId = 0x0200;
    device.product = QStringLiteral("Handheld Barcode Scanner");
    device.serialNumber = QStringLiteral("SN-77");
    auto scanner = std::make_shared<TWUSBKeyboardOrBarcodeScanner>(device);
    for (const QChar character : QStringLiteral("9780306406157\r"))
        scanner->deviceSawCharacter(character.unicode());

    const auto items = document->physicalMedia();
    ASSERT_EQ(items.size(), 1);
    const auto reason = reasonOf(items.first());
    ASSERT_TRUE(reason);
    EXPECT_EQ(reason->reasonType(), QStringLiteral("TWCreationReasonTypeUSBScanner"));
    // The origin is the serial number, not the node path /dev/input/event4 that the device also
    // carries.
    EXPECT_EQ(reason->originIdentifier(), QStringLiteral("SN-77"));
    EXPECT_EQ(reason->originAttributes().value(QStringLiteral("VendorID")), 0x0c2e);
    EXPECT_EQ(reason->originAttributes().value(QStringLiteral("ProductID")), 0x0200);
}

TEST_F(ScanPane, DroppedTextAndTextFilesBecomeNewItemsInOneUndoStep)
{
    // The pane's own view is the drop target, so the cast checks its type before the drag methods
    // are called on it.
    auto *dropArea = qobject_cast<TWDroppedBarcodeAcceptingView *>(pane->view());
    ASSERT_TRUE(dropArea);
    scan(QStringLiteral("4006381333931")); // owned already: skipped when dropped

    QMimeData text;
    // Of the four words two make items, 9780306406157 and B000000001. "hello" is no identifier and
    // the last code is owned, so the count goes from 1 to 3 and the action name says 2.
    text.setText(QStringLiteral("9780306406157 B000000001 hello\n4006381333931"));
    EXPECT_TRUE(dropArea->acceptsDrop(&text));
    EXPECT_TRUE(dropArea->performDragOperation(&text));
    EXPECT_EQ(ownedCount(), 3);
    EXPECT_EQ(document->undoManager()->undoActionName(), QStringLiteral("Import 2 Items"));
    document->undoManager()->undo();
    document->libraryManagedObjectContext()->processPendingChanges();
    EXPECT_EQ(ownedCount(), 1) << "the drop is undone as one";

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("isbns.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The first line is the ISBN-10 of the book whose item the undo has just removed, so it counts
    // as new. The second line holds nothing but a UTF-8 byte order mark and must yield no item,
    // which makes the count 1 + 1 = 2.
    file.write("0306406152\n\xEF\xBB\xBF\n");
    file.close();
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(path)});
    EXPECT_TRUE(dropArea->performDragOperation(&files));
    ASSERT_EQ(ownedCount(), 2);
    // Searches the items for the file's origin instead of relying on their order, because the code
    // scanned at the start is among them.
    bool fromFile = false;
    for (const auto &item : document->physicalMedia()) {
        const auto reason = reasonOf(item);
        fromFile |= reason->reasonType() == QStringLiteral("TWCreationReasonTypeImportFromFile") &&
                    reason->originIdentifier() == path;
    }
    EXPECT_TRUE(fromFile);

    // Codes already owned make nothing; a web link is no file and offers nothing.
    EXPECT_FALSE(dropArea->performDragOperation(&files));
    EXPECT_EQ(ownedCount(), 2);
    QMimeData link;
    link.setUrls({QUrl(QStringLiteral("https://example.com/codes.txt"))});
    EXPECT_FALSE(dropArea->acceptsDrop(&link));
}

TEST_F(ScanPane, TheKindOfScannerIsRememberedAndOnlyKnownKindsAreKept)
{
    // The unknown tag is stored before the view is first loaded, so the pane meets it as a
    // leftover from an earlier session.
    foundation::UserDefaults::standard().setObjectForKey(7, TWScanPaneLastSelectedScannerTypeTagKey);
    pane->view()->show();
    EXPECT_EQ(pane->selectedScannerTypeTag(), TWScannerTypeNone) << "a stored 7 reads as none";

    pane->setSelectedScannerTypeTag(TWScannerTypeUSB);
    EXPECT_EQ(foundation::UserDefaults::standard().objectForKey(TWScanPaneLastSelectedScannerTypeTagKey).toLongLong(),
              TWScannerTypeUSB);
    EXPECT_EQ(pane->addScannerButtonTitle(), QStringLiteral("Pair USB scanner…"));
    pane->setSelectedScannerTypeTag(TWScannerTypeCamera);
    // Choosing a kind that cannot be used falls back to none, and the add button loses its title
    // with it.
    EXPECT_EQ(pane->selectedScannerTypeTag(), TWScannerTypeNone) << "no camera on this machine";
    EXPECT_TRUE(pane->addScannerButtonTitle().isEmpty());

    TWScanPaneViewController reopened(document);
    // Stored afresh so that the second pane's start does not depend on what the refused camera
    // choice left behind.
    foundation::UserDefaults::standard().setObjectForKey(qint64(TWScannerTypeUSB), TWScanPaneLastSelectedScannerTypeTagKey);
    reopened.view()->show();
    EXPECT_EQ(reopened.selectedScannerTypeTag(), TWScannerTypeUSB);
    delete reopened.view();
    delete pane->view();
}

TEST_F(ScanPane, TheUSBKindListsKnownScannersAndTeachingOneEndsItsPopover)
{
    // Clears the stored models before the controller is made, so that the scanner below begins as
    // an unknown keyboard.
    foundation::UserDefaults::standard().removeObjectForKey(TWUSBBarcodeScannerKnownScannerAttributesKey);
    // With no monitor passed in, no device arrives by itself, and the test connects the scanner by
    // calling the controller directly.
    TWUSBBarcodeScannerController controller(nullptr);
    ASSERT_EQ(TWUSBBarcodeScannerController::shared(), &controller);
    hid::KeyboardDevice device;
    device.vendorId = 1;
    device.productId = 2;
    device.product = QStringLiteral("Handheld Scanner");
    auto scanner = std::make_shared<TWUSBKeyboardOrBarcodeScanner>(device);
    controller.keyboardOrBarcodeScannerWasConnected(scanner);

    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(pane->view());
    window.show();
    pane->setSelectedScannerTypeTag(TWScannerTypeUSB);
    // Being connected is not enough for a row. The scanner is listed once it has read a code,
    // which happens further down.
    EXPECT_TRUE(pane->scannerRowTitlesForSelectedType().isEmpty());
    pane->addScannerButtonClicked();
    EXPECT_TRUE(pane->usbScannerPairingPopoverShown());

    for (const QChar character : QStringLiteral("9780306406157\r"))
        scanner->deviceSawCharacter(character.unicode());
    EXPECT_EQ(pane->scannerRowTitlesForSelectedType(), QStringList{QStringLiteral("Handheld Scanner — Connected")});
    EXPECT_FALSE(pane->usbScannerPairingPopoverShown()) << "the new scanner's row closes the popover";
    // The expected tint is worked out by the pane's own function for a single available scanner,
    // so the test fixes no colour value.
    EXPECT_EQ(pane->scannerButtonForTag(TWScannerTypeUSB)->overlayColorForOffState(),
              TWScanPaneViewController::overlayColorForStatusImageNames({TWStatusImageNameAvailable}))
        << "its kind's button is tinted by the scanner's status";

    QMenu *menu = pane->actionMenuForScannerRow(0);
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().first()->text(), QStringLiteral("Unpair Scanner"));
    // Unpairing forgets the scanner's model, so both its row and the tint of the kind's button go
    // although the device was not disconnected.
    menu->actions().first()->trigger();
    EXPECT_TRUE(pane->scannerRowTitlesForSelectedType().isEmpty());
    EXPECT_FALSE(pane->scannerButtonForTag(TWScannerTypeUSB)->overlayColorForOffState().isValid());
    // Row 0 no longer exists, so no menu comes back and the one beep counted below is sounded.
    EXPECT_EQ(pane->actionMenuForScannerRow(0), nullptr);
    EXPECT_EQ(beeps, 1) << "a row that is gone beeps";

    pane->setSelectedScannerTypeTag(TWScannerTypeBluetooth);
    EXPECT_TRUE(pane->scannerRowTitlesForSelectedType().isEmpty());
    layout->removeWidget(pane->view());
    // Deleted while the controller and the window are still alive. A deleted widget also leaves
    // its parent, so the window's destructor does not delete it a second time.
    delete pane->view();
}

} // namespace
