/*
 * Shows one synopsis as a small bold source line above a read-only text field that draws no frame,
 * background or scroll bars. The cell keeps the field at a fixed height given from outside, while
 * fittingTextHeight tells how much the whole text would take. A press on the cell is only
 * announced through a signal.
 */
#include "TWSynopsisCellView.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QTextDocument>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

TWSynopsisTextView::TWSynopsisTextView(QWidget *parent) : QTextEdit(parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setReadOnly(true);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setLineWrapMode(QTextEdit::WidgetWidth);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    document()->setDocumentMargin(0);
}

int TWSynopsisTextView::fittingTextHeight() const
{
    QTextDocument *doc = document();
    // Before a layout the viewport may have no width, so the widget's own stands in; a text 44.2
    // high then gives 45, so the last line is not cut.
    doc->setTextWidth(viewport()->width() > 0 ? viewport()->width() : width());
    return int(std::ceil(doc->size().height()));
}

QVariant TWSynopsisTextView::loadResource(int, const QUrl &)
{
    // An invalid value leaves the named resource unresolved, and nothing is read from disk or
    // network.
    return {};
}

TWSynopsisCellView::TWSynopsisCellView(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->setSpacing(4);
    m_sourceLabel = new QLabel(this);
    QFont small = m_sourceLabel->font();
    small.setPointSizeF(9);
    small.setBold(true);
    m_sourceLabel->setFont(small);
    m_sourceLabel->setFixedHeight(15);
    m_textField = new TWSynopsisTextView(this);
    m_textField->setFixedHeight(m_textFieldHeight);
    layout->addWidget(m_sourceLabel);
    layout->addWidget(m_textField);
    layout->addStretch(1);
}

void TWSynopsisCellView::setSynopsisTextFieldHeightConstraint(int height)
{
    m_textFieldHeight = height;
    m_textField->setFixedHeight(height);
}

void TWSynopsisCellView::mousePressEvent(QMouseEvent *event)
{
    // Clicks on a read-only text pass through its field to the row.
    emit clicked(this);
    event->accept();
}
