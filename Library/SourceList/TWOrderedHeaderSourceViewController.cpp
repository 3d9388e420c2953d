/*
 * Keeps the child sources of a header in step with a fetched set of library objects.
 * startManagingChildSources() must run first: it fills an array controller and follows changes in
 * the context, in the controller's arranged list and in the header object's stored arrangement.
 * Those changes lead to rebuildChildSources(), which sorts the objects, reuses or makes their
 * sources and sets the fixed sources around them. Choosing an arrangement or finishing a drag
 * therefore just writes values to library objects, and the list follows from the notifications.
 * During a drag a temporary forced order overrides the sorting without touching stored values.
 */
#include "TWOrderedHeaderSourceViewController.h"

#include "ArrayController.h"
#include "Error.h"
#include "KeyValueCoding.h"
#include "LibraryDocument.h"
#include "ManagedObjectContext.h"
#include "NotificationCenter.h"
#include "ObjectModel.h"
#include "ObservationToken.h"
#include "PersistentStoreCoordinator.h"
#include "StringTable.h"
#include "StringWithFormat.h"
#include "TWChildSourceOrdering.h"
#include "TWChildSourceReorderDrag.h"
#include "TWLibraryManagedObjectContext.h"
#include "TWManagedHeaderSource.h"
#include "TWShelfSourceViewController.h"
#include "UndoManager.h"
#include "Uuid.h"

#include <QtGui/QAction>
#include <QtWidgets/QMenu>

#include <algorithm>
#include <cmath>

namespace {

const QString orderKey = QStringLiteral("order");
const QString uuidStringKey = QStringLiteral("uuidString");
const QString childSourceArrangementIdentifierKey = QStringLiteral("childSourceArrangementIdentifier");

// The UUID breaks ties, so two objects with the same order value keep one fixed sequence from one
// sort to the next.
const QList<foundation::SortDescriptor> &manualOrderSortDescriptors()
{
    static const QList<foundation::SortDescriptor> descriptors{foundation::SortDescriptor(orderKey, true),
                                                               foundation::SortDescriptor(uuidStringKey, true)};
    return descriptors;
}

// Gives no value for a missing object, a null or non-numeric attribute, or NaN. NaN has to be kept
// out because it compares false with every number and would upset any search for a largest value
// or a midpoint.
std::optional<double> orderOfObject(const std::shared_ptr<TWLibraryDocumentManagedObject> &object)
{
    if (!object)
        return std::nullopt;
    const QVariant value = object->valueForKey(orderKey);
    bool isNumber = false;
    const double order = value.toDouble(&isNumber);
    if (value.isNull() || !isNumber || std::isnan(order))
        return std::nullopt;
    return order;
}

// Objects as sort input; identity is what the comparisons of arranged lists need.
QVariantList objectValues(const TWSourceList &sources)
{
    QVariantList values;
    for (const auto &source : sources)
        values.append(foundation::objectValue(source->sourceManagedObject()));
    return values;
}

// Compares by object identity, position by position: the same objects in another sequence are not
// the same, nor are two distinct objects with equal attributes.
bool sameObjects(const QVariantList &a, const QVariantList &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype index = 0; index < a.size(); ++index) {
        if (foundation::objectInValue(a.at(index)) != foundation::objectInValue(b.at(index)))
            return false;
    }
    return true;
}

QVariantList sourceValues(const TWSourceList &sources)
{
    QVariantList values;
    for (const auto &source : sources)
        values.append(foundation::objectValue(std::static_pointer_cast<foundation::KeyValueObject>(source)));
    return values;
}

} // namespace

TWOrderedHeaderSourceViewController::TWOrderedHeaderSourceViewController(TWSourceViewController *parentSource,
                                                                         std::shared_ptr<TWManagedRootShelf> rootShelf)
    : TWSourceViewController(parentSource, std::move(rootShelf))
{}

