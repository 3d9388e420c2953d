/*
 * Computes pixel effects and painting geometry with no state kept between calls. blendColor()
 * rests on the luminosity helpers and shadow() on the box blurs; both work on straight,
 * non-premultiplied colour, whereas compositePlusDarker() does its sums on premultiplied colour,
 * so each format conversion belongs to the arithmetic after it. blendColor() and
 * compositePlusDarker() change the caller's image in place and leave it in the converted format.
 */
#include "PaintingHelpers.h"

#include <QtCore/QtMath>
#include <QtGui/QPaintEngine>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPainterPathStroker>

#include <algorithm>
#include <cmath>
#include <vector>

namespace appkit {

namespace {

struct Rgb {
    double r, g, b;
};

double luminosity(const Rgb &c)
{
    return 0.3 * c.r + 0.59 * c.g + 0.11 * c.b;
}

// Brings a colour moved off the unit cube back, keeping its luminosity.
Rgb clipColor(Rgb c)
{
    const double l = luminosity(c);
    const double n = std::min({c.r, c.g, c.b});
    const double x = std::max({c.r, c.g, c.b});
    // Pulls every channel towards l by one common factor, so the channel furthest out lands on 0
    // or 1. Shifting a colour keeps the spread of its channels, at most 1 for a source inside the
    // cube, so only one of the two cases applies to it.
    auto scale = [&](double v) {
        if (n < 0.0)
            v = l + (v - l) * l / (l - n);
        if (x > 1.0)
            v = l + (v - l) * (1.0 - l) / (x - l);
        return v;
    };
    return {scale(c.r), scale(c.g), scale(c.b)};
}

// The weights in luminosity() add up to 1, so adding d to each channel raises the luminosity by d.
// Red (1, 0, 0) taken to 0.5 has d = 0.2 and becomes (1.2, 0.2, 0.2), which clipColor() turns into
// about (1, 0.286, 0.286), still of luminosity 0.5.
Rgb withLuminosity(const Rgb &c, double l)
{
    const double d = l - luminosity(c);
    return clipColor({c.r + d, c.g + d, c.b + d});
}

// The widths of three box blurs whose sum approximates a Gaussian of deviation `sigma`.
std::vector<int> boxRadii(double sigma)
{
    // Box widths must be odd to have a centre pixel, so the ideal width is bracketed by two odd
    // ones and m passes take the lower. For sigma 2 the ideal is about 4.12, the widths are 3 and
    // 5, and m rounds from 1.5 to 2: the radii returned are 1, 1, 2.
    const double ideal = std::sqrt(12.0 * sigma * sigma / 3.0 + 1.0);
    int lower = int(std::floor(ideal));
    if (lower % 2 == 0)
        --lower;
    const int upper = lower + 2;
    const double m =
        std::round((12.0 * sigma * sigma - 3.0 * lower * lower - 12.0 * lower - 9.0) / (-4.0 * lower - 4.0));
    std::vector<int> radii;
    for (int pass = 0; pass < 3; ++pass)
        radii.push_back(((pass < m ? lower : upper) - 1) / 2);
    return radii;
}

// One box blur along rows (stride 1) or columns (stride width) of a float plane.
void boxBlur(std::vector<float> &plane, int width, int height, int radius, bool alongRows)
{
    // Small deviations do give zero radii (sigma 1 yields 0, 0, 1); such a pass leaves the plane
    // as it is.
    if (radius <= 0)
        return;
    const int lines = alongRows ? height : width;
    const int length = alongRows ? width : height;
    const int step = alongRows ? 1 : width;
    // Results overwrite the plane while the window still needs the old values behind it, so each
    // line is read from a copy.
    std::vector<float> line(static_cast<size_t>(length));
    const float scale = 1.0f / float(2 * radius + 1);
    for (int index = 0; index < lines; ++index) {
        float *start = plane.data() + (alongRows ? size_t(index) * size_t(width) : size_t(index));
        for (int i = 0; i < length; ++i)
            line[size_t(i)] = start[size_t(i) * size_t(step)];
        // A running sum makes the cost independent of the radius: each step drops the value
        // leaving the window and adds the one entering. Positions outside the line count as 0 but
        // the divisor stays the full width, so coverage fades towards the edges.
        float sum = 0;
        for (int i = -radius; i <= radius; ++i)
            sum += (i >= 0 && i < length) ? line[size_t(i)] : 0.0f;
        for (int i = 0; i < length; ++i) {
            start[size_t(i) * size_t(step)] = sum * scale;
            const int leaving = i - radius;
            const int entering = i + radius + 1;
            if (leaving >= 0)
                sum -= line[size_t(leaving)];
            if (entering < length)
                sum += line[size_t(entering)];
        }
    }
}

} // namespace

qreal PaintingHelpers::devicePixelRatio(const QPainter &painter)
{
    // The engine's device comes first, the painter's own device is the fallback, and a painter
    // with neither answers 1.0.
    if (const QPaintEngine *engine = painter.paintEngine(); engine && engine->paintDevice())
        return engine->paintDevice()->devicePixelRatioF();
    return painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
}

QImage PaintingHelpers::transparencyLayer(const QSize &size, qreal devicePixelRatio)
{
    QImage layer(size * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(devicePixelRatio);
    // A new QImage holds uninitialised memory, so it must be cleared before anything is drawn over
    // it.
    layer.fill(Qt::transparent);
    return layer;
}

QImage PaintingHelpers::tintedTemplateImage(const QImage &templateImage, const QColor &color)
{
    QImage tinted = templateImage.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&tinted);
    // SourceIn multiplies the colour by the alpha already there, so a half-transparent colour over
    // a half-covered pixel ends at a quarter.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRect(QPoint(0, 0), tinted.size()), color);
    return tinted;
}

void PaintingHelpers::blendColor(QImage &image, const QColor &color)
{
    // Luminosity has to be measured on straight colour; premultiplied channels would make
    // translucent pixels count as darker than they are.
    image.convertTo(QImage::Format_ARGB32);
    const Rgb source{color.redF(), color.greenF(), color.blueF()};
    const double mix = color.alphaF();
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = line[x];
            const Rgb backdrop{qRed(pixel) / 255.0, qGreen(pixel) / 255.0, qBlue(pixel) / 255.0};
            // Both ends of the mix below share the backdrop's luminosity, so it holds for any
            // alpha of the colour, apart from rounding to whole channel values.
            const Rgb blended = withLuminosity(source, luminosity(backdrop));
            auto channel = [&](double b, double c) {
                return std::clamp(int(std::lround(255.0 * ((1.0 - mix) * b + mix * c))), 0, 255);
            };
            line[x] = qRgba(channel(backdrop.r, blended.r), channel(backdrop.g, blended.g),
                            channel(backdrop.b, blended.b), qAlpha(pixel));
        }
    }
}

