#pragma once

#include "TimingFunction.h"

#include <QtCore/QString>
#include <QtCore/QVariant>

#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace scenegraph {

class CompletionGroup;

// A keyed animation of one property (`keyPath`): basic (from → to) or key-framed (values at key times). A null
// `fromValue` starts from the property's model value, a null `toValue` ends there. The owner of the property keeps
// it; one animation object may be added to several owners.
class Animation {
public:
    static std::shared_ptr<Animation> basic(const QString &keyPath, const QVariant &from, const QVariant &to,
                                            double duration);
    static std::shared_ptr<Animation> keyframes(const QString &keyPath, const QVariantList &values,
                                                const std::vector<double> &keyTimes, double duration);

    QString keyPath;
    QVariant fromValue;
    QVariant toValue;
    QVariantList values;          // key frames; empty for a basic animation
    std::vector<double> keyTimes; // 0..1, one per value; empty spreads the values evenly
    double duration = 0.25;
    double repeatCount = 1.0; // infinity repeats forever
    bool autoreverses = false;
    TimingFunction timingFunction = TimingFunction::Linear;
    double beginTime = 0.0; // absolute clock time; 0 = when added
    bool removedOnCompletion = true;
    std::function<void(bool finished)> completion;

    static constexpr double repeatForever = std::numeric_limits<double>::infinity();

    // Length of all repetitions.
    double activeDuration() const;
    // Value at `elapsed` seconds after the start.
    QVariant valueAt(double elapsed, const QVariant &modelValue) const;

    // Interpolates numbers, vectors, colours, quaternions (slerp), matrices, sizes and points; other kinds jump
    // at the middle.
    static QVariant interpolate(const QVariant &from, const QVariant &to, double fraction);

private:
    friend class Animatable;
    friend class Transaction;
    std::shared_ptr<CompletionGroup> m_completionGroup; // set for implicit animations of a transaction
};

} // namespace scenegraph
