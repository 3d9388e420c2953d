#include "TWDetailsViewController.h"

#include "ArrayController.h"
#include "BKFadedEdgeView.h"
#include "Error.h"
#include "ErrorPresentation.h"
#include "KeyValueBinding.h"
#include "KeyValueCoding.h"
#include "KeyValueCodingException.h"
#include "LibraryDocument.h"
#include "ManagedObjectContext.h"
#include "NotificationCenter.h"
#include "ObservationToken.h"
#include "OperationQueue.h"
#include "Popover.h"
#include "ResponderChain.h"
#include "StringTable.h"
#include "SystemLog.h"
#include "TWClipView.h"
#include "TWCompletingTextField.h"
#include "TWDetailsCommonSectionViewController.h"
#include "TWDetailsFieldsViewController.h"
#include "TWDetailsImageAndTitleAndCreatorViewController.h"
#include "TWDetailsSeparatorButton.h"
#include "TWDetailsSynopsesViewController.h"
#include "TWLibraryManagedObjectContext.h"
#include "TWManagedFriend.h"
#include "TWManagedPhysicalMedium.h"
#include "TWMediaActionResponder.h"
#include "TWPopoverContentView.h"
#include "TWScrollView.h"
#include "TWViewportView.h"
#include "UndoManager.h"

#include <QtCore/QStringListModel>
#include <QtGui/QKeyEvent>
#include <QtGui/QTextCursor>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCompleter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <cmath>
#include <limits>

namespace {

// Shared by every inspector: completing changes the text, which must not ask for completion again.
bool completionReentryGuard = false;

// What ties a text field to the inspector that is its delegate; a child of the field, so it ends with it.
class TextFieldDelegateLink : public QObject {
public:
    explicit TextFieldDelegateLink(QWidget *field) : QObject(field)
    {
        setObjectName(QStringLiteral("TWDetailsTextFieldDelegate"));
    }
    QPointer<TWDetailsViewController> delegate;
    bool hasMarkedText = false;
};

TextFieldDelegateLink *linkOf(const QWidget *field)
{
    return field ? field->findChild<TextFieldDelegateLink *>(QStringLiteral("TWDetailsTextFieldDelegate"),
                                                             Qt::FindDirectChildrenOnly)
                 : nullptr;
}

QString fieldText(const QWidget *field)
{
    if (const auto *line = qobject_cast<const QLineEdit *>(field))
        return line->text();
    if (const auto *plain = qobject_cast<const QPlainTextEdit *>(field))
        return plain->toPlainText();
    if (const auto *rich = qobject_cast<const QTextEdit *>(field))
        return rich->toPlainText();
    return {};
}

// The insertion point, and whether text is selected.
int cursorPosition(const QWidget *field, bool *hasSelection = nullptr)
{
    if (const auto *line = qobject_cast<const QLineEdit *>(field)) {
        if (hasSelection)
            *hasSelection = line->hasSelectedText();
        return line->cursorPosition();
    }
    QTextCursor cursor;
    if (const auto *plain = qobject_cast<const QPlainTextEdit *>(field))
        cursor = plain->textCursor();
    else if (const auto *rich = qobject_cast<const QTextEdit *>(field))
        cursor = rich->textCursor();
    if (hasSelection)
        *hasSelection = cursor.hasSelection();
    return cursor.position();
}

// Multi-line fields wrap their text and take Return as a new line.
bool isWrappingField(const QWidget *field)
{
    return qobject_cast<const QPlainTextEdit *>(field) || qobject_cast<const QTextEdit *>(field);
}

// The partial word before the insertion point, back to the last white space.
std::pair<int, int> rangeForUserCompletion(const QWidget *field)
{
    const QString text = fieldText(field);
    const int end = qBound(0, cursorPosition(field), int(text.size()));
    int start = end;
    while (start > 0 && !text.at(start - 1).isSpace())
        --start;
    return {start, end - start};
}

bool isValidKeyView(const QWidget *widget)
{
    return widget && (widget->focusPolicy() & Qt::TabFocus) && widget->isVisible() && widget->isEnabled();
}

// The next (or previous) widget of the key loop within `scope` that can take the keyboard.
QWidget *validKeyView(QWidget *control, QWidget *scope, bool forward)
{
    if (!control || !scope)
        return nullptr;
    QWidget *candidate = control;
    for (int guard = 0; guard < 10000; ++guard) {
        candidate = forward ? candidate->nextInFocusChain() : candidate->previousInFocusChain();
        if (!candidate || candidate == control)
            return nullptr;
        // A multi-line field's viewport and the like belong to their field.
        if (candidate->focusProxy())
            continue;
        if (scope->isAncestorOf(candidate) && isValidKeyView(candidate))
            return candidate;
    }
    return nullptr;
}

appkit::KeyValueBinding *valueBindingOf(const QWidget *control)
{
    if (!control)
        return nullptr;
    for (appkit::KeyValueBinding *binding :
         control->findChildren<appkit::KeyValueBinding *>(QString(), Qt::FindDirectChildrenOnly))
        return binding;
    return nullptr;
}

// The y of a section view's top in the viewport view's coordinates; both sit in the clip view.
int viewportY(QWidget *content, QWidget *viewport)
{
    QWidget *clip = viewport->parentWidget();
    if (!clip || !clip->isAncestorOf(content))
        return 0;
    return viewport->mapFrom(clip, content->mapTo(clip, QPoint(0, 0))).y();
}

// Selects a line edit's whole text with the insertion point at its start, so a long value shows its beginning.
void selectAllFromStart(QWidget *widget)
{
    if (auto *line = qobject_cast<QLineEdit *>(widget))
        line->setSelection(int(line->text().size()), -int(line->text().size()));
}

void postOnMainQueue(QObject *guardObject, std::function<void()> work)
{
    const QPointer<QObject> guard(guardObject);
    foundation::OperationQueue::mainQueue().addOperationWithBlock([guard, work = std::move(work)] {
        if (guard)
            work();
    });
}

} // namespace

