/*
 * Edits one shelf in a popover: its name, wood, rules and the items added or removed by hand. The
 * source holds the values; observers bring them into the widgets, and edits go back to the source
 * as they are made, with counters that stop a change from echoing. loadView() makes the widgets
 * and awakeFromNib() then fills and connects them. Rules and items are bound to the source while
 * the rules area is shown. Typed item names are resolved through TWYourShelfMediaChoices, and
 * updateItems() writes the resulting list to the source.
 */
#include "TWYourShelfEditingPopoverViewController.h"

#include "KeyValueCoding.h"
#include "LibraryDocument.h"
#include "ManagedObject.h"
#include "ObservationToken.h"
#include "Predicate.h"
#include "SortDescriptor.h"
#include "StringTable.h"
#include "TWCompletingTextField.h"
#include "TWExpectImageNamed.h"
#include "TWForceAnimationAndNoDeleteLastPredicateEditor.h"
#include "TWForceAnimationAndNoDeleteLastRuleEditor.h"
#include "TWGhostedAddShelfSource.h"
#include "TWManagedLibrary.h"
#include "TWManagedPhysicalMedium.h"
#include "TWPredicateEditorRowTemplate.h"
#include "TWRuleEditorRow.h"
#include "TWSmartShelfRulePredicates.h"
#include "TWSourceViewController.h"
#include "TWVerticallyResizingDocumentView.h"
#include "TWViewControllerDelegatingView.h"
#include "TWYourShelfGhostedAddSource.h"
#include "TWYourShelfMediaChoices.h"
#include "TWYourShelfSourceProtocol.h"

#include <QtCore/QSet>
#include <QtCore/QStringListModel>
#include <QtGui/QHelpEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionFrame>
#include <QtWidgets/QToolTip>
#include <QtWidgets/QVBoxLayout>

namespace {

using MediaList = TWYourShelfEditingPopoverViewController::MediaList;
using Options = foundation::KeyValueObservingOptions;
using Option = foundation::KeyValueObservingOption;

// The layout's size; the heights of the first popover loaded are kept for all.
constexpr int viewWidth = 600;
// The full height includes the rules area, so hiding the rules leaves 460 - 300 = 160.
constexpr int nibFullHeight = 460;
constexpr int nibRulesScrollViewHeight = 300;
// 0 means that no popover has been loaded yet; awakeFromNib() fills both values once for the
// process.
int recordedFullHeightValue = 0;
int recordedScrollViewHeightValue = 0;

constexpr QSize itemImageSize(18, 18);
constexpr QSize itemComboBoxSize(320, 22);

// completing changes the text again; the change that causes must not complete once more.
bool completingTextNow = false;

// The title also serves as an identifier: ruleEditorRowDidChangeSubrows() tells the two editors
// apart by it. The added and removed titles must therefore differ in a translation as well.
const QString &addedItemsTitle()
{
    static const QString title = foundation::localizedString(QStringLiteral("Plus Added Items"));
    return title;
}

const QString &removedItemsTitle()
{
    static const QString title = foundation::localizedString(QStringLiteral("Minus Removed Items"));
    return title;
}

// Reduces a list to the addresses of its items, so that comparing two results ignores order and
// repeats.
QSet<const coredata::ManagedObject *> identities(const MediaList &media)
{
    QSet<const coredata::ManagedObject *> set;
    for (const auto &medium : media)
        set.insert(medium.get());
    return set;
}

bool samePredicate(const TWYourShelfEditingPopoverViewController::PredicatePtr &a,
                   const TWYourShelfEditingPopoverViewController::PredicatePtr &b)
{
    // Two missing predicates are the same, and a missing one differs from a present one. Past this
    // test both can be dereferenced.
    if (!a || !b)
        return !a && !b;
    return a == b || *a == *b;
}

QComboBox *comboBoxIn(const QVariant &value)
{
    // Display values mix strings and widgets, so the variant's type is checked before a pointer is
    // taken from it. Strings and other widgets give null.
    if (!(value.metaType().flags() & QMetaType::PointerToQObject))
        return nullptr;
    return qobject_cast<QComboBox *>(value.value<QObject *>());
}

QLabel *labelIn(const QVariant &value)
{
    if (!(value.metaType().flags() & QMetaType::PointerToQObject))
        return nullptr;
    return qobject_cast<QLabel *>(value.value<QObject *>());
}

// The text line of an item's combo box: the whole name while it is edited; otherwise a name longer than the box
// shows its start and an ellipsis, and whole as the tooltip.
class TailTruncatingLineEdit : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

protected:
    bool event(QEvent *event) override
    {
        // Tooltip events end here even when the name fits, so a tooltip left from a longer name is
        // hidden and the base class does not handle the event.
        if (event->type() == QEvent::ToolTip) {
            if (isCut())
                QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), text(), this);
            else
                QToolTip::hideText();
            return true;
        }
        return QLineEdit::event(event);
    }

    void paintEvent(QPaintEvent *event) override
    {
        // While the box has focus the normal painting is needed for the cursor and selection. The
        // shortened form below exists just on screen: text() keeps the whole name, which
        // readRuleEditor() relies on to find the item.
        if (hasFocus() || !isCut()) {
            QLineEdit::paintEvent(event);
            return;
        }
        QPainter painter(this);
        QStyleOptionFrame panel;
        initStyleOption(&panel);
        style()->drawPrimitive(QStyle::PE_PanelLineEdit, &panel, &painter, this);
        const QRect area = textArea();
        painter.setPen(palette().color(QPalette::Text));
        painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
    }

private:
    // Where the line edit draws its text: its contents less its text margins and the two points it keeps free.
    QRect textArea() const
    {
        QStyleOptionFrame panel;
        initStyleOption(&panel);
        return style()
            ->subElementRect(QStyle::SE_LineEditContents, &panel, this)
            .marginsRemoved(textMargins())
            .adjusted(2, 0, -2, 0);
    }

    // Measures against the same rectangle that paintEvent() draws in, so the two agree: in an area
    // 120 wide, a name of 130 is cut and one of exactly 120 is not.
    bool isCut() const { return fontMetrics().horizontalAdvance(text()) > textArea().width(); }
};

} // namespace

QString TWYourShelfEditingPopoverViewController::title()
{
    return foundation::localizedString(QStringLiteral("New Shelf"));
}

// A name for the first part of an item row. The delegate methods compare it by content to know
// which widget to make.
const QString &TWYourShelfEditingPopoverViewController::imageViewCriterion()
{
    static const QString criterion = QStringLiteral("imageViewCriterion");
    return criterion;
}

const QString &TWYourShelfEditingPopoverViewController::mediumComboBoxCriterion()
{
    static const QString criterion = QStringLiteral("mediumComboBoxCriterion");
    return criterion;
}

int TWYourShelfEditingPopoverViewController::recordedFullHeight()
{
    return recordedFullHeightValue;
}

int TWYourShelfEditingPopoverViewController::recordedRulesScrollViewHeight()
{
    return recordedScrollViewHeightValue;
}

TWYourShelfEditingPopoverViewController::TWYourShelfEditingPopoverViewController(
    TWSourceViewController *sourceViewController)
    : TWEditingPopoverViewController(sourceViewController)
{}

