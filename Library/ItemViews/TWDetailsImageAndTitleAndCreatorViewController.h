#pragma once

#include "TWDetailsCommonSectionViewController.h"

#include <memory>

class QLineEdit;
class TWCoverImageView;
class TWManagedLibrary;
class TWOutBadgeView;
class TWSourceViewController;

namespace foundation {
class ObservationToken;
}

// The inspector's header section: the cover well, title and creators of the selection, the loan badge, and a way
// to jump to the borrower's source. Its title (the text on its separator) names the media type or counts the items.
// It has no edit mode of its own. Owned by its inspector; main thread only.
class TWDetailsImageAndTitleAndCreatorViewController : public TWDetailsCommonSectionViewController {
    Q_OBJECT
public:
    explicit TWDetailsImageAndTitleAndCreatorViewController(QObject *parent = nullptr);
    ~TWDetailsImageAndTitleAndCreatorViewController() override;

    // Empty with no selection; one item: its type's name in capitals; several: "%ld %@" with the count and the
    // plural names of the types (at most 4 before generalizing).
    QString title() const override;
    bool showsEditButton() const override { return false; }
    void setDetailsViewController(TWDetailsViewController *detailsViewController) override;
    void reset() override;

    QLineEdit *titleTextField() const { return m_titleTextField; }
    QLineEdit *creatorsTextField() const { return m_creatorsTextField; }
    TWCoverImageView *coverImageView() const { return m_coverImageView; }
    TWOutBadgeView *outBadgeView() const { return m_outBadgeView; }
    // The selection's borrower ("selection.loan.borrower"), when it is one library.
    const std::shared_ptr<TWManagedLibrary> &borrower() const { return m_borrower; }
    // The friend source of the borrower, when the borrower is a friend with a source.
    TWSourceViewController *friendSourceForBorrower() const;
    // Selects the borrower's source and shows the right pane.
    Q_INVOKABLE void jumpToLoan(QObject *sender);

    QVariant valueForKey(const QString &key) const override;
    QStringList keyPathsForValuesAffectingValueForKey(const QString &key) const override;

protected:
    QWidget *loadView() override;

private:
    void awakeFromNib();
    void setBorrower(std::shared_ptr<TWManagedLibrary> borrower);

    QLineEdit *m_titleTextField = nullptr;
    QLineEdit *m_creatorsTextField = nullptr;
    TWCoverImageView *m_coverImageView = nullptr;
    TWOutBadgeView *m_outBadgeView = nullptr;
    std::shared_ptr<TWManagedLibrary> m_borrower;
    std::shared_ptr<foundation::ObservationToken> m_borrowerBinding;
    std::shared_ptr<foundation::ObservationToken> m_dueDateBinding;
    std::shared_ptr<foundation::ObservationToken> m_selectionObserver;
};