TWDetailsViewController::TWDetailsViewController(LibraryDocument *libraryDocument)
    : m_libraryDocument(libraryDocument), m_mediaArrayController(new appkit::ArrayController(this)),
      m_actionResponder(new TWMediaActionResponder(libraryDocument, this))
{
    if (m_libraryDocument)
        m_mediaArrayController->setUndoManager(m_libraryDocument->undoManager());
    if (m_libraryDocument && m_libraryDocument->libraryManagedObjectContext()) {
        const void *context =
            static_cast<coredata::ManagedObjectContext *>(m_libraryDocument->libraryManagedObjectContext());
        const QPointer<TWDetailsViewController> self(this);
        m_contextObserver = foundation::NotificationCenter::defaultCenter().addObserver(
            coredata::ManagedObjectContextObjectsDidChangeNotification, context,
            [self](const foundation::Notification &notification) {
                if (self)
                    self->managedObjectContextObjectsDidChange(notification);
            });
    }
}

TWDetailsViewController::~TWDetailsViewController()
{
    m_selectionObserver.reset();
    auto &center = foundation::NotificationCenter::defaultCenter();
    center.removeObserver(m_contextObserver);
    center.removeObserver(m_customAttributesObserver);
    center.removeObserver(m_windowObserver);
    // The sections' observers go before the widgets they watch.
    invalidate();
    qDeleteAll(m_sectionSeparatorButtons.begin(), m_sectionSeparatorButtons.end());
    // The sections watch the array controller, which goes with this object's other children.
    const QList<TWDetailsCommonSectionViewController *> sections = m_stackedSectionViewControllers;
    m_stackedSectionViewControllers.clear();
    qDeleteAll(sections);
}

TWPopoverContentView *TWDetailsViewController::view()
{
    if (!m_view)
        loadView();
    return m_view;
}

bool TWDetailsViewController::isViewLoaded() const
{
    return !m_view.isNull();
}

appkit::Popover *TWDetailsViewController::owningPopover() const
{
    return m_owningPopover;
}

QToolButton *TWDetailsViewController::actionMenuButton() const
{
    return m_actionMenuButton;
}

TWScrollView *TWDetailsViewController::scrollView() const
{
    return m_scrollView;
}

TWClipView *TWDetailsViewController::clipView() const
{
    return m_clipView;
}

void TWDetailsViewController::setOwningPopover(appkit::Popover *popover)
{
    m_owningPopover = popover;
    if (m_view)
        m_view->setContainingPopover(popover);
}

void TWDetailsViewController::loadView()
{
    // The view owns the controller from now on: whoever keeps the view (the popover, the detached window) keeps
    // the inspector.
    auto *content = new TWPopoverContentView;
    m_view = content;
    content->setViewController(this);
    content->setAccessibleName(foundation::localizedString(QStringLiteral("Details")));
    setParent(content);

    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_headerView = new QWidget(content);
    auto *headerLayout = new QHBoxLayout(m_headerView);
    headerLayout->setContentsMargins(6, 3, 6, 3);
    headerLayout->addStretch(1);
    m_actionMenuButton = new QToolButton(m_headerView);
    m_actionMenuButton->setText(QStringLiteral("\u2699"));
    m_actionMenuButton->setAccessibleName(foundation::localizedString(QStringLiteral("Action")));
    m_actionMenuButton->setToolTip(foundation::localizedString(QStringLiteral("Action")));
    m_actionMenuButton->setPopupMode(QToolButton::InstantPopup);
    m_actionMenuButton->setAutoRaise(true);
    m_actionMenuButton->setFocusPolicy(Qt::NoFocus);
    auto *actionMenu = new QMenu(m_actionMenuButton);
    m_actionMenuButton->setMenu(actionMenu);
    connect(actionMenu, &QMenu::aboutToShow, this, [this, actionMenu] { menuNeedsUpdate(actionMenu); });
    headerLayout->addWidget(m_actionMenuButton);
    layout->addWidget(m_headerView);

    m_scrollView = new TWScrollView(content);
    m_scrollView->setUsesTWClipView(true);
    m_scrollView->setFrameShape(QFrame::NoFrame);
    m_scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(m_scrollView, 1);
    m_clipView = qobject_cast<TWClipView *>(m_scrollView->contentView());
    m_stackedDetailsContainerView = new QWidget;
    m_stackedDetailsContainerView->setObjectName(QStringLiteral("stackedDetailsContainerView"));
    m_scrollView->setDocumentView(m_stackedDetailsContainerView);
    auto *containerLayout = new QVBoxLayout(m_stackedDetailsContainerView);
    // Each shown section leaves room above it for its separator bar.
    containerLayout->setContentsMargins(0, headHeight, 0, 0);
    containerLayout->setSpacing(headHeight);
    containerLayout->setSizeConstraint(QLayout::SetNoConstraint);
    m_stackedDetailsContainerView->installEventFilter(this);

    // Step 1-2: the action pull-down's own items stay.
    m_actionMenuButtonDefaultItemCount = int(actionMenu->actions().size());
    // Step 3.
    content->setContainingPopover(m_owningPopover);

    // Step 5: the sections, in display order.
    m_pictureAndTitleViewController = new TWDetailsImageAndTitleAndCreatorViewController(this);
    m_synopsesViewController = new TWDetailsSynopsesViewController(this);
    m_fieldsViewController = new TWDetailsFieldsViewController(this);
    m_stackedSectionViewControllers = {m_pictureAndTitleViewController, m_synopsesViewController,
                                       m_fieldsViewController};

    // Step 6.
    for (TWDetailsCommonSectionViewController *section : std::as_const(m_stackedSectionViewControllers)) {
        section->setMediaArrayController(m_mediaArrayController);
        section->setDetailsViewController(this);
        QWidget *sectionView = section->view();
        containerLayout->addWidget(sectionView);
        // A section changing its size moves the bars.
        sectionView->installEventFilter(this);
        auto *separator = new TWDetailsSeparatorButton;
        separator->setSectionViewController(section);
        separator->setTarget(this, "scrollSeparatorToTop");
        m_sectionSeparatorButtons.append(separator);
    }
    containerLayout->addStretch(1);
    if (m_clipView) {
        TWViewportView *viewport = nullptr;
        m_clipView->setWantsViewportView(true);
        viewport = m_clipView->viewportView();
        for (TWDetailsSeparatorButton *separator : std::as_const(m_sectionSeparatorButtons)) {
            separator->setParent(viewport);
            separator->show();
        }
        viewport->installEventFilter(this);
        // Step 9, before the fades are made so that the inspector places the top and bottom ones.
        m_clipView->setDelegate(this);
        m_clipView->setShowFadedEdges(true);
        m_clipView->installEventFilter(this);
    }

    // Step 7: follow the selection.
    if (m_libraryDocument) {
        const QPointer<TWDetailsViewController> self(this);
        m_selectionObserver = m_libraryDocument->observe(
            QStringLiteral("displayedSource"), foundation::KeyValueObservingOption::Initial,
            [self](const foundation::KeyValueChange &) {
                if (!self)
                    return;
                self->followSelection();
                // The shown source's selection, when it has one to observe.
                TWSourceViewController *source = self->m_libraryDocument->displayedSource().get();
                self->m_sourceSelectionObserver.reset();
                if (!source)
                    return;
                try {
                    source->valueForKey(QStringLiteral("selectedMedia"));
                } catch (const foundation::KeyValueCodingException &) {
                    return;
                }
                self->m_sourceSelectionObserver =
                    source->observe(QStringLiteral("selectedMedia"), {}, [self](const foundation::KeyValueChange &) {
                        if (self)
                            self->followSelection();
                    });
            });
        // Step 8.
        m_customAttributesObserver = foundation::NotificationCenter::defaultCenter().addObserver(
            LibraryDocument::TWCustomAttributesDidChangeNotification, m_libraryDocument,
            [self](const foundation::Notification &) {
                if (self)
                    self->reset();
            });
    }
    // Editing keeps the edited field in view, below the bars of the top stack.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (now && m_stackedDetailsContainerView && m_stackedDetailsContainerView->isAncestorOf(now) && m_clipView)
            m_clipView->scrollRectToVisible(QRectF(now->rect()), now);
    });

    if (m_selectedMedia.isEmpty())
        reset();
    // Step 10.
    postOnMainQueue(this, [this] {
        if (m_clipView)
            m_clipView->scrollToPoint(QPointF(0, 0));
        _adjustSectionSeparatorButtons();
    });
}

