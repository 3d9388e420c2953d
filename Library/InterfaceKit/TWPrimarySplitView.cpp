/*
 * Passes drags over the window's main split view to the library document and moves the dividers of
 * its three panes. setDelegate turns the document's drag types into MIME types, and without a
 * library document or types no drops are taken. dragEnterEvent asks the document once and keeps
 * the answer in m_acceptsDrop, which the move and drop handlers reuse. m_tracking records that the
 * source list may be showing drag feedback, so that a leave ends it.
 */
#include "TWPrimarySplitView.h"

#include "PasteboardTypes.h"
#include "TWLibraryWindowDocument.h"

#include <QtCore/QMimeData>
#include <QtGui/QDragEnterEvent>

#include <utility>

TWPrimarySplitView::TWPrimarySplitView(QWidget *parent) : QSplitter(parent)
{
    setHandleWidth(0);
}

TWPrimarySplitView::~TWPrimarySplitView() = default;

void TWPrimarySplitView::setDelegate(QObject *delegate)
{
    m_delegate = delegate;
    m_dragMimeTypes.clear();
    if (TWLibraryWindowDocument *document = libraryDocument()) {
        for (const QString &type : document->libraryDocumentDragTypes())
            m_dragMimeTypes.append(appkit::PasteboardTypes::mimeTypeForType(type));
    }
    setAcceptDrops(!m_dragMimeTypes.isEmpty());
}

TWLibraryWindowDocument *TWPrimarySplitView::libraryDocument() const
{
    // Null when the delegate is unset, destroyed or no library document, so callers check the
    // result each time.
    return dynamic_cast<TWLibraryWindowDocument *>(m_delegate.data());
}

bool TWPrimarySplitView::offersRegisteredType(const QDropEvent *event) const
{
    const QMimeData *data = event->mimeData();
    if (!data)
        return false;
    for (const QString &mimeType : m_dragMimeTypes) {
        if (data->hasFormat(mimeType))
            return true;
    }
    return false;
}

void TWPrimarySplitView::dragEnterEvent(QDragEnterEvent *event)
{
    TWLibraryWindowDocument *document = libraryDocument();
    if (!document || !offersRegisteredType(event)) {
        event->ignore();
        return;
    }
    // Set even if the document declines the drop below, since its feedback must still be ended on
    // leaving.
    m_tracking = true;
    // The document tells the source list and answers for the window: address cards and item files are copied in.
    m_acceptsDrop = document->draggingEntered(*event) == appkit::DragOperation::Copy;
    if (m_acceptsDrop) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    // Nothing of the window's own; the leave still comes, as the window keeps the split view as the target.
    event->setDropAction(Qt::IgnoreAction);
    event->ignore();
}

void TWPrimarySplitView::dragMoveEvent(QDragMoveEvent *event)
{
    if (m_acceptsDrop) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    event->ignore();
}

void TWPrimarySplitView::dragLeaveEvent(QDragLeaveEvent *event)
{
    m_acceptsDrop = false;
    if (m_tracking) {
        m_tracking = false;
        if (TWLibraryWindowDocument *document = libraryDocument())
            document->rootSourceStopTrackingDrag();
    }
    event->accept();
}

void TWPrimarySplitView::dropEvent(QDropEvent *event)
{
    m_tracking = false;
    // Cleared before the document acts, so no answer from this drag is left over for the next one.
    const bool acceptsDrop = std::exchange(m_acceptsDrop, false);
    TWLibraryWindowDocument *document = libraryDocument();
    if (document)
        document->rootSourceStopTrackingDrag();
    if (acceptsDrop && document && document->performDragOperation(*event)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    event->ignore();
}

void TWPrimarySplitView::setPositionOfDividerAtIndex(int position, int dividerIndex)
{
    QList<int> widths = sizes();
    if (widths.size() != 3)
        return;
    const int total = widths[0] + widths[1] + widths[2];
    // With panes of 200, 500 and 300, moving divider 0 to 900 is limited to 700: the middle pane
    // shrinks to 0 and the right one keeps its 300.
    if (dividerIndex == 0)
        widths[0] = std::clamp(position, 0, total - widths[2]);
    else
        widths[2] = std::clamp(total - position, 0, total - widths[0]);
    widths[1] = total - widths[0] - widths[2];
    setSizes(widths);
}

int TWPrimarySplitView::panesWidth() const
{
    int total = 0;
    for (int width : sizes())
        total += width;
    return total;
}
