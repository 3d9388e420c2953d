/*
 * Builds the library window once, from the constructor, and afterwards serves it: content is
 * swapped into its containers, and item commands are given a target. The window is a column of
 * title strip, three-pane split view and bottom bar, and the parts needed later are kept in
 * m_outlets as guarded pointers that turn null when the window is destroyed. Widgets are made
 * without a parent and pass to the window when their layouts are attached and the central widget
 * is set. The document is held by a guarded pointer too, so the code that runs after construction
 * checks it before use.
 */
#include "TWDocumentWindowController.h"

#include "LibraryDocument.h"
#include "ResponderChain.h"
#include "SceneView.h"
#include "StringTable.h"
#include "TWApplication.h"
#include "TWBaseboardView.h"
#include "TWEditShieldView.h"
#include "TWLibraryWindow.h"
#include "TWLibraryWindowKeyViewLoop.h"
#include "TWMainMenu.h"
#include "TWMediaActionResponder.h"
#include "TWPrimarySplitView.h"
#include "TWSourceListOutlineView.h"
#include "TWSourceViewController.h"
#include "TWTitlebarAccessoryViewController.h"

#include <QtOpenGLWidgets/QOpenGLWidget>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QStackedLayout>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace {

// Least widths of the two side panes, in pixels; the shelf in the middle gets no minimum here and
// is kept open by setCollapsible instead.
constexpr int sourceListMinimumWidth = 150;
constexpr int rightPaneMinimumWidth = 250;

// Makes a parentless widget with an empty vertical layout and no margins, so that content fills it
// to the edge. The layout must be there from the start: setContentOfContainer and loadWindow use
// it without a check. Whoever adds the widget to a layout gives it its parent.
QWidget *container(const QString &accessibleName)
{
    auto *widget = new QWidget;
    widget->setAccessibleName(accessibleName);
    auto *layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return widget;
}

QFrame *dividerLine()
{
    auto *line = new QFrame;
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

} // namespace

// The window is complete when the constructor returns, so window() and outlets() can be used at
// once; showing it is left to the caller.
TWDocumentWindowController::TWDocumentWindowController(LibraryDocument *document) : m_document(document)
{
    loadWindow();
}

TWDocumentWindowController::~TWDocumentWindowController()
{
    // The window takes its child widgets with it and the outlets become null. The key view loop
    // and the stand-by responder are children of this controller and go afterwards, in the QObject
    // destructor. If the window is already gone the pointer is null and the delete does nothing.
    delete m_window;
}

TWLibraryWindow *TWDocumentWindowController::window() const
{
    return m_window;
}

