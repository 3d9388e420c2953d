#pragma once

#include "ScrollView.h"

// The first layer of the application's scroll view: it can take the application's layered clip view (TWClipView)
// in place of a plain one, keeping the document view, the background settings and the scroll bars. Widgets have
// no class lookup by name, so a flag says which of the two the scroll view uses. Main thread only.
class TWScrollView_ClipViewClassName : public appkit::ScrollView {
    Q_OBJECT
public:
    explicit TWScrollView_ClipViewClassName(QWidget *parent = nullptr);
    ~TWScrollView_ClipViewClassName() override;

    // The class name of the current clip view.
    QString clipViewClassName() const;
    // Whether the clip view is a TWClipView (or a subclass).
    bool usesTWClipView() const;
    // Swaps in a new TWClipView, or a plain clip view; the current one stays when it already is of that kind.
    void setUsesTWClipView(bool uses);

private:
    void replaceClipView(appkit::ClipView *clipView);
};