TWOrderedHeaderSourceViewController::~TWOrderedHeaderSourceViewController()
{
    // The drag was given a pointer to this object, so it goes first, while the child lists and
    // observers still exist. The tokens in m_observers must be invalidated here because their
    // callbacks capture a plain this.
    m_reorderDrag.reset();
    if (m_contextObservation)
        foundation::NotificationCenter::defaultCenter().removeObserver(m_contextObservation);
    for (const auto &observer : std::as_const(m_observers))
        observer->invalidate();
}

void TWOrderedHeaderSourceViewController::startManagingChildSources()
{
    LibraryDocument *document = libraryDocument();
    TWLibraryManagedObjectContext *context = document ? document->libraryManagedObjectContext() : nullptr;
    if (context) {
        bool isNew = false;
        m_headerSourceManagedObject =
            std::dynamic_pointer_cast<TWManagedHeaderSource>(context->singletonManagedObjectWithEntityName(
                TWManagedHeaderSource::classObject().entityName(),
                {{QStringLiteral("headerIdentifier"), headerIdentifier()}}, &isNew));
        const QList<TWChildSourceArrangementPtr> arrangements = preferredChildSourceArrangements();
        // Just a newly made header object gets the default arrangement. In an existing one a null
        // identifier means that the user's manual order is in effect, and writing a default would
        // discard that choice.
        if (isNew && m_headerSourceManagedObject && !arrangements.isEmpty())
            m_headerSourceManagedObject->setValue(arrangements.first()->identifier(),
                                                  childSourceArrangementIdentifierKey, false);
    }

    // Made whether or not there is a library context, and before the first rebuild, which reads
    // both lists. Without a document the header still shows its fixed sources.
    m_supplementalPrefixSources = makeSupplementalPrefixSources();
    m_supplementalSuffixSources = makeSupplementalSuffixSources();

    if (context) {
        m_childManagedObjectsController = std::make_shared<appkit::ArrayController>();
        m_childManagedObjectsController->setManagedObjectContext(document->sharedLibraryManagedObjectContext());
        m_childManagedObjectsController->setEntityName(childManagedObjectsEntityName());
        m_childManagedObjectsController->setFetchPredicate(childManagedObjectsFetchPredicate());
        m_childManagedObjectsController->setSortDescriptors(currentSourceSortDescriptors());
        foundation::Error error;
        if (!m_childManagedObjectsController->fetch(&error)) {
            // A failed fetch leaves an empty list and setup goes on, so the observers below are
            // registered all the same and a later change in the context can still cause a rebuild.
            m_childManagedObjectsController->setContent({});
            if (!error.isNull())
                document->presentError(error);
        }
        // Registered after the controller's own observer, so the controller has taken the change in first. Edits of
        // the children's objects (order, name) re-sort them as the arrangement asks.
        const QPointer<TWOrderedHeaderSourceViewController> self(this);
        m_contextObservation = foundation::NotificationCenter::defaultCenter().addObserver(
            coredata::ManagedObjectContextObjectsDidChangeNotification, context,
            [self](const foundation::Notification &notification) {
                if (self)
                    self->contextObjectsDidChange(notification.userInfo);
            });
        // This callback holds a plain this, unlike the notification above, and relies on the
        // destructor to invalidate its token.
        m_observers.append(m_childManagedObjectsController->observe(
            QStringLiteral("arrangedObjects"), {},
            [this](const foundation::KeyValueChange &) { rebuildChildSources(); }));
    }
    if (m_headerSourceManagedObject) {
        m_observers.append(m_headerSourceManagedObject->observe(
            childSourceArrangementIdentifierKey, {}, [this](const foundation::KeyValueChange &) {
                // The stored identifier has already changed when this runs, so the pair encloses
                // no change of its own. It tells observers of "childSourceArrangement", a value
                // derived from the identifier, to read it again.
                willChangeValueForKey(QStringLiteral("childSourceArrangement"));
                didChangeValueForKey(QStringLiteral("childSourceArrangement"));
                // The controller gets the new descriptors before the rebuild. If that already
                // changes its arranged list and causes a rebuild, the one below finds equal lists
                // and announces nothing.
                if (m_childManagedObjectsController)
                    m_childManagedObjectsController->setSortDescriptors(currentSourceSortDescriptors());
                rebuildChildSources();
            }));
    }
    // Needed even when nothing was fetched, since this first pass is what hands the fixed sources
    // to setChildSources().
    rebuildChildSources();
}

