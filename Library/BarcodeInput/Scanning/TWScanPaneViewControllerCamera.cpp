/*
 * Finds the machine's cameras, settles which one to scan with, and folds, opens, starts and stops
 * the camera view. Devices pass from the directory through a sort into setVideoCaptureDevices,
 * which keeps or replaces the current camera and refills the pop-up, whose indexes are positions
 * in that same list. A code read by the view goes to scannerSawString along with a creation reason
 * made from the current camera. Folding and opening share one collapsed flag and one animation
 * pointer, so that either can interrupt the other, and both end by deciding anew whether the
 * camera should run.
 */
#include "TWScanPaneViewController.h"

#include "CaptureDevice.h"
#include "LibraryDocument.h"
#include "SystemCaptureDeviceDirectory.h"
#include "TWBaseboardButtonCell.h"
#include "TWLibraryManagedObjectContext.h"
#include "TWManagedMediaCreationReason.h"
#include "TWVideoScannerView.h"
#include "UserDefaults.h"

#include <QtCore/QCollator>
#include <QtCore/QRegularExpression>
#include <QtCore/QVariantAnimation>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLayout>

namespace {

// How long the camera view takes to fold away or open.
constexpr int collapseAnimationMilliseconds = 250;

// The guarded pointer does not own the directory and turns null when it is destroyed, after which
// captureDeviceDirectory falls back to the system's one.
QPointer<barcode::CaptureDeviceDirectory> &replacedCaptureDeviceDirectory()
{
    static QPointer<barcode::CaptureDeviceDirectory> directory;
    return directory;
}

} // namespace

barcode::CaptureDeviceDirectory &TWScanPaneViewController::captureDeviceDirectory()
{
    if (barcode::CaptureDeviceDirectory *replaced = replacedCaptureDeviceDirectory())
        return *replaced;
    return barcode::SystemCaptureDeviceDirectory::shared();
}

void TWScanPaneViewController::setCaptureDeviceDirectoryForTesting(barcode::CaptureDeviceDirectory *directory)
{
    replacedCaptureDeviceDirectory() = directory;
}

bool TWScanPaneViewController::hasVideoCaptureDevice()
{
    return !captureDeviceDirectory().videoDevices().isEmpty();
}

QString TWScanPaneViewController::shortLocalizedNameForCaptureDevice(const barcode::CaptureDevice &device)
{
    // The match is greedy and runs from the first " (" to the last ")", so "Webcam (USB) Pro (2)"
    // becomes "Webcam", losing the "Pro" as well. A name without parentheses is returned
    // unchanged.
    static const QRegularExpression parenthesized(QStringLiteral(" \\(.+\\)"));
    return device.localizedName().remove(parenthesized);
}

void TWScanPaneViewController::addVideoScannerView(QLayout *layout)
{
    m_videoScannerView = new TWVideoScannerView;
    // The handler is stored in the view, so it holds a guarded pointer: a code that arrives after
    // the pane is gone is dropped.
    QPointer<TWScanPaneViewController> pane(this);
    m_videoScannerView->setScannedBarcodeHandler([pane](const QString &code) {
        if (pane)
            pane->scannerSawString(code, QString(), pane->creationReasonForCurrentVideoCaptureDevice());
    });
    layout->addWidget(m_videoScannerView);
    // Switching to or away from the application changes one of the conditions for running the
    // camera, so they are checked again.
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            &TWScanPaneViewController::_startOrStopVideoScannerCaptureSession);
}

void TWScanPaneViewController::addVideoScannerPopUpButton(QLayout *layout)
{
    m_videoScannerPopUpButton = new QComboBox;
    m_videoScannerPopUpButton->setObjectName(QStringLiteral("videoScannerPopUpButton"));
    m_videoScannerPopUpButton->setAccessibleName(tr("Camera"));
    connect(m_videoScannerPopUpButton, &QComboBox::activated, this, &TWScanPaneViewController::_takeCaptureDeviceFrom);
    layout->addWidget(m_videoScannerPopUpButton);
}

