/*
 * Runs a tabbed sheet from a toolbar, a stacked content area and the document's window. The dialog
 * is built on the first call to window(), which loads the pages, installs the toolbar and selects
 * the first tab. A tab change passes through setSelectedIdentifier, which commits pending edits,
 * swaps the page and resizes the dialog around it. While a sheet is shown, a process-wide list
 * holds a shared pointer to its controller; sheetDidEnd removes it. Identifiers tie the parts
 * together: an action's object name is its identifier and leads to the page property.
 */
#include "TWSheetWindowController.h"

#include "BKStringExtensions.h"
#include "Document.h"
#include "KeyValueBinding.h"
#include "SheetPresenter.h"

#include <QtGui/QAction>
#include <QtGui/QActionGroup>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidgetAction>

#include <cfenv>
#include <cmath>
#include <vector>

const QString TWSheetWindowController::FlexibleSpaceItemIdentifier = QStringLiteral("NSToolbarFlexibleSpaceItem");

namespace {

// This property holds a plain QObject pointer, which does not become null when the object dies.
// The destructor and setToolbar therefore clear it themselves.
const char *const ToolbarDelegateProperty = "toolbarDelegate";

// The shown sheets; never destroyed, so that no controller is released after the application has gone.
std::vector<std::shared_ptr<TWSheetWindowController>> &shownSheets()
{
    static auto *sheets = new std::vector<std::shared_ptr<TWSheetWindowController>>();
    return *sheets;
}

// Asks the focused control to give up its focus, which commits its edit; a control whose text cannot be read or
// written keeps the focus and the answer is false.
bool makeNoViewFirstResponder(QWidget *window)
{
    QWidget *focus = window->focusWidget();
    if (!focus)
        return true;
    if (auto *lineEdit = qobject_cast<QLineEdit *>(focus); lineEdit && !lineEdit->hasAcceptableInput())
        return false;
    // Pending edits are committed before the focus moves, while a refusal can still keep the user
    // in the field. Once clearFocus has run it is too late to say no.
    for (appkit::KeyValueBinding *binding :
         focus->findChildren<appkit::KeyValueBinding *>(Qt::FindDirectChildrenOnly)) {
        if (binding->isEditing() && !binding->commitEditing())
            return false;
    }
    focus->clearFocus();
    return true;
}

// Whole points, halves to even.
int roundHalfEven(double value)
{
    // nearbyint follows the thread's current rounding mode, so that mode is set for the call and
    // then restored. 149.5 gives 150, and 150.5 gives 150 too.
    const int mode = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double rounded = std::nearbyint(value);
    std::fesetround(mode);
    return int(rounded);
}

// A null page counts as not sizable, which makes windowWillResize keep the window's current size
// when no page is selected.
bool widthIsSizable(const QWidget *page)
{
    return page && page->sizePolicy().horizontalPolicy() != QSizePolicy::Fixed;
}

bool heightIsSizable(const QWidget *page)
{
    return page && page->sizePolicy().verticalPolicy() != QSizePolicy::Fixed;
}

QWidget *firstKeyViewIn(QWidget *page)
{
    // The focus chain is a ring that runs through the whole window, so the walk ends on returning
    // to the page and skips widgets outside it. isHidden is tested rather than isVisible because
    // the first page is chosen before the window is on screen, when nothing in it is visible yet.
    for (QWidget *candidate = page->nextInFocusChain(); candidate && candidate != page;
         candidate = candidate->nextInFocusChain()) {
        if (page->isAncestorOf(candidate) && (candidate->focusPolicy() & Qt::TabFocus) && candidate->isEnabled() &&
            !candidate->isHidden())
            return candidate;
    }
    return nullptr;
}

} // namespace

TWSheetWindowController::TWSheetWindowController() : m_tabGroup(new QActionGroup(this))
{
    m_tabGroup->setExclusive(true);
}

TWSheetWindowController::~TWSheetWindowController()
{
    // Another controller may have taken over the toolbar since; its link must stay.
    if (m_toolbar && toolbarDelegate(m_toolbar) == this)
        m_toolbar->setProperty(ToolbarDelegateProperty, QVariant());
    // A toolbar made here that never reached the window is still ours.
    if (m_createdToolbar && !m_createdToolbar->parent())
        delete m_createdToolbar.data();
    // An installed toolbar is a child of the window and is deleted with it. If the window has
    // already been destroyed, the QPointer is null and this does nothing.
    delete m_window.data();
}

void TWSheetWindowController::prepareNewSheet(appkit::Document *document)
{
    setLibraryDocument(document);
    auto *toolbar = new QToolBar();
    toolbar->setObjectName(BK::stringWithRandomUUID());
    toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    // Remembered apart from m_toolbar, so that the destructor can still free this toolbar after
    // setToolbar has replaced it.
    m_createdToolbar = toolbar;
    setToolbar(toolbar);
}

