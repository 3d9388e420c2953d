/*
 * Hands the parent to the base scroll view, nothing more.
 */
#include "TWHeaderViewScrollView.h"

TWHeaderViewScrollView::TWHeaderViewScrollView(QWidget *parent) : TWScrollView(parent) {}

TWHeaderViewScrollView::~TWHeaderViewScrollView() = default;
