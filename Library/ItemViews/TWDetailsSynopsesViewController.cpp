#include "TWDetailsSynopsesViewController.h"

#include "ArrayController.h"
#include "KeyValueCoding.h"
#include "ManagedObjectContext.h"
#include "NotificationCenter.h"
#include "SortDescriptor.h"
#include "StringTable.h"
#include "TWAttributedString.h"
#include "TWDetailsViewController.h"
#include "TWManagedAbstractSynopsis.h"
#include "TWManagedPhysicalMedium.h"
#include "TWSynopsisCellView.h"

#include <QtGui/QTextDocument>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>

TWDetailsSynopsesViewController::TWDetailsSynopsesViewController(QObject *parent)
    : TWDetailsCommonSectionViewController(parent), m_synopsesArrayController(new appkit::ArrayController(this))
{
    setTitle(foundation::localizedString(QStringLiteral("Descriptions")));
    // awakeFromNib: sorted by order.
    m_synopsesArrayController->setSortDescriptors({foundation::SortDescriptor(QStringLiteral("order"), true)});
    m_overrideRow = -1;
}

TWDetailsSynopsesViewController::~TWDetailsSynopsesViewController()
{
    foundation::NotificationCenter::defaultCenter().removeObserver(m_synopsisDidChangeObserver);
}

QWidget *TWDetailsSynopsesViewController::loadView()
{
    m_tableView = new QWidget;
    m_tableView->setObjectName(QStringLiteral("synopsesTableView"));
    m_tableView->setAccessibleName(title());
    m_tableLayout = new QVBoxLayout(m_tableView);
    m_tableLayout->setContentsMargins(0, 0, 0, 0);
    m_tableLayout->setSpacing(0);
    return m_tableView;
}

std::shared_ptr<TWManagedPhysicalMedium> TWDetailsSynopsesViewController::shownMedium() const
{
    const TWDetailsViewController *inspector = detailsViewController();
    if (!inspector || inspector->selectedMedia().size() != 1)
        return nullptr;
    return inspector->selectedMedia().constFirst();
}

std::shared_ptr<TWManagedAbstractSynopsis> TWDetailsSynopsesViewController::synopsisAtRow(int row) const
{
    return m_rows.value(row);
}

TWSynopsisCellView *TWDetailsSynopsesViewController::cellViewAtRow(int row) const
{
    return m_cells.value(row);
}

void TWDetailsSynopsesViewController::reset()
{
    TWDetailsCommonSectionViewController::reset();
    // 1. The previous item's observer goes.
    auto &center = foundation::NotificationCenter::defaultCenter();
    center.removeObserver(m_synopsisDidChangeObserver);
    m_synopsisDidChangeObserver = 0;
    const auto medium = shownMedium();
    // 2. A change of the shown item's descriptions resets the section.
    if (medium && medium->managedObjectContext()) {
        const std::weak_ptr<TWManagedPhysicalMedium> weakMedium = medium;
        const QPointer<TWDetailsSynopsesViewController> self(this);
        m_synopsisDidChangeObserver = center.addObserver(
            coredata::ManagedObjectContextObjectsDidChangeNotification, medium->managedObjectContext(),
            [self, weakMedium](const foundation::Notification &) {
                const auto shown = weakMedium.lock();
                if (!self || !shown)
                    return;
                const QVariantMap changes = shown->changedValuesForCurrentEvent();
                bool relevant = changes.contains(QStringLiteral("userSynopsis")) ||
                                changes.contains(QStringLiteral("amazonSynopses"));
                if (const auto user = shown->userSynopsis())
                    relevant = relevant || user->changedValuesForCurrentEvent().contains(QStringLiteral("htmlString"));
                if (relevant && !self->m_userSynopsisEdited)
                    self->reset();
            });
    }
    // 3.
    const std::shared_ptr<TWManagedAbstractSynopsis> user = medium ? medium->userSynopsis() : nullptr;
    QVariantList content;
    const bool editing = isEditingDetails() && medium;
    if (!editing) {
        // 4. An empty description of the user's is not shown.
        m_editingUserSynopsisTextFieldHeight = 0;
        if (user && !TW::attributedStringIsEmpty(user->attributedString()))
            content.append(foundation::objectValue(user));
    } else {
        m_overrideRow = -1;
        m_overrideRowTextFieldHeight = 0;
        // The user's description is made only once something is typed: until then its row stands empty.
        if (user)
            content.append(foundation::objectValue(user));
    }
    // 5.
    if (medium)
        for (const auto &synopsis : medium->amazonSynopses())
            content.append(foundation::objectValue(synopsis));
    m_synopsesArrayController->setContent(content);
    m_synopsesArrayController->rearrangeObjects();
    m_rows.clear();
    if (editing && !user)
        m_rows.append(nullptr);
    for (const QVariant &value : m_synopsesArrayController->arrangedObjects())
        m_rows.append(foundation::sharedObjectInValueAs<TWManagedAbstractSynopsis>(value));
    m_userSynopsisEdited = false;
    m_editedMedium = medium;
    // 6.
    reloadData();
    if (editing && !m_rows.isEmpty()) {
        _calculateUserSynopsisRowHeight();
        m_selectedRow = 0;
        if (TWSynopsisCellView *cell = cellViewAtRow(0)) {
            TWSynopsisTextView *field = cell->textField();
            field->setFocus(Qt::OtherFocusReason);
            field->selectAll();
        }
    } else {
        m_selectedRow = -1;
        _calculateOverrideRowHeight();
    }
}

