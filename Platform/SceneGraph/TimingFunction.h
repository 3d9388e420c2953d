#pragma once

namespace scenegraph {

// The pacing of an animation over its duration.
enum class TimingFunction { Linear, EaseIn, EaseOut, EaseInEaseOut, Default };

// Progress (0..1) at the fraction `t` (0..1) of the duration.
double evaluateTiming(TimingFunction function, double t);

} // namespace scenegraph
