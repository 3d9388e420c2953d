/*
 * Keeps table rows in step with a collection read from an observed object's key path. Each change
 * notification reads the whole collection again, gives every element an identity key and compares
 * these keys with those of the previous load. A pure reordering, pure insertion or pure removal is
 * carried out as row moves, inserts or removes on the inner model; anything else resets it. This
 * relies on the stored keys describing the rows now in the model, so both are updated together in
 * reloadData().
 */
#include "TWAnimatedVisibleRowRangeTableView.h"

#include "ArrayController.h"
#include "KeyValueCoding.h"
#include "ManagedObject.h"
#include "ObjectModel.h"
#include "ObservationToken.h"

#include <QtCore/QAbstractTableModel>
#include <QtCore/QAtomicInteger>

#include <algorithm>

namespace {

const QString uuidStringKey = QStringLiteral("uuidString");

// One query shared by all tables of this class, created on first use.
std::function<bool()> &importRunningQuery()
{
    static std::function<bool()> query;
    return query;
}

// Objects are the same when they are one instance; plain values are compared by value. An object
// never equals a plain value.
bool isSameObject(const QVariant &a, const QVariant &b)
{
    foundation::KeyValueObject *objectA = foundation::objectInValue(a);
    foundation::KeyValueObject *objectB = foundation::objectInValue(b);
    if (objectA || objectB)
        return objectA == objectB;
    return a == b;
}

// Runs of consecutive indexes, ascending, as (first, last) pairs.
QList<std::pair<int, int>> runsOf(QList<int> indexes)
{
    // [5, 1, 2, 7, 6] gives (1, 2) and (5, 7). The indexes must be distinct: a repeated one would
    // start a run of its own.
    std::sort(indexes.begin(), indexes.end());
    QList<std::pair<int, int>> runs;
    for (const int index : indexes) {
        if (!runs.isEmpty() && runs.last().second + 1 == index)
            runs.last().second = index;
        else
            runs.append({index, index});
    }
    return runs;
}

} // namespace

// The table's rows: one per content object, in the order the table shows them.
class TWAnimatedVisibleRowRangeTableView::Rows : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    QVariantList objects;
    QStringList keyPaths;

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(objects.size()); }
    int columnCount(const QModelIndex &parent = {}) const override
    {
        // At least one column, so that rows exist even before key paths are set.
        return parent.isValid() ? 0 : int(std::max<qsizetype>(1, keyPaths.size()));
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
            return {};
        const QVariant &object = objects.at(index.row());
        if (role == appkit::ArrayController::ObjectRole)
            return object;
        if (role != Qt::DisplayRole)
            return {};
        // Without key paths a plain value is shown as itself, while an object has no text to show.
        if (keyPaths.isEmpty())
            return foundation::objectInValue(object) ? QVariant() : object;
        try {
            return foundation::valueForKeyPath(object, keyPaths.at(index.column()));
        } catch (const foundation::KeyValueCodingException &) {
            // A key path the object does not know leaves the cell empty; the exception must not
            // travel up through the view that asked.
            return {};
        }
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section < keyPaths.size())
            return keyPaths.at(section);
        return QAbstractTableModel::headerData(section, orientation, role);
    }

    void resetObjects(const QVariantList &content)
    {
        beginResetModel();
        objects = content;
        endResetModel();
    }
    void setKeyPaths(const QStringList &paths)
    {
        beginResetModel();
        keyPaths = paths;
        endResetModel();
    }
    void moveObject(int from, int to)
    {
        if (from == to)
            return;
        // Qt counts the destination before the row is taken out: moving row 1 to 3 passes 4,
        // moving row 3 to 1 passes 1. A move onto itself is not valid for beginMoveRows(), hence
        // the early return.
        beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
        objects.move(from, to);
        endMoveRows();
    }
    void insertObjects(int first, const QVariantList &inserted)
    {
        // The list must not be empty, or the range would end before it begins; runs from runsOf()
        // hold at least one index.
        beginInsertRows({}, first, first + int(inserted.size()) - 1);
        for (qsizetype i = 0; i < inserted.size(); ++i)
            objects.insert(first + i, inserted.at(i));
        endInsertRows();
    }
    void removeObjects(int first, int last)
    {
        beginRemoveRows({}, first, last);
        objects.remove(first, last - first + 1);
        endRemoveRows();
    }
    // Changes the object behind a row without removing the row, and has the views read all its
    // columns again.
    void replaceObject(int row, const QVariant &object)
    {
        objects[row] = object;
        emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    }
};

TWAnimatedVisibleRowRangeTableView::TWAnimatedVisibleRowRangeTableView(QWidget *parent)
    : TWVisibleRowRangeTableView(parent), m_rows(new Rows(this))
{
    setModel(m_rows);
}

TWAnimatedVisibleRowRangeTableView::~TWAnimatedVisibleRowRangeTableView()
{
    // The observation's callback holds a bare `this`.
    if (m_contentObservation)
        m_contentObservation->invalidate();
}

