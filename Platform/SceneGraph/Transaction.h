#pragma once

#include "TimingFunction.h"

#include <functional>
#include <memory>

namespace scenegraph {

class CompletionGroup;

// Groups changes of animatable properties. Inside begin()/commit() with a positive duration, setters animate
// from the value on screen to the new value; outside any transaction, or with actions disabled, changes are
// immediate. Nested transactions start with the settings of the one around them. The completion runs once the
// transaction is committed and all animations it started have ended. Main thread only.
class Transaction {
public:
    static void begin();
    static void commit();
    // Commits every open transaction, as the end of an event-loop pass would.
    static void flush();
    static int nestingLevel();

    static double animationDuration();
    static void setAnimationDuration(double seconds);
    static TimingFunction timingFunction();
    static void setTimingFunction(TimingFunction function);
    static bool disableActions();
    static void setDisableActions(bool disable);
    static void setCompletionBlock(std::function<void()> completion);

    // The completion group of the innermost transaction with a completion block, for new implicit animations.
    static std::shared_ptr<CompletionGroup> currentCompletionGroup();
};

} // namespace scenegraph
