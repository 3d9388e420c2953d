/*
 * Completes the layered scroll view and adds no behaviour of its own.
 */
#include "TWScrollView.h"

TWScrollView::TWScrollView(QWidget *parent) : TWScrollView_ViewportSupport(parent) {}

TWScrollView::~TWScrollView() = default;
