#pragma once

#include <QtCore/QElapsedTimer>
#include <QtCore/QObject>

#include <functional>
#include <vector>

namespace scenegraph {

class Animatable;

// The one clock every animation reads, and the place that tells views to draw again. Tests give it a time source
// of their own so animations advance only when they say. Main thread only.
class AnimationClock : public QObject {
    Q_OBJECT
public:
    static AnimationClock &shared();

    // Seconds on the clock's time line.
    double now() const;
    // Replaces the time source; an empty function returns to the monotonic system clock.
    void setTimeSource(std::function<double()> source);

    // Ends animations whose time is up (running their completions); returns whether any still run.
    bool tick();
    bool hasRunningAnimations() const;

    // Asks the views to draw again; one signal until the next frame clears it.
    void setNeedsRedraw();
    void frameDidRender() { m_redrawPending = false; }

signals:
    void redrawNeeded();

private:
    friend class Animatable;
    AnimationClock();
    void registerAnimatable(Animatable *animatable);
    void unregisterAnimatable(Animatable *animatable);

    std::function<double()> m_source;
    QElapsedTimer m_elapsed;
    std::vector<Animatable *> m_animating;
    bool m_redrawPending = false;
};

} // namespace scenegraph
