#pragma once

#include "TWClipView_FadedEdges.h"

// The application's clip view, with every layer: delegate, animated scrolling, staying at the bottom, the viewport
// overlay and faded edges. The features are off until switched on by whoever builds the scroll view. Main thread.
class TWClipView : public TWClipView_FadedEdges {
    Q_OBJECT
public:
    explicit TWClipView(QWidget *parent = nullptr);
    ~TWClipView() override;
};
