/*
 * Each timer tick loads the next file, converts it to 8-bit grey and passes it to the handler; the
 * tick after the last one stops the timer, while writeFrame saves a frame's brightness to a file.
 */
#include "FileFrameSource.h"

#include <QtGui/QImage>

FileFrameSource::FileFrameSource(QStringList framePaths, std::chrono::milliseconds interval)
    : m_framePaths(std::move(framePaths))
{
    m_timer.setInterval(interval);
    QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { deliverNextFrame(); });
}

void FileFrameSource::deliverNextFrame()
{
    if (finished()) {
        m_timer.stop();
        return;
    }
    // The index moves on before the checks, so an unreadable file or a missing handler uses up its
    // turn and is not retried.
    const QImage image = QImage(m_framePaths.at(m_next++)).convertToFormat(QImage::Format_Grayscale8);
    if (image.isNull() || !m_handler)
        return;
    // The stride is passed separately because QImage pads rows to four bytes: 641 pixels take 644.
    m_handler(barcode::PixelBuffer(std::size_t(image.width()), std::size_t(image.height()),
                                   barcode::PixelBuffer::FormatOneComponent8, image.constBits(),
                                   std::size_t(image.bytesPerLine())));
}

bool FileFrameSource::writeFrame(const barcode::PixelBuffer &frame, const QString &path)
{
    // Synthetic frames are Cb Y' Cr Y': the brightness is every second byte.
    QImage image(int(frame.width()), int(frame.height()), QImage::Format_Grayscale8);
    const std::size_t step = barcode::PixelBuffer::bytesPerPixel(frame.pixelFormat());
    const std::size_t offset = frame.pixelFormat() == barcode::PixelBuffer::Format422YpCbCr8 ? 1 : 0;
    for (int y = 0; y < image.height(); ++y) {
        const std::uint8_t *row = frame.baseAddress() + std::size_t(y) * frame.bytesPerRow();
        for (int x = 0; x < image.width(); ++x)
            image.scanLine(y)[x] = row[std::size_t(x) * step + offset];
    }
    return image.save(path, "PGM");
}
