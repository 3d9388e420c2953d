#pragma once

#include <QtCore/QElapsedTimer>
#include <QtCore/QObject>
#include <QtCore/QTimer>

class QEventLoop;

namespace appkit {

// A timed animation: steps its progress from 0 to 1 over its duration at its frame rate, each step through
// setCurrentProgress(), which subclasses override to act on it. The last step is always exactly 1. In blocking mode
// startAnimation() returns only after the last step, running the event loop meanwhile without user input. Main
// thread only.
class Animation : public QObject {
    Q_OBJECT
public:
    enum class AnimationCurve { EaseInOut = 0, EaseIn = 1, EaseOut = 2, Linear = 3 };
    enum class AnimationBlockingMode { Blocking = 0, Nonblocking = 1 };

    // `duration` in seconds.
    Animation(double duration, AnimationCurve animationCurve, QObject *parent = nullptr);
    ~Animation() override;

    double duration() const;
    void setDuration(double duration);
    AnimationCurve animationCurve() const;
    void setAnimationCurve(AnimationCurve animationCurve);
    AnimationBlockingMode animationBlockingMode() const;
    void setAnimationBlockingMode(AnimationBlockingMode animationBlockingMode);
    // Steps per second; 60 unless set.
    float frameRate() const;
    void setFrameRate(float frameRate);

    // Runs from the current progress, or from 0 when the last run ended. Nothing when already running.
    void startAnimation();
    // Ends a run where it is, without a last step.
    void stopAnimation();
    bool isAnimating() const;

    float currentProgress() const;
    // Sets the progress, kept within 0…1; the animation calls it once per frame.
    virtual void setCurrentProgress(float progress);
    // The progress after the animation curve.
    float currentValue() const;

signals:
    void animationDidEnd();
    void animationDidStop();

private:
    void step();
    void finishRun();

    double m_duration;
    AnimationCurve m_curve;
    AnimationBlockingMode m_blockingMode = AnimationBlockingMode::Blocking;
    float m_frameRate = 60.0f;
    float m_progress = 0.0f;
    bool m_running = false;
    float m_startProgress = 0.0f;
    QTimer m_timer;
    QElapsedTimer m_clock;
    QEventLoop *m_blockingLoop = nullptr;
};

} // namespace appkit