void TWDetailsViewController::followSelection()
{
    PhysicalMediaList collected;
    if (m_libraryDocument) {
        for (const auto &object : m_libraryDocument->selectedMedia())
            if (auto physical = std::dynamic_pointer_cast<TWManagedPhysicalMedium>(object))
                collected.append(physical);
    }
    // The same items in another order change nothing.
    const auto sameSet = [](const PhysicalMediaList &a, const PhysicalMediaList &b) {
        if (a.size() != b.size())
            return false;
        QSet<const void *> left;
        for (const auto &item : a)
            left.insert(item.get());
        for (const auto &item : b)
            if (!left.contains(item.get()))
                return false;
        return true;
    };
    if (sameSet(collected, m_selectedMedia))
        return;
    if (collected.isEmpty() && m_view && m_view->containingPopover()) {
        const QPointer<appkit::Popover> popover = m_view->containingPopover();
        postOnMainQueue(this, [popover] {
            if (popover)
                popover->close();
        });
        return;
    }
    setSelectedMedia(collected);
}

void TWDetailsViewController::setSelectedMedia(const PhysicalMediaList &selectedMedia)
{
    QVariantList content;
    TWMediaActionResponder::MediaList responderMedia;
    for (const auto &item : selectedMedia) {
        content.append(foundation::objectValue(item));
        responderMedia.append(item);
    }
    m_mediaArrayController->commitEditing();
    m_mediaArrayController->setContent(content);
    m_mediaArrayController->setSelectedObjects(content);
    m_actionResponder->setSelectedMedia(responderMedia);
    changeValueForKey(QStringLiteral("selectedMedia"), [&] { m_selectedMedia = selectedMedia; });
    if (m_view)
        reset();
}

TWDetailsSeparatorButton *
TWDetailsViewController::separatorForSection(const TWDetailsCommonSectionViewController *section) const
{
    for (TWDetailsSeparatorButton *separator : m_sectionSeparatorButtons)
        if (separator->sectionViewController() == section)
            return separator;
    return nullptr;
}

void TWDetailsViewController::reset()
{
    if (!m_view)
        return;
    const qsizetype count = m_selectedMedia.size();
    const bool oneOwnItem = count == 1 && m_selectedMedia.constFirst()->isInUsersPersonalLibrary();
    QList<TWDetailsSeparatorButton *> visible;
    for (qsizetype i = 0; i < m_stackedSectionViewControllers.size(); ++i) {
        TWDetailsCommonSectionViewController *section = m_stackedSectionViewControllers.at(i);
        TWDetailsSeparatorButton *separator = m_sectionSeparatorButtons.value(i);
        // Several items (or none): only the fields; one item of someone else's library: no synopses.
        bool shows = true;
        if (count != 1)
            shows = section == m_fieldsViewController;
        else if (!oneOwnItem)
            shows = section != m_synopsesViewController;
        section->view()->setVisible(shows);
        if (separator)
            separator->setVisible(shows);
        if (shows && separator)
            visible.append(separator);
    }
    m_visibleSectionSeparatorButtons = visible;

    bool allOwn = count > 0;
    bool allRatable = count > 0;
    for (const auto &item : m_selectedMedia) {
        const bool own = item->isInUsersPersonalLibrary();
        allOwn = allOwn && own;
        allRatable = allRatable && (own || std::dynamic_pointer_cast<TWManagedFriend>(item->rootShelf()) != nullptr);
    }
    setAllMediaAreInUsersPersonalLibrary(allOwn);
    setAllMediaPotentiallyRatable(allRatable);

    for (TWDetailsCommonSectionViewController *section : std::as_const(m_stackedSectionViewControllers))
        section->reset();
    // Formatting errors of the sections' fields come here.
    const QPointer<TWDetailsViewController> self(this);
    for (appkit::KeyValueBinding *binding : m_stackedDetailsContainerView->findChildren<appkit::KeyValueBinding *>())
        binding->setErrorPresenter(
            [self](const foundation::Error &error) { return self ? self->presentError(error) : false; });
    layOutContainer();
    _adjustSectionSeparatorButtons();
}

