#include "TWScrollView_ClipViewClassName.h"

#include "TWClipView.h"

#include <QtWidgets/QScrollBar>

TWScrollView_ClipViewClassName::TWScrollView_ClipViewClassName(QWidget *parent) : appkit::ScrollView(parent) {}

TWScrollView_ClipViewClassName::~TWScrollView_ClipViewClassName() = default;

QString TWScrollView_ClipViewClassName::clipViewClassName() const
{
    return contentView() ? QString::fromLatin1(contentView()->metaObject()->className()) : QString();
}

bool TWScrollView_ClipViewClassName::usesTWClipView() const
{
    return qobject_cast<TWClipView *>(contentView()) != nullptr;
}

void TWScrollView_ClipViewClassName::setUsesTWClipView(bool uses)
{
    if (uses == usesTWClipView())
        return;
    replaceClipView(uses ? new TWClipView : new appkit::ClipView);
}

void TWScrollView_ClipViewClassName::replaceClipView(appkit::ClipView *clipView)
{
    appkit::ClipView *old = contentView();
    if (old) {
        clipView->setGeometry(old->geometry());
        clipView->setBackgroundColor(old->backgroundColor());
        clipView->setDrawsBackground(old->drawsBackground());
        clipView->setCopiesOnScroll(old->copiesOnScroll());
    }
    QWidget *document = old ? old->takeDocumentView() : nullptr;
    // The old clip view goes with the swap; the document view moved out of it first.
    setContentView(clipView);
    clipView->setDocumentView(document);
    // A document view's own bounds always begin at its origin.
    clipView->scrollToPoint(QPointF(0, 0));
    // In front of the new clip view: vertical first, then horizontal.
    for (QScrollBar *scroller : {verticalScrollBar(), horizontalScrollBar()}) {
        if (QWidget *holder = scroller->parentWidget(); holder && holder != this)
            holder->raise();
        else
            scroller->raise();
    }
    reflectScrolledClipView(clipView);
}
