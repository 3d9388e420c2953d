/*
 * Holds an object's running animations and works out from them what is on screen. Adding the first
 * animation registers the object with the shared clock, whose tick calls retireFinishedAnimations
 * to drop or mark those whose time is up. Ended, removed and replaced animations all pass through
 * endAnimation, which runs the completion and tells the transaction's group. Completions are
 * foreign code that may change the list, so entries are taken out of it, or copied, before any
 * completion runs.
 */
#include "Animatable.h"

#include "AnimationClock.h"
#include "CompletionGroup.h"
#include "SceneGraph/Animation.h"
#include "Transaction.h"

#include <QtCore/QUuid>

namespace scenegraph {

Animatable::~Animatable()
{
    if (!m_animations.empty())
        AnimationClock::shared().unregisterAnimatable(this);
    // Completions still run so that a transaction waiting on these animations finishes.
    auto entries = std::move(m_animations);
    for (Entry &entry : entries)
        endAnimation(entry, false);
}

// The start time is fixed here, per entry, so one animation object can run in several owners with
// different starts. A begin time of zero or less means now; one in the future leaves the animation
// waiting.
void Animatable::addAnimation(const std::shared_ptr<Animation> &animation, const QString &key)
{
    if (!animation)
        return;
    const QString entryKey = key.isEmpty() ? QUuid::createUuid().toString() : key;
    // Ends the animation being replaced, with finished false. This comes before the empty check
    // below, because removing the last entry also unregisters the object from the clock.
    removeAnimation(entryKey);
    AnimationClock &clock = AnimationClock::shared();
    const double start = animation->beginTime > 0.0 ? animation->beginTime : clock.now();
    if (m_animations.empty())
        clock.registerAnimatable(this);
    m_animations.push_back(Entry{entryKey, animation, start});
    presentationDidChange();
}

void Animatable::removeAnimation(const QString &key)
{
    for (auto it = m_animations.begin(); it != m_animations.end(); ++it) {
        if (it->key == key) {
            // The entry is moved out and erased first, so a completion that edits the list cannot
            // disturb this loop, which returns without touching the iterator again.
            Entry entry = std::move(*it);
            m_animations.erase(it);
            if (m_animations.empty())
                AnimationClock::shared().unregisterAnimatable(this);
            endAnimation(entry, false);
            presentationDidChange();
            return;
        }
    }
}

void Animatable::removeAllAnimations()
{
    if (m_animations.empty())
        return;
    auto entries = std::move(m_animations);
    m_animations.clear();
    AnimationClock::shared().unregisterAnimatable(this);
    for (Entry &entry : entries)
        endAnimation(entry, false);
    presentationDidChange();
}

std::shared_ptr<Animation> Animatable::animation(const QString &key) const
{
    for (const Entry &entry : m_animations)
        if (entry.key == key)
            return entry.animation;
    return nullptr;
}

QStringList Animatable::animationKeys() const
{
    QStringList keys;
    for (const Entry &entry : m_animations)
        keys.append(entry.key);
    return keys;
}

QVariant Animatable::presentationValue(const QString &keyPath, const QVariant &modelValue) const
{
    if (m_animations.empty())
        return modelValue;
    const double now = AnimationClock::shared().now();
    QVariant value = modelValue;
    // Later animations of the same key path override earlier ones.
    for (const Entry &entry : m_animations) {
        const Animation &animation = *entry.animation;
        if (animation.keyPath != keyPath)
            continue;
        const double elapsed = now - entry.startTime;
        if (elapsed < 0.0)
            continue;
        // Its time is up but the clock has not retired it yet: the model value shows already. One
        // that is not removed on completion goes on to hold its final value.
        if (elapsed >= animation.activeDuration() && animation.removedOnCompletion)
            continue;
        value = animation.valueAt(elapsed, modelValue);
    }
    return value;
}

void Animatable::animateImplicitly(const QString &keyPath, const QVariant &oldPresentation, const QVariant &newModel)
{
    const double duration = Transaction::animationDuration();
    // With no duration, with actions disabled or with equal values there is nothing to animate.
    if (duration <= 0.0 || Transaction::disableActions() || oldPresentation == newModel) {
        // An immediate change also ends a running implicit animation of the key path.
        if (animation(keyPath))
            removeAnimation(keyPath);
        presentationDidChange();
        return;
    }
    // The key path serves as the key, so a new change replaces the one under way and starts from
    // what is on screen: a linear 0 to 1 caught halfway and set back to 0 runs from 0.5 to 0.
    auto implicit = Animation::basic(keyPath, oldPresentation, newModel, duration);
    implicit->timingFunction = Transaction::timingFunction();
    implicit->m_completionGroup = Transaction::currentCompletionGroup();
    // The group hears of the new animation before addAnimation ends a replaced one, which may
    // belong to the same group.
    if (implicit->m_completionGroup)
        implicit->m_completionGroup->animationStarted();
    addAnimation(implicit, keyPath);
}

void Animatable::presentationDidChange() {}

bool Animatable::retireFinishedAnimations(double now)
{
    std::vector<Entry> finished;
    bool running = false;
    for (auto it = m_animations.begin(); it != m_animations.end();) {
        if (it->ended) {
            ++it;
        } else if (now - it->startTime < it->animation->activeDuration()) {
            // An animation that has yet to begin has a negative elapsed time and counts as running
            // too.
            running = true;
            ++it;
        } else if (it->animation->removedOnCompletion) {
            finished.push_back(std::move(*it));
            it = m_animations.erase(it);
        } else {
            it->ended = true;
            finished.push_back(*it);
            ++it;
        }
    }
    // Completions come last, since one may destroy this object; after them only locals are used.
    if (!finished.empty()) {
        presentationDidChange();
        for (Entry &entry : finished)
            endAnimation(entry, true);
    }
    return running;
}

void Animatable::endAnimation(Entry &entry, bool finished)
{
    // Retirement passes finished as true, so a kept entry just marked as ended gets through once;
    // removing it later passes false and stops here.
    if (entry.ended && !finished)
        return; // its completion ran when it ended
    Animation &animation = *entry.animation;
    if (animation.completion)
        animation.completion(finished);
    // Moving the group out clears it in the animation, so the group is told of this end only once.
    if (auto group = std::move(animation.m_completionGroup))
        group->animationEnded();
}

} // namespace scenegraph