TWSourcePersistentIdentifier TWOrderedHeaderSourceViewController::sourcePersistentIdentifier() const
{
    return QStringLiteral("OrderedHeader/") + headerIdentifier();
}

// --- Children ---------------------------------------------------------------------------------------------------

void TWOrderedHeaderSourceViewController::contextObjectsDidChange(const QVariantMap &userInfo)
{
    if (!m_childManagedObjectsController)
        return;
    const coredata::ManagedObjectContext *context = managedObjectContext();
    // If the model or the entity can't be found, entity stays null and the test below accepts any
    // managed object: a needless rebuild is preferred to a missed one.
    const coredata::EntityDescription *entity =
        context && context->persistentStoreCoordinator()
            ? context->persistentStoreCoordinator()->managedObjectModel()->entity(childManagedObjectsEntityName())
            : nullptr;
    // Refreshed objects count as well, because their attributes may differ after being read again.
    // One matching object is enough to stop the search, as a rebuild goes through the whole list
    // anyway.
    for (const QString &key : {coredata::InsertedObjectsKey, coredata::UpdatedObjectsKey, coredata::DeletedObjectsKey,
                               coredata::RefreshedObjectsKey}) {
        for (const QVariant &value : userInfo.value(key).toList()) {
            const auto *object = dynamic_cast<const coredata::ManagedObject *>(foundation::objectInValue(value));
            if (object && (!entity || object->entity()->isKindOfEntity(entity))) {
                rebuildChildSources();
                return;
            }
        }
    }
}

QVariantList TWOrderedHeaderSourceViewController::sortedChildObjects() const
{
    if (!m_childManagedObjectsController)
        return {};
    // Sorted again on each call instead of relying on the controller's sequence, so an edited
    // order or name takes effect here even if the arranged list has not moved.
    QVariantList objects = foundation::SortDescriptor::sortedArrayUsingDescriptors(
        m_childManagedObjectsController->arrangedObjects(), currentSourceSortDescriptors());
    if (m_forcedVisibleChildSourceOrderDuringDrag.isEmpty())
        return objects;
    // The dragged order stands over any arrangement; objects it does not list go last.
    QList<const void *> forced;
    // The raw pointers serve as identities for the length of this call; the sources in the member
    // list keep hold of their objects.
    for (const auto &source : m_forcedVisibleChildSourceOrderDuringDrag)
        forced.append(source->sourceManagedObject().get());
    // With a forced order of C, A and sorted objects A, B, C, the positions are 1, 2 and 0, which
    // gives C, A, B. An unlisted object gets forced.size(), one past the last listed position.
    const auto position = [&forced](const QVariant &value) {
        const auto *object = dynamic_cast<const TWLibraryDocumentManagedObject *>(foundation::objectInValue(value));
        const qsizetype index = forced.indexOf(object);
        return index < 0 ? forced.size() : index;
    };
    // The sort must be stable: unlisted objects all share one position, and stability is what
    // keeps them in the arrangement's sequence among themselves.
    std::stable_sort(objects.begin(), objects.end(),
                     [&position](const QVariant &a, const QVariant &b) { return position(a) < position(b); });
    return objects;
}