void TWDetailsViewController::setAllMediaAreInUsersPersonalLibrary(bool value)
{
    changeValueIfDifferent(QStringLiteral("allMediaAreInUsersPersonalLibrary"), m_allMediaAreInUsersPersonalLibrary,
                           value);
}

void TWDetailsViewController::setAllMediaPotentiallyRatable(bool value)
{
    changeValueIfDifferent(QStringLiteral("allMediaPotentiallyRatable"), m_allMediaPotentiallyRatable, value);
}

void TWDetailsViewController::layOutContainer()
{
    if (!m_stackedDetailsContainerView || !m_clipView)
        return;
    QLayout *layout = m_stackedDetailsContainerView->layout();
    layout->activate();
    const int width = m_clipView->width();
    const int wanted =
        layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->totalSizeHint().height();
    // The content is at least as tall as the visible area.
    const QSize size(width, std::max(wanted, m_clipView->height()));
    if (m_stackedDetailsContainerView->size() != size)
        m_stackedDetailsContainerView->resize(size);
}

void TWDetailsViewController::focusFirstField()
{
    if (!m_view || !m_stackedDetailsContainerView)
        return;
    QWidget *first = validKeyView(m_stackedDetailsContainerView, m_stackedDetailsContainerView, true);
    if (!first)
        return;
    first->setFocus(Qt::PopupFocusReason);
    selectAllFromStart(first);
}

void TWDetailsViewController::invalidate()
{
    for (TWDetailsCommonSectionViewController *section : std::as_const(m_stackedSectionViewControllers))
        if (section)
            section->setDetailsViewController(nullptr);
}

void TWDetailsViewController::viewDidDetachToWindow()
{
    m_detached = true;
    postOnMainQueue(this, [this] { _adjustSectionSeparatorButtons(); });
    // From now on a panel losing key status commits the pending edit.
    if (m_view && m_view->window())
        m_view->window()->installEventFilter(this);
}

foundation::UndoManager *TWDetailsViewController::undoManager() const
{
    return m_libraryDocument ? m_libraryDocument->undoManager() : nullptr;
}

QObject *TWDetailsViewController::supplementalTargetForAction(const QByteArray &action, QObject *sender)
{
    if (QObject *target =
            appkit::ResponderChain::targetConsideringSupplementForAction(m_actionResponder, action, sender))
        return target;
    return nullptr;
}

void TWDetailsViewController::menuNeedsUpdate(QMenu *menu)
{
    if (!menu)
        return;
    while (menu->actions().size() > m_actionMenuButtonDefaultItemCount) {
        QAction *last = menu->actions().constLast();
        menu->removeAction(last);
        if (last->parent() == menu)
            delete last;
    }
    m_actionResponder->populateActionMenu(menu);
}

// Separators

void TWDetailsViewController::placeSeparators()
{
    if (!m_clipView || !m_clipView->viewportView())
        return;
    QWidget *viewport = m_clipView->viewportView();
    const double height = viewport->height();
    const double width = viewport->width();
    const qsizetype n = m_visibleSectionSeparatorButtons.size();
    for (qsizetype i = 0; i < n; ++i) {
        TWDetailsSeparatorButton *separator = m_visibleSectionSeparatorButtons.at(i);
        const double h = TWDetailsSeparatorButton::intrinsicHeight;
        // Right above its content when it can; else held at the top below the bars before it, or at the bottom
        // above the bars after it.
        const double wanted = separator->constraintToContent() - h;
        const double lowest = double(i) * h;
        const double highest = height - double(n - i) * h;
        const double y = std::min(std::max(wanted, lowest), highest);
        separator->setGeometry(QRect(0, int(std::lround(y)), int(width), int(h)));
        separator->raise();
    }
    const int fadeHeight = m_topFadedEdgeView ? m_topFadedEdgeView->sizeHint().height() : 7;
    if (m_topFadedEdgeView)
        m_topFadedEdgeView->setGeometry(0, int(std::lround(m_topFadedEdgeConstant)), int(width), fadeHeight);
    if (m_bottomFadedEdgeView)
        m_bottomFadedEdgeView->setGeometry(0, int(std::lround(height + m_bottomFadedEdgeConstant)) - fadeHeight,
                                           int(width), fadeHeight);
}