// A null object is allowed and empties the table. The keys of the previous load survive rebinding,
// so the step from the old source's content to the new one's can also be shown as moves, inserts
// or removes.
void TWAnimatedVisibleRowRangeTableView::bindContent(foundation::KeyValueObject *observedObject,
                                                     const QString &observedKeyPath)
{
    unbindContent();
    m_observedObject = observedObject;
    // If the object is also a QObject, this guarded pointer tells when it is gone. Any other
    // object must outlive the binding, as nothing here notices its end.
    m_observedQObject = dynamic_cast<QObject *>(observedObject);
    m_observedIsQObject = m_observedQObject != nullptr;
    m_observedKeyPath = observedKeyPath;
    if (observedObject) {
        m_contentObservation =
            observedObject->observe(observedKeyPath, {}, [this](const foundation::KeyValueChange &) { reloadData(); });
    }
    reloadData();
}

// Ends the observation but leaves the rows as they are until the next reloadData().
void TWAnimatedVisibleRowRangeTableView::unbindContent()
{
    if (m_contentObservation)
        m_contentObservation->invalidate();
    m_contentObservation.reset();
    m_observedObject = nullptr;
    m_observedQObject = nullptr;
    m_observedIsQObject = false;
    m_observedKeyPath.clear();
}

foundation::KeyValueObject *TWAnimatedVisibleRowRangeTableView::contentObservedObject() const
{
    // The guarded pointer has cleared itself, so the raw pointer beside it dangles and must not be
    // handed out.
    if (m_observedIsQObject && !m_observedQObject)
        return nullptr;
    return m_observedObject;
}

void TWAnimatedVisibleRowRangeTableView::setColumnKeyPaths(const QStringList &keyPaths)
{
    m_rows->setKeyPaths(keyPaths);
}

// No bound object, or a key path that cannot be resolved, counts as empty content.
QVariantList TWAnimatedVisibleRowRangeTableView::contentObjects() const
{
    foundation::KeyValueObject *object = contentObservedObject();
    if (!object)
        return {};
    try {
        return foundation::collectionElements(object->valueForKeyPath(m_observedKeyPath));
    } catch (const foundation::KeyValueCodingException &) {
        return {};
    }
}

// Strings are identified by their text, catalogue objects by UUID if they have one, other objects
// by address. Equal strings therefore share a key, which makes reloadData() fall back to a plain
// reset.
TWAnimatedVisibleRowRangeTableView::IdentityKey
TWAnimatedVisibleRowRangeTableView::identityKeyForObject(const QVariant &object)
{
    if (object.typeId() == QMetaType::QString)
        return object.toString();
    if (foundation::KeyValueObject *keyValueObject = foundation::objectInValue(object)) {
        // Catalogue objects keep their UUID when they are fetched again as other instances.
        if (auto *managed = dynamic_cast<coredata::ManagedObject *>(keyValueObject);
            managed && managed->entity() && managed->entity()->attribute(uuidStringKey)) {
            const QString uuid = managed->valueForKey(uuidStringKey).toString();
            if (!uuid.isEmpty())
                return uuid;
        }
        return quintptr(keyValueObject);
    }
    // Plain values have no identity of their own: each gets a key of its own, so a change among them reloads.
    static QAtomicInteger<quintptr> nextAnonymousKey = 1;
    // A plain value that stays gets a new key at each load, so it looks both removed and added.
    return quintptr(nextAnonymousKey.fetchAndAddRelaxed(1));
}

void TWAnimatedVisibleRowRangeTableView::setImportRunningQuery(std::function<bool()> query)
{
    importRunningQuery() = std::move(query);
}

bool TWAnimatedVisibleRowRangeTableView::isImportRunning()
{
    const std::function<bool()> &query = importRunningQuery();
    // With no query set, no import counts as running.
    return query && query();
}

