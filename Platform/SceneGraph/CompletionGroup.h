#pragma once

#include <functional>

namespace scenegraph {

// Runs a transaction's completion once the transaction is committed and every animation it started has ended.
// Shared by the transaction and its animations; main thread only.
class CompletionGroup {
public:
    explicit CompletionGroup(std::function<void()> completion) : m_completion(std::move(completion)) {}

    void animationStarted() { ++m_pending; }
    void animationEnded()
    {
        --m_pending;
        fireIfDone();
    }
    void committed()
    {
        m_committed = true;
        fireIfDone();
    }

private:
    void fireIfDone()
    {
        if (m_committed && m_pending <= 0 && m_completion) {
            auto completion = std::move(m_completion);
            m_completion = nullptr;
            completion();
        }
    }

    std::function<void()> m_completion;
    int m_pending = 0;
    bool m_committed = false;
};

} // namespace scenegraph