void TWDetailsViewController::_adjustSectionSeparatorButtons()
{
    if (m_adjustingSectionSeparatorButtons != 0 || !m_clipView || !m_clipView->viewportView())
        return;
    ++m_adjustingSectionSeparatorButtons;
    QWidget *viewport = m_clipView->viewportView();
    for (TWDetailsSeparatorButton *separator : std::as_const(m_visibleSectionSeparatorButtons)) {
        QWidget *content = separator->sectionViewController()->view();
        separator->setConstraintToContent(viewportY(content, viewport));
    }
    placeSeparators();

    const QList<TWDetailsSeparatorButton *> &visible = m_visibleSectionSeparatorButtons;
    // The top stack: bars touching one another from the first on.
    TWDetailsSeparatorButton *top = nullptr;
    if (!visible.isEmpty()) {
        top = visible.constFirst();
        for (qsizetype i = 1; i < visible.size(); ++i) {
            const QRect frame = visible.at(i)->geometry();
            if (frame.y() == top->geometry().y() + top->geometry().height())
                top = visible.at(i);
        }
    }
    m_lastTopStackedSeparator = top;
    // The bottom stack: bars touching one another and the bottom edge, from the last backwards.
    const int bottomEdge = viewport->height();
    TWDetailsSeparatorButton *bottom = nullptr;
    for (qsizetype i = visible.size() - 1; i >= 0; --i) {
        const QRect frame = visible.at(i)->geometry();
        if (!bottom) {
            if (frame.y() + frame.height() == bottomEdge)
                bottom = visible.at(i);
        } else if (frame.y() + frame.height() == bottom->geometry().y()) {
            bottom = visible.at(i);
        }
    }
    m_firstBottomStackedSeparator = bottom;

    m_topFadedEdgeConstant = top ? top->geometry().y() + top->geometry().height() : 0;
    m_bottomFadedEdgeConstant = bottom ? bottom->geometry().y() - bottomEdge : 0;
    placeSeparators();
    m_clipView->updateFadedEdgeStrength();

    bool buried = true;
    for (TWDetailsSeparatorButton *separator : visible) {
        if (separator == m_lastTopStackedSeparator)
            buried = false;
        else if (separator == m_firstBottomStackedSeparator)
            buried = true;
        if (TWDetailsCommonSectionViewController *section = separator->sectionViewController())
            if (section->isBuriedInStacks() != buried)
                section->setBuriedInStacks(buried);
    }
    --m_adjustingSectionSeparatorButtons;
}

void TWDetailsViewController::clipViewDocumentVisibleRectDidChange(TWClipView_Delegate *, const QRectF &)
{
    _adjustSectionSeparatorButtons();
}

std::optional<bool> TWDetailsViewController::clipViewWillAddFadedEdgeView(TWClipView_Delegate *clipView,
                                                                          BKFadedEdgeView *view)
{
    auto *viewportClip = dynamic_cast<TWClipView_Viewport *>(clipView);
    if (!view || !viewportClip || (view->edgeIndex() != 1 && view->edgeIndex() != 3))
        return true;
    view->setParent(viewportClip->viewportView());
    view->show();
    if (view->edgeIndex() == 1) {
        m_topFadedEdgeView = view;
        m_topFadedEdgeConstant = 0;
    } else {
        m_bottomFadedEdgeView = view;
        m_bottomFadedEdgeConstant = 0;
    }
    placeSeparators();
    return false;
}

std::optional<double> TWDetailsViewController::clipViewStrengthOfFadeOnEdge(TWClipView_Delegate *, unsigned edgeIndex)
{
    const QList<TWDetailsSeparatorButton *> &visible = m_visibleSectionSeparatorButtons;
    QWidget *viewport = m_clipView ? m_clipView->viewportView() : nullptr;
    if (!viewport)
        return std::numeric_limits<double>::quiet_NaN();
    if (edgeIndex == 3 && m_firstBottomStackedSeparator && m_firstBottomStackedSeparator != visible.value(0)) {
        const qsizetype index = visible.indexOf(m_firstBottomStackedSeparator);
        QWidget *content = visible.at(index - 1)->sectionViewController()->view();
        const double t = viewportY(content, viewport);
        const double b = t + content->height();
        const double f = m_firstBottomStackedSeparator->geometry().y();
        return TWClipView_FadedEdges::fadedEdgeStrengthForClippedDistance(std::min(b - f, f - t));
    }
    if (edgeIndex == 1 && m_lastTopStackedSeparator) {
        QWidget *content = m_lastTopStackedSeparator->sectionViewController()->view();
        const double t = viewportY(content, viewport);
        const QRect frame = m_lastTopStackedSeparator->geometry();
        const double m = frame.y() + frame.height();
        const qsizetype index = visible.indexOf(m_lastTopStackedSeparator);
        const double g = index + 1 < visible.size() ? visible.at(index + 1)->geometry().y() - m
                                                    : std::numeric_limits<double>::infinity();
        return TWClipView_FadedEdges::fadedEdgeStrengthForClippedDistance(std::min(m - t, g));
    }
    return std::numeric_limits<double>::quiet_NaN();
}

std::optional<QRectF> TWDetailsViewController::clipViewAdjustScrolledRect(TWClipView_Delegate *, const QRectF &rect,
                                                                          QWidget *view)
{
    double above = 0;
    double below = 0;
    bool found = false;
    for (TWDetailsSeparatorButton *separator : std::as_const(m_visibleSectionSeparatorButtons)) {
        const double h = separator->geometry().height() > 0 ? separator->geometry().height()
                                                            : TWDetailsSeparatorButton::intrinsicHeight;
        if (found) {
            below += h;
            continue;
        }
        above += h;
        QWidget *content = separator->sectionViewController()->view();
        if (view && (view == content || content->isAncestorOf(view)))
            found = true;
    }
    if (!found) {
        foundation::logToSystem(
            QStringLiteral("WARNING: %1 didn't find separator matching view %2")
                .arg(QStringLiteral("clipViewAdjustScrolledRect"),
                     view ? QString::fromLatin1(view->metaObject()->className()) : QStringLiteral("(null)")));
        return rect;
    }
    // Widgets are flipped: the rectangle grows upwards by the bars above it.
    return QRectF(rect.x(), rect.y() - above, rect.width(), rect.height() + above + below);
}