void TWDetailsSynopsesViewController::reloadData()
{
    if (!m_tableView)
        view();
    for (TWSynopsisCellView *cell : std::as_const(m_cells))
        delete cell;
    m_cells.clear();
    const bool editing = isEditingDetails();
    for (int row = 0; row < m_rows.size(); ++row) {
        const auto &synopsis = m_rows.at(row);
        auto *cell = new TWSynopsisCellView(m_tableView);
        const bool isUserRow = row == 0 && (!synopsis || synopsis->isEditable());
        cell->sourceLabel()->setText(synopsis ? synopsis->source()
                                              : foundation::localizedString(QStringLiteral("Your Description")));
        TWSynopsisTextView *field = cell->textField();
        field->setAccessibleName(cell->sourceLabel()->text());
        const TWAttributedString text = synopsis ? synopsis->attributedString() : nullptr;
        if (text)
            field->setDocument(text->clone(field));
        field->document()->setDocumentMargin(0);
        if (editing && isUserRow) {
            field->setReadOnly(false);
            field->setTextInteractionFlags(Qt::TextEditorInteraction);
            field->setFocusPolicy(Qt::StrongFocus);
            field->setFrameShape(QFrame::StyledPanel);
            if (detailsViewController())
                TWDetailsViewController::setTextFieldDelegate(field, detailsViewController());
            field->installEventFilter(this);
            connect(field, &QTextEdit::textChanged, this, [this, field] {
                if (field->hasFocus()) {
                    m_userSynopsisEdited = true;
                    controlTextDidChange(field);
                }
            });
        } else {
            field->setFocusPolicy(Qt::NoFocus);
        }
        connect(cell, &TWSynopsisCellView::clicked, this,
                [this](TWSynopsisCellView *clicked) { tableViewShouldSelectRow(int(m_cells.indexOf(clicked))); });
        m_tableLayout->addWidget(cell);
        m_cells.append(cell);
    }
    for (int row = 0; row < m_cells.size(); ++row)
        noteHeightOfRowChanged(row);
}

int TWDetailsSynopsesViewController::tableViewHeightOfRow(int row) const
{
    int extra = 0;
    if (row == 0 && isEditingDetails())
        extra = std::max(0, m_editingUserSynopsisTextFieldHeight - collapsedTextHeight);
    else if (row == m_overrideRow)
        extra = std::max(0, m_overrideRowTextFieldHeight - collapsedTextHeight);
    return rowHeight + extra;
}

