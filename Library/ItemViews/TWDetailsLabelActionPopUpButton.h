#pragma once

#include "TWDetailsLabelActionPopUpButtonCell.h"

#include <QtGui/QColor>
#include <QtWidgets/QToolButton>

// The label of a details row that is also a pull-down menu of item commands (store identifier, link, current value,
// price): it reads as a label, right-aligned with the other labels, and opens its menu on a click or on Space.
// Owned by the fields section's view; main thread only.
class TWDetailsLabelActionPopUpButton : public QToolButton {
    Q_OBJECT
    // The label text, shown in the cell's colour.
    Q_PROPERTY(QString title READ title WRITE setTitle)

public:
    explicit TWDetailsLabelActionPopUpButton(QWidget *parent = nullptr);
    ~TWDetailsLabelActionPopUpButton() override;

    QString title() const { return text(); }
    void setTitle(const QString &title);

    QColor titleColor() const { return m_titleColor; }
    void setTitleColor(const QColor &color);
    bool popUpButtonIsHidden() const { return m_popUpButtonIsHidden; }
    void setPopUpButtonIsHidden(bool hidden);
    const TWDetailsLabelActionPopUpButtonCell &cell() const { return m_cell; }

    // What the button leaves around its drawing when lined up with other controls.
    QMargins alignmentRectInsets() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TWDetailsLabelActionPopUpButtonCell m_cell;
    QColor m_titleColor;
    bool m_popUpButtonIsHidden = false;
};