void TWDocumentWindowController::loadWindow()
{
    using foundation::localizedString;
    m_window = new TWLibraryWindow;
    m_window->setObjectName(QStringLiteral("LibraryDocument"));
    m_window->setWindowTitle(localizedString(QStringLiteral("Brambly Library")));
    m_window->resize(1100, 700);
    appkit::ResponderChain::setWindowController(m_window, this);
    TWInstallMainMenu(m_window, TWApplication::sharedApplication());
    // The shelves show their covers on a 3-D bookshelf drawn with OpenGL, and a window takes OpenGL on when its
    // first view of that kind arrives: on X11 that replaces its native window, and a close asked for meanwhile is
    // lost. A hidden view of that kind from the start gives the window its OpenGL surface before it is first shown.
    if (scenegraph::SceneView::canRender()) {
        auto *openGLSurface = new QOpenGLWidget(m_window);
        openGLSurface->hide();
    }

    // Without a parent until setCentralWidget below, which hands the whole tree to the window.
    auto *central = new QWidget;
    auto *column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_outlets.titlebarAccessoryViewController = new TWTitlebarAccessoryViewController;
    column->addWidget(m_outlets.titlebarAccessoryViewController);

    auto *split = new TWPrimarySplitView;
    split->setAccessibleName(localizedString(QStringLiteral("Library")));
    m_outlets.primarySplitView = split;

    m_outlets.primarySplitLeftSubview = container(localizedString(QStringLiteral("Shelves List")));
    m_outlets.sourceListOutlineView = new TWSourceListOutlineView;
    m_outlets.primarySplitLeftSubview->layout()->addWidget(m_outlets.sourceListOutlineView);

    m_outlets.primarySplitCenterSubview = container(localizedString(QStringLiteral("Shelf")));
    auto *stack = new QStackedLayout;
    // StackAll keeps both widgets of the stack in place together, so the shield can lie over the
    // content instead of replacing it.
    stack->setStackingMode(QStackedLayout::StackAll);
    m_outlets.sourceContentViewContainer = container(localizedString(QStringLiteral("Shelf Content")));
    m_outlets.sourceContentEditShieldView = new TWEditShieldView;
    // The content first: the first widget of a stack is made current and shown, and the shield shows only while
    // the source list is edited (it takes every click over the content).
    stack->addWidget(m_outlets.sourceContentViewContainer);
    stack->addWidget(m_outlets.sourceContentEditShieldView);
    m_outlets.sourceContentEditShieldView->raise();
    // The cast holds because container() gives each pane a QVBoxLayout; a plain QLayout has no
    // addLayout.
    qobject_cast<QVBoxLayout *>(m_outlets.primarySplitCenterSubview->layout())->addLayout(stack);

    m_outlets.primarySplitRightSubview = container(localizedString(QStringLiteral("Sidebar")));
    // The right pane has no inner container: both outlets name the same widget, so swapping the
    // content of rightPaneViewContainer empties the entire pane.
    m_outlets.rightPaneViewContainer = m_outlets.primarySplitRightSubview;

    // The order of adding gives the panes the indexes 0, 1 and 2 that the stretch and collapse
    // settings below rely on.
    split->addWidget(m_outlets.primarySplitLeftSubview);
    split->addWidget(m_outlets.primarySplitCenterSubview);
    split->addWidget(m_outlets.primarySplitRightSubview);
    // The middle pane alone takes up changes of width: a window widened from 1100 to 1300 pixels
    // gives the extra 200 to the shelf.
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setStretchFactor(2, 0);
    split->setCollapsible(1, false);
    m_outlets.primarySplitLeftSubview->setMinimumWidth(sourceListMinimumWidth);
    m_outlets.primarySplitRightSubview->setMinimumWidth(rightPaneMinimumWidth);
    column->addWidget(split, 1);

    // The bottom bar: the source list's part, the shown source's and the right pane's, each as wide as its pane.
    auto *baseboard = new TWBaseboardView;
    auto *bar = new QHBoxLayout(baseboard);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(0);
    m_outlets.sourceListBaseboardButton = new QToolButton;
    m_outlets.sourceListBaseboardButton->setText(localizedString(QStringLiteral("Shelves")));
    m_outlets.sourceListBaseboardButton->setAccessibleName(localizedString(QStringLiteral("Show or Hide Shelves List")));
    m_outlets.sourceListBaseboardButton->setAutoRaise(true);
    // The button only names an action and leaves the responder chain to find who carries it out.
    // With this controller as the connection's context, the lambda can't run after the controller
    // is destroyed.
    connect(m_outlets.sourceListBaseboardButton, &QToolButton::clicked, this, [this] {
        appkit::ResponderChain::sendAction("toggleSourceListExpanded:", m_window, m_outlets.sourceListBaseboardButton);
    });
    m_outlets.leftPaneBaseboardViewContainer = container(localizedString(QStringLiteral("Shelves List Bar")));
    m_outlets.leftPaneBaseboardViewContainer->layout()->addWidget(m_outlets.sourceListBaseboardButton);
    m_outlets.leftPaneBaseboardViewContainer->layout()->setAlignment(Qt::AlignLeft);
    m_outlets.leftPaneBaseboardDividerView = dividerLine();
    m_outlets.leftPaneBaseboardTopDividerView = dividerLine();
    m_outlets.sourceBaseboardViewContainer = container(localizedString(QStringLiteral("Shelf Bar")));
    m_outlets.rightPaneBaseboardViewContainer = container(localizedString(QStringLiteral("Sidebar Bar")));
    bar->addWidget(m_outlets.leftPaneBaseboardViewContainer);
    bar->addWidget(m_outlets.leftPaneBaseboardDividerView);
    // As in the split view, spare width goes to the middle part.
    bar->addWidget(m_outlets.sourceBaseboardViewContainer, 1);
    bar->addWidget(m_outlets.leftPaneBaseboardTopDividerView);
    bar->addWidget(m_outlets.rightPaneBaseboardViewContainer);
    column->addWidget(baseboard);
    m_window->setBottomForeheadView(baseboard);

    m_window->setCentralWidget(central);

    // The lambda below captures this raw pointer, which is sound because the field is also its
    // area's container: the loop asks an area for its key view only while that container exists.
    QLineEdit *searchField = m_outlets.titlebarAccessoryViewController->searchField();
    // The keyboard's way between the shelves list, the shelf, the search field and the right-hand pane.
    new TWLibraryWindowKeyViewLoop(
        m_window,
        {{m_outlets.primarySplitLeftSubview, [this] { return m_outlets.sourceListOutlineView.data(); }},
         {m_outlets.sourceContentViewContainer,
          [this]() -> QWidget * {
              // With no document or no displayed source the answer is null, and the loop falls
              // back to the first Tab stop inside the container.
              return m_document && m_document->displayedSource()
                         ? m_document->displayedSource()->defaultFirstResponder()
                         : nullptr;
          }},
         {searchField, [searchField] { return searchField; }},
         {m_outlets.rightPaneViewContainer, {}, true}},
        this);
}

void TWDocumentWindowController::setContentOfContainer(QWidget *container, QWidget *content)
{
    // An outlet is null once the window has been destroyed, and the call then does nothing.
    if (!container)
        return;
    QLayout *layout = container->layout();
    // takeAt hands over the layout item, which is deleted here; deleting it leaves the widget
    // alive.
    while (QLayoutItem *item = layout->takeAt(0)) {
        // Content that is already in the container is neither hidden nor detached, so putting the
        // same view in again doesn't disturb it.
        if (QWidget *widget = item->widget(); widget && widget != content) {
            widget->hide();
            // Without a parent the old view no longer dies with the container, so its owner must
            // keep it and delete it.
            widget->setParent(nullptr);
        }
        delete item;
    }
    // Null content just leaves the container empty. The explicit show is needed because a view
    // swapped out earlier was hidden explicitly, and adding it to a layout doesn't undo that.
    if (content) {
        layout->addWidget(content);
        content->show();
    }
}

QObject *TWDocumentWindowController::supplementalTargetForAction(const QByteArray &action, QObject *sender)
{
    // Made at the first request and kept; being a child of this controller, it needs no delete.
    if (!m_emptyMediaActionResponder)
        m_emptyMediaActionResponder = new TWMediaActionResponder(m_document, this);
    // The displayed source comes first, and the stand-by responder is asked only when the source
    // yields no target.
    if (m_document && m_document->displayedSource())
        if (QObject *target = appkit::ResponderChain::targetConsideringSupplementForAction(
                m_document->displayedSource().get(), action, sender))
            return target;
    return appkit::ResponderChain::targetConsideringSupplementForAction(m_emptyMediaActionResponder, action, sender);
}
