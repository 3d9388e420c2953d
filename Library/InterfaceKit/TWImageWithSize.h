#pragma once

#include <QtCore/QSizeF>
#include <QtGui/QImage>

namespace TW {

// The image drawn at another size in points, at the image's own pixel density, keeping its template flag. A size
// with a side not above 0 gives a null image; the image's own size gives the image itself (the same data). Any
// thread.
QImage imageWithSize(const QImage &image, const QSizeF &size);

} // namespace TW
