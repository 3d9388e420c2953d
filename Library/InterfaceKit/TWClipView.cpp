/*
 * Passes the parent down to the faded edges layer and adds no behaviour.
 */
#include "TWClipView.h"

TWClipView::TWClipView(QWidget *parent) : TWClipView_FadedEdges(parent) {}

TWClipView::~TWClipView() = default;