// Takes things down in an order that keeps late callbacks out: the observations, whose closures
// use this controller, go first, then the editors' delegate, then the view.
TWYourShelfEditingPopoverViewController::~TWYourShelfEditingPopoverViewController()
{
    m_bindingObservers.clear();
    m_woodObserver.reset();
    m_nameObserver.reset();
    m_rulesTitleObserver.reset();
    // The editors call back into this controller while they are torn down.
    if (m_addedItemsRuleEditor)
        m_addedItemsRuleEditor->setDelegate(nullptr);
    if (m_removedItemsRuleEditor)
        m_removedItemsRuleEditor->setDelegate(nullptr);
    // Raised and not lowered again. A box that loses focus while the view is deleted may still
    // report the end of editing, and processMediumChangeInComboBox() then returns before touching
    // the shelf.
    ++m_changingItemEditors;
    if (isViewLoaded())
        delete view();
}

QLineEdit *TWYourShelfEditingPopoverViewController::shelfNameTextField() const
{
    return m_shelfNameTextField;
}

QComboBox *TWYourShelfEditingPopoverViewController::woodPopUpButton() const
{
    return m_woodPopUpButton;
}

QPushButton *TWYourShelfEditingPopoverViewController::showRulesButton() const
{
    return m_showRulesButton;
}

QScrollArea *TWYourShelfEditingPopoverViewController::rulesScrollView() const
{
    return m_rulesScrollView;
}

TWVerticallyResizingDocumentView *TWYourShelfEditingPopoverViewController::verticallyResizingDocumentView() const
{
    return m_verticallyResizingDocumentView;
}

TWForceAnimationAndNoDeleteLastPredicateEditor *TWYourShelfEditingPopoverViewController::predicateEditor() const
{
    return m_predicateEditor;
}

TWForceAnimationAndNoDeleteLastRuleEditor *TWYourShelfEditingPopoverViewController::addedItemsRuleEditor() const
{
    return m_addedItemsRuleEditor;
}

TWForceAnimationAndNoDeleteLastRuleEditor *TWYourShelfEditingPopoverViewController::removedItemsRuleEditor() const
{
    return m_removedItemsRuleEditor;
}

QPushButton *TWYourShelfEditingPopoverViewController::okButton() const
{
    return m_okButton;
}

QPushButton *TWYourShelfEditingPopoverViewController::cancelButton() const
{
    return m_cancelButton;
}

// The same source object seen through the shelf interface. Null when there is no source or it does
// not implement that interface, which is why callers test the result.
TWYourShelfSourceProtocol *TWYourShelfEditingPopoverViewController::yourShelfSourceProtocolObject() const
{
    return dynamic_cast<TWYourShelfSourceProtocol *>(sourceViewController());
}

foundation::KeyValueObject *TWYourShelfEditingPopoverViewController::sourceObject() const
{
    return sourceViewController();
}

// MARK: - Loading

QWidget *TWYourShelfEditingPopoverViewController::loadView()
{
    auto *view = new TWViewControllerDelegatingView;
    view->setViewController(this);
    view->setObjectName(className());
    // A starting size; awakeFromNib() fixes the size that counts.
    view->resize(viewWidth, nibFullHeight);

    auto *layout = new QVBoxLayout(view);

    auto *nameRow = new QHBoxLayout;
    auto *nameLabel = new QLabel(foundation::localizedString(QStringLiteral("Name:")));
    m_shelfNameTextField = new QLineEdit;
    m_shelfNameTextField->setAccessibleName(foundation::localizedString(QStringLiteral("Shelf name")));
    nameLabel->setBuddy(m_shelfNameTextField);
    nameRow->addWidget(nameLabel);
    nameRow->addWidget(m_shelfNameTextField, 1);
    layout->addLayout(nameRow);

    auto *woodRow = new QHBoxLayout;
    auto *woodLabel = new QLabel(foundation::localizedString(QStringLiteral("Wood:")));
    m_woodPopUpButton = new QComboBox;
    m_woodPopUpButton->setAccessibleName(foundation::localizedString(QStringLiteral("Wood")));
    woodLabel->setBuddy(m_woodPopUpButton);
    m_showRulesButton = new QPushButton;
    woodRow->addWidget(woodLabel);
    woodRow->addWidget(m_woodPopUpButton);
    woodRow->addStretch(1);
    woodRow->addWidget(m_showRulesButton);
    layout->addLayout(woodRow);

    m_rulesScrollView = new QScrollArea;
    m_rulesScrollView->setFixedHeight(nibRulesScrollViewHeight);
    m_rulesScrollView->setWidgetResizable(true);
    // Starts at 600 - 24 = 576 wide; the scroll area then resizes it, as its widget is set to be
    // resizable.
    m_verticallyResizingDocumentView =
        new TWVerticallyResizingDocumentView(QRect(0, 0, viewWidth - 24, nibRulesScrollViewHeight));
    m_rulesScrollView->setWidget(m_verticallyResizingDocumentView);
    layout->addWidget(m_rulesScrollView);

    // The three editors are made here without a parent or place. awakeFromNib() puts them into the
    // scrolled document view, which then owns them through their containers.
    m_predicateEditor = new TWForceAnimationAndNoDeleteLastPredicateEditor;
    m_predicateEditor->setAccessibleName(foundation::localizedString(QStringLiteral("Rules")));
    m_addedItemsRuleEditor = new TWForceAnimationAndNoDeleteLastRuleEditor;
    m_addedItemsRuleEditor->setAccessibleName(addedItemsTitle());
    m_removedItemsRuleEditor = new TWForceAnimationAndNoDeleteLastRuleEditor;
    m_removedItemsRuleEditor->setAccessibleName(removedItemsTitle());

    layout->addStretch(1);
    auto *buttons = new QHBoxLayout;
    m_cancelButton = new QPushButton(foundation::localizedString(QStringLiteral("Cancel")));
    // A title supplied by okButtonTitle() wins; an empty one falls back to the plain "OK".
    m_okButton = new QPushButton(okButtonTitle().isEmpty() ? foundation::localizedString(QStringLiteral("OK"))
                                                           : okButtonTitle());
    m_okButton->setDefault(true);
    buttons->addStretch(1);
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_okButton);
    layout->addLayout(buttons);

    // Passing this controller as the context ties the connections to its lifetime, so the lambdas
    // do not run after it is gone.
    QObject::connect(m_okButton, &QPushButton::clicked, this, [this] { ok(m_okButton); });
    QObject::connect(m_cancelButton, &QPushButton::clicked, this, [this] { cancel(m_cancelButton); });
    QObject::connect(m_showRulesButton, &QPushButton::clicked, this, [this] { setShowingRules(!m_showingRules); });
    QObject::connect(m_shelfNameTextField, &QLineEdit::editingFinished, this, [this] { controlTextDidEndEditing(); });
    // Return in the name field takes the default button, as in a dialog.
    QObject::connect(m_shelfNameTextField, &QLineEdit::returnPressed, this, [this] { ok(m_okButton); });
    return view;
}

