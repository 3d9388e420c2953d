#pragma once

#include "FrameSource.h"
#include "PixelBuffer.h"

#include <QtCore/QStringList>
#include <QtCore/QTimer>

// Plays a recorded sequence of grey frames (image files, one per frame, in order) as a camera would: one every
// `interval` on the main thread, once through.
class FileFrameSource final : public barcode::FrameSource {
public:
    FileFrameSource(QStringList framePaths, std::chrono::milliseconds interval);

    void setFrameHandler(FrameHandler handler) override { m_handler = std::move(handler); }
    void start() override { m_timer.start(); }
    void stop() override { m_timer.stop(); }
    bool finished() const { return m_next >= m_framePaths.size(); }

    // Writes the brightness of `frame` as an 8-bit grey image file.
    static bool writeFrame(const barcode::PixelBuffer &frame, const QString &path);

private:
    void deliverNextFrame();

    QStringList m_framePaths;
    qsizetype m_next = 0;
    QTimer m_timer;
    FrameHandler m_handler;
};
