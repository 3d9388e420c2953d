/*
 * Shows one search result as cover, title, creators and loan badge, and hands clicks on its two
 * buttons to the popover's controller. A new row object leads to abstractMediumDidChange, which
 * refreshes the content and replaces the observer of the loan's due date. The cover's selected
 * look takes another path: joining the table's viewport connects the cell to the selection model,
 * and each later change makes it look up its current row. Controller and row object are weak
 * pointers, so both can turn null while the cell lives on.
 */
#include "TWLAbstractMediumSearchResultTableCellView.h"

#include "BKNameAndNameAndNameFormatter.h"
#include "KeyValueObject.h"
#include "ObservationToken.h"
#include "StringTable.h"
#include "TWCoverImageView.h"
#include "TWManagedAbstractMedium.h"
#include "TWManagedPhysicalMedium.h"
#include "TWOutBadgeView.h"
#include "TWSearchResultsTableRowObject.h"
#include "TWSearchResultsTableView.h"
#include "TWSearchResultsViewController.h"
#include "TWTextLineView.h"

#include <QtCore/QEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

// The child widgets start without a parent; adding them to the cell's layout makes the cell their
// owner. No row is set yet, so labels stay empty until setObjectValue runs.
TWLAbstractMediumSearchResultTableCellView::TWLAbstractMediumSearchResultTableCellView(
    TWSearchResultsViewController *controller, QWidget *parent)
    : QWidget(parent), m_controller(controller), m_coverImageView(new TWCoverImageView),
      m_titleTextField(new TWTextLineView), m_creatorsCompositeStringTextField(new TWTextLineView),
      m_outBadgeView(new TWOutBadgeView), m_actionMenuButton(new QToolButton), m_acceptButton(new QToolButton)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    m_coverImageView->setFixedSize(56, 70);
    m_coverImageView->setAvoidLoadingFullCover(true);
    layout->addWidget(m_coverImageView);
    auto *labels = new QVBoxLayout;
    QFont titleFont = m_titleTextField->font();
    titleFont.setBold(true);
    m_titleTextField->setFont(titleFont);
    m_creatorsCompositeStringTextField->setForegroundRole(QPalette::PlaceholderText);
    // Stretches above and below keep the two lines together at mid-height.
    labels->addStretch();
    labels->addWidget(m_titleTextField);
    labels->addWidget(m_creatorsCompositeStringTextField);
    labels->addStretch();
    // Stretch factor 1 gives the labels all spare width, which holds the badge and buttons at the
    // far edge.
    layout->addLayout(labels, 1);
    m_outBadgeView->setFixedSize(40, 18);
    layout->addWidget(m_outBadgeView);
    m_actionMenuButton->setText(QStringLiteral("⋯"));
    m_actionMenuButton->setAutoRaise(true);
    // Without a focus policy, a click leaves the keyboard focus where it was.
    m_actionMenuButton->setFocusPolicy(Qt::NoFocus);
    m_actionMenuButton->setAccessibleName(foundation::localizedString(QStringLiteral("Actions")));
    layout->addWidget(m_actionMenuButton);
    m_acceptButton->setAutoRaise(true);
    m_acceptButton->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(m_acceptButton);

    connect(m_acceptButton, &QToolButton::clicked, this, [this] {
        if (m_controller)
            m_controller->acceptClickedRow(m_acceptButton);
    });
    connect(m_actionMenuButton, &QToolButton::clicked, this, [this] {
        if (!m_controller || !m_objectValue)
            return;
        // The kind of row is read at click time, so a cell given another row needs no
        // reconnecting.
        if (m_objectValue->cellIdentifier() == u"amazonDisambiguationCell")
            m_controller->showActionMenuForAmazonSearchResult(m_actionMenuButton);
        else
            m_controller->showActionMenuForConceptualMedium(m_actionMenuButton);
    });
}

TWLAbstractMediumSearchResultTableCellView::~TWLAbstractMediumSearchResultTableCellView()
{
    if (m_loanDueDateObserver)
        m_loanDueDateObserver->invalidate();
    disconnect(m_rowSelectionObserver);
}

void TWLAbstractMediumSearchResultTableCellView::setController(TWSearchResultsViewController *controller)
{
    // Only the pointer changes here. The selection connection is made on a parent change, so set
    // the controller before the cell enters the table's viewport.
    m_controller = controller;
}

