#pragma once

#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtWidgets/QWidget>

#include <optional>

// A short text stamped at 15 degrees inside a rounded frame with a red glow, scaled to fit the view. It never takes
// a click: clicks reach the views behind it. Main thread.
class TWBadgeView : public QWidget {
    Q_OBJECT
public:
    // The text with the attributes a stamp uses, applying to the whole text.
    struct AttributedString {
        QString string;
        QFont font;
        QColor foregroundColor; // invalid: the palette's text colour
        qreal kerning = 0;      // points added after each character
        qreal strokeWidth = 0;  // percent of the font size; above 0 outlines the glyphs, below 0 also fills them
        qreal expansion = 0;    // log of the horizontal stretch factor
        bool operator==(const AttributedString &other) const = default;
    };

    explicit TWBadgeView(QWidget *parent = nullptr);

    const std::optional<AttributedString> &attributedStringValue() const { return m_attributedStringValue; }
    void setAttributedStringValue(const std::optional<AttributedString> &value);

    // The named font (TWFontNamed) when an installed family stands for it; nothing otherwise.
    static std::optional<QFont> installedFontNamed(const QString &postScriptName, qreal pointSize);
    // The font with the string's kerning and expansion applied, as the badge draws it.
    static QFont displayFont(const AttributedString &value);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<AttributedString> m_attributedStringValue;
};
