#pragma once

#include "AppKit/Animation.h"

#include <functional>

// An animation that reports every step to a callback, for callers that animate by hand (collapsing panes, sliding
// toggles): the callback receives the progress and the value after the animation curve. Without a callback it is
// a plain animation. Main thread only.
class TWBlockAnimation : public appkit::Animation {
    Q_OBJECT
public:
    using ProgressCallback = std::function<void(float progress, float currentValue)>;

    using appkit::Animation::Animation;

    ProgressCallback progressCallback() const;
    void setProgressCallback(ProgressCallback progressCallback);

    void setCurrentProgress(float progress) override;

private:
    ProgressCallback m_progressCallback;
};
