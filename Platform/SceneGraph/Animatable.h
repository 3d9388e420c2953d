#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

#include <memory>
#include <vector>

namespace scenegraph {

class Animation;

// Base of every object with animatable properties (nodes, geometry, material properties, lights). Each property
// has a model value (what was last set) and a presentation value (what is on screen now: the model value, or the
// value of a running animation of that key path). Setters inside an animated transaction add an implicit
// animation from the old presentation value. Main thread only.
class Animatable {
public:
    Animatable() = default;
    Animatable(const Animatable &) {} // animations are not copied
    Animatable &operator=(const Animatable &) { return *this; }
    virtual ~Animatable();

    // Adds (or replaces, under the same key) an explicit animation; an empty key makes a unique one.
    void addAnimation(const std::shared_ptr<Animation> &animation, const QString &key = {});
    void removeAnimation(const QString &key);
    void removeAllAnimations();
    std::shared_ptr<Animation> animation(const QString &key) const;
    QStringList animationKeys() const;
    bool hasAnimations() const { return !m_animations.empty(); }

    // The presentation value of `keyPath` given its model value, at the clock's current time.
    QVariant presentationValue(const QString &keyPath, const QVariant &modelValue) const;

protected:
    // Called by setters: in an animated transaction, animates `keyPath` from `oldPresentation` to the new model
    // value, replacing an earlier implicit animation of the same key path.
    void animateImplicitly(const QString &keyPath, const QVariant &oldPresentation, const QVariant &newModel);
    // Every change of model or presentation values; subclasses drop caches and ask for a redraw.
    virtual void presentationDidChange();

private:
    friend class AnimationClock;
    struct Entry {
        QString key;
        std::shared_ptr<Animation> animation;
        double startTime = 0.0;
        bool ended = false; // kept after its end because it is not removed on completion
    };
    // Ends animations whose time is up (calling their completions); returns whether any still run.
    bool retireFinishedAnimations(double now);
    // Static: a completion may destroy the animatable that ran the animation.
    static void endAnimation(Entry &entry, bool finished);

    std::vector<Entry> m_animations;
};

} // namespace scenegraph
