// Time the video recognizer takes per 640 × 360 frame, for frames showing a code (a webcam's blur and noise) and
// frames of paper and text without one, one frame after another on one thread as the capture worker runs them.
// The frames are drawn before any clock starts; the tuning set's templates are built before too. Frames with a
// code use a fresh recognizer after every acceptance, so each timed frame reads lines rather than resting in the
// pause that follows an acceptance. Medians, 95th percentiles and means of 1 000 frames (on a page of text many
// frames find no row that looks like a barcode and read nothing, so the mean tells the rejection cost the median
// can hide); the ratio of the two medians last.
// Run: build/bench/BarcodeRecognizerBenchmark [--frames=N]

#include "BKBarcodeConstants.h"
#include "BKBarcodeVideoRecognizer.h"
#include "BenchmarkStatistics.h"
#include "PixelBuffer.h"
#include "SyntheticBarcodeFrame.h"

#include <QtCore/QElapsedTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <numeric>
#include <vector>

namespace {

int frameCount = 1000;
constexpr int distinctFrames = 40;
QList<double> withCodeMilliseconds;
QList<double> withoutCodeMilliseconds;
int acceptances = 0;

double mean(const QList<double> &values)
{
    return values.isEmpty() ? 0.0 : std::accumulate(values.begin(), values.end(), 0.0) / double(values.size());
}

std::vector<barcode::PixelBuffer> makeFrames(bool withCode)
{
    synthetic::FrameConditions conditions;
    conditions.modulePixels = 3;
    conditions.blurSigma = 1.5;
    conditions.noiseSigma = 2.5;
    const synthetic::Scene scene(withCode ? QStringLiteral("9780306406157") : QString(), conditions);
    std::vector<barcode::PixelBuffer> frames;
    for (std::uint32_t i = 0; i < distinctFrames; ++i)
        frames.push_back(scene.frame(i));
    return frames;
}

std::unique_ptr<BKBarcodeVideoRecognizer> newRecognizer(std::uint32_t seed)
{
    return std::make_unique<BKBarcodeVideoRecognizer>(BKBarcodeConstants::defaultConstants(), QRectF(0, 0, 640, 360),
                                                      false, seed);
}

void ProcessFrames(benchmark::State &state, bool withCode, QList<double> &milliseconds)
{
    const std::vector<barcode::PixelBuffer> frames = makeFrames(withCode);
    std::uint32_t seed = 1;
    std::unique_ptr<BKBarcodeVideoRecognizer> recognizer = newRecognizer(seed);
    std::size_t next = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const bool accepted = bool(recognizer->processPixelBuffer(&frames[next]));
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        milliseconds.append(seconds * 1e3);
        next = (next + 1) % frames.size();
        if (accepted) {
            ++acceptances;
            recognizer = newRecognizer(++seed);
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        if (qstrncmp(argv[i], "--frames=", 9) == 0)
            frameCount = qMax(1, atoi(argv[i] + 9));
    BKBarcodeConstants::defaultConstants()->prepareDigitTemplates();
    benchmark::Initialize(&argc, argv);
    const auto add = [](const char *name, auto function) {
        benchmark::RegisterBenchmark(name, function)
            ->Iterations(frameCount)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    };
    add("BarcodeRecognizer/frameWithCode",
        [](benchmark::State &state) { ProcessFrames(state, true, withCodeMilliseconds); });
    add("BarcodeRecognizer/frameWithoutCode",
        [](benchmark::State &state) { ProcessFrames(state, false, withoutCodeMilliseconds); });
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const double withCode = bench::median(withCodeMilliseconds);
    const double withoutCode = bench::median(withoutCodeMilliseconds);
    std::printf("\n640 x 360 frames, one thread, %d frames each:\n", frameCount);
    std::printf("  with a code      median %6.2f ms   95th percentile %6.2f ms   mean %6.2f ms   (%d acceptances)\n",
                withCode, bench::percentile(withCodeMilliseconds, 0.95), mean(withCodeMilliseconds), acceptances);
    std::printf("  without a code   median %6.2f ms   95th percentile %6.2f ms   mean %6.2f ms\n", withoutCode,
                bench::percentile(withoutCodeMilliseconds, 0.95), mean(withoutCodeMilliseconds));
    std::printf("  with / without   %6.1f\n", withoutCode > 0 ? withCode / withoutCode : 0.0);
    return 0;
}