// Second stage of loading, after loadView() has made the widgets: sizes, the source's observers,
// the rule editor's set-up, the two item editors, and at the end the initial state of the rules
// area. That last step may load values into the editors, so it needs the earlier ones done.
void TWYourShelfEditingPopoverViewController::awakeFromNib()
{
    QWidget *content = view();
    updateNamePlaceholder();

    // The first popover's layout sets the heights every popover uses.
    if (recordedFullHeightValue == 0) {
        recordedFullHeightValue = nibFullHeight;
        // Taken from the real widget, with the constant as a fallback for a missing or zero
        // height, so that setShowingRules() has a height to subtract.
        recordedScrollViewHeightValue = m_rulesScrollView ? m_rulesScrollView->height() : 0;
        if (recordedScrollViewHeightValue <= 0)
            recordedScrollViewHeightValue = nibRulesScrollViewHeight;
    }
    m_heightConstraint = recordedFullHeightValue;
    content->setFixedSize(viewWidth, m_heightConstraint);

    // Rules on top, then the added items, then the removed items, each editor in its own container.
    auto *stack = new QVBoxLayout(m_verticallyResizingDocumentView);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    for (QWidget *editor : {static_cast<QWidget *>(m_predicateEditor), static_cast<QWidget *>(m_addedItemsRuleEditor),
                            static_cast<QWidget *>(m_removedItemsRuleEditor)}) {
        auto *container = new QWidget;
        auto *fill = new QVBoxLayout(container);
        fill->setContentsMargins(0, 0, 0, 0);
        fill->addWidget(editor);
        stack->addWidget(container);
    }
    // Takes up the spare height, so short editors stay together at the top.
    stack->addStretch(1);

    // The wood menu, and the pop-up following the source's wood.
    menuNeedsUpdate();
    // activated is emitted for a user's choice and not when code changes the index, so refilling
    // the menu does not write to the source. The item's data holds the full wood string; its
    // visible text is just the first part.
    QObject::connect(m_woodPopUpButton, &QComboBox::activated, this, [this](int index) {
        if (auto *source = yourShelfSourceProtocolObject())
            source->setWoodTexturePackage(m_woodPopUpButton->itemData(index).toString());
    });
    if (foundation::KeyValueObject *source = sourceObject()) {
        // The Initial option makes the callback run during observe() itself, so the widgets show
        // the source's values without a separate first load.
        m_woodObserver = source->observe(QStringLiteral("woodTexturePackage"), Options(Option::Initial) | Option::New,
                                         [this](const foundation::KeyValueChange &) { menuNeedsUpdate(); });
        m_nameObserver = source->observe(QStringLiteral("name"), Options(Option::Initial) | Option::New,
                                         [this](const foundation::KeyValueChange &) {
                                             auto *shelf = yourShelfSourceProtocolObject();
                                             // A name arriving from the source does not overwrite
                                             // the field while the user is in it; what is typed
                                             // there is written by controlTextDidEndEditing().
                                             if (shelf && m_shelfNameTextField && !m_shelfNameTextField->hasFocus())
                                                 m_shelfNameTextField->setText(shelf->name());
                                         });
        m_rulesTitleObserver =
            source->observe(QStringLiteral("mediaObjectPredicate"), Options(Option::Initial) | Option::New,
                            [this](const foundation::KeyValueChange &) { updateShowRulesButtonTitle(); });
    }

    // Rule dates are edited in UTC: the interface kit's date pickers of the rule rows already show UTC.
    m_predicateEditor->setRowTemplates(predicateEditorRowTemplates());
    // Row templates and formatting are in place before setShowingRules(), at the end of this
    // method, can load the rules into the editor.
    m_predicateEditor->setFormattingDictionary(TWSmartShelfRulePredicates::formattingDictionary(
        sourceViewController() ? sourceViewController()->libraryDocument() : nullptr));
    QObject::connect(m_predicateEditor, &TWPredicateEditor::objectValueChanged, this, [this] {
        // Passes on user edits alone. A change caused by loadEditingPredicateIntoEditor(), or one
        // made while the rules are not bound, must not reach the shelf.
        if (m_loadingPredicateEditor == 0 && m_bound)
            setEditingMediaPredicate(m_predicateEditor->objectValue());
    });

    // The root rows exist before the delegate is set and rows are inserted: syncRowObjects(),
    // which row changes lead to, needs a root and returns without one.
    m_addedItemsRootRow = std::make_shared<TWRuleEditorRow>(TWRuleEditorRow::CompoundRowType);
    m_removedItemsRootRow = std::make_shared<TWRuleEditorRow>(TWRuleEditorRow::CompoundRowType);
    for (ItemList list : {ItemList::Included, ItemList::Excluded}) {
        TWForceAnimationAndNoDeleteLastRuleEditor *editor = ruleEditorFor(list);
        // "+" on the compound row adds an item row at the end of its group.
        editor->setNestingMode(TWRuleEditor::CompoundNestingMode);
        editor->setDelegate(this);
        // Keeps the insertion from counting as an edit. Otherwise the still empty editor could
        // replace the shelf's item list with an empty one.
        ++m_changingItemEditors;
        // The compound row is row 0 and has no parent, hence -1. Item rows are later inserted with
        // parent 0, and other methods count on this place.
        editor->insertRowAtIndex(0, TWRuleEditor::CompoundRowType, -1, false);
        --m_changingItemEditors;
        TWRuleEditorRow *root = rootRowFor(list);
        // The root row object mirrors row 0. Its last display value is the editor's title, by
        // which ruleEditorRowDidChangeSubrows() recognises the list.
        root->setCriteria(editor->criteriaForRow(0));
        root->setDisplayValues(editor->displayValuesForRow(0));
    }

    auto *shelf = yourShelfSourceProtocolObject();
    // The area starts open for a shelf with real rules. One that has hand-picked items but no
    // rules starts with it closed.
    setShowingRules(shelf && TWSmartShelfRulePredicates::isRealRule(shelf->mediaObjectPredicate()));
}

// Rebuilds the wood pop-up from the source's present wood. It runs on loading and again whenever
// the observed wood changes.
void TWYourShelfEditingPopoverViewController::menuNeedsUpdate()
{
    if (!m_woodPopUpButton)
        return;
    auto *shelf = yourShelfSourceProtocolObject();
    const QString current = shelf ? shelf->woodTexturePackage() : QString();
    // The wood catalogue belongs to the 3-D shelf; until it lists its woods here, the pop-up offers the woods known
    // to this shelf: its own and the default.
    QStringList woods{TWYourShelfGhostedAddSource::defaultWoodTexturePackage()};
    // A wood equal to the default is not listed twice, so the menu has one entry or two.
    if (!current.isEmpty() && !woods.contains(current))
        woods.append(current);
    // Clearing, filling and selecting change the current index; the blocker keeps the pop-up's
    // signals for that from going out.
    const QSignalBlocker blocker(m_woodPopUpButton);
    m_woodPopUpButton->clear();
    // The text shown is the part before the first slash, while the whole string is kept as data:
    // "a/b" appears as "a" and is stored as "a/b".
    for (const QString &wood : woods)
        m_woodPopUpButton->addItem(wood.section(u'/', 0, 0), wood);
    // Looks for the full string, not the visible text. With no current wood nothing is found, and
    // the pop-up stays on its first entry, the default.
    const int index = m_woodPopUpButton->findData(current);
    if (index >= 0)
        m_woodPopUpButton->setCurrentIndex(index);
}

// MARK: - Rules area

int TWYourShelfEditingPopoverViewController::viewHeight() const
{
    return m_heightConstraint;
}

