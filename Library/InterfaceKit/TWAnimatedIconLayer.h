#pragma once

#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <chrono>
#include <memory>

namespace foundation {
class Timer;
}

// An icon animation of numbered frames from the application's resources ("importing-1.png", "importing-2.png",
// ...), played in a loop in frame-number order, each frame for an equal share of the cycle, and drawn centred at its
// own size. It moves in every run-loop mode (so also inside a pumped modal session), and only while shown.
// Main thread only.
class TWAnimatedIconLayer : public QWidget {
    Q_OBJECT
public:
    // The frames "<baseName>-1.<ext>" up to "<baseName>-<n>.<ext>", where n is the number of resource files whose
    // names begin with `baseName` and <ext> the extension of the highest-numbered one; frames that cannot be loaded
    // are left out. Null for an empty base name or when no file begins with it. The layer's size is the pixel size
    // of the first frame that has one.
    static std::unique_ptr<TWAnimatedIconLayer> layerWithIconBaseName(const QString &baseName, double duration);

    ~TWAnimatedIconLayer() override;

    // The frames in the order they play.
    const QList<QImage> &frames() const { return m_frames; }
    // Seconds of one cycle.
    double duration() const { return m_duration; }
    // The frame shown now, from the time since the animation began.
    qsizetype currentFrameIndex() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    TWAnimatedIconLayer(QList<QImage> frames, double duration);
    std::chrono::nanoseconds frameLength() const;
    void scheduleNextFrame();

    QList<QImage> m_frames;
    double m_duration;
    std::chrono::steady_clock::time_point m_start;
    std::shared_ptr<foundation::Timer> m_nextFrame;
};
