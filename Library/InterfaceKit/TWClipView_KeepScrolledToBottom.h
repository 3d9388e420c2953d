#pragma once

#include "TWClipView_ScrollToAnimate.h"

// Adds staying at the bottom: while the visible area ends within the threshold of the document's bottom, the clip
// view follows the bottom when the document grows or the clip view shrinks. The default threshold, −1, keeps
// nothing at the bottom. Main thread only.
class TWClipView_KeepScrolledToBottom : public TWClipView_ScrollToAnimate {
    Q_OBJECT
public:
    explicit TWClipView_KeepScrolledToBottom(QWidget *parent = nullptr);
    ~TWClipView_KeepScrolledToBottom() override;

    double keepScrolledToBottomThreshold() const { return m_keepScrolledToBottomThreshold; }
    void setKeepScrolledToBottomThreshold(double threshold) { m_keepScrolledToBottomThreshold = threshold; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void documentViewFrameDidChange() override;

private:
    // Whether the distance from the old visible bottom to the document's bottom is within the threshold.
    bool isWithinThreshold(const QRectF &oldBounds, const QRectF &oldDocument) const;

    double m_keepScrolledToBottomThreshold = -1;
};