// Opens or closes the rules area. The flag changes first because loadRuleEditor() refuses to work
// while it is false, and binding, further down, calls it at once.
void TWYourShelfEditingPopoverViewController::setShowingRules(bool showingRules)
{
    changeValueForKey(QStringLiteral("showingRules"), [&] { m_showingRules = showingRules; });
    if (recordedFullHeightValue > 0) {
        // With the recorded 460 and 300 this gives 460 for the open area and 160 for the closed
        // one.
        const int height =
            showingRules ? recordedFullHeightValue : recordedFullHeightValue - recordedScrollViewHeightValue;
        if (height != m_heightConstraint) {
            m_heightConstraint = height;
            // Before the view is loaded just the number is kept.
            if (QWidget *content = isViewLoaded() ? view() : nullptr)
                content->setFixedSize(viewWidth, height);
        }
    }
    if (m_rulesScrollView)
        m_rulesScrollView->setVisible(showingRules);
    // Closing the area also ends the binding, so source changes are not loaded into hidden
    // editors. Opening it loads the present values again.
    setShelfIncludedAndExcludedMediaAreBound(showingRules);
    updateShowRulesButtonTitle();
}

QString TWYourShelfEditingPopoverViewController::showRulesButtonTitle() const
{
    // The button toggles the rules area: while it is shown, the button hides it.
    if (m_showingRules)
        return foundation::localizedString(QStringLiteral("Hide Rules"));
    // With the area closed, the title tells whether rules exist already. A missing shelf, or a
    // predicate that is not a real rule, counts as having none.
    auto *shelf = yourShelfSourceProtocolObject();
    const bool hasRules = shelf && TWSmartShelfRulePredicates::isRealRule(shelf->mediaObjectPredicate());
    return foundation::localizedString(hasRules ? QStringLiteral("Show Rules") : QStringLiteral("Add Rules"));
}

void TWYourShelfEditingPopoverViewController::updateShowRulesButtonTitle()
{
    if (m_showRulesButton)
        m_showRulesButton->setText(showRulesButtonTitle());
}

void TWYourShelfEditingPopoverViewController::setShelfIncludedAndExcludedMediaAreBound(bool bound)
{
    // Without this, binding twice would announce a change that did not happen and load the editors
    // again.
    if (bound == m_bound)
        return;
    // The flag is set before the observations begin, as their first callbacks run inside observe()
    // and the editor's change handler reads it.
    changeValueForKey(QStringLiteral("shelfIncludedAndExcludedMediaAreBound"), [&] { m_bound = bound; });
    // Old observations go in both directions: on unbinding, and before a new set is made. The
    // editors keep their contents when unbound.
    m_bindingObservers.clear();
    foundation::KeyValueObject *source = sourceObject();
    if (!bound || !source)
        return;
    // Each observation pushes the source's present value at once and every later change, except the echo of a
    // change the popover itself is pushing.
    m_bindingObservers.append(source->observe(QStringLiteral("mediaObjectPredicate"),
                                              Options(Option::Initial) | Option::New,
                                              [this](const foundation::KeyValueChange &) {
                                                  // Reloading during a push would replace the editor's
                                                  // rows under the user's hands.
                                                  if (m_pushingRulesToSource == 0)
                                                      loadEditingPredicateIntoEditor();
                                              }));
    // The item lists need no such test here: updateItems() raises m_changingItemEditors while it
    // writes, and loadRuleEditor() returns when that is above zero.
    m_bindingObservers.append(source->observe(QStringLiteral("includedMedia"), Options(Option::Initial) | Option::New,
                                              [this](const foundation::KeyValueChange &) {
                                                  if (auto *shelf = yourShelfSourceProtocolObject())
                                                      setShelfIncludedMedia(shelf->includedMedia());
                                              }));
    m_bindingObservers.append(source->observe(QStringLiteral("excludedMedia"), Options(Option::Initial) | Option::New,
                                              [this](const foundation::KeyValueChange &) {
                                                  if (auto *shelf = yourShelfSourceProtocolObject())
                                                      setShelfExcludedMedia(shelf->excludedMedia());
                                              }));
}

// MARK: - Rules

QList<std::shared_ptr<TWPredicateEditorRowTemplate>>
TWYourShelfEditingPopoverViewController::predicateEditorRowTemplates()
{
    // Made on first use and kept, with the document the source has at that moment.
    if (m_rowTemplates.isEmpty())
        m_rowTemplates = TWSmartShelfRulePredicates::predicateEditorRowTemplates(
            sourceViewController() ? sourceViewController()->libraryDocument() : nullptr, this);
    return m_rowTemplates;
}

TWYourShelfEditingPopoverViewController::PredicatePtr
TWYourShelfEditingPopoverViewController::editingMediaPredicate() const
{
    // What the rule editor shows: the shelf's rules, or starter rules when it has no real ones, so
    // the user has something to edit. The starter rules are not written to the shelf by this.
    auto *shelf = yourShelfSourceProtocolObject();
    const PredicatePtr rules = shelf ? shelf->mediaObjectPredicate() : nullptr;
    return TWSmartShelfRulePredicates::isRealRule(rules) ? rules : TWSmartShelfRulePredicates::starterRules();
}

void TWYourShelfEditingPopoverViewController::setEditingMediaPredicate(const PredicatePtr &predicate)
{
    auto *shelf = yourShelfSourceProtocolObject();
    if (shelf) {
        // The editor's form of the rules is turned into the form used for evaluation before it is
        // compared or stored.
        const PredicatePtr evaluation = evaluationPredicateFromEditingPredicate(
            predicate, sourceViewController() ? sourceViewController()->libraryDocument() : nullptr);
        const PredicatePtr current = shelf->mediaObjectPredicate();
        // A stored predicate that is not a real rule is treated as null. If the edited rules also
        // come out as null, the two match and the shelf is left as it was.
        const PredicatePtr currentRules = TWSmartShelfRulePredicates::isRealRule(current) ? current : nullptr;
        if (!samePredicate(evaluation, currentRules)) {
            // The shelf announces the new predicate during the call. The raised counter lets the
            // observer of mediaObjectPredicate recognise the echo and leave the editor alone.
            ++m_pushingRulesToSource;
            shelf->setMediaObjectPredicate(evaluation);
            --m_pushingRulesToSource;
        }
    }
    updateNamePlaceholder();
}

TWYourShelfEditingPopoverViewController::PredicatePtr
TWYourShelfEditingPopoverViewController::evaluationPredicateFromEditingPredicate(const PredicatePtr &editingPredicate,
                                                                                 const LibraryDocument *libraryDocument)
{
    return TWSmartShelfRulePredicates::evaluationPredicateFromEditingPredicate(editingPredicate, libraryDocument);
}

void TWYourShelfEditingPopoverViewController::loadEditingPredicateIntoEditor()
{
    if (!m_predicateEditor)
        return;
    // Marks the editor's change signal as coming from loading. Without it the starter rules could
    // be stored on a shelf that has none.
    ++m_loadingPredicateEditor;
    m_predicateEditor->setObjectValue(editingMediaPredicate());
    --m_loadingPredicateEditor;
    updateNamePlaceholder();
}

// MARK: - Completion of typed values

