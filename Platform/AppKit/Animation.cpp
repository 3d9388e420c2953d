/*
 * Moves a progress value towards 1 by the time a clock has measured, with a timer that only
 * decides how often it is looked at, so late ticks do not lengthen a run. startAnimation() sets up
 * the clock and timer, step() does the work of each tick, and finishRun() ends a run for both the
 * natural end and a stop, before the signal goes out.
 */
#include "AppKit/Animation.h"

#include <QtCore/QEventLoop>
#include <QtCore/QPointer>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace appkit {

Animation::Animation(double duration, AnimationCurve animationCurve, QObject *parent)
    : QObject(parent), m_duration(std::max(duration, 0.0)), m_curve(animationCurve)
{
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &Animation::step);
}

// A startAnimation() call may still be waiting in its event loop further up the stack; quitting
// the loop lets it return.
Animation::~Animation()
{
    if (m_blockingLoop)
        m_blockingLoop->quit();
}

double Animation::duration() const
{
    return m_duration;
}

void Animation::setDuration(double duration)
{
    m_duration = std::max(duration, 0.0);
}

Animation::AnimationCurve Animation::animationCurve() const
{
    return m_curve;
}

void Animation::setAnimationCurve(AnimationCurve animationCurve)
{
    m_curve = animationCurve;
}

Animation::AnimationBlockingMode Animation::animationBlockingMode() const
{
    return m_blockingMode;
}

void Animation::setAnimationBlockingMode(AnimationBlockingMode animationBlockingMode)
{
    m_blockingMode = animationBlockingMode;
}

float Animation::frameRate() const
{
    return m_frameRate;
}

void Animation::setFrameRate(float frameRate)
{
    m_frameRate = frameRate > 0.0f ? frameRate : 60.0f;
}

void Animation::startAnimation()
{
    if (m_running)
        return;
    m_running = true;
    if (m_progress >= 1.0f)
        m_progress = 0.0f;
    m_startProgress = m_progress;
    m_clock.start();
    if (m_duration <= 0.0) {
        step();
        return;
    }
    // At 60 steps a second 16.67 ms is rounded to 17. The rate is read only here, so a change
    // during a run waits for the next start.
    m_timer.start(std::max(1, int(std::lround(1000.0 / double(m_frameRate)))));
    if (m_blockingMode != AnimationBlockingMode::Blocking)
        return;
    QEventLoop loop;
    m_blockingLoop = &loop;
    // The last step may destroy this object while the loop turns.
    const QPointer<Animation> guard(this);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (guard)
        m_blockingLoop = nullptr;
}

void Animation::stopAnimation()
{
    if (!m_running)
        return;
    finishRun();
    emit animationDidStop();
}

bool Animation::isAnimating() const
{
    return m_running;
}

float Animation::currentProgress() const
{
    return m_progress;
}

void Animation::setCurrentProgress(float progress)
{
    // An override has to call this one, because resuming, step() and currentValue() all read the
    // stored progress.
    m_progress = std::clamp(progress, 0.0f, 1.0f);
}

float Animation::currentValue() const
{
    const double t = m_progress;
    constexpr double pi = std::numbers::pi;
    // All curves run from 0 to 1. At a progress of 0.25 they give about 0.15, 0.08, 0.38 and 0.25
    // in the order of the cases.
    switch (m_curve) {
    case AnimationCurve::EaseInOut:
        return float((1.0 - std::cos(pi * t)) / 2.0);
    case AnimationCurve::EaseIn:
        return float(1.0 - std::cos(pi * t / 2.0));
    case AnimationCurve::EaseOut:
        return float(std::sin(pi * t / 2.0));
    case AnimationCurve::Linear:
        break;
    }
    return m_progress;
}

void Animation::step()
{
    if (!m_running)
        return;
    const double elapsed = double(m_clock.nsecsElapsed()) / 1e9;
    // A run resumed at 0.5 with a duration of 2 seconds reaches 1 after 1 second.
    const float progress = m_duration <= 0.0 ? 1.0f : float(double(m_startProgress) + elapsed / m_duration);
    if (progress < 1.0f) {
        // Never below the last step, whatever the clock did.
        setCurrentProgress(std::max(progress, m_progress));
        return;
    }
    const QPointer<Animation> guard(this);
    setCurrentProgress(1.0f);
    if (!guard || !m_running)
        return; // stopped or destroyed by the last step
    // The run is over before the signal, so a slot can start the next one.
    finishRun();
    emit animationDidEnd();
}

void Animation::finishRun()
{
    m_running = false;
    m_timer.stop();
    if (m_blockingLoop)
        m_blockingLoop->quit();
}

} // namespace appkit
