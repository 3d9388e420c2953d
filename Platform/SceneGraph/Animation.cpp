/*
 * Computes an animation's value at a given time. valueAt folds the elapsed seconds into one cycle,
 * mirrors the way back of an autoreversing animation, bends the resulting 0..1 position with
 * evaluateTiming, and hands a pair of values and a fraction to interpolate. With key frames, the
 * timing curve bends the whole run, and each segment between two frames is then linear. Nothing
 * here changes an animation after the two factories have filled it in.
 */
#include "SceneGraph/Animation.h"

#include <QtCore/QPointF>
#include <QtCore/QSizeF>
#include <QtGui/QColor>
#include <QtGui/QMatrix4x4>
#include <QtGui/QQuaternion>
#include <QtGui/QVector2D>
#include <QtGui/QVector3D>
#include <QtGui/QVector4D>

#include <algorithm>
#include <cmath>

namespace scenegraph {

namespace {
// Cubic Bézier timing curves with control points (x1, y1, x2, y2), solved for x by bisection (monotonic in x).
double bezier(double x1, double y1, double x2, double y2, double t)
{
    // One coordinate of the curve at parameter s. The end points are fixed at 0 and 1, so the term
    // for the first vanishes and the last is s cubed.
    const auto curve = [](double a, double b, double s) {
        const double u = 1.0 - s;
        return 3.0 * u * u * s * a + 3.0 * u * s * s * b + s * s * s;
    };
    double low = 0.0, high = 1.0, s = t;
    // Each pass halves the interval, so after 40 the error in s is below 1e-12. For the Default
    // curve, s = 0.5 gives x = 0.3125 and y = 0.5375: at 31% of the time the change is 54% done.
    for (int i = 0; i < 40; ++i) {
        s = (low + high) / 2.0;
        if (curve(x1, x2, s) < t)
            low = s;
        else
            high = s;
    }
    return curve(y1, y2, s);
}

template <typename T> T lerp(const T &a, const T &b, double f)
{
    return a + (b - a) * float(f);
}
} // namespace

double evaluateTiming(TimingFunction function, double t)
{
    t = std::clamp(t, 0.0, 1.0);
    switch (function) {
    case TimingFunction::Linear:
        return t;
    case TimingFunction::EaseIn:
        return bezier(0.42, 0.0, 1.0, 1.0, t);
    case TimingFunction::EaseOut:
        return bezier(0.0, 0.0, 0.58, 1.0, t);
    case TimingFunction::EaseInEaseOut:
        return bezier(0.42, 0.0, 0.58, 1.0, t);
    case TimingFunction::Default:
        return bezier(0.25, 0.1, 0.25, 1.0, t);
    }
    // Reached only by a value outside the enumeration, which is treated as linear.
    return t;
}

std::shared_ptr<Animation> Animation::basic(const QString &keyPath, const QVariant &from, const QVariant &to,
                                            double duration)
{
    auto animation = std::make_shared<Animation>();
    animation->keyPath = keyPath;
    animation->fromValue = from;
    animation->toValue = to;
    animation->duration = duration;
    return animation;
}

std::shared_ptr<Animation> Animation::keyframes(const QString &keyPath, const QVariantList &values,
                                                const std::vector<double> &keyTimes, double duration)
{
    auto animation = std::make_shared<Animation>();
    animation->keyPath = keyPath;
    animation->values = values;
    animation->keyTimes = keyTimes;
    animation->duration = duration;
    return animation;
}

double Animation::activeDuration() const
{
    // For example, 0.25 s repeated twice with autoreverse lasts 1 s. An endless repeat gives
    // infinity.
    return duration * repeatCount * (autoreverses ? 2.0 : 1.0);
}

QVariant Animation::valueAt(double elapsed, const QVariant &modelValue) const
{
    // An animation without duration is at its end from the start.
    double fraction = 1.0;
    if (duration > 0.0) {
        const double cycle = autoreverses ? 2.0 * duration : duration;
        const double active = activeDuration();
        const double local = std::clamp(elapsed, 0.0, active);
        double inCycle = std::fmod(local, cycle);
        // At the end of two 1 s cycles fmod gives 0, which would show the first value again; here
        // it becomes a full cycle. With 2.5 repeats the partial cycle is 0.5, so the animation
        // stops halfway.
        if (std::isfinite(active) && local >= active) {
            // At the very end the last (possibly partial) cycle is complete rather than restarted.
            const double cycles = active / cycle;
            const double partial = cycles - std::floor(cycles);
            inCycle = partial > 0.0 ? partial * cycle : cycle;
        }
        double position = inCycle / duration;
        // On the way back the position runs from 1 down to 0: with a duration of 1 s, 1.25 s
        // elapsed gives 0.75. The curve is thus retraced, and a full autoreverse ends on its first
        // value.
        if (position > 1.0)
            position = 2.0 - position;
        fraction = evaluateTiming(timingFunction, position);
    }
    if (values.isEmpty()) {
        const QVariant from = fromValue.isValid() ? fromValue : modelValue;
        const QVariant to = toValue.isValid() ? toValue : modelValue;
        return interpolate(from, to, fraction);
    }
    // Also keeps the even spread below from dividing by zero, as count - 1 would be 0.
    if (values.size() == 1)
        return values.first();
    const int count = int(values.size());
    // Frames without a key time of their own fall back to the even spread: five values sit at 0,
    // 0.25, 0.5, 0.75 and 1.
    const auto keyTime = [&](int i) {
        return i < int(keyTimes.size()) ? keyTimes[size_t(i)] : double(i) / double(count - 1);
    };
    if (fraction <= keyTime(0))
        return values.first();
    for (int i = 1; i < count; ++i) {
        const double end = keyTime(i);
        // The first segment whose end reaches the fraction is the one, which needs ascending key
        // times. With times 0, 0.2 and 1, a fraction of 0.6 lies in the second segment at (0.6 -
        // 0.2) / 0.8 = 0.5.
        if (fraction <= end) {
            const double start = keyTime(i - 1);
            const double span = end - start;
            return interpolate(values[i - 1], values[i], span > 0.0 ? (fraction - start) / span : 1.0);
        }
    }
    // Past the last key time the last value holds.
    return values.last();
}

QVariant Animation::interpolate(const QVariant &from, const QVariant &to, double f)
{
    if (!from.isValid())
        return to;
    if (!to.isValid())
        return from;
    const int type = from.metaType().id();
    // Mixed types meet as doubles if both convert, so int 2 to double 3 gives 2.5 halfway.
    // Otherwise the value jumps, and exactly 0.5 already yields the target.
    if (type != to.metaType().id()) {
        bool fromOk = false, toOk = false;
        const double a = from.toDouble(&fromOk), b = to.toDouble(&toOk);
        if (fromOk && toOk)
            return a + (b - a) * f;
        return f < 0.5 ? from : to;
    }
    switch (type) {
    case QMetaType::Double:
        return lerp(from.toDouble(), to.toDouble(), f);
    case QMetaType::Float:
        return float(lerp(double(from.toFloat()), double(to.toFloat()), f));
    case QMetaType::Int:
        // Rounded rather than cut off: 0 to 3 at 0.5 is 1.5 and gives 2.
        return int(std::lround(lerp(double(from.toInt()), double(to.toInt()), f)));
    case QMetaType::QVector2D:
        return lerp(from.value<QVector2D>(), to.value<QVector2D>(), f);
    case QMetaType::QVector3D:
        return lerp(from.value<QVector3D>(), to.value<QVector3D>(), f);
    case QMetaType::QVector4D:
        return lerp(from.value<QVector4D>(), to.value<QVector4D>(), f);
    case QMetaType::QQuaternion:
        return QQuaternion::slerp(from.value<QQuaternion>(), to.value<QQuaternion>(), float(f));
    case QMetaType::QPointF:
        return lerp(from.toPointF(), to.toPointF(), f);
    case QMetaType::QSizeF:
        return QSizeF(lerp(from.toSizeF().width(), to.toSizeF().width(), f),
                      lerp(from.toSizeF().height(), to.toSizeF().height(), f));
    case QMetaType::QColor: {
        const QColor a = from.value<QColor>(), b = to.value<QColor>();
        return QColor::fromRgbF(float(lerp(a.redF(), b.redF(), f)), float(lerp(a.greenF(), b.greenF(), f)),
                                float(lerp(a.blueF(), b.blueF(), f)), float(lerp(a.alphaF(), b.alphaF(), f)));
    }
    // Each element is blended on its own; rotation and scale are not separated.
    case QMetaType::QMatrix4x4: {
        const QMatrix4x4 a = from.value<QMatrix4x4>(), b = to.value<QMatrix4x4>();
        QMatrix4x4 result;
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 4; ++column)
                result(row, column) = float(lerp(double(a(row, column)), double(b(row, column)), f));
        return result;
    }
    // Equal types not listed above land here, even numeric ones such as unsigned integers.
    default:
        return f < 0.5 ? from : to;
    }
}

} // namespace scenegraph
