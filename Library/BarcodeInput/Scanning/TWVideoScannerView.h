#pragma once

#include <QtCore/QElapsedTimer>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <mutex>

#include "BKBarcodeResult.h"

class QTimer;

namespace barcode {
class FrameSource;
class PixelBuffer;
class RecognitionWorker;
} // namespace barcode

// The scan pane's camera view: the live picture mirrored and washed of colour, aiming guides, a short line flashed
// wherever a barcode was read well, the best digits so far, and every code the recognizer accepts handed to
// `scannedBarcodeHandler` on the main thread. Recognition runs on a worker, one frame at a time.
class TWVideoScannerView : public QWidget {
    Q_OBJECT
public:
    explicit TWVideoScannerView(QWidget *parent = nullptr);
    ~TWVideoScannerView() override;

    // The camera (or another frame source), its model, which picks the recognizer's tuning from the next start, and
    // its unique id for the log; null for none. A running view goes on running with the new camera.
    void setCaptureDevice(std::shared_ptr<barcode::FrameSource> device, const QString &deviceModel = {},
                          const QString &deviceUniqueID = {});
    QString captureDeviceModel() const;
    const std::shared_ptr<barcode::FrameSource> &captureDevice() const { return m_captureDevice; }
    void setRunning(bool running);
    bool isRunning() const { return m_running; }
    bool firstCaptureSessionFramePending() const { return m_firstCaptureSessionFramePending; }

    void setScannedBarcodeHandler(std::function<void(const QString &code)> handler);
    // Flashes a line for each result good enough, and shows the digits of the best.
    void displayRecentResults(const QList<BKBarcodeResult::Ptr> &results);

    // What is shown, for tests of the drawing rules.
    struct ResultLine {
        QRectF rect; // in view coordinates
        QColor colour;
        qreal opacity;
        qreal fadeSeconds;
        qint64 shownAt;
    };
    const QList<ResultLine> &resultLines() const { return m_resultLines; }
    QString barcodeDigits() const { return m_barcodeDigits; }
    qreal barcodeDigitsOpacity() const { return m_barcodeDigitsOpacity; }

    static QString machineModelIdentifier();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void setFirstCaptureSessionFramePending(bool pending);
    void frameArrived(const barcode::PixelBuffer &frame);
    void recognized(const BKBarcodeResult::Ptr &accepted, const BKBarcodeResult::Ptr &best);
    void paintGuides(QPainter &painter) const;
    void paintSpinner(QPainter &painter) const;

    std::shared_ptr<barcode::FrameSource> m_captureDevice;
    QString m_captureDeviceModel; // guarded by m_workerMutex: the first frame of a run reads it
    QString m_captureDeviceUniqueID;
    bool m_running = false;
    bool m_firstCaptureSessionFramePending = true;
    std::function<void(const QString &)> m_scannedBarcodeHandler;

    // Reached from the source's thread and the main thread.
    mutable std::mutex m_workerMutex;
    std::unique_ptr<barcode::RecognitionWorker> m_worker;
    QSize m_workerFrameSize;
    QImage m_preview; // main thread only

    QList<ResultLine> m_resultLines;
    QString m_barcodeDigits;
    qreal m_barcodeDigitsOpacity = 0;
    QTimer *m_animationTimer = nullptr;
    QElapsedTimer m_clock;
};