void TWAnimatedVisibleRowRangeTableView::reloadData()
{
    const QVariantList content = contentObjects();
    foundation::OrderedSet<IdentityKey> keys;
    for (const QVariant &object : content)
        keys.append(identityKeyForObject(object));

    // The new keys are stored before any of the returns below, since each path ends with the rows
    // showing the new content.
    const std::optional<foundation::OrderedSet<IdentityKey>> previous = std::move(m_objectPointersFromLastReloadData);
    m_objectPointersFromLastReloadData = keys;

    // Two rows with one identity cannot be animated apart.
    if (!previous || isImportRunning() || *previous == keys || previous->count() != m_rows->rowCount() ||
        keys.count() != content.size()) {
        // Unchanged keys come here too: the order is the same, but the reset makes the views read
        // the values again. A row count unlike the old key count means the last content held
        // duplicates, so old keys cannot stand for row numbers.
        reloadRowsWithoutAnimation(content);
        return;
    }
    const foundation::OrderedSet<IdentityKey> &old = *previous;

    bool everyNewKeyIsOld = true;
    foundation::OrderedSet<IdentityKey> common; // the new keys that were there before, in their new order
    for (const IdentityKey &key : keys) {
        if (old.contains(key))
            common.append(key);
        else
            everyNewKeyIsOld = false;
    }
    // The common keys are a subset of the old ones, so equal counts mean that none has gone.
    const bool everyOldKeyIsNew = common.count() == old.count();

    if (everyOldKeyIsNew && everyNewKeyIsOld) {
        // Mirrors the model's row order after each move, so that j is the row where the key stands
        // at that moment. Rows before i are already in place, so a key is found at i or below it.
        // From A B C D to D A B C, row 3 moves to 0 and the others then match.
        foundation::OrderedSet<IdentityKey> working = old;
        for (qsizetype i = 0; i < keys.count(); ++i) {
            const qsizetype j = working.indexOf(keys.at(i));
            if (j == i)
                continue;
            moveRowAtIndex(int(j), int(i));
            // Copied first, because removing the entry would invalidate a reference to it.
            const IdentityKey key = working.at(j);
            working.removeAt(j);
            working.insert(i, key);
        }
        // The moved rows still hold the objects of the previous load; instances fetched anew under
        // the same UUID are swapped in here.
        adoptContentObjects(content);
        return;
    }
    if (everyOldKeyIsNew && common == old) {
        QList<int> inserted;
        // The survivors kept their order, so the new keys' places in the new content are all that
        // is needed: from A C to A B C D, rows 1 and 3 are inserted.
        for (qsizetype i = 0; i < keys.count(); ++i) {
            if (!old.contains(keys.at(i)))
                inserted.append(int(i));
        }
        insertRowsAtIndexes(inserted, content, AnimationEffectFade | AnimationSlideDown);
        adoptContentObjects(content);
        return;
    }
    if (!everyNewKeyIsOld) {
        // Here something was added while something else went away or changed its order; such a
        // mixture is not animated.
        reloadRowsWithoutAnimation(content);
        return;
    }
    // Only removals: the old keys that stay must already stand in the new order, or removing the others would
    // leave the rows in the wrong order.
    QList<int> removed;
    foundation::OrderedSet<IdentityKey> kept;
    for (qsizetype i = 0; i < old.count(); ++i) {
        if (keys.contains(old.at(i)))
            kept.append(old.at(i));
        else
            removed.append(int(i));
    }
    // From A B C D to A C, rows 1 and 3 go and the kept A C matches. To C A, the kept A C does not
    // match, and the rows are reset.
    if (kept == keys) {
        for (const int row : removed)
            clearObjectValuesOfRowViews(row);
        // Follows the clearing above, which needs the row numbers and cell widgets as they were
        // before the removal.
        removeRowsAtIndexes(removed, AnimationSlideUp);
        adoptContentObjects(content);
        return;
    }
    reloadRowsWithoutAnimation(content);
}

void TWAnimatedVisibleRowRangeTableView::reloadRowsWithoutAnimation(const QVariantList &content)
{
    m_rows->resetObjects(content);
}

void TWAnimatedVisibleRowRangeTableView::moveRowAtIndex(int oldIndex, int newIndex)
{
    m_rows->moveObject(oldIndex, newIndex);
}

// The indexes are places in `content`, the whole new list, and serve as row numbers too: 1, 2 and
// 4 insert elements 1 to 2 at row 1, then element 4 at row 4.
void TWAnimatedVisibleRowRangeTableView::insertRowsAtIndexes(const QList<int> &indexes, const QVariantList &content,
                                                             RowAnimationOptions options)
{
    Q_UNUSED(options)
    // Ascending, so every index already counts the rows inserted before it.
    for (const auto &[first, last] : runsOf(indexes))
        m_rows->insertObjects(first, content.mid(first, last - first + 1));
}

void TWAnimatedVisibleRowRangeTableView::removeRowsAtIndexes(const QList<int> &indexes, RowAnimationOptions options)
{
    Q_UNUSED(options)
    // From the bottom up, so the indexes still to remove keep their meaning.
    const QList<std::pair<int, int>> runs = runsOf(indexes);
    // For rows 1, 2 and 5, row 5 goes first, then 1 to 2; the other way round, the old row 5 would
    // by then be row 3.
    for (auto run = runs.crbegin(); run != runs.crend(); ++run)
        m_rows->removeObjects(run->first, run->second);
}

void TWAnimatedVisibleRowRangeTableView::clearObjectValuesOfRowViews(int row)
{
    // Only views that exist are touched; none is made for a row that is going away.
    for (int column = 0; column < m_rows->columnCount(); ++column) {
        if (QWidget *view = indexWidget(m_rows->index(row, column)))
            view->setProperty("objectValue", QVariant());
    }
}

// Puts the current instances behind rows already in the right order. Rows and content are paired
// by position, so differing lengths leave everything untouched.
void TWAnimatedVisibleRowRangeTableView::adoptContentObjects(const QVariantList &content)
{
    if (content.size() != m_rows->objects.size())
        return;
    for (qsizetype row = 0; row < content.size(); ++row) {
        // Rows whose object is unchanged are passed over, which spares the views a needless
        // update.
        if (!isSameObject(m_rows->objects.at(row), content.at(row)))
            m_rows->replaceObject(int(row), content.at(row));
    }
}
