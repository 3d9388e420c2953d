/*
 * Keeps a shelf's attributes in the managed object's key-value storage and converts them to typed
 * values on the way in and out. New shelves come from the class object, which puts them in the
 * root shelf's context and sets their root; they get their starting sort and columns as they
 * awake. The sort is held in archived form whichever setter is used, because both by-key setters
 * are overridden to convert it. Wall colour and library membership are computed from stored
 * values, so their dependencies are declared for observers.
 */
#include "TWManagedShelf.h"

#include "KeyValuePropertyTable.h"
#include "LibraryDocumentInterface.h"
#include "TWCoverImageAttributeDictionary.h"
#include "TWManagedLibrary.h"
#include "TWManagedObjectContext.h"
#include "TWManagedPhysicalMedium.h"

#include <QtGui/QColor>

namespace {

const QString nameKey = QStringLiteral("name");
const QString orderKey = QStringLiteral("order");
const QString rootShelfKey = QStringLiteral("rootShelf");
const QString sortDescriptorsKey = QStringLiteral("mediaSortDescriptorsWithoutDefaultSortDescriptors");
const QString tableColumnsKey = QStringLiteral("mediaTableColumns");
const QString wallColorRGBAKey = QStringLiteral("wallColorRGBA");
const QString woodPartialPathKey = QStringLiteral("woodPartialPath");
const QString foreignUUIDStringKey = QStringLiteral("foreignUUIDString");

foundation::SortDescriptor mediumSortDescriptor(const QString &key, bool ascending)
{
    // The descriptor is made by the class of the items being sorted, not by the shelf's own class.
    return TWManagedPhysicalMedium::classObject().sortDescriptorWithKey(key, ascending);
}

// The form the sort attribute keeps: a list of descriptors becomes their archived property lists, so that a sort
// set by key reads back (and compares) like one set through the typed setter.
QVariant storedSortDescriptors(const QVariant &value)
{
    // Only a typed descriptor list is converted. A value already archived has another type and
    // passes through unchanged, so the typed setter, which archives first and then comes through
    // here, doesn't archive twice.
    if (value.metaType() == QMetaType::fromType<QList<foundation::SortDescriptor>>())
        return foundation::SortDescriptor::archivedPropertyList(value.value<QList<foundation::SortDescriptor>>());
    return value;
}

} // namespace

std::shared_ptr<TWManagedShelf>
TWManagedShelfClass::insertNewShelfInRootShelf(const std::shared_ptr<TWManagedRootShelf> &rootShelf) const
{
    // A null root shelf, or one that is in no context, gives a null result and inserts nothing.
    coredata::ManagedObjectContext *context = rootShelf ? rootShelf->managedObjectContext() : nullptr;
    if (!context)
        return nullptr;
    const auto shelf =
        std::dynamic_pointer_cast<TWManagedShelf>(context->insertNewObjectForEntityForName(entityName()));
    // The root is set before the shelf is handed out, so callers can rely on it having an owner.
    if (shelf)
        shelf->setRootShelf(rootShelf);
    return shelf;
}

std::shared_ptr<TWManagedShelf>
TWManagedShelfClass::fetchOrInsertShelfInRootShelfManagedObject(const std::shared_ptr<TWManagedRootShelf> &rootShelf,
                                                                const QVariantMap &requiredKeysAndValues) const
{
    // The singleton lookup is called on TWManagedObjectContext, so a root shelf in any other kind
    // of context gives null.
    auto *context = rootShelf ? dynamic_cast<TWManagedObjectContext *>(rootShelf->managedObjectContext()) : nullptr;
    if (!context)
        return nullptr;
    QVariantMap keysAndValues = requiredKeysAndValues;
    // Inserting into the map replaces an entry with the same key, so the root shelf argument wins
    // over a "rootShelf" value passed by the caller. The search is thereby limited to this root.
    keysAndValues.insert(rootShelfKey, foundation::objectValue(rootShelf));
    return std::dynamic_pointer_cast<TWManagedShelf>(
        context->singletonManagedObjectWithEntityName(entityName(), keysAndValues));
}

