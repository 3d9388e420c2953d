/*
 * Hands single frames to a recognizer on a serial queue and drops those that come while one is in
 * work. submitFrame() claims the busy flag, copies the frame and queues a job; the job recognizes,
 * calls the handler and releases the flag.
 */
#include "RecognitionWorker.h"

#include "BKBarcodeVideoRecognizer.h"
#include "BKBarcodeVideoRecognizerState.h"
#include "FrameSource.h"
#include "PixelBuffer.h"
#include "SerialQueue.h"

namespace barcode {

// Lives as long as queued work refers to it.
struct RecognitionWorker::Shared {
    std::unique_ptr<BKBarcodeVideoRecognizer> recognizer;
    ResultHandler handler;
    std::atomic<bool> busy{false};
};

RecognitionWorker::RecognitionWorker(std::unique_ptr<BKBarcodeVideoRecognizer> recognizer, ResultHandler handler)
    : d(std::make_shared<Shared>()), m_queue(std::make_unique<foundation::SerialQueue>(QStringLiteral("barcode")))
{
    d->recognizer = std::move(recognizer);
    d->handler = std::move(handler);
}

RecognitionWorker::~RecognitionWorker()
{
    waitUntilIdle();
}

void RecognitionWorker::attachToFrameSource(FrameSource &source)
{
    // The handler holds a plain pointer to this worker, so the source must not deliver frames
    // after the worker is gone.
    source.setFrameHandler([this](const PixelBuffer &frame) { submitFrame(frame); });
}

bool RecognitionWorker::submitFrame(const PixelBuffer &frame)
{
    bool expected = false;
    // Test and claim are one atomic step, so of two threads submitting at once only one gets
    // through.
    if (!d->busy.compare_exchange_strong(expected, true)) {
        ++m_droppedFrameCount;
        return false;
    }
    // The source may reuse its memory as soon as we return.
    auto copy = std::make_shared<PixelBuffer>(frame.deepCopy());
    m_queue->dispatchAsync([shared = d, copy] {
        const BKBarcodeResult::Ptr accepted = shared->recognizer->processPixelBuffer(copy.get());
        const BKBarcodeResult::Ptr best = shared->recognizer->currentState().bestBarcodeResult();
        if (shared->handler)
            shared->handler(accepted, best);
        // Cleared after the handler returns, so time spent in the handler also causes frames to be
        // dropped.
        shared->busy.store(false);
    });
    return true;
}

void RecognitionWorker::waitUntilIdle()
{
    m_queue->dispatchSync([] {});
}

} // namespace barcode
