#pragma once

#include "Predicate.h"
#include "TWSourceViewController.h"

namespace appkit {
class ArrayController;
}
class QTableView;

// A source showing the items of one entity that match a predicate as a table of titles, creators and types (the
// wishlist until its own view exists). The items follow the library context's changes. Owned by its parent source;
// main thread only.
class TWMediaTableSourceViewController : public TWSourceViewController {
    Q_OBJECT
public:
    TWMediaTableSourceViewController(TWSourceViewController *parentSource, std::shared_ptr<TWManagedRootShelf> rootShelf,
                                     QString title, QString persistentIdentifier, QString entityName,
                                     foundation::PredicatePtr fetchPredicate);
    ~TWMediaTableSourceViewController() override;

    TWSourcePersistentIdentifier sourcePersistentIdentifier() const override { return m_persistentIdentifier; }
    QWidget *defaultFirstResponder() override;
    // The items shown, fetched on first use; null without a library document.
    appkit::ArrayController *mediaArrayController() const;

    TWMediaList media() const override;
    TWMediaList selectedMedia() const override;
    void selectAndScrollToMedia(const TWMediaList &media) override;

protected:
    QWidget *loadView() override;

private:
    void filterMediaTypeDidChange() const;

    QString m_persistentIdentifier;
    QString m_entityName;
    foundation::PredicatePtr m_fetchPredicate;
    mutable std::shared_ptr<appkit::ArrayController> m_arrayController;
    QPointer<QTableView> m_tableView;
    std::shared_ptr<foundation::ObservationToken> m_filterObservation;
};
