/*
 * Feeds camera frames to a single handler as views of their brightness data, without converting
 * them. Camera ties the Qt camera, capture session and sink together, and each frame the sink
 * reports goes through deliver(), which maps it, wraps it in a PixelBuffer and calls the handler.
 * A mutex guards the handler, since it may be replaced while frames arrive.
 */
#include "CameraFrameSource.h"

#include "PixelBuffer.h"

#include <QtMultimedia/QCamera>
#include <QtMultimedia/QMediaCaptureSession>
#include <QtMultimedia/QVideoFrame>
#include <QtMultimedia/QVideoSink>

#include <mutex>

namespace barcode {
namespace {

// The first plane's layout of the frame formats whose brightness the recognizer can read as it is.
std::uint32_t pixelBufferFormatFor(QVideoFrameFormat::PixelFormat format)
{
    switch (format) {
    case QVideoFrameFormat::Format_UYVY:
        return PixelBuffer::Format422YpCbCr8;
    case QVideoFrameFormat::Format_YUYV:
        return PixelBuffer::Format422YpCbCr8YUYV;
    case QVideoFrameFormat::Format_NV12:
    case QVideoFrameFormat::Format_NV21:
    case QVideoFrameFormat::Format_YUV420P:
    case QVideoFrameFormat::Format_YV12:
    case QVideoFrameFormat::Format_Y8:
        return PixelBuffer::FormatOneComponent8; // the luma plane comes first
    default:
        // Zero marks a format as unusable; preferredFormat() passes over it and deliver() drops
        // its frames.
        return 0;
    }
}

// Prefers a small raw format: the recognizer reads 640 pixels across, and larger frames only cost time.
QCameraFormat preferredFormat(const QCameraDevice &device)
{
    QCameraFormat best;
    for (const QCameraFormat &format : device.videoFormats()) {
        if (!pixelBufferFormatFor(format.pixelFormat()))
            continue;
        const QSize size = format.resolution();
        const bool wanted = size == QSize(640, 360) || size == QSize(640, 480);
        // The lower height wins: with 640x480 listed before 640x360, the second replaces the
        // first. Among equal sizes the first listed stays. If nothing fits, the result is null and
        // the camera keeps its own format.
        if (wanted && (best.isNull() || best.resolution().height() > size.height()))
            best = format;
    }
    return best;
}

} // namespace

struct CameraFrameSource::Camera {
    explicit Camera(const QCameraDevice &device) : device(device), camera(device)
    {
        if (const QCameraFormat format = preferredFormat(device); !format.isNull())
            camera.setCameraFormat(format);
        session.setCamera(&camera);
        session.setVideoSink(&sink);
        // With the sink as context object, the connection ends when the sink does, and Qt runs the
        // lambda in the sink's thread.
        QObject::connect(&sink, &QVideoSink::videoFrameChanged, &sink, [this](const QVideoFrame &videoFrame) {
            deliver(videoFrame);
        });
    }

    void deliver(QVideoFrame videoFrame)
    {
        const std::uint32_t format = pixelBufferFormatFor(videoFrame.pixelFormat());
        if (!format || !videoFrame.map(QVideoFrame::ReadOnly))
            return;
        // Only a view of the mapped memory, valid until unmap() below, so a handler that needs the
        // pixels longer must copy them before it returns.
        const PixelBuffer frame(std::size_t(videoFrame.width()), std::size_t(videoFrame.height()), format,
                                videoFrame.bits(0), std::size_t(videoFrame.bytesPerLine(0)));
        {
            // Held during the call, so setFrameHandler() waits for a running handler to finish. A
            // handler must not call setFrameHandler() on its own source, because std::mutex can't
            // be locked twice by one thread.
            std::lock_guard lock(handlerMutex);
            if (handler)
                handler(frame);
        }
        videoFrame.unmap();
    }

    QCameraDevice device;
    QCamera camera;
    QMediaCaptureSession session;
    QVideoSink sink;
    std::mutex handlerMutex;
    FrameHandler handler;
};

std::shared_ptr<CameraFrameSource> CameraFrameSource::cameraWithDevice(const QCameraDevice &device)
{
    return std::shared_ptr<CameraFrameSource>(new CameraFrameSource(std::make_unique<Camera>(device)));
}

CameraFrameSource::CameraFrameSource(std::unique_ptr<Camera> camera) : m_camera(std::move(camera)) {}

CameraFrameSource::~CameraFrameSource() = default;

void CameraFrameSource::setFrameHandler(FrameHandler handler)
{
    std::lock_guard lock(m_camera->handlerMutex);
    // An empty handler is allowed: deliver() then maps and unmaps frames without passing them on.
    m_camera->handler = std::move(handler);
}

void CameraFrameSource::start()
{
    m_camera->camera.start();
}

void CameraFrameSource::stop()
{
    m_camera->camera.stop();
}

} // namespace barcode
