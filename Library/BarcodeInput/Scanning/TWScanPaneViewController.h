#pragma once

#include "NotificationCenter.h"
#include "TWAbstractRightPaneViewController.h"

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtGui/QColor>
#include <QtGui/QImage>

#include <functional>
#include <memory>

class QBoxLayout;
class QButtonGroup;
class QComboBox;
class QLabel;
class QLayout;
class QListWidget;
class QMenu;
class QPushButton;
class QVariantAnimation;
class TWBaseboardButtonCell;
class TWBluetoothBarcodeScanner;
class TWBluetoothBarcodeScannerPairingViewController;
class TWBramblyScanner;
class TWBramblyScannerPairingViewController;
class TWManagedMediaCreationReason;
class TWVideoScannerView;

namespace appkit {
class Popover;
}
namespace foundation {
class ObservationToken;
}

namespace barcode {
class CaptureDevice;
class CaptureDeviceDirectory;
} // namespace barcode

inline const QString TWScanPaneSuppressAudioFeedbackKey = QStringLiteral("TWScanPaneSuppressAudioFeedback");
inline const QString TWScanPaneLastSelectedScannerTypeTagKey = QStringLiteral("TWScanPaneLastSelectedScannerTypeTag");
inline const QString TWScanPaneLastUserSelectedCaptureDeviceUniqueIDKey =
    QStringLiteral("TWScanPaneLastUserSelectedCaptureDeviceUniqueID");

// The status lights of scanner rows, by name: connected, on its way, unusable.
inline const QString TWStatusImageNameAvailable = QStringLiteral("StatusAvailable");
inline const QString TWStatusImageNamePartiallyAvailable = QStringLiteral("StatusPartiallyAvailable");
inline const QString TWStatusImageNameUnavailable = QStringLiteral("StatusUnavailable");

// The kinds of scanner the pane offers, also the tags of its kind buttons.
enum TWScannerTypeTag : qint64 {
    TWScannerTypeNone = 0,
    TWScannerTypeUSB = 1,
    TWScannerTypeBluetooth = 2,
    TWScannerTypePhone = 3,
    TWScannerTypeCamera = 4,
};

// The right-hand pane where every scanned code ends: an owned item is shown, a new code becomes an item looked up
// in the online catalogue, with a beep, a line in the scan log and one undo step per scan. Main thread only.
class TWScanPaneViewController : public TWAbstractRightPaneViewController {
    Q_OBJECT
public:
    explicit TWScanPaneViewController(LibraryDocument *libraryDocument);
    ~TWScanPaneViewController() override;

    // An empty country code means the default marketplace.
    void scannerSawString(const QString &code, const QString &countryCode,
                          const std::shared_ptr<TWManagedMediaCreationReason> &creationReason);
    bool hasLoadedNib() const { return m_hasLoadedNib; }
    // Made with the view; shows nothing but its guides while there is no camera.
    TWVideoScannerView *videoScannerView() const;
    std::shared_ptr<TWManagedMediaCreationReason> creationReasonForCurrentVideoCaptureDevice() const;

    // Where the pane finds the machine's cameras; null puts the system's directory back. Tests give fakes.
    static void setCaptureDeviceDirectoryForTesting(barcode::CaptureDeviceDirectory *directory);

    // Whether the machine has a camera to scan with.
    static bool hasVideoCaptureDevice();
    // The camera's name without what the system adds in parentheses (its connection, its bus).
    static QString shortLocalizedNameForCaptureDevice(const barcode::CaptureDevice &device);
    // The cameras offered, sorted by their short names; the pop-up lists them.
    const QList<std::shared_ptr<barcode::CaptureDevice>> &videoCaptureDevices() const { return m_videoCaptureDevices; }
    void setVideoCaptureDevices(QList<std::shared_ptr<barcode::CaptureDevice>> devices);
    void _updateVideoCaptureDevices();
    // The camera the view scans with; none deselects the camera kind.
    const std::shared_ptr<barcode::CaptureDevice> &currentCaptureDevice() const { return m_currentCaptureDevice; }
    void setCurrentCaptureDevice(std::shared_ptr<barcode::CaptureDevice> device);
    // The pop-up's action: the user's choice, remembered across launches.
    void _takeCaptureDeviceFrom(int popUpIndex);
    QComboBox *videoScannerPopUpButton() const;

