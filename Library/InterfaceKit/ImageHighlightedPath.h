#pragma once

#include <QtGui/QColor>
#include <QtGui/QImage>

class QPainterPath;

// An image of `path` filled in `fillColor` with a glow of `shadowColor` around it (outside its shape), blurred by
// `radius` points. The image spans the path's bounds grown by the radius on every side; the path is moved so its
// bounds start at (radius, radius). Any thread.
QImage imageWithHighlightedPath(const QPainterPath &path, qreal radius, const QColor &fillColor,
                                const QColor &shadowColor);