QComboBox *TWScanPaneViewController::videoScannerPopUpButton() const
{
    return m_videoScannerPopUpButton;
}

TWVideoScannerView *TWScanPaneViewController::videoScannerView() const
{
    return m_videoScannerView;
}

// Returns null without a current camera, a document or its context, since the reason is looked up
// or inserted in that context under the camera's unique ID.
std::shared_ptr<TWManagedMediaCreationReason>
TWScanPaneViewController::creationReasonForCurrentVideoCaptureDevice() const
{
    LibraryDocument *document = libraryDocument();
    if (!m_currentCaptureDevice || !document || !document->libraryManagedObjectContext())
        return nullptr;
    return TWManagedMediaCreationReason::fetchOrInsertReasonWithType(
        QStringLiteral("TWCreationReasonTypeQTCaptureDevice"), m_currentCaptureDevice->uniqueID(), QVariantMap(),
        m_currentCaptureDevice->localizedName(), *document->libraryManagedObjectContext());
}

void TWScanPaneViewController::_updateVideoCaptureDevices()
{
    QList<std::shared_ptr<barcode::CaptureDevice>> devices = captureDeviceDirectory().videoDevices();
    // Numeric mode puts "Camera 2" before "Camera 10", and case is ignored; cameras with equal
    // short names keep the directory's order.
    QCollator collator;
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(devices.begin(), devices.end(), [&](const auto &a, const auto &b) {
        return collator.compare(shortLocalizedNameForCaptureDevice(*a), shortLocalizedNameForCaptureDevice(*b)) < 0;
    });
    setVideoCaptureDevices(std::move(devices));
}

void TWScanPaneViewController::setVideoCaptureDevices(QList<std::shared_ptr<barcode::CaptureDevice>> devices)
{
    m_videoCaptureDevices = std::move(devices);
    const auto listed = [this](const QString &uniqueID) {
        const auto found = std::find_if(m_videoCaptureDevices.cbegin(), m_videoCaptureDevices.cend(),
                                        [&](const auto &device) { return device->uniqueID() == uniqueID; });
        return found == m_videoCaptureDevices.cend() ? nullptr : *found;
    };
    // A current camera that is still listed stays, even if the remembered one has just appeared.
    // Only when the current one is missing are the remembered camera and then the first tried;
    // with an empty list the result is null, which also deselects the camera kind.
    if (!m_currentCaptureDevice || !listed(m_currentCaptureDevice->uniqueID())) {
        // The user's own choice when it is attached again, else the first camera.
        std::shared_ptr<barcode::CaptureDevice> chosen = listed(
            foundation::UserDefaults::standard().stringForKey(TWScanPaneLastUserSelectedCaptureDeviceUniqueIDKey));
        if (!chosen && !m_videoCaptureDevices.isEmpty())
            chosen = m_videoCaptureDevices.first();
        setCurrentCaptureDevice(chosen);
    }
    if (TWBaseboardButtonCell *camera = scannerButtonForTag(TWScannerTypeCamera))
        camera->setEnabled(!m_videoCaptureDevices.isEmpty());
    // Needed even when the current camera did not change, because the list behind the pop-up did.
    reloadVideoScannerPopUpButton();
    updateVideoScannerPopUpButtonCollapsed();
}

void TWScanPaneViewController::setCurrentCaptureDevice(std::shared_ptr<barcode::CaptureDevice> device)
{
    m_currentCaptureDevice = std::move(device);
    if (m_videoScannerView) {
        if (m_currentCaptureDevice)
            m_videoScannerView->setCaptureDevice(m_currentCaptureDevice->frameSource(),
                                                 m_currentCaptureDevice->modelID(), m_currentCaptureDevice->uniqueID());
        else
            m_videoScannerView->setCaptureDevice(nullptr);
    }
    reloadVideoScannerPopUpButton();
    // The camera kind cannot stay selected with no camera behind it. This comes last, so that the
    // view and the pop-up already reflect the missing camera when the kind changes.
    if (!m_currentCaptureDevice && m_selectedScannerTypeTag == TWScannerTypeCamera)
        setSelectedScannerTypeTag(TWScannerTypeNone);
}