void TWOrderedHeaderSourceViewController::rebuildChildSources()
{
    // Storing the children notifies observers, who may cause another rebuild. The counter turns
    // such a nested call away, so the lists are not replaced while this pass is still working on
    // them. Every path past this point must reach the decrement at the end.
    if (m_rebuildingChildren)
        return;
    ++m_rebuildingChildren;
    QHash<QString, std::shared_ptr<TWSourceViewController>> sourcesByUUID;
    SourceOrderedSet children;
    for (const QVariant &value : sortedChildObjects()) {
        const auto object = foundation::sharedObjectInValueAs<TWLibraryDocumentManagedObject>(value);
        if (!object)
            continue;
        const QString uuid = object->uuidString();
        // An object seen before keeps its source, so pointers to that source and any state it
        // holds survive a re-sort. A new source is made just for a UUID that is not in the map.
        std::shared_ptr<TWSourceViewController> source = m_childSourcesByUUID.value(uuid);
        if (!source)
            source = makeChildSourceForFetchedManagedObject(object);
        // The duplicate test also covers two objects with the same UUID: the second finds the
        // source of the first in the old map and is left out.
        if (!source || children.contains(source))
            continue;
        children.append(source);
        sourcesByUUID.insert(uuid, source);
    }
    // The map is replaced before the lists are announced, so an observer calling
    // sourceForManagedObject() during the notification gets answers for the new children. Sources
    // of objects no longer fetched lose the map's reference here.
    m_childSourcesByUUID = sourcesByUUID;
    setChildSourcesBackedByManagedObjects(children);

    // Prefix P, fetched A and B and suffix S become P, A, B, S. A source present in more than one
    // part keeps its first place.
    TWSourceList all = m_supplementalPrefixSources;
    for (const TWSourceList *part : {&children, &m_supplementalSuffixSources}) {
        for (const auto &source : *part) {
            if (source && !all.contains(source))
                all.append(source);
        }
    }
    // Comparing first means that a rebuild without effect, common after edits to unrelated
    // attributes, doesn't announce a change of children.
    if (all != childSources())
        setChildSources(all);
    --m_rebuildingChildren;
}

void TWOrderedHeaderSourceViewController::setChildSourcesBackedByManagedObjects(const SourceOrderedSet &sources)
{
    if (sources == m_childSourcesBackedByManagedObjects)
        return;
    changeValueForKey(QStringLiteral("childSourcesBackedByManagedObjects"),
                      [&] { m_childSourcesBackedByManagedObjects = sources; });
}

TWSourceViewController *TWOrderedHeaderSourceViewController::sourceForManagedObject(
    const std::shared_ptr<coredata::ManagedObject> &object) const
{
    // A null object fails the cast too, and an unknown UUID yields an empty pointer from the map,
    // so each of these cases returns null.
    const auto *managed = dynamic_cast<const TWManagedObject *>(object.get());
    if (!managed)
        return nullptr;
    return m_childSourcesByUUID.value(managed->uuidString()).get();
}

double TWOrderedHeaderSourceViewController::orderForNewChildSource() const
{
    // Counts hidden fetched children as well as visible ones, so a new child also lands after
    // those not shown at the moment. Unusable order values are passed on as missing, not as 0.
    QList<std::optional<double>> orders;
    for (const auto &source : m_childSourcesBackedByManagedObjects)
        orders.append(orderOfObject(source->sourceManagedObject()));
    return TWChildSourceOrdering::orderForNewChild(orders);
}

TWSourceList TWOrderedHeaderSourceViewController::visibleChildSourcesBackedByManagedObjects() const
{
    const TWSourceList &visible = visibleChildSources();
    SourceOrderedSet result;
    // Walks the fetched list and not the visible one, which keeps the fetched sequence and leaves
    // out the fixed sources.
    for (const auto &source : m_childSourcesBackedByManagedObjects) {
        if (visible.contains(source))
            result.append(source);
    }
    return result;
}

