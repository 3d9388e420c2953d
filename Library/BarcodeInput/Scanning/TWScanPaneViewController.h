#pragma once

#include "NotificationCenter.h"
#include "TWAbstractRightPaneViewController.h"

#include <QtCore/QPointer>

#include <functional>
#include <memory>

class QBoxLayout;
class QButtonGroup;
class QLabel;
class QLayout;
class QListWidget;
class QMenu;
class QPushButton;
class QToolButton;
class TWManagedMediaCreationReason;
class TWVideoScannerView;

namespace appkit {
class Popover;
}
namespace foundation {
class ObservationToken;
}

namespace barcode {
class CameraFrameSource;
}

inline const QString TWScanPaneSuppressAudioFeedbackKey = QStringLiteral("TWScanPaneSuppressAudioFeedback");
inline const QString TWScanPaneLastSelectedScannerTypeTagKey = QStringLiteral("TWScanPaneLastSelectedScannerTypeTag");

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
    // Null when the machine has no camera.
    TWVideoScannerView *videoScannerView() const;
    std::shared_ptr<TWManagedMediaCreationReason> creationReasonForCurrentVideoCaptureDevice() const;

    // Where the pane finds its camera (the system's default one); tests give none.
    using CameraProvider = std::function<std::shared_ptr<barcode::CameraFrameSource>()>;
    static void setCameraProviderForTesting(CameraProvider provider);

    // Whether the machine has a camera to scan with.
    static bool hasVideoCaptureDevice();

    // The kind of scanner shown: its list of scanners, or the camera. Out-of-range values are none.
    qint64 selectedScannerTypeTag() const { return m_selectedScannerTypeTag; }
    void setSelectedScannerTypeTag(qint64 tag);
    // The kind buttons' action: clicking the selected kind again closes it.
    void matrixAction();
    void addScannerButtonClicked();
    QString addScannerButtonTitle() const;
    // The names and statuses listed for the selected kind, one a row.
    QStringList scannerRowTitlesForSelectedType() const;
    bool usbScannerPairingPopoverShown() const;
    // The action menu of a row of the scanner list.
    QMenu *actionMenuForScannerRow(int row);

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
    void addScannerKinds(QBoxLayout *layout);
    void updateUSBScannerRowObjects();
    void updateScannersList();
    void _toggleUSBScannerPairingPopover();
    void awakeOnFirstVisibility();
    static CameraProvider &cameraProvider();
    static bool usingDefaultCameraProvider();

    bool m_hasLoadedNib = false;
    foundation::NotificationCenter::Token m_usbScannerObserver = 0;
    bool m_audioFeedbackWasSuppressed = false;
    QPointer<TWVideoScannerView> m_videoScannerView; // owned by the pane's view
    std::shared_ptr<barcode::CameraFrameSource> m_camera;
    qint64 m_selectedScannerTypeTag = TWScannerTypeNone;
    qint64 m_scannerTypeTagAtLastMatrixAction = TWScannerTypeNone;
    bool m_didAwakeVideoCapture = false;
    QButtonGroup *m_scannerButtonMatrix = nullptr;
    QWidget *m_scannersListCollapsibleView = nullptr;
    QListWidget *m_scannersTableView = nullptr;
    QLabel *m_scannersUnavailableLabel = nullptr;
    QPushButton *m_addScannerButton = nullptr;
    QList<std::shared_ptr<class TWUSBKeyboardOrBarcodeScanner>> m_usbScannerRows;
    std::shared_ptr<foundation::ObservationToken> m_usbScannersObserver;
    std::shared_ptr<foundation::ObservationToken> m_usbKeyboardsObserver;
    appkit::Popover *m_usbScannerPairingPopover = nullptr;
};
