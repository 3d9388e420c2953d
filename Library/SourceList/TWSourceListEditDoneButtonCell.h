#pragma once

#include "ButtonCell.h"

// The Done button of the source list's editing mode: while it is pressed or on it shows its alternate title in the
// desktop's accent colour. Owned by the bottom bar; main thread only.
class TWSourceListEditDoneButtonCell : public appkit::ButtonCell {
    Q_OBJECT
public:
    explicit TWSourceListEditDoneButtonCell(QWidget *parent = nullptr);

    QString alternateTitle() const { return m_alternateTitle; }
    void setAlternateTitle(const QString &title);
    // The colour of the alternate title: the accent colour.
    QColor alternateTitleColor() const;

    void drawTitle(QPainter &painter, const QString &title, const QRectF &frame) override;

private:
    QString m_alternateTitle;
};
