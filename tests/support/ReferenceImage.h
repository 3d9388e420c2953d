#pragma once

#include <QtCore/QSize>
#include <QtCore/QString>
#include <QtGui/QImage>
#include <gtest/gtest.h>

class QWidget;

namespace testing_support {

// Gives the application the fonts reference images are drawn with (installed by the setup script), so a picture
// does not depend on the machine's desktop settings. Call before building the widgets to draw.
void useReferenceFonts();

// The widget laid out at `size` points and drawn into a transparent image at `devicePixelRatio`.
QImage renderWidget(QWidget &widget, const QSize &size, qreal devicePixelRatio = 1.0);

// Whether `image` matches the PNG at `referencePath`: same pixel size, and at most `allowedMismatchFraction` of the
// pixels with a channel further than `channelTolerance` from the reference. On a mismatch the drawn image is kept in
// the temporary folder and the message says where. With BRAMBLY_UPDATE_REFERENCE_IMAGES=1 in the environment the
// reference is rewritten instead (scripts/update-reference-images.sh).
::testing::AssertionResult matchesReferenceImage(const QImage &image, const QString &referencePath,
                                                 int channelTolerance = 12, double allowedMismatchFraction = 0.003);

} // namespace testing_support
