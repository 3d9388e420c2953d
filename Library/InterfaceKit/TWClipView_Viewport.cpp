/*
 * Keeps an optional overlay in front of the document view and reports changes in what is visible.
 * The check compares the current rectangles with the stored ones and, on a difference, runs the
 * virtual hook that subclasses extend before it tells the delegate. Requests to scroll to a
 * rectangle pass through the delegate first, and hit tests look through the overlay to the
 * document.
 */
#include "TWClipView_Viewport.h"

#include "TWClipViewDelegate.h"
#include "TWViewportView.h"

TWClipView_Viewport::TWClipView_Viewport(QWidget *parent) : TWClipView_KeepScrolledToBottom(parent) {}

TWClipView_Viewport::~TWClipView_Viewport() = default;

void TWClipView_Viewport::setWantsViewportView(bool wants)
{
    if (wants == wantsViewportView())
        return;
    if (wants) {
        m_viewportView = new TWViewportView(this);
        m_viewportView->setGeometry(rect());
        m_viewportView->show();
        positionViewportView();
    } else {
        delete m_viewportView;
        m_viewportView = nullptr;
    }
}

void TWClipView_Viewport::positionViewportView()
{
    if (!m_viewportView)
        return;
    // In front of the document view, which may have been set after it; in the clip view's own coordinates the
    // visible rectangle is always its whole area.
    m_viewportView->raise();
    m_viewportView->setGeometry(rect());
}

void TWClipView_Viewport::documentVisibleRectDidChange()
{
    positionViewportView();
}

void TWClipView_Viewport::checkIfDocumentVisibleRectDidChange()
{
    const QRectF visible = documentVisibleRect();
    const QRectF document = documentRect();
    // The document rectangle is compared too, because a document can grow while the visible
    // rectangle stays the same, which still changes how much is clipped.
    if (visible == m_lastDocumentVisibleRect && document == m_lastDocumentRect)
        return;
    // Stored before the hook and the delegate run, so a nested check from either finds no
    // difference and does not report the same change again.
    m_lastDocumentVisibleRect = visible;
    m_lastDocumentRect = document;
    documentVisibleRectDidChange();
    if (auto *viewportDelegate = dynamic_cast<TWClipViewDelegate_Viewport *>(delegate()))
        viewportDelegate->clipViewDocumentVisibleRectDidChange(this, visible);
}

void TWClipView_Viewport::setDocumentView(QWidget *view)
{
    TWClipView_KeepScrolledToBottom::setDocumentView(view);
    // Runs the hook without comparing rectangles, since the overlay has to be raised above the new
    // view even when both rectangles are unchanged. The delegate is not told by this call.
    if (view)
        documentVisibleRectDidChange();
}

void TWClipView_Viewport::documentViewFrameDidChange()
{
    TWClipView_KeepScrolledToBottom::documentViewFrameDidChange();
    checkIfDocumentVisibleRectDidChange();
}

void TWClipView_Viewport::resizeEvent(QResizeEvent *event)
{
    TWClipView_KeepScrolledToBottom::resizeEvent(event);
    positionViewportView();
}

bool TWClipView_Viewport::scrollRectToVisible(const QRectF &rect, QWidget *view)
{
    QRectF target = rect;
    if (auto *viewportDelegate = dynamic_cast<TWClipViewDelegate_Viewport *>(delegate())) {
        // An empty answer keeps the requested rectangle. An adjusted one is passed on with the
        // same view, so it must be in that view's coordinates.
        if (const std::optional<QRectF> adjusted = viewportDelegate->clipViewAdjustScrolledRect(this, rect, view))
            target = *adjusted;
    }
    return TWClipView_KeepScrolledToBottom::scrollRectToVisible(target, view);
}

QWidget *TWClipView_Viewport::hitTest(const QPoint &pointInSuperview) const
{
    // Without a parent the point is taken to be in the clip view's own coordinates already.
    const QPoint inClipView = parentWidget() ? mapFrom(parentWidget(), pointInSuperview) : pointInSuperview;
    if (!rect().contains(inClipView))
        return nullptr;
    QWidget *hit = childAt(inClipView);
    if (!hit)
        return const_cast<TWClipView_Viewport *>(this);
    // childAt() looks into nested children, so the overlay itself is the hit only where none of
    // its own children lies. Those children therefore keep their clicks.
    if (hit != m_viewportView || !documentView())
        return hit;
    // Through the overlay: the document view's own hit test, at the same place.
    QWidget *document = documentView();
    const QPoint inDocument = document->mapFrom(this, inClipView);
    QWidget *inner = document->childAt(inDocument);
    // childAt() gives null where the document view has no child, and the document view itself is
    // then the hit.
    return inner ? inner : document;
}
