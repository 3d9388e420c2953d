/*
 * Shows a camera's picture and reads barcodes from it. Frames arrive on the source's thread, where
 * frameArrived makes a mirrored grey picture for display and passes the frame to a recognition
 * worker; pictures and results return to the view's thread as queued calls. There recognized draws
 * the best reading and gives an accepted code to the handler. The worker, its frame size and the
 * camera model are shared between the threads under m_workerMutex. Stopping silences the source
 * before it destroys the worker, and the destructor relies on that.
 */
#include "TWVideoScannerView.h"

#include "BKBarcodeConstants.h"
#include "BKBarcodeVideoRecognizer.h"
#include "FrameSource.h"
#include "PixelBuffer.h"
#include "RecognitionWorker.h"
#include "SystemLog.h"
#include "TWExpectImageNamed.h"
#include "StringWithFormat.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <cmath>
#include <limits>

namespace {

// Height over width of the picture: the recognizer reads a 640 × 360 region.
constexpr qreal aspectRatio = 0.5625;
// In widget units: the side of each square corner guide, and below it the height of the strip for
// the digits at the bottom edge.
constexpr qreal guideSize = 24;
constexpr qreal digitsStripHeight = 30;
// About 30 repaints a second, while lines fade or the spinner turns.
constexpr int animationIntervalMilliseconds = 33;
// The recognizer's row choice is random; a fixed seed makes a recorded sequence read the same every time.
constexpr std::uint32_t recognizerSeed = 1;

// The part of a frame the recognizer reads and the view shows: the full width, and as many rows from the top as
// the picture's proportions take. A larger camera is read whole instead of in its top-left corner.
QRect regionOfInterestFor(const QSize &frameSize)
{
    // A 1280 × 720 frame is read whole, a 640 × 480 one in its top 360 rows, and a 640 × 300 one
    // in all 300.
    return QRect(0, 0, frameSize.width(), std::min(frameSize.height(), qRound(frameSize.width() * aspectRatio)));
}

// The region's brightness, mirrored left to right as the user sees themself, for the picture.
QImage mirroredGreyPicture(const barcode::PixelBuffer &frame, const QRect &region)
{
    const std::uint8_t *base = frame.baseAddress();
    // Only one and two bytes per pixel are handled; other formats give a null picture, for which
    // the view draws no image.
    const std::size_t step = barcode::PixelBuffer::bytesPerPixel(frame.pixelFormat());
    if (!base || step == 0 || step > 2)
        return {};
    // Packed 4:2:2 frames keep the brightness in every other byte: second in Cb Y' Cr Y', first in Y' Cb Y' Cr.
    const std::size_t offset = frame.pixelFormat() == barcode::PixelBuffer::Format422YpCbCr8 ? 1 : 0;
    const bool inverted = frame.pixelFormat() == barcode::PixelBuffer::Format8IndexedGrayWhiteIsZero;
    QImage picture(region.size(), QImage::Format_Grayscale8);
    for (int y = 0; y < region.height(); ++y) {
        // Rows are found by the buffer's own row length, which may be longer than the pixels need.
        const std::uint8_t *row = base + std::size_t(y) * frame.bytesPerRow();
        uchar *out = picture.scanLine(y);
        for (int x = 0; x < region.width(); ++x) {
            // For a region 640 pixels wide, x = 0 reads pixel 639; with two bytes per pixel and
            // offset 1 that is byte 1279 of the row.
            const std::uint8_t value = row[std::size_t(region.width() - 1 - x) * step + offset];
            // Where white is stored as 0, the complement turns it into the 255 that Grayscale8
            // shows as white.
            out[x] = inverted ? std::uint8_t(~value) : value;
        }
    }
    return picture;
}

} // namespace

