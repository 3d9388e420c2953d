#pragma once

#include <QtGui/QPainter>

// Draws a stretchable image made of three named images (TWExpectImageNamed): "<base> L", "<base> M", "<base> R" from
// left to right, or, when vertical, "<base> T", "<base> M", "<base> B" from top to bottom. The caps keep their
// length and take the frame's thickness; the middle fills what lies between. Missing pieces are left out and logged
// once each. `flipped` says whether the caller's coordinates run downwards; a QPainter's always do, so the pieces
// are drawn upright either way. Main thread.
void TWDrawThreePartImageNamed(QPainter &painter, const QString &baseName, bool vertical,
                               QPainter::CompositionMode operation, bool flipped, qreal alphaFraction,
                               const QRectF &frame);
