#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

class QImage;

// PNG encoding of images for files others read (cover images of published pages). Any thread.
namespace BK {

// The image as PNG. A resolution above 0 is written as both the horizontal and vertical dots per inch; otherwise
// the file states none. With `excludingColorSyncProfile` the image's colour profile is left out. A null or empty
// image gives null data; an encoder failure gives empty data.
QByteArray pngDataWithDPI(const QImage &image, double dotsPerInch, bool excludingColorSyncProfile);
QByteArray pngDataWithDPI(const QImage &image, double dotsPerInch);
QByteArray pngData(const QImage &image);
// Writes pngData() to the path (in place, not atomically); whether it was written.
bool writePNGToFile(const QImage &image, const QString &path);

} // namespace BK