QImage PaintingHelpers::shadow(const QImage &shape, int radius, const QColor &color)
{
    // The radius counts image pixels, not points: 8 on a shape of ratio 2 is a margin of 4 points.
    // A negative radius acts as 0, which gives an unblurred silhouette without a margin.
    radius = std::max(radius, 0);
    const int width = shape.width() + 2 * radius;
    const int height = shape.height() + 2 * radius;
    std::vector<float> alpha(size_t(width) * size_t(height), 0.0f);
    const QImage source = shape.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < source.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(source.constScanLine(y));
        for (int x = 0; x < source.width(); ++x)
            alpha[size_t(y + radius) * size_t(width) + size_t(x + radius)] = float(qAlpha(line[x])) / 255.0f;
    }
    if (radius > 0) {
        // A box blur separates into rows and columns, so the two one-dimensional passes equal a
        // square one at far less cost.
        for (const int box : boxRadii(radius / 2.0)) {
            boxBlur(alpha, width, height, box, true);
            boxBlur(alpha, width, height, box, false);
        }
    }
    QImage result(width, height, QImage::Format_ARGB32);
    result.setDevicePixelRatio(shape.devicePixelRatio());
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(result.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const float coverage = alpha[size_t(y) * size_t(width) + size_t(x)];
            // Every pixel has the plain shadow colour and only alpha varies, as the
            // non-premultiplied format allows. The clamp also absorbs the tiny float error the
            // running sums can leave outside 0…1.
            line[x] = qRgba(color.red(), color.green(), color.blue(),
                            std::clamp(int(std::lround(coverage * float(color.alpha()))), 0, 255));
        }
    }
    return result;
}

