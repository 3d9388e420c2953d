/*
 * Provides a bare container widget whose resize hook changes nothing.
 */
#include "TWTrivialFlippedView.h"

TWTrivialFlippedView::TWTrivialFlippedView(QWidget *parent) : QWidget(parent) {}

void TWTrivialFlippedView::resizeWithOldSuperviewSize(const QSize &) {}