void TWDetailsViewController::scrollSeparatorToTop(QObject *sender)
{
    auto *separator = qobject_cast<TWDetailsSeparatorButton *>(sender);
    if (!separator || !m_visibleSectionSeparatorButtons.contains(separator)) {
        foundation::logToSystem(
            QStringLiteral("WARNING: %1 didn't have separator for sender %2")
                .arg(QStringLiteral("scrollSeparatorToTop"),
                     sender ? QString::fromLatin1(sender->metaObject()->className()) : QStringLiteral("(null)")));
        return;
    }
    const QPointer<TWDetailsSeparatorButton> guarded(separator);
    postOnMainQueue(this, [this, guarded] {
        if (!guarded || !m_clipView || !m_stackedDetailsContainerView)
            return;
        QWidget *content = guarded->sectionViewController()->view();
        QPointF point = content->mapTo(m_stackedDetailsContainerView, QPoint(0, 0));
        for (TWDetailsSeparatorButton *separator : std::as_const(m_visibleSectionSeparatorButtons)) {
            point.ry() -= TWDetailsSeparatorButton::intrinsicHeight;
            if (separator == guarded)
                break;
        }
        m_clipView->scrollToPoint(m_clipView->constrainBoundsOrigin(point), true);
    });
}

// Model changes

void TWDetailsViewController::managedObjectContextObjectsDidChange(const foundation::Notification &notification)
{
    if (!m_fieldsViewController || !m_view)
        return;
    QSet<const void *> selected;
    for (const auto &item : std::as_const(m_selectedMedia))
        selected.insert(static_cast<const foundation::KeyValueObject *>(item.get()));
    bool resetFields = false;
    for (const QVariant &object :
         foundation::collectionElements(notification.userInfo.value(coredata::UpdatedObjectsKey)))
        if (selected.contains(foundation::objectInValue(object))) {
            resetFields = true;
            break;
        }
    // Friends decide the loan rows and the loan menu.
    for (const QString &key : {coredata::InsertedObjectsKey, coredata::DeletedObjectsKey}) {
        if (resetFields)
            break;
        for (const QVariant &object : foundation::collectionElements(notification.userInfo.value(key)))
            if (dynamic_cast<TWManagedFriend *>(foundation::objectInValue(object))) {
                resetFields = true;
                break;
            }
    }
    if (resetFields) {
        m_fieldsViewController->reset();
        layOutContainer();
        _adjustSectionSeparatorButtons();
    }
}

// Errors

bool TWDetailsViewController::errorIsValidationError(const foundation::Error &error)
{
    return error.domain() == foundation::CocoaErrorDomain && error.code() >= 2048 && error.code() <= 2559;
}

bool TWDetailsViewController::presentError(const foundation::Error &error)
{
    if (!errorIsValidationError(error))
        return foundation::presentErrorApplicationModal(error);
    // The user hears once why the text was not taken; after that the inspector stays quiet. Either way the edit
    // stays in the field (the first recovery option keeps editing) so the typed text is not lost.
    if (!m_hasPresentedValidationError) {
        m_hasPresentedValidationError = true;
        QVariantMap userInfo = error.userInfo();
        userInfo.insert(foundation::LocalizedRecoverySuggestionErrorKey,
                        foundation::localizedString(
                            QStringLiteral("Correct the value, or press Escape to restore the previous one.")));
        return foundation::presentErrorApplicationModal(foundation::Error(error.domain(), error.code(), userInfo));
    }
    if (error.localizedRecoveryOptions().size() == 2)
        error.attemptRecovery(0);
    return true;
}

void TWDetailsViewController::presentErrorModalForWindow(const foundation::Error &error, QWidget *window)
{
    if (errorIsValidationError(error)) {
        m_mediaArrayController->discardEditing();
        return;
    }
    Q_UNUSED(window)
    foundation::presentErrorApplicationModal(error);
}

// Text fields

void TWDetailsViewController::setTextFieldDelegate(QWidget *field, TWDetailsViewController *delegate)
{
    if (!field)
        return;
    TextFieldDelegateLink *link = linkOf(field);
    if (link && link->delegate == delegate)
        return;
    if (link && link->delegate) {
        field->removeEventFilter(link->delegate);
        QObject::disconnect(field, nullptr, link->delegate, nullptr);
    }
    if (!link)
        link = new TextFieldDelegateLink(field);
    link->delegate = delegate;
    auto *completing = qobject_cast<TWCompletingTextField *>(field);
    if (completing)
        completing->setDelegate(delegate);
    if (!delegate)
        return;
    field->installEventFilter(delegate);
    if (completing)
        return; // it reports its own edits
    if (auto *line = qobject_cast<QLineEdit *>(field)) {
        connect(line, &QLineEdit::textEdited, delegate, [delegate, line] { delegate->controlTextDidChange(line); });
    } else if (auto *plain = qobject_cast<QPlainTextEdit *>(field)) {
        connect(plain, &QPlainTextEdit::textChanged, delegate, [delegate, plain] {
            // Only what the user types; the binding showing a value is no edit.
            if (plain->hasFocus())
                delegate->controlTextDidChange(plain);
        });
    } else if (auto *rich = qobject_cast<QTextEdit *>(field)) {
        connect(rich, &QTextEdit::textChanged, delegate, [delegate, rich] {
            if (rich->hasFocus())
                delegate->controlTextDidChange(rich);
        });
    }
}

TWDetailsViewController *TWDetailsViewController::textFieldDelegate(const QWidget *field)
{
    const TextFieldDelegateLink *link = linkOf(field);
    return link ? link->delegate.data() : nullptr;
}

QString TWDetailsViewController::textUpToEndOfCompletionRange(const QWidget *field) const
{
    const auto range = rangeForUserCompletion(field);
    return fieldText(field).left(range.first + range.second);
}

void TWDetailsViewController::controlTextDidBeginEditing(QWidget *field)
{
    m_previousTableTextFieldContentsToEndOfCurrentWordForAutocompletion = textUpToEndOfCompletionRange(field);
    m_hasPreviousText = true;
}

