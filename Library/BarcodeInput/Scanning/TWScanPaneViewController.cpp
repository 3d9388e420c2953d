/*
 * Receives codes from USB and Bluetooth scanners and finds the matching item in the library or
 * adds a new one. The constructor subscribes to both scanner notifications, and each handler
 * creates a reason naming the device before calling scannerSawString. That method reveals copies
 * already owned; otherwise it normalises the code, logs it, looks it up and reveals the result,
 * with a beep in either case. loadView builds the pane, whose show and hide events come back
 * through eventFilter to run the video capture.
 */
#include "TWScanPaneViewController.h"

#include "BKUPCAndEANAndISBN.h"
#include "LibraryDataFileLocation.h"
#include "LibraryDocument.h"
#include "LibraryDocumentAmazonHelper.h"
#include "StringTable.h"
#include "TWBluetoothBarcodeScanner.h"
#include "TWDroppedBarcodeAcceptingView.h"
#include "TWLibraryManagedObjectContext.h"
#include "TWManagedMediaCreationReason.h"
#include "TWManagedPhysicalMedium.h"
#include "TWScanBeepSound.h"
#include "TWUSBKeyboardOrBarcodeScanner.h"
#include "TWVideoScannerView.h"
#include "TWYourShelfSourceViewController.h"
#include "UndoManager.h"
#include "UserDefaults.h"

#include <QtCore/QEvent>
#include <QtCore/QFile>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

namespace {

// The shortest code worth looking at.
constexpr qsizetype shortestCode = 6;
// An owned item answers more quietly than a new one, so the user can tell the two apart without
// looking at the screen.
constexpr float ownedItemBeepVolume = 0.4f;
constexpr float newItemBeepVolume = 1.0f;
constexpr float sampleBeepVolume = 0.8f;

// Read from the defaults at each call, so a changed setting applies from the next scan on.
bool audioFeedbackSuppressed()
{
    return foundation::UserDefaults::standard().boolForKey(TWScanPaneSuppressAudioFeedbackKey);
}

// Keeps the order of the candidates; the result is empty when none of them is in the container.
TWMediaList mediaIn(const TWMediaList &candidates, const TWMediaList &container)
{
    TWMediaList found;
    for (const auto &medium : candidates)
        if (container.contains(medium))
            found.append(medium);
    return found;
}

} // namespace

TWScanPaneViewController::TWScanPaneViewController(LibraryDocument *libraryDocument)
    : TWAbstractRightPaneViewController(QStringLiteral("TWScanPaneViewController"),
                                        foundation::localizedString(QStringLiteral("Scan")), libraryDocument)
{
    m_usbScannerObserver = foundation::NotificationCenter::defaultCenter().addObserver(
        TWUSBBarcodeScannerSawBarcodeNotification, nullptr, [this](const foundation::Notification &notification) {
            // The cast is unchecked. It relies on this notification being posted with a
            // TWUSBKeyboardOrBarcodeScanner as its object, so a poster of another type must use
            // another notification name.
            const auto *scanner = static_cast<const TWUSBKeyboardOrBarcodeScanner *>(notification.object);
            LibraryDocument *document = this->libraryDocument();
            // The reason is stored in the document's context, so without a document and context
            // the scan is dropped.
            if (!scanner || !document || !document->libraryManagedObjectContext())
                return;
            const auto reason = TWManagedMediaCreationReason::fetchOrInsertReasonWithType(
                QStringLiteral("TWCreationReasonTypeUSBScanner"), scanner->deviceIdentifier(),
                scanner->productSpecificAttributes(), scanner->deviceName(), *document->libraryManagedObjectContext());
            scannerSawString(notification.userInfo.value(TWBarcodeScannerNotificationUserInfoBarcodeStringKey).toString(),
                             QString(), reason);
        });
    m_bluetoothScannerObserver = foundation::NotificationCenter::defaultCenter().addObserver(
        TWBluetoothBarcodeScannerSawBarcodeNotification, nullptr, [this](const foundation::Notification &notification) {
            const auto *scanner = static_cast<const TWBluetoothBarcodeScanner *>(notification.object);
            LibraryDocument *document = this->libraryDocument();
            if (!scanner || !document || !document->libraryManagedObjectContext())
                return;
            const auto reason = TWManagedMediaCreationReason::fetchOrInsertReasonWithType(
                TWCreationReasonTypeBluetoothScanner, scanner->deviceIdentifier(), QVariantMap(), scanner->deviceName(),
                *document->libraryManagedObjectContext());
            scannerSawString(notification.userInfo.value(TWBarcodeScannerNotificationUserInfoBarcodeStringKey).toString(),
                             QString(), reason);
        });
}