void TWYourShelfEditingPopoverViewController::controlTextDidBeginEditing(TWCompletingTextField *field)
{
    Q_UNUSED(field);
    // The previous text belongs to the field edited before; the first change in this one is
    // compared with nothing.
    m_lastTypedText.clear();
}

void TWYourShelfEditingPopoverViewController::controlTextDidChange(TWCompletingTextField *field)
{
    // complete() changes the text and so leads back here; the flag ends that inner call.
    if (completingTextNow || !field)
        return;
    completingTextNow = true;
    // The range covers the partial word at the cursor. Only the text up to its end counts as
    // typed: start 4 and length 3 take the first seven characters and leave out what follows.
    const auto [start, length] = field->rangeForUserCompletion();
    const QString typed = field->text().left(start + length);
    if (TWSmartShelfRulePredicates::shouldCompleteTypedText(typed, m_lastTypedText))
        field->complete();
    // Remembered even when nothing was completed, so the next change is compared with the text
    // right before it.
    m_lastTypedText = typed;
    completingTextNow = false;
}

// Offers values for the partial word in a rule's text field. The attribute to search comes from
// the field itself; a field without one, or a missing source, gets no suggestions.
QStringList TWYourShelfEditingPopoverViewController::completions(TWCompletingTextField *field, int partialWordStart,
                                                                 int partialWordLength, int *indexOfSelectedItem)
{
    // -1 leaves the list without a preselected entry.
    if (indexOfSelectedItem)
        *indexOfSelectedItem = -1;
    const QString keyPath = TWSmartShelfRulePredicates::keyPathOfCompletingField(field);
    if (keyPath.isEmpty() || !sourceViewController())
        return {};
    // The lookup uses the text from its beginning, not just the last word: for "New Yo" with start
    // 4 and length 2 it searches "New Yo". The start of the word goes along to the helper
    // afterwards, to fit the whole values to the part being completed.
    const QString text = field->text().left(partialWordStart + partialWordLength);
    const std::optional<QStringList> candidates =
        TWManagedPhysicalMedium::possibleCompletionsOfString(text, keyPath, sourceViewController()->libraryDocument());
    return TWSmartShelfRulePredicates::completionsForPartialWordStart(candidates.value_or(QStringList()),
                                                                      partialWordStart);
}

// Takes the typed name over to the shelf. An unchanged name is not written again, so simply
// leaving the field does not cause a change; commitEditing() calls this too.
void TWYourShelfEditingPopoverViewController::controlTextDidEndEditing()
{
    if (auto *shelf = yourShelfSourceProtocolObject())
        if (m_shelfNameTextField && shelf->name() != m_shelfNameTextField->text())
            shelf->setName(m_shelfNameTextField->text());
    updateNamePlaceholder();
}

void TWYourShelfEditingPopoverViewController::updateNamePlaceholder()
{
    if (!m_shelfNameTextField)
        return;
    // The placeholder is the name the shelf generates for itself, visible while the field is
    // empty. It is refreshed after rule, item and name edits.
    auto *shelf = yourShelfSourceProtocolObject();
    m_shelfNameTextField->setPlaceholderText(shelf ? shelf->autogeneratedName() : QString());
}

// MARK: - Items offered

const QList<foundation::SortDescriptor> &
TWYourShelfEditingPopoverViewController::ruleEditorFriendlyMediaSortDescriptors()
{
    return TWYourShelfMediaChoices::ruleEditorFriendlyMediaSortDescriptors();
}

// Built from the library's owned physical items on first use and then kept, so the names and their
// order stay the same for this popover. Without a document or library it is built from an empty
// list, and callers still get a valid reference.
TWYourShelfMediaChoices &TWYourShelfEditingPopoverViewController::mediaChoices()
{
    if (!m_mediaChoices) {
        MediaList owned;
        if (LibraryDocument *document = sourceViewController() ? sourceViewController()->libraryDocument() : nullptr)
            if (document->library())
                for (const auto &medium : document->library()->ownedMedia())
                    if (std::dynamic_pointer_cast<TWManagedPhysicalMedium>(medium))
                        owned.append(medium);
        m_mediaChoices = std::make_unique<TWYourShelfMediaChoices>(owned);
    }
    return *m_mediaChoices;
}

const MediaList &TWYourShelfEditingPopoverViewController::sortedMedia()
{
    return mediaChoices().sortedMedia();
}

const QStringList &TWYourShelfEditingPopoverViewController::sortedMediaNames()
{
    return mediaChoices().sortedMediaNames();
}

int TWYourShelfEditingPopoverViewController::numberOfItemsInComboBox(QComboBox *comboBox)
{
    Q_UNUSED(comboBox);
    return int(sortedMediaNames().size());
}

QString TWYourShelfEditingPopoverViewController::comboBoxObjectValueForItemAtIndex(QComboBox *comboBox, int index)
{
    Q_UNUSED(comboBox);
    const QStringList &names = sortedMediaNames();
    // An index outside the list gives a null string.
    return index >= 0 && index < names.size() ? names.at(index) : QString();
}

int TWYourShelfEditingPopoverViewController::comboBoxIndexOfItemWithStringValue(QComboBox *comboBox,
                                                                                const QString &string)
{
    Q_UNUSED(comboBox);
    return mediaChoices().indexOfName(string);
}

QString TWYourShelfEditingPopoverViewController::comboBoxCompletedString(QComboBox *comboBox, const QString &string)
{
    Q_UNUSED(comboBox);
    return mediaChoices().completedString(string);
}

QString
TWYourShelfEditingPopoverViewController::displayedTextForMedium(const std::shared_ptr<coredata::ManagedObject> &medium)
{
    // A null name, as opposed to an empty one, means that the item is not among the offered ones.
    const QString name = mediaChoices().nameOfMedium(medium);
    if (!name.isNull())
        return name;
    // An item outside the owned items (a media-library item put on the shelf by a script) shows its title.
    const QString title = medium ? medium->valueForKey(QStringLiteral("bestKnownTitle")).toString() : QString();
    // Such a fallback text may not lead back to the item by name. readRuleEditor() therefore
    // compares it with the text remembered for the row.
    return title.isEmpty() ? foundation::localizedString(QStringLiteral("Untitled Item")) : title;
}

// MARK: - Item editors

TWForceAnimationAndNoDeleteLastRuleEditor *TWYourShelfEditingPopoverViewController::ruleEditorFor(ItemList list) const
{
    return list == ItemList::Included ? m_addedItemsRuleEditor.data() : m_removedItemsRuleEditor.data();
}

TWRuleEditorRow *TWYourShelfEditingPopoverViewController::rootRowFor(ItemList list) const
{
    return list == ItemList::Included ? m_addedItemsRootRow.get() : m_removedItemsRootRow.get();
}

// Describes a row's parts as a chain, with child() giving the links. An item row runs from the
// image to the combo box and ends there; the compound row has a single part.
int TWYourShelfEditingPopoverViewController::numberOfChildrenForCriterion(TWRuleEditor *editor,
                                                                          const QVariant &criterion,
                                                                          TWRuleEditor::RowType rowType)
{
    Q_UNUSED(editor);
    if (!criterion.isValid())
        return 1;
    if (rowType == TWRuleEditor::SimpleRowType && criterion.toString() == imageViewCriterion())
        return 1;
    return 0;
}

