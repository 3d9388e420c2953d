/*
 * Turns PostScript font names into installed families through a fixed table, searched from top to
 * bottom. A name outside the table falls through to the application's font at the same size.
 */
#include "TWFontNamed.h"

#include <QtGui/QGuiApplication>

namespace {

struct FontSubstitute {
    const char *postScriptName;
    const char *family;
    bool bold;
};

// Typewriter faces become the monospaced Liberation face, which keeps their metrics close.
constexpr FontSubstitute substitutes[] = {
    {"Courier", "Liberation Mono", false},
    {"Courier-Bold", "Liberation Mono", true},
    {"AmericanTypewriter", "Liberation Mono", false},
    {"AmericanTypewriter-Bold", "Liberation Mono", true},
    {"Helvetica", "Liberation Sans", false},
    {"Helvetica-Bold", "Liberation Sans", true},
    {"LucidaGrande", "DejaVu Sans", false},
    {"LucidaGrande-Bold", "DejaVu Sans", true},
    {"Times-Roman", "Liberation Serif", false},
    {"Times-Bold", "Liberation Serif", true},
};

} // namespace

QFont TWFontNamed(const QString &postScriptName, qreal pointSize)
{
    for (const FontSubstitute &substitute : substitutes) {
        // The match is exact and case-sensitive: "Courier-Bold" gives bold Liberation Mono, while
        // "courier" or "Courier-Oblique" gives the plain system font.
        if (postScriptName == QLatin1String(substitute.postScriptName)) {
            QFont font(QString::fromLatin1(substitute.family));
            font.setPointSizeF(pointSize);
            font.setBold(substitute.bold);
            return font;
        }
    }
    return TWSystemFont(pointSize);
}

QFont TWSystemFont(qreal pointSize, bool bold)
{
    // This is a copy, so the application's own font stays as it is. Qt requires the point size to
    // be above zero.
    QFont font = QGuiApplication::font();
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    return font;
}