TWSourceList TWOrderedHeaderSourceViewController::childShelfSourcesWithMedia() const
{
    SourceOrderedSet result;
    for (const auto &source : m_childSourcesBackedByManagedObjects) {
        if (dynamic_cast<TWShelfSourceViewController *>(source.get()) && !source->media().isEmpty())
            result.append(source);
    }
    return result;
}

// --- Duplicating ------------------------------------------------------------------------------------------------

bool TWOrderedHeaderSourceViewController::canDuplicateChildSource(const TWSourceViewController *child) const
{
    if (!child || child->isGhostSource() || !child->sourceManagedObject())
        return false;
    const auto isChild = [child](const TWSourceList &sources) {
        return std::any_of(sources.begin(), sources.end(),
                           [child](const auto &source) { return source.get() == child; });
    };
    // The child must be in the full list and in the fetched list. The second test is the one that
    // turns away fixed sources, which appear in the first list but were not made from a fetched
    // object.
    if (!isChild(childSources()) || !isChild(m_childSourcesBackedByManagedObjects))
        return false;
    // The child entity is looked up in the model of the object's own entity, so both descriptions
    // compared belong to the same model. Objects of a subentity are accepted.
    const coredata::EntityDescription *objectEntity = child->sourceManagedObject()->entity();
    const coredata::ManagedObjectModel *model = objectEntity ? objectEntity->managedObjectModel() : nullptr;
    const coredata::EntityDescription *childEntity = model ? model->entity(childManagedObjectsEntityName()) : nullptr;
    return childEntity && objectEntity->isKindOfEntity(childEntity);
}

std::shared_ptr<TWSourceViewController>
TWOrderedHeaderSourceViewController::userRequestsDuplicateChildSource(TWSourceViewController *child)
{
    if (!canDuplicateChildSource(child))
        return nullptr;
    LibraryDocument *document = libraryDocument();
    if (!document)
        return nullptr;
    const auto object = child->sourceManagedObject();
    QVariantMap attributes = object->attributeDictionary();
    // Both values must be replaced in the copied attributes. With the old UUID the rebuild would
    // find the original's source for the copy and drop the copy as a duplicate; with the old order
    // the two would tie in the manual order.
    attributes.insert(uuidStringKey, foundation::uuidString());
    attributes.insert(orderKey, orderForNewChildSource());
    const auto inserted =
        object->libraryObjectClass().insertManagedObjectWithAttributeDictionary(attributes, document, true);
    if (!inserted)
        return nullptr;
    if (foundation::UndoManager *undo = document->undoManager())
        undo->setActionName(child->humanReadableTitleForDuplicate());
    // The insertion has to be processed now so that the change notification rebuilds the children
    // before the lookup below. A null result at the end does not prove that nothing was inserted:
    // an object without a child source here gives null too.
    document->libraryManagedObjectContext()->processPendingChanges();
    TWSourceViewController *source = sourceForManagedObject(inserted);
    return source ? source->shared_from_this() : nullptr;
}

// --- Arrangement ------------------------------------------------------------------------------------------------

QString TWOrderedHeaderSourceViewController::childSourceArrangementIdentifier() const
{
    return m_headerSourceManagedObject ? m_headerSourceManagedObject->childSourceArrangementIdentifier() : QString();
}

QList<foundation::SortDescriptor> TWOrderedHeaderSourceViewController::currentSourceSortDescriptors() const
{
    // The manual order also applies when the stored identifier matches none of the preferred
    // arrangements, since the lookup then gives null.
    if (const TWChildSourceArrangementPtr arrangement = childSourceArrangement())
        return arrangement->sortDescriptors();
    return manualOrderSortDescriptors();
}

TWChildSourceArrangementPtr
TWOrderedHeaderSourceViewController::childSourceArrangementWithIdentifier(const QString &identifier) const
{
    if (identifier.isNull())
        return nullptr;
    for (const TWChildSourceArrangementPtr &arrangement : preferredChildSourceArrangements()) {
        if (arrangement && arrangement->identifier() == identifier)
            return arrangement;
    }
    return nullptr;
}

