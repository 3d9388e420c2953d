/*
 * Presents a list of values as table rows that can also be observed by key. Content arrives whole,
 * from a fetch, or through the change notifications of a managed object context; filtering and
 * sorting it gives the arranged list, and each row of the model is one arranged item. Row changes
 * are made under Qt's model notifications, so that the selection model and views can follow the
 * rows that survive, and are announced under their keys as well. After them the selection is
 * compared with the one last announced, and observers hear of it only if it differs.
 */
#include "ArrayController.h"

#include "Error.h"
#include "FetchRequest.h"
#include "KeyValueBinding.h"
#include "KeyValueComparison.h"
#include "ManagedObject.h"
#include "ManagedObjectContext.h"
#include "NotificationCenter.h"
#include "ObjectModel.h"
#include "PersistentStoreCoordinator.h"
#include "PiecewiseFetch.h"
#include "SelectionProxy.h"
#include "SystemLog.h"
#include "UndoManager.h"
#include "WeakValueMap.h"

#include <QtCore/QSet>

#include <algorithm>

namespace appkit {

namespace {

const QString arrangedObjectsKey = QStringLiteral("arrangedObjects");
const QString contentKey = QStringLiteral("content");
const QString fetchingKey = QStringLiteral("fetching");
const QString selectionKey = QStringLiteral("selection");
const QString selectionIndexesKey = QStringLiteral("selectionIndexes");
const QString selectedObjectsKey = QStringLiteral("selectedObjects");

// Objects are the same by identity, other values by value.
bool sameItem(const QVariant &a, const QVariant &b)
{
    // Two distinct objects differ even if their contents match, and an object never equals a plain
    // value.
    if (const foundation::KeyValueObject *object = foundation::objectInValue(a))
        return object == foundation::objectInValue(b);
    return !foundation::objectInValue(b) && foundation::valuesAreEqual(a, b);
}

QVariantList objectsUnderKey(const QVariantMap &userInfo, const QString &key)
{
    return foundation::collectionElements(userInfo.value(key));
}

// Identifies a shared controller by what it fetches. Two predicates are compared by isEqual(); if
// either is missing, the keys match only when both are. The hash has to agree with this, so a
// missing predicate adds a fixed 0.
struct FetchKey {
    QString entityName;
    foundation::PredicatePtr predicate;

    friend bool operator==(const FetchKey &a, const FetchKey &b)
    {
        if (a.entityName != b.entityName)
            return false;
        return a.predicate && b.predicate ? a.predicate->isEqual(*b.predicate) : a.predicate == b.predicate;
    }
    friend size_t qHash(const FetchKey &key, size_t seed = 0)
    {
        return qHashMulti(seed, key.entityName, key.predicate ? key.predicate->hash() : 0);
    }
};

QVariantList objectValuesOf(const QList<std::shared_ptr<coredata::ManagedObject>> &objects)
{
    QVariantList values;
    values.reserve(objects.size());
    for (const auto &object : objects)
        values.append(foundation::objectValue(object));
    return values;
}

const QString sharedControllersKey = QStringLiteral("ArrayController-SharedFetchingControllers");

// What a controller's fetches ask for: the objects of its entity that pass its predicate.
coredata::FetchRequest contentFetchRequest(const QString &entityName, const foundation::PredicatePtr &predicate)
{
    coredata::FetchRequest request(entityName);
    request.setPredicate(predicate);
    return request;
}

} // namespace

// Where each item of a list stands; objects are found by hash, the rare plain values by search.
class ItemIndex {
public:
    // The list is held by reference, so it has to outlive the index and stay unchanged while the
    // index is in use. An object that occurs twice is found at its last row, a repeated plain
    // value at its first.
    explicit ItemIndex(const QVariantList &items) : m_items(items)
    {
        for (qsizetype row = 0; row < items.size(); ++row) {
            if (const auto *object = foundation::objectInValue(items.at(row)))
                m_objects.insert(object, row);
        }
    }
    qsizetype indexOf(const QVariant &item) const
    {
        if (const auto *object = foundation::objectInValue(item))
            return m_objects.value(object, -1);
        for (qsizetype row = 0; row < m_items.size(); ++row) {
            if (sameItem(m_items.at(row), item))
                return row;
        }
        return -1;
    }
    bool contains(const QVariant &item) const { return indexOf(item) >= 0; }

private:
    const QVariantList &m_items;
    QHash<const foundation::KeyValueObject *, qsizetype> m_objects;
};

struct SharedFetchingControllers {
    foundation::WeakValueMap<FetchKey, ArrayController> controllers;
};

} // namespace appkit