const TWManagedShelfClass &TWManagedShelf::classObject()
{
    static const TWManagedShelfClass shelfClass(
        QStringLiteral("TWManagedShelf"), &TWLibraryDocumentManagedObject::classObject(), QStringLiteral("Shelf"));
    return shelfClass;
}

const QList<foundation::SortDescriptor> &TWManagedShelf::initialMediaSortDescriptorsWithoutDefaultSortDescriptors()
{
    // Built on the first call rather than at program start, since it needs the medium's class
    // object.
    static const QList<foundation::SortDescriptor> descriptors{
        mediumSortDescriptor(QStringLiteral("creatorsCompositeString"), true),
        mediumSortDescriptor(QStringLiteral("title"), true)};
    return descriptors;
}

QString TWManagedShelf::name() const
{
    return valueForKey(nameKey).toString();
}

void TWManagedShelf::setName(const QString &name)
{
    setValueForKey(name, nameKey);
}

double TWManagedShelf::order() const
{
    return valueForKey(orderKey).toDouble();
}

void TWManagedShelf::setOrder(double order)
{
    setValueForKey(order, orderKey);
}

std::shared_ptr<TWManagedRootShelf> TWManagedShelf::rootShelf() const
{
    return std::dynamic_pointer_cast<TWManagedRootShelf>(objectForRelationship(rootShelfKey));
}

void TWManagedShelf::setRootShelf(const std::shared_ptr<TWManagedRootShelf> &rootShelf)
{
    setValueForKey(foundation::objectValue(rootShelf), rootShelfKey);
}

QList<foundation::SortDescriptor> TWManagedShelf::mediaSortDescriptorsWithoutDefaultSortDescriptors() const
{
    // A value the decoder rejects reads as an empty list, which awakeFromFetch takes as a sort to
    // be replaced.
    return foundation::SortDescriptor::listFromArchivedPropertyList(valueForKey(sortDescriptorsKey))
        .value_or(QList<foundation::SortDescriptor>());
}

void TWManagedShelf::setMediaSortDescriptorsWithoutDefaultSortDescriptors(
    const QList<foundation::SortDescriptor> &descriptors)
{
    setValueForKey(foundation::SortDescriptor::archivedPropertyList(descriptors), sortDescriptorsKey);
}

QVariantList TWManagedShelf::mediaTableColumns() const
{
    return valueForKey(tableColumnsKey).toList();
}

void TWManagedShelf::setMediaTableColumns(const QVariantList &columns)
{
    setValueForKey(columns, tableColumnsKey);
}

quint32 TWManagedShelf::wallColorRGBA() const
{
    return TWCoverImageAttributes::rgbaIntegerFromStoredValue(valueForKey(wallColorRGBAKey));
}

void TWManagedShelf::setWallColorRGBA(quint32 rgba)
{
    // Widened to a signed 64-bit number, which holds every 32-bit colour without turning negative:
    // 0xFF0000FF is kept as 4278190335.
    setValueForKey(qint64(rgba), wallColorRGBAKey);
}

QString TWManagedShelf::woodPartialPath() const
{
    return valueForKey(woodPartialPathKey).toString();
}

void TWManagedShelf::setWoodPartialPath(const QString &path)
{
    setValueForKey(path, woodPartialPathKey);
}

QString TWManagedShelf::foreignUUIDString() const
{
    return valueForKey(foreignUUIDStringKey).toString();
}

void TWManagedShelf::setForeignUUIDString(const QString &uuidString)
{
    setValueForKey(uuidString, foreignUUIDStringKey);
}

QColor TWManagedShelf::wallColor() const
{
    return TWCoverImageAttributes::colorFromRGBAInteger(wallColorRGBA());
}