QVariant TWYourShelfEditingPopoverViewController::child(TWRuleEditor *editor, int index, const QVariant &criterion,
                                                        TWRuleEditor::RowType rowType)
{
    Q_UNUSED(editor);
    Q_UNUSED(index);
    // The controller itself stands for the compound row's criterion, which
    // displayValueForCriterion() recognises by its address and answers with the editor's title.
    if (!criterion.isValid())
        return rowType == TWRuleEditor::CompoundRowType ? QVariant::fromValue<QObject *>(this)
                                                        : QVariant(imageViewCriterion());
    if (criterion.toString() == imageViewCriterion())
        return mediumComboBoxCriterion();
    return {};
}

// Makes the visible part for a criterion: the title text, a new image label or a new combo box.
// Widgets are made anew for each call, since a widget cannot sit in two rows.
QVariant TWYourShelfEditingPopoverViewController::displayValueForCriterion(TWRuleEditor *editor,
                                                                           const QVariant &criterion, int row)
{
    Q_UNUSED(row);
    if ((criterion.metaType().flags() & QMetaType::PointerToQObject) && criterion.value<QObject *>() == this)
        return editor == m_addedItemsRuleEditor ? addedItemsTitle() : removedItemsTitle();
    const QString name = criterion.toString();
    if (name == imageViewCriterion()) {
        auto *image = new QLabel;
        image->setFixedSize(itemImageSize);
        image->setScaledContents(true);
        // Stored as a QWidget pointer, which labelIn() later turns back into the label.
        return QVariant::fromValue<QWidget *>(image);
    }
    if (name == mediumComboBoxCriterion()) {
        auto *comboBox = new QComboBox;
        comboBox->setFixedSize(itemComboBoxSize);
        comboBox->setEditable(true);
        comboBox->setLineEdit(new TailTruncatingLineEdit(comboBox));
        // A typed name must not be added as a new entry: the model is shared, so it would turn up
        // in the other rows as well.
        comboBox->setInsertPolicy(QComboBox::NoInsert);
        comboBox->setAttribute(Qt::WA_MacSmallSize);
        QFont font = comboBox->font();
        font.setPointSize(11);
        comboBox->setFont(font);
        comboBox->setFrame(false);
        // Completion is ours: by prefix, then ignoring case and accents.
        comboBox->setCompleter(nullptr);
        // One list of names serves every row's box.
        if (!m_comboBoxModel)
            m_comboBoxModel = new QStringListModel(sortedMediaNames(), view());
        comboBox->setModel(m_comboBoxModel);
        // Setting the model can select its first entry, so selection and text are cleared
        // afterwards. A new row must not start with an item the user did not choose.
        comboBox->setCurrentIndex(-1);
        comboBox->setEditText(QString());
        comboBox->setAccessibleName(foundation::localizedString(QStringLiteral("Item")));
        comboBox->lineEdit()->setPlaceholderText(QString());
        // textEdited reports typing but not setText(), so the completed text does not come back
        // through this connection.
        QObject::connect(comboBox->lineEdit(), &QLineEdit::textEdited, this,
                         [this, comboBox](const QString &text) { completeTypingInComboBox(comboBox, text); });
        // Leaving the field and picking from the list both end a choice. If one choice reports
        // twice, updateItems() finds the same set of items the second time and does not write it.
        QObject::connect(comboBox->lineEdit(), &QLineEdit::editingFinished, this,
                         [this, comboBox] { processMediumChangeInComboBox(comboBox); });
        QObject::connect(comboBox, &QComboBox::activated, this,
                         [this, comboBox] { processMediumChangeInComboBox(comboBox); });
        return QVariant::fromValue<QWidget *>(comboBox);
    }
    return {};
}

void TWYourShelfEditingPopoverViewController::completeTypingInComboBox(QComboBox *comboBox, const QString &typed)
{
    if (completingTextNow)
        return;
    // The previous text is kept per box, as several rows can be edited in turn. A box seen for the
    // first time gives an empty one.
    const QString previous = m_lastTypedInComboBox.value(comboBox);
    m_lastTypedInComboBox.insert(comboBox, typed);
    if (!TWSmartShelfRulePredicates::shouldCompleteTypedText(typed, previous))
        return;
    // Takes the offered name that fits the text. For "Du" completed to "Dune", the selection below
    // starts at 2 and is 2 long, covering "ne".
    const QString completed = mediaChoices().completedString(typed);
    // Nothing to add: there was no match, or the name is already typed in full.
    if (completed.isEmpty() || completed == typed)
        return;
    completingTextNow = true;
    QLineEdit *line = comboBox->lineEdit();
    line->setText(completed);
    // The completed part stays selected, so typing on replaces it.
    line->setSelection(int(typed.size()), int(completed.size() - typed.size()));
    completingTextNow = false;
}

QList<QComboBox *>
TWYourShelfEditingPopoverViewController::comboBoxesOfRuleEditor(TWForceAnimationAndNoDeleteLastRuleEditor *editor) const
{
    QList<QComboBox *> boxes;
    if (!editor || editor->numberOfRows() == 0)
        return boxes;
    // Row 0 is the compound row, and its subrows are the item rows.
    for (int row : editor->subrowIndexesForRow(0)) {
        const QVariantList values = editor->displayValuesForRow(row);
        // A row counts once both its image and its box are there; the box is the last of its
        // values.
        if (editor->criteriaForRow(row).size() >= 2 && values.size() >= 2)
            if (QComboBox *comboBox = comboBoxIn(values.last()))
                boxes.append(comboBox);
    }
    return boxes;
}

TWRuleEditorRow *TWYourShelfEditingPopoverViewController::ruleEditorRowForComboBox(QComboBox *comboBox) const
{
    return m_rowsByComboBox.value(comboBox).get();
}

// Brings the row objects in line with the editor's rows. The combo box is the lasting key, as row
// numbers shift when other rows come or go.
void TWYourShelfEditingPopoverViewController::syncRowObjects(ItemList list)
{
    TWForceAnimationAndNoDeleteLastRuleEditor *editor = ruleEditorFor(list);
    TWRuleEditorRow *root = rootRowFor(list);
    if (!editor || !root || editor->numberOfRows() == 0)
        return;
    QList<std::shared_ptr<TWRuleEditorRow>> rows;
    QSet<const QComboBox *> present;
    for (int row : editor->subrowIndexesForRow(0)) {
        const QVariantList values = editor->displayValuesForRow(row);
        QComboBox *comboBox = values.isEmpty() ? nullptr : comboBoxIn(values.last());
        // An object already known for this box is used again, so the row keeps its item and the
        // text that belongs to it.
        std::shared_ptr<TWRuleEditorRow> rowObject = comboBox ? m_rowsByComboBox.value(comboBox) : nullptr;
        if (!rowObject) {
            rowObject = std::make_shared<TWRuleEditorRow>(TWRuleEditorRow::SimpleRowType);
            if (comboBox)
                m_rowsByComboBox.insert(comboBox, rowObject);
        }
        rowObject->setCriteria(editor->criteriaForRow(row));
        rowObject->setDisplayValues(values);
        rows.append(rowObject);
        if (comboBox)
            present.insert(comboBox);
    }
    // Rows of this editor that are gone let go of their items.
    for (auto it = m_rowsByComboBox.begin(); it != m_rowsByComboBox.end();) {
        // The map holds the rows of both editors. Comparing the parent with this root keeps the
        // other editor's rows from being erased, although their boxes are not in the present set
        // either.
        const bool ofThisEditor = it.value()->parent() == root;
        if (ofThisEditor && !present.contains(it.key()))
            it = m_rowsByComboBox.erase(it);
        else
            ++it;
    }
    root->setSubrows(rows);
}