// The macro has to stand at global scope, so the namespace is closed before it and reopened after
// it.
Q_DECLARE_METATYPE(std::shared_ptr<appkit::SharedFetchingControllers>)

namespace appkit {

ArrayController::ArrayController(QObject *parent)
    : QAbstractTableModel(parent), m_selectionModel(new QItemSelectionModel(this, this))
{
    m_selection = selectionProxyForKeyPath(QString());
    connect(m_selectionModel, &QItemSelectionModel::selectionChanged, this, [this] { announceSelectionIfChanged(); });
}

ArrayController::~ArrayController()
{
    if (m_contextObservation)
        foundation::NotificationCenter::defaultCenter().removeObserver(m_contextObservation);
}

// Makes one proxy per key path and hands out the same one from then on. The closures hold the
// controller through a QPointer because a proxy is shared and may outlive it; it then reads an
// empty selection and its writes do nothing.
std::shared_ptr<SelectionProxy> ArrayController::selectionProxyForKeyPath(const QString &keyPath)
{
    auto &proxy = m_selectionProxies[keyPath];
    if (!proxy) {
        const QPointer<ArrayController> self(this);
        SelectionProxy::Source source{
            [self] { return self ? self->selectedObjects() : QVariantList(); },
            [self](const QVariant &value, const QString &path) {
                if (self)
                    self->setValueForSelection(value, path);
            },
            [self](const QString &path) { return self ? self->selectionProxyForKeyPath(path) : nullptr; }};
        proxy = std::make_shared<SelectionProxy>(std::move(source), keyPath);
    }
    return proxy;
}

// Replaces the content and arranges it anew. The content change is announced as complete before
// the rows change, so an observer of `content` that reads the arranged objects at that moment
// still gets the old ones.
void ArrayController::setContent(const QVariantList &objects)
{
    willChangeValueForKey(contentKey);
    m_content = objects;
    didChangeValueForKey(contentKey);
    applyArrangement(arrange(m_content));
}

// Moves the observation from the old context to the new one. exchange() zeroes the id, so that
// after a null context the destructor has nothing left to remove. The content stays as it is, and
// nothing is fetched here.
void ArrayController::setManagedObjectContext(std::shared_ptr<coredata::ManagedObjectContext> context)
{
    auto &center = foundation::NotificationCenter::defaultCenter();
    if (m_contextObservation)
        center.removeObserver(std::exchange(m_contextObservation, 0));
    m_context = std::move(context);
    if (!m_context)
        return;
    const QPointer<ArrayController> self(this);
    m_contextObservation = center.addObserver(coredata::ManagedObjectContextObjectsDidChangeNotification,
                                              m_context.get(), [self](const foundation::Notification &notification) {
                                                  if (self)
                                                      self->contextObjectsDidChange(notification.userInfo);
                                              });
}

int ArrayController::s_fetchesInPiecesAbove = 2000;

// Fetches at once and replaces the content. False has two forms: without a context or an entity
// name `error` is untouched, and after a failed fetch it receives the reason if the caller passed
// one. The content stays as it was in both. A fetch in pieces that is under way is given up first,
// as this one takes its place.
bool ArrayController::fetch(foundation::Error *error)
{
    if (!m_context || m_entityName.isEmpty())
        return false;
    stopPiecewiseFetch();
    coredata::FetchRequest request = contentFetchRequest(m_entityName, m_fetchPredicate);
    request.setIncludesPropertyValues(true);
    ++m_fetchCount;
    foundation::Error fetchError;
    const auto objects = m_context->executeFetchRequest(request, &fetchError);
    if (!fetchError.isNull()) {
        if (error)
            *error = fetchError;
        return false;
    }
    setContent(objectValuesOf(objects));
    return true;
}

// True means that the content is there or that a fetch in pieces has started, so the rows may
// still be to come. When start() returns nothing, the plain fetch() runs instead. An error of a
// fetch in pieces comes later and is logged, not returned.
bool ArrayController::fetchAllowingPieces(foundation::Error *error)
{
    if (!m_context || m_entityName.isEmpty())
        return false;
    stopPiecewiseFetch();
    const QPointer<ArrayController> self(this);
    std::unique_ptr<coredata::PiecewiseFetch> piecewise =
        coredata::PiecewiseFetch::start(m_context, contentFetchRequest(m_entityName, m_fetchPredicate),
                                        s_fetchesInPiecesAbove, [self](coredata::PiecewiseFetch::Result result) {
                                            if (self)
                                                self->piecewiseFetchDidFinish(objectValuesOf(result.objects),
                                                                              result.error);
                                        });
    if (!piecewise)
        return fetch(error);
    ++m_fetchCount;
    willChangeValueForKey(fetchingKey);
    m_piecewiseFetch = std::move(piecewise);
    didChangeValueForKey(fetchingKey);
    return true;
}

void ArrayController::stopPiecewiseFetch()
{
    if (!m_piecewiseFetch)
        return;
    willChangeValueForKey(fetchingKey);
    // It may be finishing: it goes once its call has returned.
    m_piecewiseFetch.release()->deleteLater();
    didChangeValueForKey(fetchingKey);
}

void ArrayController::piecewiseFetchDidFinish(const QVariantList &objects, const foundation::Error &error)
{
    // Ends the fetching state before the content is set, so observers of the new content no longer
    // see a fetch under way.
    stopPiecewiseFetch();
    if (!error.isNull())
        foundation::logToSystem(QStringLiteral("Could not fetch %1: %2").arg(m_entityName, error.localizedDescription()));
    // Objects that joined while the rows were read stay, after the fetched ones.
    QVariantList content = objects;
    // With D already in the content, fetched A and B give A, B, D, and fetched A and D give A, D.
    // The merge also runs after an error, so the content held until then is not lost.
    if (!m_content.isEmpty()) {
        const ItemIndex fetched(objects);
        for (const QVariant &object : std::as_const(m_content))
            if (!fetched.contains(object))
                content.append(object);
    }
    setContent(content);
}

// Returns the controller found in this context's table for an equal entity name and predicate, or
// makes, fills and registers one. The table sits in the context's user info, so controllers are
// shared only within one context, which must not be null. A controller found there is not fetched
// again and `error` is left alone; a new one is returned even if its fetch failed.
std::shared_ptr<ArrayController>
ArrayController::sharedFetchingController(const std::shared_ptr<coredata::ManagedObjectContext> &context,
                                          const QString &entityName, const foundation::PredicatePtr &predicate,
                                          foundation::Error *error)
{
    QVariant &stored = context->userInfo()[sharedControllersKey];
    auto table = stored.value<std::shared_ptr<SharedFetchingControllers>>();
    if (!table) {
        table = std::make_shared<SharedFetchingControllers>();
        stored = QVariant::fromValue(table);
    }
    const FetchKey key{entityName, predicate};
    if (auto shared = table->controllers.object(key))
        return shared;
    auto controller = std::make_shared<ArrayController>();
    controller->setManagedObjectContext(context);
    controller->setEntityName(entityName);
    controller->setFetchPredicate(predicate);
    controller->fetchAllowingPieces(error);
    table->controllers.setObject(key, controller);
    return controller;
}

void ArrayController::setFilterPredicate(foundation::PredicatePtr predicate)
{
    willChangeValueForKey(QStringLiteral("filterPredicate"));
    m_filterPredicate = std::move(predicate);
    didChangeValueForKey(QStringLiteral("filterPredicate"));
    rearrangeObjects();
}

void ArrayController::setSortDescriptors(QList<foundation::SortDescriptor> descriptors)
{
    willChangeValueForKey(QStringLiteral("sortDescriptors"));
    m_sortDescriptors = std::move(descriptors);
    didChangeValueForKey(QStringLiteral("sortDescriptors"));
    rearrangeObjects();
}

void ArrayController::rearrangeObjects()
{
    applyArrangement(arrange(m_content));
}

bool ArrayController::passesFilter(const QVariant &object) const
{
    return !m_filterPredicate || m_filterPredicate->evaluateWithObject(object);
}

QVariantList ArrayController::arrange(const QVariantList &objects) const
{
    // Nothing to leave out or reorder: the list is shared, not copied.
    if (!m_filterPredicate && m_sortDescriptors.isEmpty())
        return objects;
    QVariantList filtered;
    filtered.reserve(objects.size());
    for (const QVariant &object : objects) {
        if (passesFilter(object))
            filtered.append(object);
    }
    if (m_sortDescriptors.isEmpty())
        return filtered;
    return foundation::SortDescriptor::sortedArrayUsingDescriptors(std::move(filtered), m_sortDescriptors);
}

void ArrayController::announceArrangedObjects(const std::function<void()> &change)
{
    willChangeValueForKey(arrangedObjectsKey);
    change();
    didChangeValueForKey(arrangedObjectsKey);
}

// Turns the current rows into `arranged` in three steps: drop what is gone, append what is new,
// then reorder. A reset would clear the selection, while these steps let it follow its items. Rows
// A, B, C turned into C, D, A pass through A, C and A, C, D; the layout change then moves
// persistent indexes at A from row 0 to 2 and at C from 1 to 0. The returns inside leave only the
// lambda, so the selection is checked on every path.
void ArrayController::applyArrangement(const QVariantList &arranged)
{
    announceArrangedObjects([&] {
        if (m_arranged.isEmpty()) {
            // A first fill is one reset: nothing is selected or followed yet, and views lay out all rows at once.
            if (arranged.isEmpty())
                return;
            beginResetModel();
            m_arranged = arranged;
            endResetModel();
            return;
        }
        removeArrangedObjectsNotIn(ItemIndex(arranged));
        QVariantList added;
        {
            // The index refers to m_arranged, so it is confined to this block and gone before rows
            // are appended.
            const ItemIndex present(m_arranged);
            for (const QVariant &object : arranged) {
                if (!present.contains(object))
                    added.append(object);
            }
        }
        if (!added.isEmpty()) {
            beginInsertRows({}, int(m_arranged.size()), int(m_arranged.size() + added.size() - 1));
            m_arranged.append(added);
            endInsertRows();
        }
        const bool sameOrder = std::equal(m_arranged.cbegin(), m_arranged.cend(), arranged.cbegin(), arranged.cend(),
                                          [](const QVariant &a, const QVariant &b) { return sameItem(a, b); });
        if (sameOrder)
            return;
        // Has to come before the persistent indexes are read, because the selection model answers
        // it by making some to remember its rows.
        emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        const ItemIndex target(arranged);
        const QModelIndexList from = persistentIndexList();
        QModelIndexList to;
        to.reserve(from.size());
        // Looks up the item at each old row, so it has to run before m_arranged takes the new
        // order.
        for (const QModelIndex &index : from)
            to.append(this->index(int(target.indexOf(m_arranged.at(index.row()))), index.column()));
        m_arranged = arranged;
        changePersistentIndexList(from, to);
        emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    });
    announceSelectionIfChanged();
}

// Works from the end, so that a removal does not shift the rows still to be checked, and takes
// neighbours out together. With A, B, C, D, E and only A and D kept, it removes row 4, then rows 1
// to 2 in one step. `kept` must index a list other than m_arranged, which changes here.
void ArrayController::removeArrangedObjectsNotIn(const ItemIndex &kept)
{
    for (qsizetype last = m_arranged.size() - 1; last >= 0;) {
        if (kept.contains(m_arranged.at(last))) {
            --last;
            continue;
        }
        qsizetype first = last;
        while (first > 0 && !kept.contains(m_arranged.at(first - 1)))
            --first;
        beginRemoveRows({}, int(first), int(last));
        m_arranged.remove(first, last - first + 1);
        endRemoveRows();
        last = first - 1;
    }
}

// Takes over a new content without sorting again: surviving rows keep their places and new items
// that pass the filter go to the end. Content A, B, C updated with C, D, A leaves the rows A, C,
// D, while the content itself is C, D, A. If only the order differs, no row changes. `previous`
// refers to m_content, so the comparison has to be finished before the assignment.
void ArrayController::updateContent(const QVariantList &objects)
{
    if (m_content.isEmpty()) {
        setContent(objects);
        return;
    }
    const ItemIndex previous(m_content);
    QVariantList added;
    for (const QVariant &object : objects)
        if (!previous.contains(object))
            added.append(object);
    const ItemIndex next(objects);
    const bool removes = std::any_of(m_content.cbegin(), m_content.cend(),
                                     [&](const QVariant &object) { return !next.contains(object); });
    willChangeValueForKey(contentKey);
    m_content = objects;
    didChangeValueForKey(contentKey);
    if (!removes && added.isEmpty())
        return;
    QVariantList appended;
    for (const QVariant &object : std::as_const(added))
        if (passesFilter(object))
            appended.append(object);
    announceArrangedObjects([&] {
        if (removes)
            removeArrangedObjectsNotIn(next);
        if (!appended.isEmpty()) {
            beginInsertRows({}, int(m_arranged.size()), int(m_arranged.size() + appended.size() - 1));
            m_arranged.append(appended);
            endInsertRows();
        }
    });
    announceSelectionIfChanged();
}

void ArrayController::contextObjectsDidChange(const QVariantMap &userInfo)
{
    if (m_entityName.isEmpty()) {
        // A given content is not fetched, but its objects' rows still show the context's changes of them.
        redrawArrangedObjects(objectsUnderKey(userInfo, coredata::UpdatedObjectsKey) +
                              objectsUnderKey(userInfo, coredata::RefreshedObjectsKey));
        return;
    }
    // Changes of single objects no longer describe the content, so all of it is fetched again; if
    // that fails, the old content stays.
    if (userInfo.contains(coredata::InvalidatedAllObjectsKey)) {
        fetch(nullptr);
        return;
    }
    const coredata::EntityDescription *entity =
        m_context->persistentStoreCoordinator()->managedObjectModel()->entity(m_entityName);
    // Objects of subentities count too. When the model has no entity of that name nothing
    // qualifies, and inserts and updates are passed over.
    const auto isFetchedKind = [entity](const QVariant &value) {
        const auto *object = dynamic_cast<const coredata::ManagedObject *>(foundation::objectInValue(value));
        return object && entity && object->entity()->isKindOfEntity(entity);
    };
    // Every object's fate is decided against one membership set of the content, so a change of many objects costs
    // a pass over the content rather than one per object.
    QSet<const foundation::KeyValueObject *> present;
    present.reserve(m_content.size());
    for (const QVariant &object : std::as_const(m_content))
        if (const foundation::KeyValueObject *member = foundation::objectInValue(object))
            present.insert(member);
    QSet<const foundation::KeyValueObject *> leaving, joiningSet;
    QVariantList joining, redrawn;
    for (const QVariant &object : objectsUnderKey(userInfo, coredata::DeletedObjectsKey))
        if (const foundation::KeyValueObject *member = foundation::objectInValue(object); present.remove(member))
            leaving.insert(member);
    for (const QString &key : {coredata::InsertedObjectsKey, coredata::UpdatedObjectsKey}) {
        for (const QVariant &object : objectsUnderKey(userInfo, key)) {
            if (!isFetchedKind(object))
                continue;
            const foundation::KeyValueObject *member = foundation::objectInValue(object);
            // The predicate judges the object as it is now. One that starts to match joins, one
            // that stops matching leaves, and one that still matches is only redrawn. With a
            // predicate for open tasks, an update that closes a task takes it out, and one that
            // reopens it brings it back.
            const bool matches = !m_fetchPredicate || m_fetchPredicate->evaluateWithObject(object);
            const bool isPresent = present.contains(member);
            if (matches && !isPresent) {
                joining.append(object);
                joiningSet.insert(member);
                present.insert(member);
            } else if (!matches && isPresent) {
                present.remove(member);
                // An object that joined earlier in this pass is not in m_content yet, so it is
                // taken off the joining list instead of being marked as leaving.
                if (joiningSet.remove(member))
                    joining.removeIf(
                        [member](const QVariant &value) { return foundation::objectInValue(value) == member; });
                else
                    leaving.insert(member);
            } else if (isPresent) {
                redrawn.append(object);
            }
        }
    }
    // Unlike in setContent(), the rows change inside the content announcement, so an observer told
    // of the new content finds them already updated.
    willChangeValueForKey(contentKey);
    if (!leaving.isEmpty()) {
        m_content.removeIf(
            [&leaving](const QVariant &value) { return leaving.contains(foundation::objectInValue(value)); });
        announceArrangedObjects([&] { removeArrangedObjectsNotIn(ItemIndex(m_content)); });
    }
    if (!joining.isEmpty()) {
        m_content.append(joining);
        QVariantList appended;
        // Newcomers go to the end whatever the sort descriptors say, and an updated row is neither
        // filtered nor sorted again; rearrangeObjects() does both.
        for (const QVariant &object : std::as_const(joining))
            if (passesFilter(object))
                appended.append(object);
        if (!appended.isEmpty())
            announceArrangedObjects([&] {
                beginInsertRows({}, int(m_arranged.size()), int(m_arranged.size() + appended.size() - 1));
                m_arranged.append(appended);
                endInsertRows();
            });
    }
    redrawArrangedObjects(redrawn);
    didChangeValueForKey(contentKey);
    announceSelectionIfChanged();
}

void ArrayController::redrawArrangedObjects(const QVariantList &objects)
{
    if (objects.isEmpty() || m_arranged.isEmpty())
        return;
    const ItemIndex arranged(m_arranged);
    for (const QVariant &object : objects)
        if (const qsizetype row = arranged.indexOf(object); row >= 0)
            emit dataChanged(index(int(row), 0), index(int(row), columnCount() - 1));
}

// selectedRows() reports rows that are selected across all columns and does not promise them in
// row order, hence the sort.
QList<int> ArrayController::selectionIndexes() const
{
    QList<int> rows;
    for (const QModelIndex &index : m_selectionModel->selectedRows())
        rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Selects whole rows, as selectionIndexes() counts no others. Rows out of range are skipped, an
// empty list clears the selection, and the single select() call makes the replacement one change.
void ArrayController::setSelectionIndexes(const QList<int> &indexes)
{
    QItemSelection selection;
    for (const int row : indexes) {
        if (row >= 0 && row < rowCount())
            selection.select(index(row, 0), index(row, columnCount() - 1));
    }
    m_selectionModel->select(selection, QItemSelectionModel::ClearAndSelect);
}

QVariantList ArrayController::selectedObjects() const
{
    QVariantList objects;
    for (const int row : selectionIndexes())
        objects.append(m_arranged.at(row));
    return objects;
}

// Objects without a row, such as those the filter hides, are dropped silently; if none remains,
// the selection is cleared.
void ArrayController::setSelectedObjects(const QVariantList &objects)
{
    const ItemIndex arranged(m_arranged);
    QList<int> rows;
    for (const QVariant &object : objects) {
        if (const qsizetype row = arranged.indexOf(object); row >= 0)
            rows.append(int(row));
    }
    setSelectionIndexes(rows);
}

// Called both for selection signals and after row changes, since rows can move under a selection
// without a signal. Comparing with the last announced state keeps a second call for the same
// change silent. If B is selected at row 1 and A above it is removed, the indexes go from 1 to 0
// but the object is the same, so only `selectionIndexes` is announced. The closing calls run in
// reverse order, which nests the pairs.
void ArrayController::announceSelectionIfChanged()
{
    const QList<int> indexes = selectionIndexes();
    const QVariantList objects = selectedObjects();
    const bool objectsChanged =
        !std::equal(objects.cbegin(), objects.cend(), m_announcedSelection.cbegin(), m_announcedSelection.cend(),
                    [](const QVariant &a, const QVariant &b) { return sameItem(a, b); });
    if (!objectsChanged && indexes == m_announcedIndexes)
        return;
    // The selection model tells only afterwards; observers hear both halves now, with the new values.
    const QStringList keys = objectsChanged ? QStringList{selectionIndexesKey, selectedObjectsKey, selectionKey}
                                            : QStringList{selectionIndexesKey};
    for (const QString &key : keys)
        willChangeValueForKey(key);
    m_announcedIndexes = indexes;
    m_announcedSelection = objects;
    for (auto key = keys.crbegin(); key != keys.crend(); ++key)
        didChangeValueForKey(*key);
}

void ArrayController::setValueForSelection(const QVariant &value, const QString &keyPath)
{
    if (m_undoManager)
        m_undoManager->beginUndoGrouping();
    // The list is taken once before the first write, so a write that moves rows or changes the
    // selection does not alter which objects get the value. Plain values have no key paths to set
    // and are skipped. The undo grouping around the loop joins the writes into one step.
    for (const QVariant &object : selectedObjects()) {
        if (foundation::KeyValueObject *target = foundation::objectInValue(object))
            target->setValueForKeyPath(value, keyPath);
    }
    if (m_undoManager)
        m_undoManager->endUndoGrouping();
}

void ArrayController::objectDidBeginEditing(KeyValueBinding *editor)
{
    if (!m_editors.contains(editor))
        m_editors.append(editor);
}

void ArrayController::objectDidEndEditing(KeyValueBinding *editor)
{
    m_editors.removeAll(editor);
}

bool ArrayController::commitEditing()
{
    bool committed = true;
    // Goes through a copy, because an editor that finishes may call objectDidEndEditing() and
    // shrink m_editors. commitEditing() stands before the &&, so the remaining editors are still
    // asked after one has refused; a single refusal makes the result false. Editors destroyed
    // meanwhile are null and skipped.
    for (const QPointer<KeyValueBinding> &editor : QList(m_editors)) {
        if (editor)
            committed = editor->commitEditing() && committed;
    }
    return committed;
}

void ArrayController::discardEditing()
{
    for (const QPointer<KeyValueBinding> &editor : QList(m_editors)) {
        if (editor)
            editor->discardEditing();
    }
}

void ArrayController::setColumnKeyPaths(const QStringList &keyPaths)
{
    beginResetModel();
    m_columnKeyPaths = keyPaths;
    endResetModel();
}

void ArrayController::setColumnTitles(const QStringList &titles)
{
    m_columnTitles = titles;
    emit headerDataChanged(Qt::Horizontal, 0, int(m_columnTitles.size()) - 1);
}

QVariant ArrayController::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (section < m_columnTitles.size())
        return m_columnTitles.at(section);
    return m_columnKeyPaths.value(section);
}

int ArrayController::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_arranged.size());
}

