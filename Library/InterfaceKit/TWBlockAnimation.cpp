/*
 * Hands each progress update to an optional callback.
 */
#include "TWBlockAnimation.h"

TWBlockAnimation::ProgressCallback TWBlockAnimation::progressCallback() const
{
    return m_progressCallback;
}

void TWBlockAnimation::setProgressCallback(ProgressCallback progressCallback)
{
    m_progressCallback = std::move(progressCallback);
}

void TWBlockAnimation::setCurrentProgress(float progress)
{
    // The base class goes first, so the progress and value read below belong to this step.
    appkit::Animation::setCurrentProgress(progress);
    if (m_progressCallback) {
        // A copy, so the callback may replace itself.
        const ProgressCallback callback = m_progressCallback;
        callback(currentProgress(), currentValue());
    }
}