void TWDetailsViewController::controlTextDidChange(QWidget *field)
{
    if (completionReentryGuard || !field)
        return;
    completionReentryGuard = true;
    const QString text = fieldText(field);
    const QString typed = textUpToEndOfCompletionRange(field);
    const QString &previous = m_previousTableTextFieldContentsToEndOfCurrentWordForAutocompletion;
    const TextFieldDelegateLink *link = linkOf(field);
    const bool hasMarkedText = link && link->hasMarkedText;
    // Only while a word grows at the end of a line.
    const bool offer = !typed.isEmpty() && m_hasPreviousText && previous.size() < typed.size() &&
                       typed.startsWith(previous) && (typed.size() == text.size() || text.at(typed.size()) == u'\n') &&
                       !hasMarkedText && typed.back() != u'\n';
    if (offer) {
        const QPointer<QWidget> guardedField(field);
        postOnMainQueue(this, [this, guardedField] {
            if (guardedField)
                completeField(guardedField);
        });
    }
    m_previousTableTextFieldContentsToEndOfCurrentWordForAutocompletion = typed;
    m_hasPreviousText = true;
    completionReentryGuard = false;
}

QStringList TWDetailsViewController::completions(QWidget *control, int partialWordStart, int partialWordLength,
                                                 int *indexOfSelectedItem)
{
    if (indexOfSelectedItem)
        *indexOfSelectedItem = -1;
    if (!m_libraryDocument || !control)
        return {};
    qsizetype selected = -1;
    const QStringList answer = m_libraryDocument->controlTextViewCompletions(
        control, fieldText(control), partialWordStart, partialWordLength, &selected);
    if (indexOfSelectedItem)
        *indexOfSelectedItem = int(selected);
    return answer;
}

void TWDetailsViewController::completeField(QWidget *field)
{
    if (!field || !field->hasFocus())
        return;
    if (auto *completing = qobject_cast<TWCompletingTextField *>(field)) {
        completing->complete();
        return;
    }
    const auto range = rangeForUserCompletion(field);
    int selected = -1;
    const QStringList candidates = completions(field, range.first, range.second, &selected);
    auto *completer = findChild<QCompleter *>(QStringLiteral("TWDetailsCompleter"));
    if (!completer) {
        completer = new QCompleter(this);
        completer->setObjectName(QStringLiteral("TWDetailsCompleter"));
        completer->setModel(new QStringListModel(completer));
        completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
        completer->setCaseSensitivity(Qt::CaseInsensitive);
    }
    auto *model = static_cast<QStringListModel *>(completer->model());
    model->setStringList(candidates);
    completer->setWidget(field);
    QObject::disconnect(completer, qOverload<const QString &>(&QCompleter::activated), nullptr, nullptr);
    const QPointer<QWidget> guardedField(field);
    connect(completer, qOverload<const QString &>(&QCompleter::activated), this,
            [this, guardedField, range](const QString &completion) {
                if (!guardedField)
                    return;
                completionReentryGuard = true;
                if (auto *line = qobject_cast<QLineEdit *>(guardedField.data())) {
                    QString edited = line->text();
                    edited.replace(range.first, range.second, completion);
                    line->setText(edited);
                    line->setCursorPosition(range.first + int(completion.size()));
                    emit line->textEdited(line->text());
                } else {
                    QTextCursor cursor;
                    if (auto *plain = qobject_cast<QPlainTextEdit *>(guardedField.data()))
                        cursor = plain->textCursor();
                    else if (auto *rich = qobject_cast<QTextEdit *>(guardedField.data()))
                        cursor = rich->textCursor();
                    cursor.setPosition(range.first);
                    cursor.setPosition(range.first + range.second, QTextCursor::KeepAnchor);
                    cursor.insertText(completion);
                    if (auto *plain = qobject_cast<QPlainTextEdit *>(guardedField.data()))
                        plain->setTextCursor(cursor);
                    else if (auto *rich = qobject_cast<QTextEdit *>(guardedField.data()))
                        rich->setTextCursor(cursor);
                }
                completionReentryGuard = false;
            });
    m_completionPopup = completer->popup();
    if (candidates.isEmpty()) {
        completer->popup()->hide();
        return;
    }
    QRect cursorRect;
    if (auto *line = qobject_cast<QLineEdit *>(field))
        cursorRect = QRect(line->rect().bottomLeft(), QSize(line->width(), 1));
    else if (auto *plain = qobject_cast<QPlainTextEdit *>(field))
        cursorRect = plain->cursorRect();
    else if (auto *rich = qobject_cast<QTextEdit *>(field))
        cursorRect = rich->cursorRect();
    completer->complete(cursorRect);
    if (selected >= 0 && selected < candidates.size())
        completer->popup()->setCurrentIndex(model->index(selected));
}

QWidget *TWDetailsViewController::completionPopup() const
{
    return m_completionPopup;
}

void TWDetailsViewController::controlTextDidBeginEditing(TWCompletingTextField *field)
{
    controlTextDidBeginEditing(static_cast<QWidget *>(field));
}

void TWDetailsViewController::controlTextDidChange(TWCompletingTextField *field)
{
    controlTextDidChange(static_cast<QWidget *>(field));
}

QStringList TWDetailsViewController::completions(TWCompletingTextField *field, int partialWordStart,
                                                 int partialWordLength, int *indexOfSelectedItem)
{
    return completions(static_cast<QWidget *>(field), partialWordStart, partialWordLength, indexOfSelectedItem);
}

bool TWDetailsViewController::doCommandBySelector(QWidget *field, const QByteArray &selector)
{
    if (!field)
        return false;
    if (selector == "insertNewline:" && isWrappingField(field)) {
        // Multi-line fields take Return as a new line.
        if (auto *plain = qobject_cast<QPlainTextEdit *>(field))
            plain->insertPlainText(QStringLiteral("\n"));
        else if (auto *rich = qobject_cast<QTextEdit *>(field))
            rich->insertPlainText(QStringLiteral("\n"));
        field->updateGeometry();
        return true;
    }
    bool hasSelection = false;
    const int position = cursorPosition(field, &hasSelection);
    int movement = OtherTextMovement;
    if (selector == "insertTab:")
        movement = TabTextMovement;
    else if (selector == "insertBacktab:")
        movement = BacktabTextMovement;
    else if (selector == "moveDown:" && !hasSelection && position == fieldText(field).size())
        movement = DownTextMovement;
    else if (selector == "moveUp:" && !hasSelection && position == 0)
        movement = UpTextMovement;
    else if (selector == "cancelOperation:")
        movement = CancelTextMovement;
    else if (selector == "insertNewline:")
        movement = ReturnTextMovement;
    if (movement == OtherTextMovement)
        return false;
    foundation::Notification notification;
    notification.name = NSTextDidEndEditingNotification;
    notification.object = field;
    notification.userInfo.insert(NSFieldEditor, QVariant::fromValue(static_cast<QObject *>(field)));
    notification.userInfo.insert(TWControlWithKeyboardInputDelegate::NSTextMovement, movement);
    controlTextDidEndEditing(notification);
    return true;
}

