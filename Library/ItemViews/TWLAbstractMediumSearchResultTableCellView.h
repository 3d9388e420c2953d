#pragma once

#include <QtCore/QPointer>
#include <QtCore/QVariant>
#include <QtWidgets/QWidget>

#include <memory>

class QToolButton;
class TWCoverImageView;
class TWManagedAbstractMedium;
class TWOutBadgeView;
class TWSearchResultsTableRowObject;
class TWSearchResultsViewController;
class TWTextLineView;

namespace foundation {
class ObservationToken;
}

// The cell of a local item or an online result in the search popover: cover, title, creators, the loan badge of an
// owned item that is out, and buttons for the row's action menu and for accepting the row. The cover looks selected
// with its row. Main thread only.
class TWLAbstractMediumSearchResultTableCellView : public QWidget {
    Q_OBJECT
public:
    explicit TWLAbstractMediumSearchResultTableCellView(TWSearchResultsViewController *controller,
                                                        QWidget *parent = nullptr);
    ~TWLAbstractMediumSearchResultTableCellView() override;

    // The popover the cell works for; a cell kept for later popovers works for none meanwhile.
    void setController(TWSearchResultsViewController *controller);

    TWSearchResultsTableRowObject *objectValue() const { return m_objectValue; }
    // Clearing the object value (null) unbinds everything.
    void setObjectValue(TWSearchResultsTableRowObject *row);
    std::shared_ptr<TWManagedAbstractMedium> abstractMedium() const;

    // The due date of the owned item's loan; invalid when the item is not out (or not owned).
    QVariant loanDueDate() const { return m_loanDueDate; }
    void setLoanDueDate(const QVariant &dueDate);

    // Whether its row is selected, for a new cell; later changes of the selection reach it by themselves.
    void setSelected(bool selected);

    TWCoverImageView *draggingCoverImageView() const { return m_coverImageView; }
    QList<QWidget *> draggingLabelSubviews() const;
    TWOutBadgeView *outBadgeView() const { return m_outBadgeView; }
    TWTextLineView *titleTextField() const { return m_titleTextField; }
    TWTextLineView *creatorsCompositeStringTextField() const { return m_creatorsCompositeStringTextField; }
    QToolButton *actionMenuButton() const { return m_actionMenuButton; }
    QToolButton *acceptButton() const { return m_acceptButton; }

protected:
    bool event(QEvent *event) override;

private:
    void abstractMediumDidChange();
    void viewDidMoveToSuperview();
    void updateSelection();

    QPointer<TWSearchResultsViewController> m_controller;
    QPointer<TWSearchResultsTableRowObject> m_objectValue;
    QVariant m_loanDueDate;
    TWCoverImageView *m_coverImageView;
    TWTextLineView *m_titleTextField;
    TWTextLineView *m_creatorsCompositeStringTextField;
    TWOutBadgeView *m_outBadgeView;
    QToolButton *m_actionMenuButton;
    QToolButton *m_acceptButton;
    std::shared_ptr<foundation::ObservationToken> m_loanDueDateObserver;
    QMetaObject::Connection m_rowSelectionObserver;
};
