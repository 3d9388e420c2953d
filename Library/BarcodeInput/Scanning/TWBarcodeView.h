#pragma once

#include <QtWidgets/QWidget>

// Draws a 13-digit code as an EAN-13 barcode with its digits printed below the bars, or as a UPC-A barcode when it
// begins with "0" (the phone pairs by scanning it off the screen).
class TWBarcodeView : public QWidget {
    Q_OBJECT
public:
    explicit TWBarcodeView(QWidget *parent = nullptr);

    QString eanString() const { return m_eanString; }
    void setEanString(const QString &eanString);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_eanString;
};