// Without key paths there is still one column, so that plain values can be shown and rows
// selected.
int ArrayController::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(std::max<qsizetype>(1, m_columnKeyPaths.size()));
}

Qt::ItemFlags ArrayController::flags(const QModelIndex &index) const
{
    // Any arranged object may be dragged; whether a view starts drags is the view's setting.
    const Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    return index.isValid() ? flags | Qt::ItemIsDragEnabled : flags;
}

QVariant ArrayController::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const QVariant &object = m_arranged.at(index.row());
    if (role == ObjectRole)
        return object;
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    // Without key paths a plain value is shown as itself, while an object has no text of its own
    // and leaves the cell empty.
    if (m_columnKeyPaths.isEmpty())
        return foundation::objectInValue(object) ? QVariant() : object;
    // An object that lacks the key path gives an empty cell; the exception must not escape into
    // the view that asked.
    try {
        return foundation::valueForKeyPath(object, m_columnKeyPaths.at(index.column()));
    } catch (const foundation::KeyValueCodingException &) {
        return {};
    }
}

QVariant ArrayController::valueForKey(const QString &key) const
{
    if (key == arrangedObjectsKey)
        return m_arranged;
    if (key == contentKey)
        return m_content;
    if (key == fetchingKey)
        return isFetching();
    if (key == selectionKey)
        return foundation::objectValue(m_selection);
    if (key == selectedObjectsKey)
        return selectedObjects();
    if (key == selectionIndexesKey) {
        QVariantList rows;
        for (const int row : selectionIndexes())
            rows.append(row);
        return rows;
    }
    return KeyValueObject::valueForKey(key);
}

// Content and selection go through their setters, so that rows and announcements follow. The other
// keys, including the derived `arrangedObjects` and `selection`, are left to the base class.
void ArrayController::setValueForKey(const QVariant &value, const QString &key)
{
    if (key == contentKey) {
        setContent(foundation::collectionElements(value));
    } else if (key == selectedObjectsKey) {
        setSelectedObjects(foundation::collectionElements(value));
    } else if (key == selectionIndexesKey) {
        QList<int> rows;
        for (const QVariant &row : foundation::collectionElements(value))
            rows.append(row.toInt());
        setSelectionIndexes(rows);
    } else {
        KeyValueObject::setValueForKey(value, key);
    }
}

} // namespace appkit