void TWYourShelfEditingPopoverViewController::ruleEditorRowsDidChange(TWRuleEditor *editor)
{
    // Other editors that may report here are ignored.
    if (editor == m_addedItemsRuleEditor)
        syncRowObjects(ItemList::Included);
    else if (editor == m_removedItemsRuleEditor)
        syncRowObjects(ItemList::Excluded);
}

void TWYourShelfEditingPopoverViewController::ruleEditorRowDidChangeSubrows(TWRuleEditorRow *row)
{
    // While code changes the rows the counter is above zero, so loading an editor is not taken for
    // the user's edit.
    if (m_changingItemEditors > 0 || !row || row->displayValues().isEmpty())
        return;
    // A row without one of the two titles, such as an item row, belongs to neither branch and is
    // ignored.
    const QString title = row->displayValues().last().toString();
    if (title == addedItemsTitle())
        updateItems(ItemList::Included);
    else if (title == removedItemsTitle())
        updateItems(ItemList::Excluded);
}

// Called when a box's text or choice is final. The box does not know its list, so the editor that
// contains it decides; a box whose row has been removed is found in neither and does nothing.
void TWYourShelfEditingPopoverViewController::processMediumChangeInComboBox(QComboBox *comboBox)
{
    if (m_changingItemEditors > 0 || !comboBox)
        return;
    if (m_addedItemsRuleEditor && m_addedItemsRuleEditor->rowForDisplayValue(comboBox) >= 0)
        updateItems(ItemList::Included);
    else if (m_removedItemsRuleEditor && m_removedItemsRuleEditor->rowForDisplayValue(comboBox) >= 0)
        updateItems(ItemList::Excluded);
}

void TWYourShelfEditingPopoverViewController::setRowImage(QComboBox *comboBox,
                                                          const std::shared_ptr<coredata::ManagedObject> &medium,
                                                          bool found)
{
    // The removed-items editor is the fallback, not a proven match; the row test below catches a
    // box that is in neither.
    TWRuleEditor *editor = m_addedItemsRuleEditor && m_addedItemsRuleEditor->rowForDisplayValue(comboBox) >= 0
                               ? static_cast<TWRuleEditor *>(m_addedItemsRuleEditor)
                               : static_cast<TWRuleEditor *>(m_removedItemsRuleEditor);
    const int row = editor ? editor->rowForDisplayValue(comboBox) : -1;
    if (row < 0)
        return;
    QLabel *image = nullptr;
    for (const QVariant &value : editor->displayValuesForRow(row))
        if ((image = labelIn(value)))
            break;
    if (!image)
        return;
    // The item was not found: the row shows a warning symbol with an explanation in place of the
    // type's image.
    if (!found) {
        image->setPixmap(QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(itemImageSize));
        image->setToolTip(foundation::localizedString(QStringLiteral("No item of this library has this name.")));
        return;
    }
    // Clears the explanation left by an earlier name that was not found.
    image->setToolTip(QString());
    // The image name comes from the item's type. An item without a type gets an empty picture and
    // no warning.
    const QString type = medium ? medium->valueForKey(QStringLiteral("type")).toString() : QString();
    image->setPixmap(
        type.isEmpty() ? QPixmap()
                       : QPixmap::fromImage(TWExpectImageNamed::imageNamed(type + QStringLiteral(" Template"), false)));
}

// Collects the items of an editor's rows in their order. Though const, it also refreshes what each
// row remembers and the image it shows, so it is more than a plain read.
MediaList TWYourShelfEditingPopoverViewController::readRuleEditor(ItemList list) const
{
    auto *self = const_cast<TWYourShelfEditingPopoverViewController *>(this);
    MediaList media;
    QSet<const coredata::ManagedObject *> seen;
    for (QComboBox *comboBox : comboBoxesOfRuleEditor(ruleEditorFor(list))) {
        const QString text = comboBox->currentText();
        const std::shared_ptr<TWRuleEditorRow> row = m_rowsByComboBox.value(comboBox);
        std::shared_ptr<coredata::ManagedObject> medium;
        // A row keeps the item it was given while it shows that item's text, so an item without an offered name
        // is not lost when another row changes.
        if (row && row->representedMedium() && text == row->representedMediumText())
            medium = row->representedMedium();
        else
            medium = self->mediaChoices().mediumNamed(text);
        // The outcome is remembered for the next reading. A text that names no item clears the
        // row's memory, so the former item does not return unless its name is found again.
        if (row) {
            row->setRepresentedMedium(medium);
            row->setRepresentedMediumText(medium ? text : QString());
        }
        self->setRowImage(comboBox, medium, medium != nullptr);
        // An item named in two rows is listed once, at its first place; rows without an item add
        // nothing.
        if (medium && !seen.contains(medium.get())) {
            seen.insert(medium.get());
            media.append(medium);
        }
    }
    return media;
}

// Moves an editor's items to the shelf after a user's change. Without a shelf the rows and their
// images are still refreshed.
void TWYourShelfEditingPopoverViewController::updateItems(ItemList list)
{
    auto *shelf = yourShelfSourceProtocolObject();
    // Raised for both reading and writing. The shelf's announcement would otherwise make the
    // observer rebuild the rows while the user is working in one.
    ++m_changingItemEditors;
    const MediaList media = readRuleEditor(list);
    if (shelf) {
        const MediaList current = list == ItemList::Included ? shelf->includedMedia() : shelf->excludedMedia();
        // Compared as sets, so a different order or a row without a known item does not by itself
        // cause a write.
        if (identities(media) != identities(current)) {
            if (list == ItemList::Included)
                shelf->setIncludedMedia(media);
            else
                shelf->setExcludedMedia(media);
        }
    }
    --m_changingItemEditors;
    if (auto *ghost = dynamic_cast<TWYourShelfGhostedAddSource *>(sourceViewController()))
        if (list == ItemList::Excluded) {
            // The entry's preview leaves out what the removed-items editor lists.
            ghost->willChangeValueForKey(QStringLiteral("media"));
            ghost->didChangeValueForKey(QStringLiteral("media"));
        }
    updateNamePlaceholder();
}