void TWManagedShelf::setWallColor(const QColor &color)
{
    // Writes through the stored integer, so observers of "wallColor" hear of it by way of the
    // declared dependency on "wallColorRGBA".
    setWallColorRGBA(TWCoverImageAttributes::rgbaIntegerFromColor(color));
}

bool TWManagedShelf::isInUsersPersonalLibrary() const
{
    LibraryDocumentInterface *document = libraryDocument();
    const auto root = rootShelf();
    // The check for a null root matters: without it, a shelf with no root would equal the null
    // library of a document that has none.
    return document && root && root == document->library();
}

QString TWManagedShelf::mediaType() const
{
    return {};
}

void TWManagedShelf::awakeFromInsert()
{
    TWLibraryDocumentManagedObject::awakeFromInsert();
    // The setters run after the base class has done its own work for the new object. A shelf
    // therefore has a usable sort before any caller sets one.
    setMediaSortDescriptorsWithoutDefaultSortDescriptors(initialMediaSortDescriptorsWithoutDefaultSortDescriptors());
    // The starting columns carry only a "key" and no "width", so readers of the columns must cope
    // with a missing width.
    setMediaTableColumns({QVariantMap{{QStringLiteral("key"), QStringLiteral("title")}},
                          QVariantMap{{QStringLiteral("key"), QStringLiteral("rating")}}});
}

void TWManagedShelf::awakeFromFetch()
{
    TWLibraryDocumentManagedObject::awakeFromFetch();
    // An empty result covers a sort that is missing, empty or undecodable. As a consequence, a
    // shelf saved with an empty sort comes back sorted by creators and title.
    if (mediaSortDescriptorsWithoutDefaultSortDescriptors().isEmpty())
        setMediaSortDescriptorsWithoutDefaultSortDescriptors(
            initialMediaSortDescriptorsWithoutDefaultSortDescriptors());
}

bool TWManagedShelf::setValue(const QVariant &value, const QString &key, bool withUndo)
{
    // Both this and setValueForKey convert the sort, since a value may arrive through either one.
    // If only one did, the attribute could hold two different forms of the same sort.
    return TWLibraryDocumentManagedObject::setValue(key == sortDescriptorsKey ? storedSortDescriptors(value) : value,
                                                    key, withUndo);
}

void TWManagedShelf::setValueForKey(const QVariant &value, const QString &key)
{
    TWLibraryDocumentManagedObject::setValueForKey(key == sortDescriptorsKey ? storedSortDescriptors(value) : value,
                                                   key);
}

QStringList TWManagedShelfClass::keyPathsForValuesAffectingValueForKey(const QString &key) const
{
    // The colour has no storage of its own; a change to the integer must also announce the colour.
    if (key == QLatin1String("wallColor"))
        return {wallColorRGBAKey};
    // Moving a shelf to another root can move it in or out of the user's library.
    if (key == QLatin1String("isInUsersPersonalLibrary"))
        return {rootShelfKey};
    return TWLibraryDocumentManagedObjectClass::keyPathsForValuesAffectingValueForKey(key);
}

const foundation::KeyValuePropertyTable *TWManagedShelf::keyValueProperties() const
{
    // Starts from the base class's table, so inherited properties stay reachable by key. The last
    // two entries have no setter. The pointer to mediaType names a virtual method, so a subclass's
    // override also answers for the key.
    static const foundation::KeyValuePropertyTable table =
        foundation::KeyValuePropertyTable(TWLibraryDocumentManagedObject::keyValueProperties())
            .property(QStringLiteral("wallColor"), &TWManagedShelf::wallColor, &TWManagedShelf::setWallColor)
            .property(QStringLiteral("isInUsersPersonalLibrary"), &TWManagedShelf::isInUsersPersonalLibrary)
            .property(QStringLiteral("mediaType"), &TWManagedShelf::mediaType);
    return &table;
}