void TWScanPaneViewController::_takeCaptureDeviceFrom(int popUpIndex)
{
    if (popUpIndex < 0 || popUpIndex >= m_videoCaptureDevices.size())
        return;
    const std::shared_ptr<barcode::CaptureDevice> device = m_videoCaptureDevices.at(popUpIndex);
    setCurrentCaptureDevice(device);
    // Of the ways to change the camera here, only this one stores it. An automatic replacement
    // after unplugging therefore leaves the user's remembered choice intact.
    foundation::UserDefaults::standard().setObjectForKey(device->uniqueID(),
                                                         TWScanPaneLastUserSelectedCaptureDeviceUniqueIDKey);
}

void TWScanPaneViewController::reloadVideoScannerPopUpButton()
{
    if (!m_videoScannerPopUpButton)
        return;
    // Clearing and refilling move the current index; blocking signals hides these passing states
    // from listeners.
    const QSignalBlocker quiet(m_videoScannerPopUpButton);
    m_videoScannerPopUpButton->clear();
    for (const auto &device : std::as_const(m_videoCaptureDevices))
        m_videoScannerPopUpButton->addItem(shortLocalizedNameForCaptureDevice(*device));
    // With no current camera the index is -1, which leaves the pop-up without a selection.
    m_videoScannerPopUpButton->setCurrentIndex(int(m_videoCaptureDevices.indexOf(m_currentCaptureDevice)));
}

void TWScanPaneViewController::updateVideoScannerPopUpButtonCollapsed()
{
    // With fewer than two cameras there is nothing to choose, and with the view folded the choice
    // has no use. Two cameras and an open view show the pop-up.
    setVideoScannerPopUpButtonCollapsed(m_videoScannerViewCollapsed || m_videoCaptureDevices.size() < 2);
}

void TWScanPaneViewController::setVideoScannerPopUpButtonCollapsed(bool collapsed)
{
    m_videoScannerPopUpButtonCollapsed = collapsed;
    if (m_videoScannerPopUpButton)
        m_videoScannerPopUpButton->setVisible(!collapsed);
}

// Folds the camera view to nothing, animated while the user can see it.
void TWScanPaneViewController::collapseVideoScannerView(bool animate)
{
    if (m_videoScannerViewCollapsed || !m_videoScannerView)
        return;
    // The flag changes before the running animation is stopped, so anything that looks at it from
    // here on sees the new state. An animation stopped midway does not emit finished, so its
    // closing steps are skipped and those of this call apply.
    m_videoScannerViewCollapsed = true;
    if (m_videoScannerViewAnimation)
        m_videoScannerViewAnimation->stop();
    TWVideoScannerView *cameraView = m_videoScannerView;
    if (!animate || !cameraView->isVisible()) {
        cameraView->setMaximumHeight(0);
        cameraView->hide();
        videoScannerViewAnimationEnded();
        return;
    }
    auto *animation = new QVariantAnimation(this);
    animation->setDuration(collapseAnimationMilliseconds);
    // Starts at the present height, so folding a half-opened view goes on from where it stands
    // without a jump.
    animation->setStartValue(cameraView->height());
    animation->setEndValue(0);
    connect(animation, &QVariantAnimation::valueChanged, cameraView,
            [cameraView](const QVariant &height) { cameraView->setMaximumHeight(height.toInt()); });
    connect(animation, &QVariantAnimation::finished, this, [this, cameraView] {
        if (m_videoScannerViewCollapsed)
            cameraView->hide();
        videoScannerViewAnimationEnded();
    });
    m_videoScannerViewAnimation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    updateVideoScannerPopUpButtonCollapsed();
    _startOrStopVideoScannerCaptureSession();
}

