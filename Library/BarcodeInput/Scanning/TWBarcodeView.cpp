#include "TWBarcodeView.h"

#include "BKBarcodeConstants.h"
#include "BKUPCAndEANAndISBN.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>

#include <cmath>

namespace {

// 7 modules for the leading digit, the symbol's 95 and 7 on the right.
constexpr qreal modulesAcross = 109;
constexpr qreal unboundedTextExtent = 10'000'000;

// Lays the bars and digits out left to right, keeping the bar, text and toggle cursors the drawing walks with.
class BarcodePainter {
public:
    BarcodePainter(QPainter &painter, const QRectF &area, const QString &digits, bool upcForm)
        : m_painter(painter), m_area(area), m_digits(digits), m_moduleWidth(area.width() / modulesAcross),
          m_barX(area.left() + 7 * m_moduleWidth), m_textX(area.left()), m_textIndex(upcForm ? 1 : 0)
    {
        // One printed digit is 7 modules wide. The typewriter face is named exactly (the setup script installs it):
        // "Courier" resolves to whatever face a machine happens to have under that name.
        QFont font(QStringLiteral("Liberation Mono"));
        font.setPointSizeF(10);
        const qreal zeroWidth =
            QFontMetricsF(font).boundingRect(QRectF(0, 0, unboundedTextExtent, unboundedTextExtent), 0,
                                             QStringLiteral("0")).width();
        m_fontSize = zeroWidth > 0 ? 7 * m_moduleWidth / (zeroWidth / 10) : 0;
        m_font = font;
        if (m_fontSize > 0)
            m_font.setPointSizeF(m_fontSize);
    }

    void element(qreal modules, bool guardHeight)
    {
        const qreal height = m_area.height() - std::rint(0.75 * m_fontSize * (guardHeight ? 0.5 : 1.0));
        if (m_bar)
            m_painter.fillRect(QRectF(m_barX, m_area.top(), modules * m_moduleWidth, height), Qt::black);
        if (guardHeight)
            m_textX += modules * m_moduleWidth;
        m_barX += modules * m_moduleWidth;
        m_bar = !m_bar;
    }

    void guard(int elements)
    {
        for (int i = 0; i < elements; ++i)
            element(1, true);
    }

    void printNextDigit()
    {
        const QString digit = m_digits.mid(m_textIndex++, 1);
        m_painter.setFont(m_font);
        m_painter.setPen(Qt::black);
        m_painter.drawText(QRectF(m_textX, m_area.bottom() - m_fontSize, unboundedTextExtent, unboundedTextExtent),
                           Qt::AlignLeft | Qt::AlignTop, digit);
        m_textX += 7 * m_moduleWidth;
    }

private:
    QPainter &m_painter;
    QRectF m_area;
    QString m_digits;
    qreal m_moduleWidth;
    qreal m_fontSize = 0;
    QFont m_font;
    qreal m_barX;
    qreal m_textX;
    int m_textIndex;
    bool m_bar = true;
};

} // namespace

TWBarcodeView::TWBarcodeView(QWidget *parent) : QWidget(parent)
{
    setAccessibleName(tr("Barcode"));
}

void TWBarcodeView::setEanString(const QString &eanString)
{
    m_eanString = eanString;
    update();
}

void TWBarcodeView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    BKBarcodeEncodedDigits encoded;
    if (!BKBarcodeConstants::getEncodedDigits(encoded, m_eanString))
        return;
    // The digits are printed from the same EAN-13 form the bars are drawn from, so a 12-digit UPC-A prints right.
    const QString ean = BK::eanStringForUnknownNumericIdentifierString(m_eanString);
    const bool upcForm = ean.startsWith(QLatin1Char('0'));
    BarcodePainter barcode(painter, QRectF(rect()).adjusted(2, 2, -2, -2), ean, upcForm);

    barcode.printNextDigit();
    barcode.guard(3);
    for (int i = 0; i < 12; ++i) {
        const bool outerUPCDigit = upcForm && (i == 0 || i == 11);
        if (!outerUPCDigit)
            barcode.printNextDigit();
        const auto &widths = BKBarcodeConstants::digitElementWidths[encoded[i].digitValue];
        for (int element = 0; element < 4; ++element)
            barcode.element(widths[encoded[i].parityValue ? 3 - element : element], outerUPCDigit);
        if (i == 5)
            barcode.guard(5);
    }
    barcode.guard(3);
    if (upcForm)
        barcode.printNextDigit();
}