void TWDetailsSynopsesViewController::noteHeightOfRowChanged(int row)
{
    TWSynopsisCellView *cell = cellViewAtRow(row);
    if (!cell)
        return;
    const int height = tableViewHeightOfRow(row);
    cell->setSynopsisTextFieldHeightConstraint(height - (rowHeight - collapsedTextHeight));
    cell->setFixedHeight(height);
}

bool TWDetailsSynopsesViewController::tableViewShouldSelectRow(int row)
{
    if (row < 0 || row >= numberOfRows())
        return false;
    if (!isEditingDetails()) {
        const int expanded = m_overrideRow;
        _clearOverrideRow();
        if (row != expanded) {
            m_overrideRow = row;
            _calculateOverrideRowHeight();
        }
        return false;
    }
    if (row != 0)
        return false;
    m_selectedRow = 0;
    _calculateUserSynopsisRowHeight();
    return true;
}

void TWDetailsSynopsesViewController::_calculateUserSynopsisRowHeight()
{
    TWSynopsisCellView *cell = cellViewAtRow(0);
    if (!cell)
        return;
    cell->layout()->activate();
    m_editingUserSynopsisTextFieldHeight = cell->textField()->fittingTextHeight();
    noteHeightOfRowChanged(0);
}

void TWDetailsSynopsesViewController::_calculateOverrideRowHeight()
{
    if (m_overrideRow < 0)
        return;
    TWSynopsisCellView *cell = cellViewAtRow(m_overrideRow);
    if (!cell) {
        // The expanded row is gone.
        m_overrideRow = -1;
        m_overrideRowTextFieldHeight = 0;
        return;
    }
    cell->layout()->activate();
    m_overrideRowTextFieldHeight = cell->textField()->fittingTextHeight();
    noteHeightOfRowChanged(m_overrideRow);
}

void TWDetailsSynopsesViewController::_clearOverrideRow()
{
    if (m_overrideRow < 0)
        return;
    const int row = m_overrideRow;
    m_overrideRow = -1;
    m_overrideRowTextFieldHeight = 0;
    noteHeightOfRowChanged(row);
}

void TWDetailsSynopsesViewController::controlTextDidChange(QWidget *)
{
    _calculateUserSynopsisRowHeight();
}

void TWDetailsSynopsesViewController::commitUserSynopsisEdit()
{
    if (!m_userSynopsisEdited)
        return;
    m_userSynopsisEdited = false;
    const auto medium = m_editedMedium.lock();
    TWSynopsisCellView *cell = cellViewAtRow(0);
    if (!medium || !cell)
        return;
    const TWAttributedString typed(cell->textField()->document()->clone());
    const TWAttributedString stored = medium->userSynopsisAttributedString();
    if (TW::attributedStringIsEmpty(typed) && TW::attributedStringIsEmpty(stored))
        return;
    if (TW::attributedStringsEqual(typed, stored))
        return;
    medium->setValue(TW::attributedStringIsEmpty(typed) ? QVariant() : TW::attributedStringValue(typed),
                     QStringLiteral("userSynopsisAttributedString"), true);
}

void TWDetailsSynopsesViewController::setEditingDetails(bool editingDetails)
{
    if (editingDetails != isEditingDetails()) {
        // The edit in progress ends first.
        QWidget *focus = QApplication::focusWidget();
        if (focus && m_tableView && m_tableView->isAncestorOf(focus)) {
            commitUserSynopsisEdit();
            focus->clearFocus();
        } else {
            commitUserSynopsisEdit();
        }
    }
    TWDetailsCommonSectionViewController::setEditingDetails(editingDetails);
}

bool TWDetailsSynopsesViewController::eventFilter(QObject *watched, QEvent *event)
{
    // Leaving the user's description stores it.
    if (event->type() == QEvent::FocusOut && m_cells.value(0) && watched == m_cells.value(0)->textField())
        commitUserSynopsisEdit();
    return TWDetailsCommonSectionViewController::eventFilter(watched, event);
}