TWChildSourceArrangementPtr TWOrderedHeaderSourceViewController::childSourceArrangement() const
{
    return childSourceArrangementWithIdentifier(childSourceArrangementIdentifier());
}

void TWOrderedHeaderSourceViewController::setChildSourceArrangement(const TWChildSourceArrangementPtr &arrangement)
{
    // Arrangements are compared by pointer, which works because a subclass returns the same
    // objects on every call. Fresh objects each time would make every choice look like a change.
    if (arrangement == childSourceArrangement() || !m_headerSourceManagedObject)
        return;
    // No rebuild is requested here: the write reaches the observer set up in
    // startManagingChildSources(), which passes on the descriptors and rebuilds. Undoing the write
    // takes the same path.
    m_headerSourceManagedObject->setValue(arrangement ? QVariant(arrangement->identifier()) : QVariant(),
                                          childSourceArrangementIdentifierKey, true);
    foundation::UndoManager *undo = libraryDocument() ? libraryDocument()->undoManager() : nullptr;
    // A switch to the manual order sets no name, which leaves applyReorderOfChildSource() to name
    // the step. During undo or redo the name is left alone, as the step being replayed already has
    // one.
    if (arrangement && undo && !undo->isUndoing() && !undo->isRedoing())
        undo->setActionName(foundation::stringWithFormat(foundation::localizedString(arrangement->displayNameFormat()),
                                                         titleForMenusAndUndo()));
}

namespace {

TWChildSourceArrangementPtr arrangementKeepingOrder(const QList<TWChildSourceArrangementPtr> &arrangements,
                                                    const TWSourceList &sources)
{
    // Zero or one source is in order under any sorting, so a match would say nothing.
    if (sources.size() < 2)
        return nullptr;
    const QVariantList objects = objectValues(sources);
    // Sorts the sources' objects by each arrangement in turn and takes the first that leaves them
    // where they are. If two arrangements both fit, the earlier one in the preferred list wins.
    for (const TWChildSourceArrangementPtr &arrangement : arrangements) {
        if (arrangement && sameObjects(foundation::SortDescriptor::sortedArrayUsingDescriptors(
                                           objects, arrangement->sortDescriptors()),
                                       objects))
            return arrangement;
    }
    return nullptr;
}

} // namespace

TWChildSourceArrangementPtr TWOrderedHeaderSourceViewController::currentImplicitChildSourceArrangement() const
{
    return arrangementKeepingOrder(preferredChildSourceArrangements(), visibleChildSourcesBackedByManagedObjects());
}

void TWOrderedHeaderSourceViewController::addSortingOptionsToContextMenu(QMenu *menu)
{
    if (!menu)
        return;
    const QList<TWChildSourceArrangementPtr> arrangements = preferredChildSourceArrangements();
    const TWChildSourceArrangementPtr current = childSourceArrangement();
    if (arrangements.isEmpty() || (arrangements.size() == 1 && arrangements.first() == current))
        return;
    if (!menu->actions().isEmpty())
        menu->addSeparator();
    for (qsizetype index = 0; index < arrangements.size(); ++index) {
        const TWChildSourceArrangementPtr &arrangement = arrangements.at(index);
        auto *item =
            new QAction(foundation::stringWithFormat(foundation::localizedString(arrangement->displayNameFormat()),
                                                     titleForMenusAndUndo()),
                        menu);
        item->setCheckable(true);
        item->setChecked(arrangement == current);
        // The index is the link back to the arrangement: takeChildSourceArrangementFrom() fetches
        // the list again and picks by position, so the list must keep its sequence while the menu
        // is open.
        item->setData(int(index));
        item->setProperty("tag", int(index));
        const QPointer<TWOrderedHeaderSourceViewController> self(this);
        connect(item, &QAction::triggered, this, [self, item] {
            if (self)
                self->takeChildSourceArrangementFrom(item);
        });
        menu->addAction(item);
    }
}

