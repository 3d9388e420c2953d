/*
 * Runs a recognition worker on synthetic frames and checks two promises: a frame that arrives
 * during recognition is dropped and counted instead of queued, and a code shown over many frames
 * is reported once. Frames reach the worker through a hand-driven source or straight through
 * submitFrame. The handler runs off the test's thread, so the tests share state with it under a
 * mutex and call waitUntilIdle before they check the outcome.
 */
#include "RecognitionWorker.h"
#include "BKBarcodeConstants.h"
#include "BKBarcodeVideoRecognizer.h"
#include "FrameSource.h"
#include "PixelBuffer.h"
#include "SyntheticBarcodeFrame.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace {

// A source the test drives by hand, delivering frames on the test's thread.
class FakeFrameSource : public barcode::FrameSource {
public:
    void setFrameHandler(FrameHandler handler) override { m_handler = std::move(handler); }
    void start() override { m_running = true; }
    void stop() override { m_running = false; }
    void deliver(const barcode::PixelBuffer &frame)
    {
        // A frame is passed on only between start and stop and with a handler set; otherwise it
        // vanishes here and never reaches the worker's drop count.
        if (m_running && m_handler)
            m_handler(frame);
    }

private:
    FrameHandler m_handler;
    bool m_running = false;
};

} // namespace

TEST(RecognitionWorker, DropsFramesThatArriveWhileBusy)
{
    // Declared ahead of the worker so that these locals outlive it, since its handler holds
    // references to them.
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    int handled = 0;
    barcode::RecognitionWorker worker(std::make_unique<BKBarcodeVideoRecognizer>(BKBarcodeConstants::defaultConstants(),
                                                                                 QRectF(0, 0, 640, 360), false, 1),
                                      [&](const BKBarcodeResult::Ptr &, const BKBarcodeResult::Ptr &) {
                                          std::unique_lock lock(mutex);
                                          ++handled;
                                          // The wait gives up the mutex while it blocks, which
                                          // lets the test take it and set the flag. The flag stays
                                          // true, so the handler for the last frame passes
                                          // straight through.
                                          released.wait(lock, [&] { return release; });
                                      });
    FakeFrameSource source;
    worker.attachToFrameSource(source);
    source.start();
    const synthetic::Scene scene(QString(), synthetic::FrameConditions{});
    const barcode::PixelBuffer frame = scene.frame(1);
    source.deliver(frame);
    // The first frame is held in the handler; these arrive while it is busy.
    source.deliver(frame);
    EXPECT_FALSE(worker.submitFrame(frame));
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    released.notify_all();
    worker.waitUntilIdle();
    EXPECT_EQ(handled, 1);
    // The two drops are the second delivery through the source and the submitFrame call that
    // returned false.
    EXPECT_EQ(worker.droppedFrameCount(), 2u);
    EXPECT_TRUE(worker.submitFrame(frame));
    worker.waitUntilIdle();
    EXPECT_EQ(handled, 2);
}

TEST(RecognitionWorker, ReportsTheAcceptedCodeFromItsOwnThread)
{
    std::mutex mutex;
    QStringList accepted;
    barcode::RecognitionWorker worker(std::make_unique<BKBarcodeVideoRecognizer>(BKBarcodeConstants::defaultConstants(),
                                                                                 QRectF(0, 0, 640, 360), false, 7),
                                      [&](const BKBarcodeResult::Ptr &result, const BKBarcodeResult::Ptr &) {
                                          if (result) {
                                              std::lock_guard lock(mutex);
                                              accepted << result->possiblyInvalidEANString();
                                          }
                                      });
    synthetic::FrameConditions c;
    c.blurSigma = 1.5;
    c.noiseSigma = 1.5;
    const synthetic::Scene scene(QStringLiteral("9780306406157"), c);
    for (std::uint32_t f = 0; f < 10; ++f) {
        // Waiting before each submit keeps the worker free, so none of the ten frames may be
        // refused.
        worker.waitUntilIdle();
        EXPECT_TRUE(worker.submitFrame(scene.frame(f)));
    }
    worker.waitUntilIdle();
    std::lock_guard lock(mutex);
    // Ten frames show the same code, yet one non-null result is expected; a repeated report would
    // lengthen the list and fail here.
    EXPECT_EQ(accepted, QStringList{QStringLiteral("9780306406157")});
}
