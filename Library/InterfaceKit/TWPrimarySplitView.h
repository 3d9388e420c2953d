#pragma once

#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtWidgets/QSplitter>

class TWLibraryWindowDocument;

// The library window's main split view, with dividers 0 points thick. A drag of one of the library document's drag
// types over it starts the source list's drag feedback, and leaving ends it; what the views inside leave untaken
// goes to the document, which takes address cards and item files for the window. Its delegate is the library
// document. Main thread only.
class TWPrimarySplitView : public QSplitter {
    Q_OBJECT
public:
    explicit TWPrimarySplitView(QWidget *parent = nullptr);
    ~TWPrimarySplitView() override;

    // The library document (a QObject adopting TWLibraryWindowDocument); setting it registers its drag types.
    QObject *delegate() const { return m_delegate; }
    void setDelegate(QObject *delegate);
    TWLibraryWindowDocument *libraryDocument() const;
    // Moves a divider of the three panes: divider 0 stands at the left pane's right edge, divider 1 at the right
    // pane's left edge; the middle pane takes up the difference.
    void setPositionOfDividerAtIndex(int position, int dividerIndex);
    // The panes' widths together.
    int panesWidth() const;

    // The MIME types of the registered drag types.
    QStringList registeredDragMimeTypes() const { return m_dragMimeTypes; }

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    bool offersRegisteredType(const QDropEvent *event) const;

    QPointer<QObject> m_delegate;
    QStringList m_dragMimeTypes;
    bool m_tracking = false;
    bool m_acceptsDrop = false;
};
