#pragma once

#include "KeyValueObject.h"
#include "Predicate.h"
#include "SortDescriptor.h"

#include <QtCore/QAbstractTableModel>
#include <QtCore/QHash>
#include <QtCore/QItemSelectionModel>
#include <QtCore/QPointer>

#include <memory>

namespace coredata {
class ManagedObjectContext;
class PiecewiseFetch;
} // namespace coredata

namespace foundation {
class Error;
class UndoManager;
} // namespace foundation

namespace appkit {

class ItemIndex;
class KeyValueBinding;
class SelectionProxy;

// Arranges a content array (given, or fetched from a context by entity and predicate) into arranged objects:
// those passing the filter predicate, in the order of the sort descriptors. Arranging happens when asked
// (rearrangeObjects) or when the filter or sort changes, never because objects changed: objects the context
// inserts that match the fetch predicate are appended, deleted ones leave, updated ones are redrawn in place. A
// controller given its content redraws its objects that a context it was given reports changed.
// Views use it as a table model (one column per key path, or one column of the objects) with its selection model;
// bindings observe its keys ("arrangedObjects", "selectedObjects", "selectionIndexes", "selection") and write
// through "selection", which sets every selected object in one undo step. A QObject owned by its parent; main
// thread only.
class ArrayController : public QAbstractTableModel, public foundation::KeyValueObject {
    Q_OBJECT

public:
    enum Role { ObjectRole = Qt::UserRole + 1 };

    explicit ArrayController(QObject *parent = nullptr);
    ~ArrayController() override;

    // The content as given, for controllers that do not fetch; arranges at once.
    QVariantList content() const { return m_content; }
    void setContent(const QVariantList &objects);
    // Follows a changed content without re-sorting: objects that left go, new ones that pass the filter join the end
    // until the next arrangement. A first content is arranged.
    void updateContent(const QVariantList &objects);

    // Fetching: the context and what to fetch. fetch replaces the content and arranges; from then on the
    // context's changes are followed.
    void setManagedObjectContext(std::shared_ptr<coredata::ManagedObjectContext> context);
    const QString &entityName() const { return m_entityName; }
    void setEntityName(const QString &entityName) { m_entityName = entityName; }
    const foundation::PredicatePtr &fetchPredicate() const { return m_fetchPredicate; }
    void setFetchPredicate(foundation::PredicatePtr predicate) { m_fetchPredicate = std::move(predicate); }
    // Objects come back with their values read, never as faults: arranging reads their keys at once.
    bool fetch(foundation::Error *error);
    // Fetches as fetch does, but a fetch of more than fetchesInPiecesAbove() rows that the stores can answer alone
    // is read on a worker and made into objects a slice at a time (see coredata::PiecewiseFetch): the content
    // arrives whole when it is done, and meanwhile "fetching" is true. A failure is logged.
    bool fetchAllowingPieces(foundation::Error *error);
    bool isFetching() const { return m_piecewiseFetch != nullptr; }
    static int fetchesInPiecesAbove() { return s_fetchesInPiecesAbove; }
    static void setFetchesInPiecesAbove(int rows) { s_fetchesInPiecesAbove = rows; }
    // How many fetches this controller ran, failed ones included (a diagnostic).
    int fetchCount() const { return m_fetchCount; }
    // The fetching controller shared by everyone asking for the same entity and predicate (compared by value) in
    // the context, already fetched. The context keeps it weakly: it lives while someone holds it. A failed fetch of
    // a new controller sets `error`; that controller stays shared, empty, and later requests get it without another
    // fetch and without an error.
    // A new controller fetches allowing pieces.
    static std::shared_ptr<ArrayController>
    sharedFetchingController(const std::shared_ptr<coredata::ManagedObjectContext> &context, const QString &entityName,
                             const foundation::PredicatePtr &predicate, foundation::Error *error = nullptr);

    const foundation::PredicatePtr &filterPredicate() const { return m_filterPredicate; }
    void setFilterPredicate(foundation::PredicatePtr predicate);
    const QList<foundation::SortDescriptor> &sortDescriptors() const { return m_sortDescriptors; }
    void setSortDescriptors(QList<foundation::SortDescriptor> descriptors);
    void rearrangeObjects();
    const QVariantList &arrangedObjects() const { return m_arranged; }

    QItemSelectionModel *selectionModel() const { return m_selectionModel; }
    QList<int> selectionIndexes() const;
    void setSelectionIndexes(const QList<int> &indexes);
    QVariantList selectedObjects() const;
    void setSelectedObjects(const QVariantList &objects);
    const std::shared_ptr<SelectionProxy> &selection() const { return m_selection; }
    // Writes through the selection are grouped as one undo step on this manager (none: not grouped).
    void setUndoManager(foundation::UndoManager *undoManager) { m_undoManager = undoManager; }

    // Bindings with an edit not yet written register here, so the controller can end every edit at once.
    void objectDidBeginEditing(KeyValueBinding *editor);
    void objectDidEndEditing(KeyValueBinding *editor);
    // Writes every pending edit; false when one failed validation (it stays pending).
    bool commitEditing();
    void discardEditing();

    // The table's columns; none: one column whose cells are the objects themselves.
    void setColumnKeyPaths(const QStringList &keyPaths);
    // The columns' header titles, in column order; none: the key paths.
    void setColumnTitles(const QStringList &titles);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    QVariant valueForKey(const QString &key) const override;
    void setValueForKey(const QVariant &value, const QString &key) override;

private:
    QVariantList arrange(const QVariantList &objects) const;
    bool passesFilter(const QVariant &object) const;
    void removeArrangedObjectsNotIn(const ItemIndex &kept);
    // Moves the table to `arranged` in removals, appended rows and one layout change, so views and the selection
    // follow every object.
    void applyArrangement(const QVariantList &arranged);
    void contextObjectsDidChange(const QVariantMap &userInfo);
    // Tells views that the rows of those of `objects` that are arranged show new values.
    void redrawArrangedObjects(const QVariantList &objects);
    void stopPiecewiseFetch();
    void piecewiseFetchDidFinish(const QVariantList &objects, const foundation::Error &error);
    void setValueForSelection(const QVariant &value, const QString &keyPath);
    std::shared_ptr<SelectionProxy> selectionProxyForKeyPath(const QString &keyPath);
    void announceSelectionIfChanged();
    void announceArrangedObjects(const std::function<void()> &change);

    QVariantList m_content;
    QVariantList m_arranged;
    QList<foundation::SortDescriptor> m_sortDescriptors;
    foundation::PredicatePtr m_filterPredicate;
    QStringList m_columnKeyPaths;
    QStringList m_columnTitles;

    std::shared_ptr<coredata::ManagedObjectContext> m_context;
    QString m_entityName;
    foundation::PredicatePtr m_fetchPredicate;
    quint64 m_contextObservation = 0;
    int m_fetchCount = 0;
    std::unique_ptr<coredata::PiecewiseFetch> m_piecewiseFetch;
    static int s_fetchesInPiecesAbove;

    QItemSelectionModel *m_selectionModel;
    QVariantList m_announcedSelection;
    QList<int> m_announcedIndexes;
    std::shared_ptr<SelectionProxy> m_selection;
    QHash<QString, std::shared_ptr<SelectionProxy>> m_selectionProxies;
    foundation::UndoManager *m_undoManager = nullptr;
    QList<QPointer<KeyValueBinding>> m_editors;
};

} // namespace appkit