TWScanPaneViewController::~TWScanPaneViewController()
{
    // The handlers capture this, so they must be gone from the notification centre before the pane
    // is.
    foundation::NotificationCenter::defaultCenter().removeObserver(m_usbScannerObserver);
    foundation::NotificationCenter::defaultCenter().removeObserver(m_bluetoothScannerObserver);
}

QWidget *TWScanPaneViewController::loadView()
{
    m_hasLoadedNib = true;
    // The whole pane takes dropped codes.
    auto *view = new TWDroppedBarcodeAcceptingView;
    // The drop area reaches the document through this controller and refuses drops without it.
    view->setScanPaneViewController(this);
    auto *layout = new QVBoxLayout(view);
    auto *prompt = new QLabel(tr("Scan a barcode to add the item to your library, or to find the copy you own. "
                                 "Text or text files with barcode numbers can be dropped here."));
    prompt->setWordWrap(true);
    layout->addWidget(prompt);
    addScannerKinds(layout);
    addVideoScannerView(layout);
    addVideoScannerPopUpButton(layout);
    // The view is a plain widget with no knowledge of the video capture, so its show and hide
    // events are watched from here.
    view->installEventFilter(this);

    if (LibraryDocument *document = libraryDocument(); document && document->amazonHelper()) {
        auto *countryPopUpButton = new QComboBox;
        countryPopUpButton->setObjectName(QStringLiteral("countryPopUpButton"));
        countryPopUpButton->setAccessibleName(tr("Store"));
        document->amazonHelper()->populateCountryPopUpButton(countryPopUpButton);
        // QComboBox sends activated only for a choice by the user, so filling the list or
        // selecting an entry in code does not change the default country.
        connect(countryPopUpButton, &QComboBox::activated, this, [document, countryPopUpButton] {
            if (document->amazonHelper())
                document->amazonHelper()->setDefaultCountryCode(countryPopUpButton->currentData().toString());
        });
        auto *form = new QFormLayout;
        form->addRow(tr("Store:"), countryPopUpButton);
        layout->addLayout(form);
    }
    layout->addStretch();
    // Folded until the pane first shows, which opens the kind the user had chosen.
    m_videoScannerViewCollapsed = false;
    collapseVideoScannerView(false);
    setScannersListCollapsed(true);

    // Turning the beeps back on plays one, so the user hears what they chose.
    m_audioFeedbackWasSuppressed = audioFeedbackSuppressed();
    connect(&foundation::UserDefaults::standard(), &foundation::UserDefaults::changed, this, [this](const QString &key) {
        if (key != TWScanPaneSuppressAudioFeedbackKey)
            return;
        // The signal names only the key, so the former value is remembered to find the direction
        // of the change. Going from suppressed to not suppressed plays the sample; writing the
        // same value again stays silent.
        const bool suppressed = audioFeedbackSuppressed();
        if (m_audioFeedbackWasSuppressed && !suppressed)
            _playBeepSoundWithVolume(sampleBeepVolume);
        m_audioFeedbackWasSuppressed = suppressed;
    });
    return view;
}

bool TWScanPaneViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show && !m_didAwakeVideoCapture)
        awakeOnFirstVisibility();
    // The filter runs before the view handles the event itself. Queuing puts the start or stop off
    // until control is back in the event loop, so a hide directly followed by a show has settled
    // by then.
    if (event->type() == QEvent::Show || event->type() == QEvent::Hide)
        QMetaObject::invokeMethod(this, &TWScanPaneViewController::_startOrStopVideoScannerCaptureSession,
                                  Qt::QueuedConnection);
    return TWAbstractRightPaneViewController::eventFilter(watched, event);
}