TWVideoScannerView::TWVideoScannerView(QWidget *parent) : QWidget(parent), m_animationTimer(new QTimer(this))
{
    setAccessibleName(tr("Camera"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag layouts do not ask for heightForWidth, and the picture would lose its
    // proportions.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    m_animationTimer->setInterval(animationIntervalMilliseconds);
    connect(m_animationTimer, &QTimer::timeout, this, [this] {
        const qint64 now = m_clock.elapsed();
        m_resultLines.removeIf([now](const ResultLine &line) { return now - line.shownAt >= line.fadeSeconds * 1000; });
        // The timer runs only while something moves. The update below still follows the last
        // removal, so an expired line is wiped from the screen.
        if (m_resultLines.isEmpty() && !m_firstCaptureSessionFramePending)
            m_animationTimer->stop();
        update();
    });
    m_clock.start();
}

TWVideoScannerView::~TWVideoScannerView()
{
    // The frame handler holds a bare pointer to this view, so the source must be stopped before
    // the members go.
    setRunning(false);
}

int TWVideoScannerView::heightForWidth(int width) const
{
    return qRound(width * aspectRatio);
}

QSize TWVideoScannerView::sizeHint() const
{
    return QSize(320, heightForWidth(320));
}

QString TWVideoScannerView::machineModelIdentifier()
{
    // Read once and then kept. Both the view's thread and the source's thread call this, and the
    // language guarantees that a local static is initialised only once.
    static const QString model = BKBarcodeConstants::machineModelFromFirmware();
    return model;
}

void TWVideoScannerView::setCaptureDevice(std::shared_ptr<barcode::FrameSource> device, const QString &deviceModel,
                                          const QString &deviceUniqueID)
{
    if (device == m_captureDevice)
        return;
    const bool wasRunning = m_running;
    // Must happen while the old device is still held, since setRunning does nothing without one.
    setRunning(false);
    m_captureDevice = std::move(device);
    {
        // The source's thread reads the model when it builds a recognizer.
        std::lock_guard lock(m_workerMutex);
        m_captureDeviceModel = deviceModel;
    }
    m_captureDeviceUniqueID = deviceUniqueID;
    // Carries the running state over to the new device. Setting no device leaves the view stopped,
    // and a device set after that does not start by itself.
    if (m_captureDevice)
        setRunning(wasRunning);
}

QString TWVideoScannerView::captureDeviceModel() const
{
    std::lock_guard lock(m_workerMutex);
    return m_captureDeviceModel;
}

void TWVideoScannerView::setRunning(bool running)
{
    // A request to run without a device is dropped, not remembered for later.
    if (!m_captureDevice || running == m_running)
        return;
    // Set on stopping as well as on starting, so a stopped view also shows the washed-out picture
    // and the spinner.
    setFirstCaptureSessionFramePending(true);
    m_running = running;
    if (!running) {
        // No new frames may come once the worker is taken away, because frameArrived would build
        // another one.
        m_captureDevice->stop();
        m_captureDevice->setFrameHandler(nullptr);
        std::unique_ptr<barcode::RecognitionWorker> finished;
        {
            // The worker is only moved out under the lock. Destroying it waits for its current
            // frame, and the mutex should not be held that long.
            std::lock_guard lock(m_workerMutex);
            finished = std::move(m_worker);
        }
        finished.reset(); // waits for the frame in hand
        return;
    }
    foundation::logToSystem(
        foundation::stringWithFormat(QStringLiteral("modelIdentifierString %@, self.captureDevice.uniqueID %@"),
                                     machineModelIdentifier(), m_captureDeviceUniqueID));
    m_captureDevice->setFrameHandler([this](const barcode::PixelBuffer &frame) { frameArrived(frame); });
    m_captureDevice->start();
}

void TWVideoScannerView::setFirstCaptureSessionFramePending(bool pending)
{
    m_firstCaptureSessionFramePending = pending;
    if (pending)
        m_animationTimer->start(); // the spinner turns
    update();
}

void TWVideoScannerView::setScannedBarcodeHandler(std::function<void(const QString &)> handler)
{
    m_scannedBarcodeHandler = std::move(handler);
}

// On the source's thread.
void TWVideoScannerView::frameArrived(const barcode::PixelBuffer &frame)
{
    const QSize frameSize(int(frame.width()), int(frame.height()));
    const QRect region = regionOfInterestFor(frameSize);
    // The pixels are copied here, so the queued picture does not depend on the frame's buffer.
    QImage picture = mirroredGreyPicture(frame, region);
    {
        std::lock_guard lock(m_workerMutex);
        // The worker is built at the first frame because the region it reads follows from the
        // frame's size, and built anew whenever that size changes.
        if (!m_worker || m_workerFrameSize != frameSize) {
            QPointer<TWVideoScannerView> view(this);
            auto recognizer = std::make_unique<BKBarcodeVideoRecognizer>(
                BKBarcodeConstants::constantsForMachineModel(machineModelIdentifier(), m_captureDeviceModel),
                QRectF(region), false, recognizerSeed);
            m_worker = std::make_unique<barcode::RecognitionWorker>(
                std::move(recognizer), [view](const BKBarcodeResult::Ptr &accepted, const BKBarcodeResult::Ptr &best) {
                    // Sent from the worker to the view's thread, where the result lines and the
                    // handler may be touched. Qt drops the queued call if the view is destroyed
                    // first.
                    QMetaObject::invokeMethod(
                        view, [view, accepted, best] { view->recognized(accepted, best); }, Qt::QueuedConnection);
                });
            m_workerFrameSize = frameSize;
        }
        m_worker->submitFrame(frame);
    }
    QPointer<TWVideoScannerView> view(this);
    QMetaObject::invokeMethod(
        view,
        [view, picture = std::move(picture)] {
            // A picture queued before a stop may arrive after it; showing it would take the
            // spinner away from a stopped view.
            if (!view->m_running)
                return;
            view->m_preview = picture;
            if (view->m_firstCaptureSessionFramePending)
                view->setFirstCaptureSessionFramePending(false);
            view->update();
        },
        Qt::QueuedConnection);
}

void TWVideoScannerView::recognized(const BKBarcodeResult::Ptr &accepted, const BKBarcodeResult::Ptr &best)
{
    // A frame without a best result delivers nothing; frames still in flight when stopped are ignored.
    if (!best || !m_running)
        return;
    // The best reading is displayed even if it was not accepted, as feedback while aiming; the
    // handler hears only of accepted ones with digits.
    displayRecentResults({best});
    if (accepted && !accepted->possiblyInvalidEANString().isEmpty() && m_scannedBarcodeHandler)
        m_scannedBarcodeHandler(accepted->possiblyInvalidEANString());
}

void TWVideoScannerView::displayRecentResults(const QList<BKBarcodeResult::Ptr> &results)
{
    const qreal width = this->width();
    const qreal height = this->height();
    // Assumed until a first frame has set the real size, so that positions can still be scaled.
    QSize frameSize(640, 360);
    {
        std::lock_guard lock(m_workerMutex);
        if (m_workerFrameSize.isValid())
            frameSize = m_workerFrameSize;
    }
    const QSizeF region(regionOfInterestFor(frameSize).size());
    float lowestBadness = std::numeric_limits<float>::infinity();
    QString bestDigits;
    float acceptance = 0;
    for (const BKBarcodeResult::Ptr &result : results) {
        const float badness = result->normalizedFullBarcodeBadness();
        // Lower badness is better. The digits come from the best result of the list, while every
        // result below its acceptance limit gets a line.
        if (badness < lowestBadness) {
            lowestBadness = badness;
            bestDigits = result->possiblyInvalidEANString();
        }
        acceptance = result->constants()->finalNormalizedAcceptanceBadness();
        if (!(badness < acceptance))
            continue;
        // The scan line's stretch between the symbol's ends, a little shortened, mirrored like the picture.
        const qreal y = std::rint(height * qreal(result->scanlineRow()) / region.height());
        // About 4.8 % is cut from each end. A symbol from pixel 100 to 300 gives a pad of 9.52, so
        // the line runs from 109 to 290.
        const qreal pad = (result->endingPixel() - result->startingPixel()) * 0.09523809523809523 * 0.5;
        const qreal start = std::trunc(result->startingPixel() + pad);
        const qreal end = std::trunc(result->endingPixel() - pad);
        ResultLine line;
        // Mirroring makes the symbol's end the left edge: with view and region both 640 wide, 109
        // to 290 becomes x = 350 with a width of 181.
        line.rect = QRectF(width - end / region.width() * width, y - 0.5, (end - start) / region.width() * width, 2);
        // Green for a legal EAN, blue for digits that do not form one.
        line.colour = result->isLegalEAN() ? QColor::fromRgbF(0, 1, 0, 0.8f) : QColor::fromRgbF(0, 0, 1, 0.8f);
        // Full at a badness of 0.2 or less, falling to nothing at the limit. With a limit of 0.6,
        // a badness of 0.4 gives 0.5, and the line then fades over 0.75 s.
        line.opacity = std::min<qreal>(1, 1 - (badness - 0.2) / (acceptance - 0.2));
        line.fadeSeconds = 1.5 * line.opacity;
        line.shownAt = m_clock.elapsed();
        m_resultLines.append(line);
    }
    // An empty list leaves the badness infinite and the limit 0, so it clears the digits. Unlike
    // the lines, digits do not fade; they stay until the next results replace or clear them.
    if (lowestBadness < acceptance) {
        m_barcodeDigitsOpacity = std::clamp<qreal>(1 - (lowestBadness - 0.2) / (acceptance - 0.2), 0, 1);
        m_barcodeDigits = bestDigits;
    } else {
        m_barcodeDigitsOpacity = 0;
        m_barcodeDigits.clear();
    }
    if (!m_resultLines.isEmpty())
        m_animationTimer->start();
    update();
}

void TWVideoScannerView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::WindowText));
    if (!m_preview.isNull())
        painter.drawImage(QRectF(rect()), m_preview);
    if (m_firstCaptureSessionFramePending) {
        // Washed out, with a spinner, until the camera's first frame.
        painter.fillRect(rect(), QColor::fromRgbF(1, 1, 1, 0.5f));
        paintSpinner(painter);
    }
    paintGuides(painter);

    const qint64 now = m_clock.elapsed();
    for (const ResultLine &line : std::as_const(m_resultLines)) {
        // Fades evenly from the line's own opacity: one that began at 0.5 with 0.75 s to live is
        // at 0.25 after 375 ms. The lower bound covers a repaint after expiry but before the timer
        // removes the line.
        const qreal faded = line.opacity * std::max<qreal>(0, 1 - (now - line.shownAt) / (line.fadeSeconds * 1000));
        painter.setOpacity(faded);
        painter.fillRect(line.rect, line.colour);
    }
    if (!m_barcodeDigits.isEmpty()) {
        // The painter still has the last line's opacity, so the digits must set their own.
        painter.setOpacity(m_barcodeDigitsOpacity);
        QFont font(QStringLiteral("DejaVu Sans Mono"));
        font.setStyleHint(QFont::Monospace);
        // A sixteenth of the height, 20 pixels in a view 320 high. Qt does not accept a pixel size
        // of 0, hence the minimum.
        font.setPixelSize(std::max(1, qRound(0.0625 * height())));
        painter.setFont(font);
        painter.setPen(Qt::blue);
        painter.drawText(QRectF(0, height() - digitsStripHeight, width(), digitsStripHeight), Qt::AlignCenter,
                         m_barcodeDigits);
    }
}

