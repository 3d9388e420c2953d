#pragma once

#include "TWScrollView_Notifying.h"

// Adds telling a viewport clip view about every scroll, so its overlay and faded edges follow. Main thread only.
class TWScrollView_ViewportSupport : public TWScrollView_Notifying {
    Q_OBJECT
public:
    explicit TWScrollView_ViewportSupport(QWidget *parent = nullptr);
    ~TWScrollView_ViewportSupport() override;

    void reflectScrolledClipView(appkit::ClipView *clipView) override;
};
