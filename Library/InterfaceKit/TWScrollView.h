#pragma once

#include "TWScrollView_ViewportSupport.h"

// The application's scroll view, with every layer: a choice of clip view, scroll-tracking notifications and
// viewport support. Main thread only.
class TWScrollView : public TWScrollView_ViewportSupport {
    Q_OBJECT
public:
    explicit TWScrollView(QWidget *parent = nullptr);
    ~TWScrollView() override;
};