void TWSheetWindowController::setToolbar(QToolBar *toolbar)
{
    if (m_toolbar == toolbar)
        return;
    if (m_toolbar && toolbarDelegate(m_toolbar) == this)
        m_toolbar->setProperty(ToolbarDelegateProperty, QVariant());
    m_toolbar = toolbar;
    if (toolbar)
        toolbar->setProperty(ToolbarDelegateProperty, QVariant::fromValue(static_cast<QObject *>(this)));
}

TWSheetWindowController *TWSheetWindowController::toolbarDelegate(const QToolBar *toolbar)
{
    return toolbar
               ? qobject_cast<TWSheetWindowController *>(toolbar->property(ToolbarDelegateProperty).value<QObject *>())
               : nullptr;
}

QDialog *TWSheetWindowController::window()
{
    // Selecting the first tab during loading calls window() again; this check hands back the
    // dialog under construction instead of starting a second one.
    if (m_window || m_loadingWindow)
        return m_window;
    m_loadingWindow = true;
    auto *dialog = new QDialog();
    // The window carries the class's name, as its interface file would.
    dialog->setObjectName(QString::fromLatin1(metaObject()->className()));
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The window's size limits come from the selected page, not from the layout.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    m_contentView = new QStackedWidget(dialog);
    m_contentView->setObjectName(QStringLiteral("contentView"));
    layout->addWidget(m_contentView);
    // Must be set before loadInterface and awakeFromNib, both of which may reach the dialog
    // through m_window or window().
    m_window = dialog;
    loadInterface(dialog);
    awakeFromNib();
    m_loadingWindow = false;
    return m_window;
}

void TWSheetWindowController::loadInterface(QDialog *window)
{
    Q_UNUSED(window);
}

void TWSheetWindowController::awakeFromNib()
{
    // The toolbar is filled before the first tab is selected, because selecting a tab checks its
    // item and the item has to exist by then.
    if (m_toolbar)
        installToolbar();
    const QStringList selectable = toolbarSelectableItemIdentifiers(m_toolbar);
    if (!selectable.isEmpty())
        setSelectedIdentifier(selectable.first());
}

void TWSheetWindowController::installToolbar()
{
    // The cast relies on window() having given the dialog a QVBoxLayout. Index 0 puts the toolbar
    // above the content area, and a toolbar that already has actions keeps them as they are.
    auto *layout = static_cast<QVBoxLayout *>(m_window->layout());
    m_toolbar->setParent(m_window);
    layout->insertWidget(0, m_toolbar);
    if (m_toolbar->actions().isEmpty()) {
        for (const QString &identifier : toolbarDefaultItemIdentifiers(m_toolbar)) {
            if (QAction *item = newToolbarItem(identifier))
                m_toolbar->addAction(item);
        }
    }
}

QAction *TWSheetWindowController::newToolbarItem(const QString &identifier)
{
    QAction *item = toolbarItemForItemIdentifier(m_toolbar, identifier, true);
    if (!item)
        return nullptr;
    item->setObjectName(identifier);
    if (!item->parent())
        item->setParent(m_toolbar);
    // Tabs alone join the exclusive group, so checking one unchecks the previous one. The flexible
    // spaces stay out of it and can never be reported as the selected item.
    if (toolbarSelectableItemIdentifiers(m_toolbar).contains(identifier)) {
        item->setCheckable(true);
        m_tabGroup->addAction(item);
    }
    return item;
}

QString TWSheetWindowController::toolbarSelectedItemIdentifier() const
{
    if (!m_toolbar)
        return {};
    for (QAction *item : m_toolbar->actions()) {
        if (item->isCheckable() && item->isChecked() && item->actionGroup() == m_tabGroup)
            return item->objectName();
    }
    return {};
}

void TWSheetWindowController::setToolbarSelectedItemIdentifier(const QString &identifier)
{
    if (!m_toolbar)
        return;
    for (QAction *item : m_toolbar->actions()) {
        if (item->actionGroup() == m_tabGroup && item->objectName() == identifier) {
            // The exclusive group unchecks the former tab. setChecked emits toggled but not
            // triggered, so this does not count as a click on the item.
            item->setChecked(true);
            return;
        }
    }
}

QWidget *TWSheetWindowController::selectedView() const
{
    if (m_selectedIdentifier.isEmpty())
        return nullptr;
    // An identifier "general" reads the property "generalView". An unknown property yields an
    // invalid QVariant, and the result is then null.
    const QVariant page = property((m_selectedIdentifier + QStringLiteral("View")).toUtf8().constData());
    return qobject_cast<QWidget *>(page.value<QObject *>());
}

