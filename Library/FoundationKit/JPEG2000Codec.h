#pragma once

#include <QtCore/QByteArray>
#include <QtGui/QImage>

// Reads and writes JPEG 2000 images through OpenJPEG: the JP2 file format, and bare codestreams when reading.
// The image helpers call it for the JPEG 2000 type, which Qt's image plug-ins do not cover. Any thread.
class JPEG2000Codec {
public:
    // Whether the data starts like a JP2 file or a JPEG 2000 codestream.
    static bool canRead(const QByteArray &data);

    // A null image for data that is not JPEG 2000, damaged, in a colour model or sample depth we do not show (CMYK,
    // more than 30 bits, also after a palette is applied), larger than `maxPixels` or cut into absurdly many tiles;
    // sizes and tiles are read from the codestream before the decoder runs at all.
    static QImage read(const QByteArray &data, qint64 maxPixels);

    // A JP2 file. `quality` 1 (or more) is lossless (reversible 5/3 wavelet). Below 1 the irreversible 9/7
    // wavelet encodes one quality layer aimed at a peak signal-to-noise ratio of 20 + 25 × quality dB, so 0 is
    // very rough (20 dB), 0.6 good (35 dB) and 0.8 close to the original (40 dB); the size follows the content.
    // An image with transparency keeps its alpha channel. Empty data for a null image.
    static QByteArray write(const QImage &image, double quality);
};
