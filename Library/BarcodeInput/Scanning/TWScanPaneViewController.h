#pragma once

#include "NotificationCenter.h"
#include "TWAbstractRightPaneViewController.h"

#include <QtCore/QPointer>

#include <functional>
#include <memory>

class TWManagedMediaCreationReason;
class QLayout;
class TWVideoScannerView;

namespace barcode {
class CameraFrameSource;
}

inline const QString TWScanPaneSuppressAudioFeedbackKey = QStringLiteral("TWScanPaneSuppressAudioFeedback");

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

    bool m_hasLoadedNib = false;
    foundation::NotificationCenter::Token m_usbScannerObserver = 0;
    bool m_audioFeedbackWasSuppressed = false;
    QPointer<TWVideoScannerView> m_videoScannerView; // owned by the pane's view
    std::shared_ptr<barcode::CameraFrameSource> m_camera;
};
