#pragma once

#include "ScrollView.h"

#include <QtCore/QPointer>

// Hosts a view that cannot be scrolled by moving it (the 3-D bookshelf): the scroll view keeps an ordinary clip
// view (whose document only gives the scrollable size) and scroll bars, lays the hosted view over the clip view
// and hands it the scroll position as an offset. Its content insets are always the library window's. The hosted
// view must adopt TWOffsetInsteadOfBoundsScrolling. Main thread only.
class TWOffsetInsteadOfBoundsScrollView : public appkit::ScrollView {
    Q_OBJECT
public:
    explicit TWOffsetInsteadOfBoundsScrollView(QWidget *parent = nullptr);
    ~TWOffsetInsteadOfBoundsScrollView() override;

    QWidget *offsettingView() const { return m_offsettingView; }
    void setOffsettingView(QWidget *view);

    QMarginsF contentInsets() const override;
    void setScrollerStyle(ScrollerStyle style) override;
    void tile() override;
    void reflectScrolledClipView(appkit::ClipView *clipView) override;

protected:
    void scrollWheel(QWheelEvent *event) override;

private:
    void applyScrollerStyle();

    QPointer<QWidget> m_offsettingView;
};