// Opens the camera view to its full height; the height limit goes once it is reached.
void TWScanPaneViewController::expandVideoScannerView(bool animate)
{
    if (!m_videoScannerViewCollapsed || !m_videoScannerView)
        return;
    m_videoScannerViewCollapsed = false;
    if (m_videoScannerViewAnimation)
        m_videoScannerViewAnimation->stop();
    TWVideoScannerView *cameraView = m_videoScannerView;
    // A visible view here is one caught while folding. For example, a view 300 high, stopped 100
    // of 250 milliseconds into folding, is about 180 high and opens from there; a hidden one
    // starts at 0. The limit is set before show, so the view does not flash at full height.
    const int startHeight = cameraView->isVisible() ? cameraView->height() : 0;
    cameraView->setMaximumHeight(startHeight);
    cameraView->show();
    QWidget *paneView = cameraView->parentWidget();
    // The parent is asked because the camera view may have been hidden until now. Without a
    // visible pane nobody would see an animation, so the final state is set at once.
    if (!animate || !paneView || !paneView->isVisible()) {
        cameraView->setMaximumHeight(QWIDGETSIZE_MAX);
        videoScannerViewAnimationEnded();
        return;
    }
    // Showing the view has only invalidated the layout; activating it now gives the view its real
    // width, from which the full height is computed.
    if (QLayout *layout = paneView->layout())
        layout->activate();
    const int fullHeight = cameraView->heightForWidth(cameraView->width());
    auto *animation = new QVariantAnimation(this);
    animation->setDuration(collapseAnimationMilliseconds);
    animation->setStartValue(startHeight);
    animation->setEndValue(fullHeight);
    connect(animation, &QVariantAnimation::valueChanged, cameraView,
            [cameraView](const QVariant &height) { cameraView->setMaximumHeight(height.toInt()); });
    connect(animation, &QVariantAnimation::finished, this, [this, cameraView] {
        // Leaving the final height as a limit would keep the view from growing when the pane is
        // widened later.
        if (!m_videoScannerViewCollapsed)
            cameraView->setMaximumHeight(QWIDGETSIZE_MAX);
        videoScannerViewAnimationEnded();
    });
    m_videoScannerViewAnimation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    updateVideoScannerPopUpButtonCollapsed();
    _startOrStopVideoScannerCaptureSession();
}

void TWScanPaneViewController::videoScannerViewAnimationEnded()
{
    updateVideoScannerPopUpButtonCollapsed();
    _startOrStopVideoScannerCaptureSession();
    // The direct call above uses the visibility of this moment. The queued one decides again from
    // the event loop, once a show or hide of the pane that is still in progress has taken effect.
    QMetaObject::invokeMethod(this, &TWScanPaneViewController::_startOrStopVideoScannerCaptureSession,
                              Qt::QueuedConnection);
}

// The camera runs only while the user can see it: the pane shown, the camera chosen, the application in front.
void TWScanPaneViewController::_startOrStopVideoScannerCaptureSession()
{
    // Calls made before the pane has finished loading do nothing, so the signals and setters that
    // lead here need no check of their own.
    if (!m_hasLoadedNib || !m_videoScannerView)
        return;
    const QWidget *paneView = m_videoScannerView->parentWidget(); // the pane's view, perhaps still being made
    // The whole condition is computed afresh on each call instead of being tracked, so calling
    // this once too often does no harm, while a change to one of its parts without a call would
    // leave the camera in its old state.
    m_videoScannerView->setRunning(paneView && paneView->isVisible() &&
                                   m_selectedScannerTypeTag == TWScannerTypeCamera &&
                                   QGuiApplication::applicationState() == Qt::ApplicationActive);
}