void PaintingHelpers::compositePlusDarker(QImage &backdrop, const QImage &source)
{
    backdrop.convertTo(QImage::Format_ARGB32_Premultiplied);
    const QImage top = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // The images are matched at their top-left pixels; backdrop pixels beyond the source stay
    // unchanged.
    const int width = std::min(backdrop.width(), top.width());
    const int height = std::min(backdrop.height(), top.height());
    for (int y = 0; y < height; ++y) {
        auto *destination = reinterpret_cast<QRgb *>(backdrop.scanLine(y));
        const auto *sourceLine = reinterpret_cast<const QRgb *>(top.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            const QRgb s = sourceLine[x];
            const QRgb d = destination[x];
            const int sa = qAlpha(s);
            if (sa == 0)
                continue;
            const int da = qAlpha(d);
            // In 0…255 premultiplied units: the result's alpha, less the darkness each side brings.
            const int ra = sa + da - (sa * da + 127) / 255;
            // The upper bound ra keeps the pixel valid as premultiplied colour. Black at alpha 102
            // over opaque white gives ra = 255 and 255 − (0 + 102) = 153; over a fully transparent
            // backdrop the formula returns the source itself.
            auto channel = [&](int sc, int dc) { return std::clamp(ra - ((da - dc) + (sa - sc)), 0, ra); };
            destination[x] = qRgba(channel(qRed(s), qRed(d)), channel(qGreen(s), qGreen(d)),
                                   channel(qBlue(s), qBlue(d)), ra);
        }
    }
}

QLinearGradient PaintingHelpers::linearGradientInRect(const QRectF &rect, qreal angleDegrees,
                                                     const QGradientStops &stops)
{
    const qreal radians = qDegreesToRadians(angleDegrees);
    const QPointF direction(std::cos(radians), std::sin(radians));
    // Half the rectangle's extent projected on the direction; the absolute values make it hold in
    // all quadrants. A 100 × 50 rectangle at 45° has a reach of about 53, so the line's ends are
    // level with two opposite corners, while at 90° it is 25, half the height.
    const qreal reach = std::abs(rect.width() / 2 * direction.x()) + std::abs(rect.height() / 2 * direction.y());
    QLinearGradient gradient(rect.center() - direction * reach, rect.center() + direction * reach);
    gradient.setStops(stops);
    return gradient;
}

void PaintingHelpers::frameRect(QPainter &painter, const QRectF &rect, const QColor &color)
{
    painter.fillRect(QRectF(rect.left(), rect.top(), rect.width(), 1), color);
    painter.fillRect(QRectF(rect.left(), rect.bottom() - 1, rect.width(), 1), color);
    // The side strips leave out the corner points the top and bottom strips have painted;
    // otherwise a translucent colour would show darker corners.
    painter.fillRect(QRectF(rect.left(), rect.top() + 1, 1, rect.height() - 2), color);
    painter.fillRect(QRectF(rect.right() - 1, rect.top() + 1, 1, rect.height() - 2), color);
}

void PaintingHelpers::drawFocusRing(QPainter &painter, const QPainterPath &shape, const QColor &color)
{
    constexpr qreal ringWidth = 3.0;
    QPainterPathStroker stroker;
    stroker.setWidth(2 * ringWidth);
    stroker.setJoinStyle(Qt::RoundJoin);
    // A stroke is centred on the outline, hence the doubled width: 3 points fall on each side, and
    // subtracting the shape removes the inner ones.
    const QPainterPath ring = stroker.createStroke(shape).united(shape).subtracted(shape);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(ring, color);
    painter.restore();
}

qreal PaintingHelpers::alignToDevicePixel(qreal value, qreal devicePixelRatio)
{
    // At ratio 2, 10.3 becomes 20.6 device pixels, rounds to 21 and comes back as 10.5. Halves
    // round away from zero.
    return std::round(value * devicePixelRatio) / devicePixelRatio;
}

QRectF PaintingHelpers::alignToDevicePixels(const QRectF &rect, qreal devicePixelRatio)
{
    // Edges are rounded, not the size, so rectangles that share an edge still meet. The size can
    // change: at ratio 1, edges 0.4 and 1.6 become 0 and 2, while 0.1 and 0.4 collapse to zero
    // width.
    const QPointF topLeft(alignToDevicePixel(rect.left(), devicePixelRatio),
                          alignToDevicePixel(rect.top(), devicePixelRatio));
    const QPointF bottomRight(alignToDevicePixel(rect.right(), devicePixelRatio),
                              alignToDevicePixel(rect.bottom(), devicePixelRatio));
    return QRectF(topLeft, bottomRight);
}

} // namespace appkit
