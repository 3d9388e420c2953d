/*
 * Keeps a stack of open transactions whose top frame holds the settings that getters read and
 * setters change. A nested frame copies the settings around it but not the completion, which is
 * looked up through the stack instead. The stack is one static object without a lock, shared by
 * all callers.
 */
#include "Transaction.h"

#include "CompletionGroup.h"

#include <QtCore/QDebug>

#include <vector>

namespace scenegraph {

namespace {
struct Frame {
    double duration = 0.0;
    TimingFunction timing = TimingFunction::Default;
    bool disableActions = false;
    std::shared_ptr<CompletionGroup> completion;
};

std::vector<Frame> &stack()
{
    static std::vector<Frame> frames;
    return frames;
}

// Settings outside any explicit transaction: changes are immediate.
Frame &current()
{
    // Reset on each call, so a duration of 2 set outside a transaction reads back as 0.
    static Frame implicit;
    auto &frames = stack();
    if (frames.empty()) {
        implicit = Frame();
        return implicit;
    }
    return frames.back();
}
} // namespace

void Transaction::begin()
{
    auto &frames = stack();
    Frame frame;
    if (!frames.empty()) {
        frame.duration = frames.back().duration;
        frame.timing = frames.back().timing;
        frame.disableActions = frames.back().disableActions;
    }
    frames.push_back(frame);
}

void Transaction::commit()
{
    auto &frames = stack();
    if (frames.empty()) {
        qWarning("scenegraph: Transaction::commit() without begin()");
        return;
    }
    // Copied out because popping destroys the frame. Popping comes first, so whatever committed()
    // sets off sees the enclosing transaction on top.
    const auto completion = frames.back().completion;
    frames.pop_back();
    if (completion)
        completion->committed();
}

void Transaction::flush()
{
    // Looks at the stack afresh each round, so a transaction left open by a completion is
    // committed too.
    while (!stack().empty())
        commit();
}

int Transaction::nestingLevel()
{
    return int(stack().size());
}

double Transaction::animationDuration()
{
    return current().duration;
}

void Transaction::setAnimationDuration(double seconds)
{
    current().duration = seconds;
}

TimingFunction Transaction::timingFunction()
{
    return current().timing;
}

void Transaction::setTimingFunction(TimingFunction function)
{
    current().timing = function;
}

bool Transaction::disableActions()
{
    return current().disableActions;
}

void Transaction::setDisableActions(bool disable)
{
    current().disableActions = disable;
}

void Transaction::setCompletionBlock(std::function<void()> completion)
{
    if (stack().empty()) {
        // Nothing can be waited for outside a transaction.
        if (completion)
            completion();
        return;
    }
    current().completion = std::make_shared<CompletionGroup>(std::move(completion));
}

std::shared_ptr<CompletionGroup> Transaction::currentCompletionGroup()
{
    const auto &frames = stack();
    // Goes from the innermost frame outwards, so a nested transaction without a completion counts
    // towards the one around it.
    for (auto it = frames.rbegin(); it != frames.rend(); ++it)
        if (it->completion)
            return it->completion;
    return nullptr;
}

} // namespace scenegraph
