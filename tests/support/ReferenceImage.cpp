/*
 * Compares a widget's drawing with a stored PNG. useReferenceFonts() fixes the application font
 * beforehand, renderWidget() lays the widget out and paints it into an image, and
 * matchesReferenceImage() either rewrites the PNG or counts the pixels that differ from it. Both
 * images are brought to the same 32-bit format first, so their rows can be read as QRgb values.
 */
#include "ReferenceImage.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtGui/QFont>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLayout>
#include <QtWidgets/QWidget>

#include <cstdlib>

namespace testing_support {

void useReferenceFonts()
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(12);
    font.setHintingPreference(QFont::PreferNoHinting);
    QApplication::setFont(font);
}

QImage renderWidget(QWidget &widget, const QSize &size, qreal devicePixelRatio)
{
    widget.resize(size);
    widget.ensurePolished();
    if (widget.layout())
        widget.layout()->activate();
    // Delivers pending events, such as layout requests, now, because no event loop runs between
    // the resize and the rendering.
    QCoreApplication::sendPostedEvents();
    // The image is counted in pixels, the widget in points: 100x40 at a ratio of 2 gives 200x80
    // pixels, and setting the ratio lets the painter keep working in points.
    QImage image(size * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    // Without DrawWindowBackground among the flags, the window background is not painted and those
    // pixels can stay transparent.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

namespace {

bool channelsClose(QRgb a, QRgb b, int tolerance)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
           && std::abs(qBlue(a) - qBlue(b)) <= tolerance && std::abs(qAlpha(a) - qAlpha(b)) <= tolerance;
}

} // namespace

::testing::AssertionResult matchesReferenceImage(const QImage &image, const QString &referencePath,
                                                 int channelTolerance, double allowedMismatchFraction)
{
    const QImage drawn = image.convertToFormat(QImage::Format_ARGB32);
    if (qEnvironmentVariable("BRAMBLY_UPDATE_REFERENCE_IMAGES") == QLatin1String("1")) {
        QDir().mkpath(QFileInfo(referencePath).absolutePath());
        if (!drawn.save(referencePath, "PNG"))
            return ::testing::AssertionFailure() << "could not write " << referencePath.toStdString();
        return ::testing::AssertionSuccess() << "rewrote " << referencePath.toStdString();
    }
    const QImage reference = QImage(referencePath).convertToFormat(QImage::Format_ARGB32);
    // A file that is absent or unreadable loads as a null image, and converting that leaves it
    // null.
    if (reference.isNull())
        return ::testing::AssertionFailure() << "no reference image at " << referencePath.toStdString()
                                             << "; scripts/update-reference-images.sh draws it";
    const QString keptPath = QDir::tempPath() + QStringLiteral("/brambly-reference-failures/")
                             + QFileInfo(referencePath).completeBaseName() + QStringLiteral("-drawn.png");
    const auto keepDrawn = [&] {
        QDir().mkpath(QFileInfo(keptPath).absolutePath());
        drawn.save(keptPath, "PNG");
    };
    if (reference.size() != drawn.size()) {
        keepDrawn();
        return ::testing::AssertionFailure()
               << "drawn " << drawn.width() << "x" << drawn.height() << " px, reference " << reference.width() << "x"
               << reference.height() << " px; the drawing is at " << keptPath.toStdString();
    }
    qint64 mismatches = 0;
    for (int y = 0; y < drawn.height(); ++y) {
        const auto *drawnRow = reinterpret_cast<const QRgb *>(drawn.constScanLine(y));
        const auto *referenceRow = reinterpret_cast<const QRgb *>(reference.constScanLine(y));
        for (int x = 0; x < drawn.width(); ++x)
            mismatches += channelsClose(drawnRow[x], referenceRow[x], channelTolerance) ? 0 : 1;
    }
    // With 100x50 pixels and a limit of 0.003, 15 mismatches still pass and 16 fail. The divisor
    // cannot be zero, as a loaded reference has pixels and the sizes are equal by now.
    const double fraction = double(mismatches) / (qint64(drawn.width()) * drawn.height());
    if (fraction <= allowedMismatchFraction)
        return ::testing::AssertionSuccess();
    keepDrawn();
    return ::testing::AssertionFailure() << mismatches << " pixels differ from " << referencePath.toStdString()
                                         << "; the drawing is at " << keptPath.toStdString();
}

} // namespace testing_support