void TWLAbstractMediumSearchResultTableCellView::setObjectValue(TWSearchResultsTableRowObject *row)
{
    m_objectValue = row;
    // Runs for a null row too, which empties the texts and clears the due date.
    abstractMediumDidChange();
}

std::shared_ptr<TWManagedAbstractMedium> TWLAbstractMediumSearchResultTableCellView::abstractMedium() const
{
    return m_objectValue ? m_objectValue->abstractMedium() : nullptr;
}

void TWLAbstractMediumSearchResultTableCellView::setLoanDueDate(const QVariant &dueDate)
{
    m_loanDueDate = dueDate;
    m_outBadgeView->setDueDate(dueDate);
}

QList<QWidget *> TWLAbstractMediumSearchResultTableCellView::draggingLabelSubviews() const
{
    return {m_titleTextField, m_creatorsCompositeStringTextField};
}

void TWLAbstractMediumSearchResultTableCellView::abstractMediumDidChange()
{
    // The previous item's observer ends first, so its due date can't reach a cell that now shows
    // another item.
    if (m_loanDueDateObserver)
        m_loanDueDateObserver->invalidate();
    m_loanDueDateObserver.reset();
    const std::shared_ptr<TWManagedAbstractMedium> medium = abstractMedium();
    m_coverImageView->setAbstractMedium(medium);
    m_titleTextField->setText(medium ? medium->title() : QString());
    m_creatorsCompositeStringTextField->setText(
        medium ? BKNameAndNameAndNameFormatter().stringForObjectValue(medium->creatorsCompositeString()) : QString());
    setAccessibleName(m_titleTextField->text());
    const bool online = m_objectValue && m_objectValue->cellIdentifier() == u"amazonDisambiguationCell";
    m_acceptButton->setText(online ? foundation::localizedString(QStringLiteral("Add"))
                                   : foundation::localizedString(QStringLiteral("Show")));
    m_acceptButton->setAccessibleName(m_acceptButton->text());
    // An owned item that is out shows its loan's due date.
    if (auto physical = std::dynamic_pointer_cast<TWManagedPhysicalMedium>(medium)) {
        // The callback holds cell and item weakly: it keeps neither alive and does nothing once
        // either is gone.
        const QPointer<TWLAbstractMediumSearchResultTableCellView> guard(this);
        const std::weak_ptr<TWManagedPhysicalMedium> weakMedium = physical;
        // The Initial option reports the present value at once, so the badge is right before any
        // change happens.
        m_loanDueDateObserver = physical->observe(
            QStringLiteral("loan.dueDate"), foundation::KeyValueObservingOption::Initial,
            [guard, weakMedium](const foundation::KeyValueChange &) {
                const auto medium = weakMedium.lock();
                if (guard && medium)
                    guard->setLoanDueDate(medium->valueForKeyPath(QStringLiteral("loan.dueDate")));
            });
    } else {
        // No observer will report here, so a date left by an earlier item has to be cleared by
        // hand.
        setLoanDueDate({});
    }
}

bool TWLAbstractMediumSearchResultTableCellView::event(QEvent *event)
{
    const bool result = QWidget::event(event);
    // Qt sends ParentChange after the move, so parentWidget() already returns the new parent.
    if (event->type() == QEvent::ParentChange)
        viewDidMoveToSuperview();
    return result;
}

void TWLAbstractMediumSearchResultTableCellView::viewDidMoveToSuperview()
{
    // Dropping the old connection first prevents double updates when the cell is moved again.
    disconnect(m_rowSelectionObserver);
    TWSearchResultsTableView *table = m_controller ? m_controller->tableView() : nullptr;
    // Joining the table, the cell is not yet its row's: whoever made it says whether that row is selected.
    if (table && table->selectionModel() && parentWidget() == table->viewport())
        m_rowSelectionObserver = connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                                         [this] { updateSelection(); });
    else
        setSelected(false);
}

void TWLAbstractMediumSearchResultTableCellView::setSelected(bool selected)
{
    m_coverImageView->setSelected(selected);
}

void TWLAbstractMediumSearchResultTableCellView::updateSelection()
{
    // The row is looked up each time because the cell stores no index. With no controller it is
    // -1, and the test below stops before using the null pointer.
    const int row = m_controller ? m_controller->rowOfView(this) : -1;
    setSelected(row >= 0 && m_controller->isRowSelected(row));
}
