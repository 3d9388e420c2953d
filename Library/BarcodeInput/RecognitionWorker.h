#pragma once

#include "BKBarcodeResult.h"

#include <atomic>
#include <functional>
#include <memory>

class BKBarcodeVideoRecognizer;

namespace foundation {
class SerialQueue;
}

namespace barcode {

class FrameSource;
class PixelBuffer;

// Runs a video recognizer off the thread that delivers frames, one frame at a time. A frame that arrives while the
// recognizer is still busy is dropped, so the recognizer always works on a recent frame and never falls behind.
// Frames may be submitted from any thread; the handler runs on the worker's queue after every processed frame with
// the accepted result (null on most frames) and the frame's best result.
class RecognitionWorker {
public:
    using ResultHandler =
        std::function<void(const BKBarcodeResult::Ptr &acceptedResult, const BKBarcodeResult::Ptr &bestResult)>;

    RecognitionWorker(std::unique_ptr<BKBarcodeVideoRecognizer> recognizer, ResultHandler handler);
    ~RecognitionWorker();
    RecognitionWorker(const RecognitionWorker &) = delete;
    RecognitionWorker &operator=(const RecognitionWorker &) = delete;

    // Makes the source deliver its frames here.
    void attachToFrameSource(FrameSource &source);
    // Copies the frame and queues it; false, and nothing queued, while a frame is still being processed.
    bool submitFrame(const PixelBuffer &frame);
    // Blocks until the frame in progress (if any) is done. For shutting down and tests.
    void waitUntilIdle();
    std::uint64_t droppedFrameCount() const { return m_droppedFrameCount.load(); }

private:
    struct Shared;
    std::shared_ptr<Shared> d;
    std::unique_ptr<foundation::SerialQueue> m_queue;
    std::atomic<std::uint64_t> m_droppedFrameCount{0};
};

} // namespace barcode