    // Whether each part of the pane is folded away.
    bool videoScannerViewCollapsed() const { return m_videoScannerViewCollapsed; }
    bool videoScannerPopUpButtonCollapsed() const { return m_videoScannerPopUpButtonCollapsed; }
    bool scannersListCollapsed() const { return m_scannersListCollapsed; }

    // The kind of scanner shown: its list of scanners, or the camera. Out-of-range values are none.
    qint64 selectedScannerTypeTag() const { return m_selectedScannerTypeTag; }
    void setSelectedScannerTypeTag(qint64 tag);
    // The kind buttons' action: clicking the selected kind again closes it.
    void matrixAction();
    void addScannerButtonClicked();
    QString addScannerButtonTitle() const;
    // The add button's picture for the selected kind: its image in a dashed frame, 24 points square.
    QImage addScannerImage() const;
    // The tint of a kind's button while off, from the status lights of the kind's rows; invalid for none.
    static QColor overlayColorForStatusImageNames(const QSet<QString> &statusImageNames);
    // The status lights of the rows of a kind.
    QSet<QString> statusImageNamesForScannerType(qint64 tag) const;
    void _updateButtonStatusColorForTag(qint64 tag);
    TWBaseboardButtonCell *scannerButtonForTag(qint64 tag) const;
    // The names and statuses listed for the selected kind, one a row.
    QStringList scannerRowTitlesForSelectedType() const;
    bool usbScannerPairingPopoverShown() const;
    bool bluetoothScannerPairingPopoverShown() const;
    // The content of the open Bluetooth pairing popover, or null.
    TWBluetoothBarcodeScannerPairingViewController *bluetoothScannerPairingViewController() const;
    bool bramblyScannerPairingPopoverShown() const;
    // The content of the open phone pairing popover, or null.
    TWBramblyScannerPairingViewController *bramblyScannerPairingViewController() const;
    // The action menu of a row of the scanner list.
    QMenu *actionMenuForScannerRow(int row);

    // A Bluetooth scanner's name in its row: its product name, unless another scanner listed has the same one.
    static QString displayNameForBluetoothScanner(const TWBluetoothBarcodeScanner &scanner,
                                                  const QStringList &genericNamesOfAllBluetoothScanners);
    // A Bluetooth scanner's status light and text.
    struct ScannerStatus {
        QString statusImageName;
        QString statusString;
    };
    static ScannerStatus statusForBluetoothScanner(const TWBluetoothBarcodeScanner &scanner, bool bluetoothIsActive);
    // A phone's name and status in its row.
    static QString displayNameForBramblyScanner(const TWBramblyScanner &scanner);
    static ScannerStatus statusForBramblyScanner(const TWBramblyScanner &scanner);