void TWDetailsViewController::controlTextDidEndEditing(const foundation::Notification &notification)
{
    m_previousTableTextFieldContentsToEndOfCurrentWordForAutocompletion.clear();
    m_hasPreviousText = false;
    auto *control = static_cast<QWidget *>(const_cast<void *>(notification.object));
    const int movement = notification.userInfo.value(TWControlWithKeyboardInputDelegate::NSTextMovement).toInt();
    const QPointer<QWidget> guardedControl(control);
    postOnMainQueue(this, [this, guardedControl, movement] {
        if (guardedControl)
            handleTextMovement(guardedControl, movement);
    });
}

void TWDetailsViewController::handleTextMovement(QWidget *control, int movement)
{
    switch (movement) {
    case ReturnTextMovement:
        m_mediaArrayController->commitEditing();
        if (QWidget *focus = control->window()->focusWidget())
            focus->clearFocus();
        break;
    case TabTextMovement:
    case RightTextMovement:
    case DownTextMovement:
    case BacktabTextMovement:
    case LeftTextMovement:
    case UpTextMovement: {
        const bool forward =
            movement == TabTextMovement || movement == RightTextMovement || movement == DownTextMovement;
        if (QWidget *next = validKeyView(control, m_view, forward)) {
            m_mediaArrayController->commitEditing();
            next->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            selectAllFromStart(next);
        }
        break;
    }
    case CancelTextMovement:
        m_mediaArrayController->discardEditing();
        if (appkit::KeyValueBinding *binding = valueBindingOf(control))
            binding->discardEditing();
        break;
    default:
        break;
    }
}

bool TWDetailsViewController::eventFilter(QObject *watched, QEvent *event)
{
    auto *widget = qobject_cast<QWidget *>(watched);
    if (widget && linkOf(widget) && linkOf(widget)->delegate == this) {
        switch (event->type()) {
        case QEvent::FocusIn:
            if (static_cast<QFocusEvent *>(event)->reason() != Qt::PopupFocusReason &&
                !qobject_cast<TWCompletingTextField *>(widget))
                controlTextDidBeginEditing(widget);
            break;
        case QEvent::InputMethod:
            linkOf(widget)->hasMarkedText = !static_cast<QInputMethodEvent *>(event)->preeditString().isEmpty();
            break;
        case QEvent::KeyPress: {
            auto *key = static_cast<QKeyEvent *>(event);
            // An open completion list takes its own keys.
            if (m_completionPopup && m_completionPopup->isVisible())
                break;
            if (auto *completing = qobject_cast<TWCompletingTextField *>(widget);
                completing && !completing->offeredCompletions().isEmpty())
                break;
            QByteArray selector;
            const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
            if (key->key() == Qt::Key_Tab && modifiers == Qt::NoModifier)
                selector = "insertTab:";
            else if (key->key() == Qt::Key_Backtab || (key->key() == Qt::Key_Tab && modifiers == Qt::ShiftModifier))
                selector = "insertBacktab:";
            else if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && modifiers == Qt::NoModifier)
                selector = "insertNewline:";
            else if (key->key() == Qt::Key_Down && modifiers == Qt::NoModifier)
                selector = "moveDown:";
            else if (key->key() == Qt::Key_Up && modifiers == Qt::NoModifier)
                selector = "moveUp:";
            else if (key->key() == Qt::Key_Escape)
                selector = "cancelOperation:";
            if (!selector.isEmpty() && doCommandBySelector(widget, selector))
                return true;
            break;
        }
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }
    // The event's type is tested first: views being destroyed still send events here, and looking at the guarded
    // pointers then would treat a half-destroyed widget as its subclass.
    const QEvent::Type type = event->type();
    if (type == QEvent::WindowDeactivate) {
        if (m_detached && m_view && watched == m_view->window())
            m_mediaArrayController->commitEditing();
    } else if (type == QEvent::Resize && watched == m_clipView) {
        layOutContainer();
        placeSeparators();
        _adjustSectionSeparatorButtons();
    } else if (type == QEvent::Resize && m_clipView && watched == m_clipView->viewportView()) {
        _adjustSectionSeparatorButtons();
    } else if (widget && (type == QEvent::Resize || type == QEvent::Move)) {
        for (TWDetailsCommonSectionViewController *section : std::as_const(m_stackedSectionViewControllers))
            if (section->isViewLoaded() && section->view() == widget) {
                _adjustSectionSeparatorButtons();
                break;
            }
    } else if (widget && type == QEvent::LayoutRequest) {
        layOutContainer();
    }
    return QObject::eventFilter(watched, event);
}

QVariant TWDetailsViewController::valueForKey(const QString &key) const
{
    if (key == u"allMediaAreInUsersPersonalLibrary")
        return m_allMediaAreInUsersPersonalLibrary;
    if (key == u"allMediaPotentiallyRatable")
        return m_allMediaPotentiallyRatable;
    if (key == u"selectedMedia") {
        QVariantList values;
        for (const auto &item : m_selectedMedia)
            values.append(foundation::objectValue(item));
        return values;
    }
    if (key == u"mediaArrayController")
        return foundation::unownedObjectValue(m_mediaArrayController);
    return KeyValueObject::valueForKey(key);
}