void TWSheetWindowController::setSelectedIdentifier(const QString &identifier)
{
    QDialog *window = this->window();
    // Read before m_selectedIdentifier changes, since selectedView derives the page from it.
    QWidget *oldView = selectedView();
    const QString oldIdentifier = m_selectedIdentifier;

    QString newIdentifier = identifier;
    if (window && !makeNoViewFirstResponder(window))
        newIdentifier = oldIdentifier;
    m_selectedIdentifier = newIdentifier;
    // A clicked tab has already checked itself. When a field refuses to end editing, this moves
    // the check mark back to the tab that stays selected.
    if (toolbarSelectedItemIdentifier() != m_selectedIdentifier)
        setToolbarSelectedItemIdentifier(m_selectedIdentifier);

    QWidget *newView = selectedView();
    if (!window || !newView)
        return;

    // Applies pending layout work first, so that the content area's position and size below are
    // current. The chrome is what the window has beyond the content, chiefly the toolbar's height.
    window->layout()->activate();
    const QRect frame = window->geometry();
    const QRect content(frame.topLeft() + m_contentView->pos(), m_contentView->size());
    const QSize page = newView->size();
    const QSize chrome = frame.size() - content.size();
    // The top edge and the horizontal centre stay where they are.
    const int contentX = roundHalfEven(content.x() + content.width() / 2.0 - page.width() / 2.0);
    // With a 400 by 360 window at x 100, a 400 by 300 content area and a 500 by 200 page, the
    // chrome is 0 by 60. The window becomes 500 by 260 at x 50, and its centre stays at 300.
    const QRect newFrame(contentX - (content.x() - frame.x()), frame.y(), page.width() + chrome.width(),
                         page.height() + chrome.height());

    // The old page leaves the stack before the window is resized, so it keeps its own size, which
    // is read as the page size when its tab is selected again. removeWidget does not delete it.
    if (newView != oldView && oldView) {
        m_contentView->removeWidget(oldView);
        oldView->hide();
    }
    // Qt clamps setGeometry to the window's minimum and maximum, and the previous page may have
    // pinned both, so the new limits come first.
    applyUserResizeLimits(newView, newFrame.size(), chrome);
    if (newFrame != frame)
        window->setGeometry(newFrame);
    if (newView != oldView) {
        m_contentView->addWidget(newView);
        m_contentView->setCurrentWidget(newView);
        newView->show();
    }
    // A hidden window gets no resize event to lay out by; the layout must follow its new size now.
    window->layout()->invalidate();
    window->layout()->activate();

    if (QWidget *keyView = firstKeyViewIn(newView))
        keyView->setFocus(Qt::TabFocusReason);
}

