#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QPointer>

class LibraryDocument;
class TWBaseboardView;
class TWEditShieldView;
class TWLibraryWindow;
class TWMediaActionResponder;
class TWPrimarySplitView;
class TWSourceListOutlineView;
class TWTitlebarAccessoryViewController;
class QToolButton;
class QWidget;

// The library window's parts the document wires and swaps content into.
struct TWLibraryWindowOutlets {
    QPointer<TWPrimarySplitView> primarySplitView;
    QPointer<QWidget> primarySplitLeftSubview;
    QPointer<QWidget> primarySplitCenterSubview;
    QPointer<QWidget> primarySplitRightSubview;
    QPointer<TWSourceListOutlineView> sourceListOutlineView;
    QPointer<QWidget> sourceContentViewContainer;
    QPointer<QWidget> sourceBaseboardViewContainer;
    QPointer<TWEditShieldView> sourceContentEditShieldView;
    QPointer<QWidget> rightPaneViewContainer;
    QPointer<QWidget> rightPaneBaseboardViewContainer;
    QPointer<QWidget> leftPaneBaseboardViewContainer;
    QPointer<QWidget> leftPaneBaseboardDividerView;
    QPointer<QWidget> leftPaneBaseboardTopDividerView;
    QPointer<QToolButton> sourceListBaseboardButton;
    QPointer<TWTitlebarAccessoryViewController> titlebarAccessoryViewController;
};

// The window controller of the library window: it builds the window with its three panes, title strip and bottom
// bar, hands them to the document, and offers item commands that nothing in the window takes to the displayed
// source and then to a stand-by item responder. Made by the library document, which owns it; the controller owns
// the window. Main thread only.
class TWDocumentWindowController : public QObject {
    Q_OBJECT
public:
    explicit TWDocumentWindowController(LibraryDocument *document);
    ~TWDocumentWindowController() override;

    LibraryDocument *document() const { return m_document; }
    TWLibraryWindow *window() const;
    const TWLibraryWindowOutlets &outlets() const { return m_outlets; }

    // Puts the view into one of the window's containers in place of what it held (which goes back to its owner).
    static void setContentOfContainer(QWidget *container, QWidget *content);

    Q_INVOKABLE QObject *supplementalTargetForAction(const QByteArray &action, QObject *sender);

private:
    void loadWindow();

    QPointer<LibraryDocument> m_document;
    QPointer<TWLibraryWindow> m_window;
    TWLibraryWindowOutlets m_outlets;
    TWMediaActionResponder *m_emptyMediaActionResponder = nullptr;
};
