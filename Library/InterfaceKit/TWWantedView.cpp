/*
 * Gives a badge view one attributed text that is built on the first call and then handed out by
 * const reference, so later instances look up no font, colour or translation.
 */
#include "TWWantedView.h"

#include "StringTable.h"
#include "TWFontNamed.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QPalette>

TWWantedView::TWWantedView(QWidget *parent) : TWBadgeView(parent)
{
    setAttributedStringValue(sharedAttributedString());
}

const TWBadgeView::AttributedString &TWWantedView::sharedAttributedString()
{
    // The initializer runs only once, so the palette colour and the translation stay those of the
    // first call.
    static const AttributedString shared = [] {
        QColor textColor = QGuiApplication::palette().color(QPalette::Text);
        textColor.setAlphaF(0.1f);
        return AttributedString{
            .string = foundation::localizedString(QStringLiteral("WANTED")),
            .font =
                installedFontNamed(QStringLiteral("AmericanTypewriter-Bold"), 20)
                    .value_or(installedFontNamed(QStringLiteral("Courier-Bold"), 20).value_or(TWSystemFont(20, true))),
            .foregroundColor = textColor,
            .kerning = 1,
            .expansion = 0.2,
        };
    }();
    return shared;
}