// An owned code ends in the first half, with a reveal and no new item. Only a code that is not
// owned and that converts to an EAN or ISBN gets as far as the log, the undo step and the lookup.
void TWScanPaneViewController::scannerSawString(const QString &code, const QString &countryCode,
                                                const std::shared_ptr<TWManagedMediaCreationReason> &creationReason)
{
    LibraryDocument *document = libraryDocument();
    // A code of five characters is dropped without a beep, one of six goes on.
    if (code.size() < shortestCode || !document)
        return;
    const TWMediaList owned = document->ownedPhysicalMediaMatchingNumericIdentifierString(code).value_or(TWMediaList());
    if (!owned.isEmpty()) {
        beepUnlessSuppressed(ownedItemBeepVolume);
        const std::shared_ptr<TWSourceViewController> displayed = document->displayedSource();
        // Copies in the source on display are preferred, so the user need not be taken away from
        // it. If it holds none of them and is no shelf, all owned copies are revealed instead.
        TWMediaList shown = displayed ? mediaIn(owned, displayed->media()) : TWMediaList();
        if (shown.isEmpty())
            // A shelf of the user's takes the scanned copies in, and shows them there.
            if (auto *shelf = dynamic_cast<TWYourShelfSourceViewController *>(displayed.get()))
                shown = shelf->linkInMedia(owned, true);
        document->revealMedia(shown.isEmpty() ? owned : shown, true);
        return;
    }

    QString normalized = BK::eanStringForUnknownNumericIdentifierString(code);
    if (normalized.isEmpty())
        normalized = BK::isbnStringForUnknownNumericIdentifierString(code);
    // A code that is neither an EAN nor an ISBN ends here silently: no beep, no log entry and no
    // item.
    if (normalized.isEmpty())
        return;
    // The log gets the code as scanned, not the normalised form, and is written before the lookup,
    // so the entry stays even if no item comes of it.
    appendToScanLog(code);
    beepUnlessSuppressed(newItemBeepVolume);
    // The right side is unfolded only when this pane is the one it holds; another pane there is
    // left as it is.
    if (document->rightPaneViewController() == this)
        document->setRightPaneCollapsed(false);
    // Each scan is undone by itself.
    if (foundation::UndoManager *undoManager = document->undoManager(); undoManager && undoManager->groupingLevel() > 0) {
        // Closing the open group ends the previous scan's step, and the new group takes in the
        // lookup below. The level goes from 1 to 0 and back to 1, so whoever opened the first
        // group can still close one. At level 0 there is nothing to close, and the step is
        // skipped.
        undoManager->endUndoGrouping();
        undoManager->beginUndoGrouping();
    }
    const auto medium = document->lookupNewUnknownMediumWithNumericIdentifierString(normalized, countryCode, creationReason);
    // This comes before the reveal, which is to show the item that was just added.
    if (document->libraryManagedObjectContext())
        document->libraryManagedObjectContext()->processPendingChanges();
    if (medium)
        document->revealMedia(TWMediaList{medium}, true);
}

void TWScanPaneViewController::appendToScanLog(const QString &code)
{
    const QString path = LibraryDataFileLocation::standardPathToLibraryDirectoryURLWithSubfile(
                             QStringLiteral("Scanned UPCs Log.txt"), true)
                             .toLocalFile();
    // Appended, never rewritten: the log is the user's record of every scan.
    QFile log(path);
    // A log that cannot be opened is passed over, so that a full or read-only disk does not stop
    // the scan itself.
    if (log.open(QIODevice::WriteOnly | QIODevice::Append))
        log.write(code.toUtf8() + '\n');
}

void TWScanPaneViewController::beepUnlessSuppressed(float volume)
{
    if (!audioFeedbackSuppressed())
        _playBeepSoundWithVolume(volume);
}

// Does not look at the suppression setting; callers that must respect it go through
// beepUnlessSuppressed.
void TWScanPaneViewController::_playBeepSoundWithVolume(float volume)
{
    TWScanBeepSound &beep = TWScanBeepSound::shared();
    // A beep still sounding is neither restarted nor followed by another, so of two scans in quick
    // succession the second may be silent.
    if (!beep.isPlaying())
        beep.play(volume);
}
