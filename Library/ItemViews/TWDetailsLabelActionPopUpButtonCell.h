#pragma once

#include <QtCore/QRectF>
#include <QtCore/QString>
#include <QtGui/QColor>

class QPainter;
class QWidget;

// The drawing of a label pull-down of the details fields: its title in the secondary label colour, and its arrow
// and bezel tinted in that colour at 0.8 opacity (or nothing while the pull-down hides). Owned by its button; main
// thread only.
class TWDetailsLabelActionPopUpButtonCell {
public:
    // The title and the colour it is drawn in over its whole length.
    struct AttributedTitle {
        QString string;
        QColor color;
    };

    AttributedTitle attributedTitle(const QString &title, const QWidget *controlView) const;
    // Nothing while the pull-down is hidden; else the bezel and the arrow 1 point lower, tinted.
    void drawBorderAndBackgroundWithFrame(QPainter &painter, const QRectF &frame, const QWidget *controlView,
                                          bool popUpButtonIsHidden) const;

    static QColor secondaryLabelColor(const QWidget *controlView);
};