void TWVideoScannerView::paintGuides(QPainter &painter) const
{
    // A centred box of 32 % of the width and 31 % of the height, enlarged by a guide's size on every side.
    const QRectF bounds(rect());
    // In a 640 × 360 view the box is 217.6 to 422.4 across and 124.2 to 235.8 down. Rounding
    // outwards to whole units and adding 24 gives 193 to 447 and 100 to 260.
    const QRectF box = bounds.adjusted(0.68 * bounds.width() / 2, 0.69 * bounds.height() / 2,
                                       -0.68 * bounds.width() / 2, -0.69 * bounds.height() / 2)
                           .toAlignedRect()
                           .adjusted(-guideSize, -guideSize, guideSize, guideSize);
    // The image is the top-right corner; the other three are its mirror images.
    const QImage guide = TWExpectImageNamed::imageNamed(QStringLiteral("Scan-Guide"), true);
    if (guide.isNull())
        return;
    const struct {
        QPointF origin;
        qreal scaleX, scaleY;
    } corners[] = {{box.topLeft(), -1, 1},
                   {QPointF(box.right() - guideSize, box.top()), 1, 1},
                   {QPointF(box.left(), box.bottom() - guideSize), -1, -1},
                   {QPointF(box.right() - guideSize, box.bottom() - guideSize), 1, -1}};
    for (const auto &corner : corners) {
        painter.save();
        // The origin moves to the middle of the corner's square, so that a negative scale flips
        // the image in place instead of throwing it outside the square.
        painter.translate(corner.origin + QPointF(guideSize / 2, guideSize / 2));
        painter.scale(corner.scaleX, corner.scaleY);
        painter.drawImage(QRectF(-guideSize / 2, -guideSize / 2, guideSize, guideSize), guide);
        painter.restore();
    }
}

void TWVideoScannerView::paintSpinner(QPainter &painter) const
{
    const QRectF spinner(width() / 2.0 - 16, height() / 2.0 - 16, 32, 32);
    // One turn a second. Qt counts arc angles in sixteenths of a degree, anticlockwise, so the
    // minus sign turns it clockwise: after 250 ms the start is -90 × 16 = -1440.
    const int startAngle = -int((m_clock.elapsed() % 1000) * 360 / 1000) * 16;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(80, 80, 80), 3, Qt::SolidLine, Qt::RoundCap));
    // Drawn 2 units inside the square to leave room for the pen's width of 3. The missing quarter
    // of the circle makes the turning visible.
    painter.drawArc(spinner.adjusted(2, 2, -2, -2), startAngle, 270 * 16);
    painter.restore();
}