void TWOrderedHeaderSourceViewController::takeChildSourceArrangementFrom(QObject *sender)
{
    if (!sender)
        return;
    // A sender without the property converts to 0, which is also the first arrangement's index.
    // The conversion flag tells the two apart.
    bool isNumber = false;
    const int tag = sender->property("tag").toInt(&isNumber);
    const QList<TWChildSourceArrangementPtr> arrangements = preferredChildSourceArrangements();
    if (!isNumber || tag < 0 || tag >= arrangements.size())
        return;
    setChildSourceArrangement(arrangements.at(tag));
}

// --- Reorder drag -----------------------------------------------------------------------------------------------

void TWOrderedHeaderSourceViewController::setForcedVisibleChildSourceOrderDuringDrag(const SourceOrderedSet &order)
{
    if (order == m_forcedVisibleChildSourceOrderDuringDrag)
        return;
    // The rebuild afterwards applies the order, because sortedChildObjects() reads this list.
    // Setting an empty list lifts the override, and the children return to the sequence given by
    // their stored values.
    changeValueForKey(QStringLiteral("forcedVisibleChildSourceOrderDuringDrag"),
                      [&] { m_forcedVisibleChildSourceOrderDuringDrag = order; });
    rebuildChildSources();
}

bool TWOrderedHeaderSourceViewController::isDraggingToReorderChild() const
{
    return m_reorderDrag && m_reorderDrag->isRunning();
}

void TWOrderedHeaderSourceViewController::beginDragToReorderChildSource(TWSourceViewController *child,
                                                                        const QMouseEvent &event)
{
    // A forced order still in place also blocks a new drag, so that one drag's temporary order is
    // not taken as the starting point of the next.
    if (!child || isDraggingToReorderChild() || !m_forcedVisibleChildSourceOrderDuringDrag.isEmpty())
        return;
    const SourceOrderedSet visible = visibleChildSourcesBackedByManagedObjects();
    if (std::none_of(visible.begin(), visible.end(), [child](const auto &source) { return source.get() == child; }))
        return;
    // The drag is held locally until it has begun. If it refuses, it is destroyed on return and
    // m_reorderDrag stays as it was.
    auto drag = std::make_unique<TWChildSourceReorderDrag>(this, child);
    if (!drag->begin(event))
        return;
    m_reorderDrag = std::move(drag);
    // Ownership is released before deleteLater(), otherwise both the pointer and the event loop
    // would delete the drag. The member is empty from then on, ready for another drag.
    connect(m_reorderDrag.get(), &TWChildSourceReorderDrag::finished, this, [this] {
        // Released on the next turn: the drag is still unwinding its own event handler.
        if (m_reorderDrag)
            m_reorderDrag.release()->deleteLater();
    });
}