void TWSheetWindowController::applyUserResizeLimits(QWidget *page, const QSize &windowSize, const QSize &chromeSize)
{
    // A widget without a layout may report a size hint of -1 by -1; expandedTo turns that into
    // zero so that it does not shrink the chrome.
    const QSize smallest = chromeSize + page->minimumSizeHint().expandedTo(QSize(0, 0));
    const QSize largest(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    // An axis the page fixes gets equal minimum and maximum. With 60 points of chrome and a hint
    // 120 high, a sizable page lets the window shrink to 180.
    m_window->setMinimumSize(widthIsSizable(page) ? smallest.width() : windowSize.width(),
                             heightIsSizable(page) ? smallest.height() : windowSize.height());
    m_window->setMaximumSize(widthIsSizable(page) ? largest.width() : windowSize.width(),
                             heightIsSizable(page) ? largest.height() : windowSize.height());
}

QSize TWSheetWindowController::windowWillResize(QDialog *window, const QSize &proposedSize) const
{
    const QWidget *page = selectedView();
    QSize size = proposedSize;
    if (!widthIsSizable(page))
        size.setWidth(window->width());
    if (!heightIsSizable(page))
        size.setHeight(window->height());
    return size;
}

void TWSheetWindowController::toolbarItemDidChange(QAction *item)
{
    if (item)
        setSelectedIdentifier(item->objectName());
}

bool TWSheetWindowController::isShownSheet() const
{
    for (const std::shared_ptr<TWSheetWindowController> &sheet : shownSheets()) {
        if (sheet.get() == this)
            return true;
    }
    return false;
}

void TWSheetWindowController::showSheet()
{
    // The lock is empty when no shared_ptr owns the controller, and nothing is kept alive then.
    // Adding it once at most lets sheetDidEnd drop it with a single erase.
    if (std::shared_ptr<TWSheetWindowController> self = weak_from_this().lock(); self && !isShownSheet())
        shownSheets().push_back(std::move(self));
    QDialog *sheet = window();
    QWidget *documentWindow = m_libraryDocument ? m_libraryDocument->windowForSheet() : nullptr;
    if (documentWindow && !sheet->isVisible()) {
        // A sheet hangs from the top edge of its window, centred.
        const QRect over = documentWindow->window()->geometry();
        QRect frame = sheet->geometry();
        // A sheet 400 wide over a window 1000 wide at x 200 lands at x 500. A sheet already
        // visible is left where it is.
        frame.moveTo(over.x() + (over.width() - frame.width()) / 2, over.y());
        sheet->setGeometry(frame);
    }
    // The callback does not own the controller. If the controller has been destroyed by the time
    // it runs, the guard is null and the sheet pointer is not touched.
    const QPointer<TWSheetWindowController> guard(this);
    appkit::SheetPresenter::beginSheet(sheet, documentWindow, [guard, sheet](int returnCode) {
        if (guard)
            guard->sheetDidEnd(sheet, returnCode, nullptr);
    });
}

void TWSheetWindowController::sheetDidEnd(QDialog *sheet, int returnCode, void *contextInfo)
{
    Q_UNUSED(returnCode);
    Q_UNUSED(contextInfo);
    if (sheet) {
        // Focus is cleared without asking, unlike on a tab change: an ending sheet cannot be held
        // open by a field.
        if (QWidget *focus = sheet->focusWidget())
            focus->clearFocus();
        sheet->hide();
    }
    // Dropping the last owner releases the controller later, never inside this call.
    auto &sheets = shownSheets();
    for (auto it = sheets.begin(); it != sheets.end(); ++it) {
        if (it->get() == this) {
            // The deleter set in newSheetForLibraryDocument calls deleteLater, so this object
            // outlives the erase. The iterator is invalid afterwards, hence the break. A
            // controller not in the list is left alone.
            sheets.erase(it);
            break;
        }
    }
}

QStringList TWSheetWindowController::toolbarSelectableItemIdentifiers(QToolBar *toolbar) const
{
    Q_UNUSED(toolbar);
    return {};
}

QStringList TWSheetWindowController::toolbarDefaultItemIdentifiers(QToolBar *toolbar) const
{
    // Calls the virtual list of tabs, so a subclass that overrides only that list gets its tabs
    // between two spaces.
    return QStringList{FlexibleSpaceItemIdentifier} + toolbarSelectableItemIdentifiers(toolbar) +
           QStringList{FlexibleSpaceItemIdentifier};
}

QStringList TWSheetWindowController::toolbarAllowedItemIdentifiers(QToolBar *toolbar) const
{
    return toolbarDefaultItemIdentifiers(toolbar);
}

QAction *TWSheetWindowController::toolbarItemForItemIdentifier(QToolBar *toolbar, const QString &identifier,
                                                               bool willBeInsertedIntoToolbar)
{
    Q_UNUSED(willBeInsertedIntoToolbar);
    if (identifier != FlexibleSpaceItemIdentifier)
        return nullptr;
    // A new action is made on each call because the identifier occurs twice in the default list,
    // and a toolbar holds a given action once. The action takes ownership of the spacer through
    // setDefaultWidget.
    auto *space = new QWidgetAction(toolbar);
    auto *spacer = new QWidget();
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    space->setDefaultWidget(spacer);
    return space;
}

void TWSheetWindowController::updateToolbarToReflectNewSelectableItemIdentifiers()
{
    if (!m_toolbar)
        return;
    // Walks the toolbar and the wanted list side by side, keeping items that match. From space, A,
    // B, space to space, B, C, space: A is removed, B matches, C is inserted before the last
    // space, and that space matches.
    const QStringList identifiers = toolbarDefaultItemIdentifiers(m_toolbar);
    qsizetype cursor = 0;
    for (qsizetype i = 0; i < m_toolbar->actions().size();) {
        QAction *item = m_toolbar->actions().at(i);
        const QString identifier = item->objectName();
        if (cursor < identifiers.size() && identifier == identifiers.at(cursor)) {
            ++i;
            ++cursor;
        } else if (cursor < identifiers.size() && identifiers.contains(identifier)) {
            if (QAction *inserted = newToolbarItem(identifiers.at(cursor))) {
                m_toolbar->insertAction(item, inserted);
                ++i;
            }
            // Advances even when no item could be made, so an identifier without an item cannot
            // stall the loop.
            ++cursor;
        } else {
            // The index stays put, since the next item slides into this place. Items with another
            // parent are taken out but not deleted, and deleteLater spares an item whose own
            // signal is still being delivered.
            m_toolbar->removeAction(item);
            if (item->parent() == m_toolbar || item->parent() == nullptr)
                item->deleteLater();
        }
    }
}