    // Never restarts or overlaps a beep that is still playing.
    static void _playBeepSoundWithVolume(float volume);

protected:
    QWidget *loadView() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void appendToScanLog(const QString &code);
    void beepUnlessSuppressed(float volume);
    void addVideoScannerView(QLayout *layout);
    void _startOrStopVideoScannerCaptureSession();
    void addVideoScannerPopUpButton(QLayout *layout);
    void collapseVideoScannerView(bool animate);
    void expandVideoScannerView(bool animate);
    void videoScannerViewAnimationEnded();
    void setVideoScannerPopUpButtonCollapsed(bool collapsed);
    void updateVideoScannerPopUpButtonCollapsed();
    void setScannersListCollapsed(bool collapsed);
    void reloadVideoScannerPopUpButton();
    void addScannerKinds(QBoxLayout *layout);
    struct ScannerRow {
        QString displayName;
        ScannerStatus status;
    };
    // The rows of a kind, in the order listed.
    QList<ScannerRow> scannerRowsForType(qint64 tag) const;
    void updateUSBScannerRowObjects();
    void observeBluetoothScanners();
    void updateBluetoothScannerRowObjects();
    void updateScannersList();
    void _toggleUSBScannerPairingPopover();
    void _toggleBluetoothScannerPairingPopover();
    QMenu *actionMenuForBluetoothScannerRow(int row);
    void observeBramblyScanners();
    void updateBramblyScannerRowObjects();
    // The phones in the order their rows are listed.
    QList<std::shared_ptr<TWBramblyScanner>> bramblyScannerRowsInListOrder() const;
    void _toggleBramblyScannerPairingPopover();
    QMenu *actionMenuForBramblyScannerRow(int row);
    void awakeOnFirstVisibility();
    static barcode::CaptureDeviceDirectory &captureDeviceDirectory();

    bool m_hasLoadedNib = false;
    foundation::NotificationCenter::Token m_usbScannerObserver = 0;
    foundation::NotificationCenter::Token m_bluetoothScannerObserver = 0;
    bool m_audioFeedbackWasSuppressed = false;
    QPointer<TWVideoScannerView> m_videoScannerView; // owned by the pane's view
    QPointer<QComboBox> m_videoScannerPopUpButton;
    QList<std::shared_ptr<barcode::CaptureDevice>> m_videoCaptureDevices;
    std::shared_ptr<barcode::CaptureDevice> m_currentCaptureDevice;
    bool m_videoScannerViewCollapsed = false;
    bool m_videoScannerPopUpButtonCollapsed = false;
    bool m_scannersListCollapsed = false;
    QPointer<QVariantAnimation> m_videoScannerViewAnimation;
    qint64 m_selectedScannerTypeTag = TWScannerTypeNone;
    qint64 m_scannerTypeTagAtLastMatrixAction = TWScannerTypeNone;
    bool m_didAwakeVideoCapture = false;
    bool m_animatesCollapsing = true;
    QButtonGroup *m_scannerButtonMatrix = nullptr;
    QWidget *m_scannersListCollapsibleView = nullptr;
    QListWidget *m_scannersTableView = nullptr;
    QLabel *m_scannersUnavailableLabel = nullptr;
    QPushButton *m_addScannerButton = nullptr;
    QList<std::shared_ptr<class TWUSBKeyboardOrBarcodeScanner>> m_usbScannerRows;
    std::shared_ptr<foundation::ObservationToken> m_usbScannersObserver;
    std::shared_ptr<foundation::ObservationToken> m_usbKeyboardsObserver;
    appkit::Popover *m_usbScannerPairingPopover = nullptr;
    QList<std::shared_ptr<TWBluetoothBarcodeScanner>> m_bluetoothScannerRows;
    QList<std::shared_ptr<foundation::ObservationToken>> m_bluetoothRowObservers;
    QList<std::shared_ptr<foundation::ObservationToken>> m_bluetoothControllerObservers;
    appkit::Popover *m_bluetoothScannerPairingPopover = nullptr;
    QPointer<TWBluetoothBarcodeScannerPairingViewController> m_bluetoothScannerPairingViewController;
    QList<std::shared_ptr<TWBramblyScanner>> m_bramblyScannerRows;
    QList<std::shared_ptr<foundation::ObservationToken>> m_bramblyRowObservers;
    QList<std::shared_ptr<foundation::ObservationToken>> m_bramblyControllerObservers;
    appkit::Popover *m_bramblyScannerPairingPopover = nullptr;
    QPointer<TWBramblyScannerPairingViewController> m_bramblyScannerPairingViewController;
};