void TWOrderedHeaderSourceViewController::applyReorderOfChildSource(TWSourceViewController *child,
                                                                    const SourceOrderedSet &startingOrder,
                                                                    const SourceOrderedSet &newOrder)
{
    if (!child || newOrder == startingOrder)
        return;
    // Tried before any order value is written. If dropping a row leaves the children exactly as
    // one of the arrangements would sort them, that arrangement is stored and the manual order
    // values stay untouched.
    if (const TWChildSourceArrangementPtr arrangement =
            arrangementKeepingOrder(preferredChildSourceArrangements(), newOrder)) {
        setChildSourceArrangement(arrangement);
        return;
    }
    if (newOrder.size() < 2)
        return;
    QList<std::optional<double>> orders;
    qsizetype draggedIndex = -1;
    for (qsizetype index = 0; index < newOrder.size(); ++index) {
        orders.append(orderOfObject(newOrder.at(index)->sourceManagedObject()));
        if (newOrder.at(index).get() == child)
            draggedIndex = index;
    }
    // Usually just the dragged child needs a new value: dropped between neighbours at 10000 and
    // 20000, its midpoint is 15000. When the result asks for renumbering, every listed child gets
    // a new value instead.
    const TWChildSourceOrdering::DroppedChildOrder dropped =
        TWChildSourceOrdering::orderForDroppedChild(orders, draggedIndex);
    if (dropped.renumber) {
        for (qsizetype index = 0; index < newOrder.size(); ++index) {
            // Counting from index + 1 gives one step to the first child, two to the second and
            // three to the third, so equal gaps open up between neighbours for later drops.
            if (const auto object = newOrder.at(index)->sourceManagedObject())
                object->setValue(TWChildSourceOrdering::orderStep * double(index + 1), orderKey, true);
        }
    } else if (const auto object = child->sourceManagedObject()) {
        object->setValue(dropped.draggedChildOrder, orderKey, true);
    }
    // The order values are written first, so the switch to the manual order already sorts by them.
    // The undo name follows because this call, given null, sets none.
    setChildSourceArrangement(nullptr);
    if (foundation::UndoManager *undo = libraryDocument() ? libraryDocument()->undoManager() : nullptr)
        undo->setActionName(foundation::stringWithFormat(foundation::localizedString(QStringLiteral("Move %@")),
                                                         child->titleForMenusAndUndo()));
}

// --- Key-value coding -------------------------------------------------------------------------------------------

QVariant TWOrderedHeaderSourceViewController::valueForKey(const QString &key) const
{
    if (key == u"childSourcesBackedByManagedObjects")
        return sourceValues(m_childSourcesBackedByManagedObjects);
    if (key == u"visibleChildSourcesBackedByManagedObjects")
        return sourceValues(visibleChildSourcesBackedByManagedObjects());
    // An empty list is reported as an invalid value rather than an empty one, so observers can
    // tell that no order is being forced.
    if (key == u"forcedVisibleChildSourceOrderDuringDrag")
        return m_forcedVisibleChildSourceOrderDuringDrag.isEmpty()
                   ? QVariant()
                   : QVariant(sourceValues(m_forcedVisibleChildSourceOrderDuringDrag));
    if (key == u"headerSourceManagedObject")
        return foundation::objectValue(m_headerSourceManagedObject);
    if (key == u"childShelfSourcesWithMedia")
        return sourceValues(childShelfSourcesWithMedia());
    if (key == u"currentSourceSortDescriptors") {
        QVariantList descriptors;
        for (const foundation::SortDescriptor &descriptor : currentSourceSortDescriptors())
            descriptors.append(QVariant::fromValue(descriptor));
        return descriptors;
    }
    // Observers get the identifier, not the arrangement object; an invalid value stands for the
    // manual order.
    if (key == u"childSourceArrangement") {
        const TWChildSourceArrangementPtr arrangement = childSourceArrangement();
        return arrangement ? QVariant(arrangement->identifier()) : QVariant();
    }
    return TWSourceViewController::valueForKey(key);
}

QStringList TWOrderedHeaderSourceViewController::keyPathsForValuesAffectingValueForKey(const QString &key) const
{
    // The result is the overlap of these two lists, so a change in either can alter it.
    if (key == u"visibleChildSourcesBackedByManagedObjects")
        return {QStringLiteral("childSourcesBackedByManagedObjects"), QStringLiteral("visibleChildSources")};
    if (key == u"childShelfSourcesWithMedia")
        return {QStringLiteral("childSourcesBackedByManagedObjects")};
    // The descriptors are not computed from the forced order. Its key is listed so that observers
    // also read again when a drag imposes its order on top of them or lifts it.
    if (key == u"currentSourceSortDescriptors")
        return {QStringLiteral("forcedVisibleChildSourceOrderDuringDrag"),
                QStringLiteral("headerSourceManagedObject.childSourceArrangementIdentifier")};
    return TWSourceViewController::keyPathsForValuesAffectingValueForKey(key);
}