// Rebuilds an editor from a list of items. It does nothing while the rules area is closed or while
// another change of the item editors is under way, which is also how echoes from updateItems()
// end.
void TWYourShelfEditingPopoverViewController::loadRuleEditor(ItemList list, const MediaList &media)
{
    TWForceAnimationAndNoDeleteLastRuleEditor *editor = ruleEditorFor(list);
    if (!editor || !m_showingRules || m_changingItemEditors > 0)
        return;
    ++m_changingItemEditors;
    if (editor->numberOfRows() == 0)
        editor->insertRowAtIndex(0, TWRuleEditor::CompoundRowType, -1, false);
    const QList<int> subrows = editor->subrowIndexesForRow(0);
    // Removes everything but the compound row: an editor with four rows loses rows 1, 2 and 3, and
    // row 0 stays as the parent for the new ones.
    if (!subrows.isEmpty()) {
        QList<int> all;
        for (int row = 1; row < editor->numberOfRows(); ++row)
            all.append(row);
        editor->removeRowsAtIndexes(all, true, false);
    }
    for (const auto &medium : TWYourShelfMediaChoices::sortedByFriendlyOrder(media)) {
        // Appended at the end with row 0 as parent, so the rows keep the friendly order and the
        // new one is at numberOfRows() - 1.
        editor->insertRowAtIndex(editor->numberOfRows(), TWRuleEditor::SimpleRowType, 0, false);
        const QVariantList values = editor->displayValuesForRow(editor->numberOfRows() - 1);
        QComboBox *comboBox = values.isEmpty() ? nullptr : comboBoxIn(values.last());
        if (!comboBox)
            continue;
        const QString text = displayedTextForMedium(medium);
        // Set by code, so textEdited is not emitted and no completion starts.
        comboBox->setEditText(text);
        // Item and text are recorded together, so readRuleEditor() can return this very item even
        // when its name is not offered. Inserting replaces an object that the map may already have
        // for the box.
        auto row = std::make_shared<TWRuleEditorRow>(TWRuleEditorRow::SimpleRowType);
        row->setRepresentedMedium(medium);
        row->setRepresentedMediumText(text);
        m_rowsByComboBox.insert(comboBox, row);
        setRowImage(comboBox, medium, true);
    }
    // Comes after the loop: it picks up the objects just put into the map, gives them criteria and
    // values, and drops those of the removed rows.
    syncRowObjects(list);
    --m_changingItemEditors;
}

// Read from the editor and not from the shelf, so it reflects the names now in the boxes.
MediaList TWYourShelfEditingPopoverViewController::shelfIncludedMedia() const
{
    return readRuleEditor(ItemList::Included);
}

void TWYourShelfEditingPopoverViewController::setShelfIncludedMedia(const MediaList &media)
{
    loadRuleEditor(ItemList::Included, media);
}

MediaList TWYourShelfEditingPopoverViewController::shelfExcludedMedia() const
{
    if (!m_removedItemsRuleEditor)
        return {};
    return readRuleEditor(ItemList::Excluded);
}

void TWYourShelfEditingPopoverViewController::setShelfExcludedMedia(const MediaList &media)
{
    loadRuleEditor(ItemList::Excluded, media);
}

// Tells whether a shelf has something worth keeping: a name, a real rule, or an added or removed
// item. A different wood alone does not count.
bool TWYourShelfEditingPopoverViewController::isChangedFromEmptyShelf() const
{
    auto *shelf = yourShelfSourceProtocolObject();
    if (!shelf)
        return false;
    return !shelf->name().isEmpty() || TWSmartShelfRulePredicates::isRealRule(shelf->mediaObjectPredicate()) ||
           !shelf->includedMedia().isEmpty() || !shelf->excludedMedia().isEmpty();
}

// MARK: - Ending

bool TWYourShelfEditingPopoverViewController::commitEditing()
{
    // What is being typed counts: the name and an item box still being edited reach the source first.
    if (isViewLoaded()) {
        // The focus usually sits in the line edit inside the box, so a descendant counts as well
        // as the box itself. The other boxes have already reported when they lost the focus.
        QWidget *focus = QApplication::focusWidget();
        for (QComboBox *comboBox :
             comboBoxesOfRuleEditor(m_addedItemsRuleEditor) + comboBoxesOfRuleEditor(m_removedItemsRuleEditor))
            if (focus && (focus == comboBox || comboBox->isAncestorOf(focus)))
                processMediumChangeInComboBox(comboBox);
        controlTextDidEndEditing();
    }
    return TWEditingPopoverViewController::commitEditing();
}

// The order matters: pending edits reach the source first, then a ghost entry commits with those
// values in place, and the base class ends the editing.
void TWYourShelfEditingPopoverViewController::ok(QObject *sender)
{
    commitEditing();
    if (auto *ghost = dynamic_cast<TWGhostedAddShelfSource *>(sourceViewController()))
        ghost->commitEditing();
    TWEditingPopoverViewController::ok(sender);
}

// Ends the popover without a button. A shelf to be created is kept if it has some content and is
// otherwise cancelled, so a new entry where just the wood was changed is dropped. ok() commits
// once more, by which time the name and items already match.
void TWYourShelfEditingPopoverViewController::forceEndEditing()
{
    commitEditing();
    if (shouldCreateShelf() && isChangedFromEmptyShelf())
        ok(nullptr);
    else
        cancel(nullptr);
}

void TWYourShelfEditingPopoverViewController::popoverWillClose()
{
    // Disconnected before the rest closes, so that the editor's last changes are not written to
    // the shelf as edits.
    if (m_predicateEditor)
        QObject::disconnect(m_predicateEditor, &TWPredicateEditor::objectValueChanged, this, nullptr);
    // Ends the observations of rules and items; the wood, name and title observers stay until the
    // destructor.
    setShelfIncludedAndExcludedMediaAreBound(false);
    TWEditingPopoverViewController::popoverWillClose();
}

// MARK: - Key-value coding

QStringList TWYourShelfEditingPopoverViewController::keyPathsForValuesAffectingValueForKey(const QString &key) const
{
    // Names what the derived values depend on, so their observers hear of a change that is made on
    // the source and not here. The button title also depends on whether the area is open.
    if (key == u"yourShelfSourceProtocolObject")
        return {QStringLiteral("sourceViewController")};
    if (key == u"editingMediaPredicate")
        return {QStringLiteral("sourceViewController.mediaObjectPredicate")};
    if (key == u"showRulesButtonTitle")
        return {QStringLiteral("sourceViewController.mediaObjectPredicate"), QStringLiteral("showingRules")};
    return TWEditingPopoverViewController::keyPathsForValuesAffectingValueForKey(key);
}

QVariant TWYourShelfEditingPopoverViewController::valueForKey(const QString &key) const
{
    if (key == u"showingRules")
        return m_showingRules;
    if (key == u"showRulesButtonTitle")
        return showRulesButtonTitle();
    if (key == u"shelfIncludedAndExcludedMediaAreBound")
        return m_bound;
    if (key == u"isChangedFromEmptyShelf")
        return isChangedFromEmptyShelf();
    if (key == u"editingMediaPredicate")
        return QVariant::fromValue(editingMediaPredicate());
    // Answers with the source controller itself, since this key is the same object seen through
    // another interface.
    if (key == u"yourShelfSourceProtocolObject")
        return TWEditingPopoverViewController::valueForKey(QStringLiteral("sourceViewController"));
    return TWEditingPopoverViewController::valueForKey(key);
}

void TWYourShelfEditingPopoverViewController::setValueForKey(const QVariant &value, const QString &key)
{
    // Writes by key go through the ordinary setters, so they resize the view, bind or unbind, and
    // compare rules just as direct calls do. Keys not handled here pass to the base class.
    if (key == u"showingRules")
        setShowingRules(value.toBool());
    else if (key == u"shelfIncludedAndExcludedMediaAreBound")
        setShelfIncludedAndExcludedMediaAreBound(value.toBool());
    else if (key == u"editingMediaPredicate")
        setEditingMediaPredicate(value.value<foundation::PredicatePtr>());
    else
        TWEditingPopoverViewController::setValueForKey(value, key);
}
