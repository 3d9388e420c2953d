#pragma once

#include <QtCore/QList>
#include <QtCore/QPointF>
#include <QtCore/QRect>
#include <QtCore/QString>
#include <QtGui/QFont>

class QWidget;

namespace testing_support {

// One run of text a widget drew: its characters as drawn (an ellipsis included), where its baseline starts in the
// widget's coordinates, and its font.
struct PaintedText {
    QString text;
    QPointF position;
    QFont font;
};

// Renders `widget` and its children, `area` of it (all of it when empty), and answers the texts drawn, in drawing
// order: what the screen would show, read without comparing pixels.
QList<PaintedText> paintedTexts(QWidget *widget, const QRect &area = {});
// Only the characters, in drawing order.
QStringList paintedStrings(QWidget *widget, const QRect &area = {});

} // namespace testing_support
