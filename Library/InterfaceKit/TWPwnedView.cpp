/*
 * Gives each stamp one shared attributed string, held in a function-local static, so the font
 * lookup and the localization run on the first call and not again for later stamps.
 */
#include "TWPwnedView.h"

#include "StringTable.h"
#include "TWFontNamed.h"

TWPwnedView::TWPwnedView(QWidget *parent) : TWBadgeView(parent)
{
    setAttributedStringValue(sharedAttributedString());
}

const TWBadgeView::AttributedString &TWPwnedView::sharedAttributedString()
{
    static const AttributedString shared{
        .string = foundation::localizedString(QStringLiteral("OWNED")),
        .font = installedFontNamed(QStringLiteral("Courier-Bold"), 30).value_or(TWSystemFont(30)),
        .foregroundColor = QColor::fromRgbF(1, 0, 0, 0.15),
        .kerning = 1,
        .strokeWidth = 8,
    };
    return shared;
}
