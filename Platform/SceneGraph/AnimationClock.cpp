/*
 * Supplies the time for animations and retires those that are over. Animatables register while
 * they have animations; tick walks them, lets each end what is due and reports whether another
 * tick is needed. The list holds plain pointers and owns nothing, so an animatable must unregister
 * before it dies.
 */
#include "AnimationClock.h"

#include "Animatable.h"
#include "SceneGraph/Animation.h"

#include <algorithm>

namespace scenegraph {

AnimationClock::AnimationClock()
{
    m_elapsed.start();
}

AnimationClock &AnimationClock::shared()
{
    static AnimationClock *clock = new AnimationClock; // lives for the process; animatables may outlive statics
    return *clock;
}

double AnimationClock::now() const
{
    return m_source ? m_source() : double(m_elapsed.nsecsElapsed()) / 1e9;
}

// Start times are stored as absolute readings, so changing the source shifts any animation under
// way. An empty function brings back the built-in timer.
void AnimationClock::setTimeSource(std::function<double()> source)
{
    m_source = std::move(source);
}

bool AnimationClock::tick()
{
    // Read once, so that all animatables are judged at the same instant.
    const double time = now();
    // Completions may add or remove animations, so walk a snapshot and check membership again.
    const std::vector<Animatable *> snapshot = m_animating;
    bool running = false;
    for (Animatable *animatable : snapshot) {
        if (std::find(m_animating.begin(), m_animating.end(), animatable) == m_animating.end())
            continue;
        if (animatable->retireFinishedAnimations(time))
            running = true;
        // A completion may have destroyed the animatable; its destructor has unregistered it then.
        const auto it = std::find(m_animating.begin(), m_animating.end(), animatable);
        // Retiring does not unregister, so an animatable left without animations is dropped here.
        if (it != m_animating.end() && !(*it)->hasAnimations())
            m_animating.erase(it);
    }
    // A completion may have started an animation on an object already passed or not in the
    // snapshot, hence the second look.
    return running || hasRunningAnimations();
}

bool AnimationClock::hasRunningAnimations() const
{
    const double time = now();
    for (Animatable *animatable : m_animating)
        for (const auto &entry : animatable->m_animations)
            if (!entry.ended && time - entry.startTime < entry.animation->activeDuration())
                return true;
    return false;
}

void AnimationClock::setNeedsRedraw()
{
    if (m_redrawPending)
        return;
    // Set before the signal, so a handler that asks again does not emit a second one.
    m_redrawPending = true;
    emit redrawNeeded();
}

void AnimationClock::registerAnimatable(Animatable *animatable)
{
    if (std::find(m_animating.begin(), m_animating.end(), animatable) == m_animating.end())
        m_animating.push_back(animatable);
}

void AnimationClock::unregisterAnimatable(Animatable *animatable)
{
    m_animating.erase(std::remove(m_animating.begin(), m_animating.end(), animatable), m_animating.end());
}

} // namespace scenegraph
