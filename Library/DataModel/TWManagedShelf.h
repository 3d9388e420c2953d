#pragma once

#include "SortDescriptor.h"
#include "TWLibraryDocumentManagedObject.h"
#include "TWOrderedManagedObject.h"

#include <QtCore/QList>

class QColor;
class TWManagedRootShelf;
class TWManagedShelf;

// The class side of the shelves: inserting a shelf of the receiving class into a root shelf, and finding the one
// shelf of the class with given values there.
class TWManagedShelfClass : public TWLibraryDocumentManagedObjectClass {
public:
    using TWLibraryDocumentManagedObjectClass::TWLibraryDocumentManagedObjectClass;

    // A new shelf of this class's entity in the root shelf's context, owned by the root shelf.
    std::shared_ptr<TWManagedShelf>
    insertNewShelfInRootShelf(const std::shared_ptr<TWManagedRootShelf> &rootShelf) const;
    // The one shelf of exactly this class's entity in the root shelf with these values, made with them when missing.
    std::shared_ptr<TWManagedShelf>
    fetchOrInsertShelfInRootShelfManagedObject(const std::shared_ptr<TWManagedRootShelf> &rootShelf,
                                               const QVariantMap &requiredKeysAndValues) const;

    QStringList keyPathsForValuesAffectingValueForKey(const QString &key) const override;
};

// A shelf of the source list, owned by a root shelf: its name and place, how it sorts its items, the columns of
// its list and the look of its 3-D shelf. Used on its context's thread.
class TWManagedShelf : public TWLibraryDocumentManagedObject, public TWOrderedManagedObject {
public:
    static const TWManagedShelfClass &classObject();

    // The class's own shelf operations, typed: TWManagedShelf::insertNewShelfInRootShelf<TWManagedYourShelf>(root).
    template <class Shelf>
    static std::shared_ptr<Shelf> insertNewShelfInRootShelf(const std::shared_ptr<TWManagedRootShelf> &rootShelf)
    {
        return std::dynamic_pointer_cast<Shelf>(Shelf::classObject().insertNewShelfInRootShelf(rootShelf));
    }
    template <class Shelf>
    static std::shared_ptr<Shelf>
    fetchOrInsertShelfInRootShelfManagedObject(const std::shared_ptr<TWManagedRootShelf> &rootShelf,
                                               const QVariantMap &requiredKeysAndValues = {})
    {
        return std::dynamic_pointer_cast<Shelf>(
            Shelf::classObject().fetchOrInsertShelfInRootShelfManagedObject(rootShelf, requiredKeysAndValues));
    }

    // Creators, then title, both ascending, as every new shelf sorts.
    static const QList<foundation::SortDescriptor> &initialMediaSortDescriptorsWithoutDefaultSortDescriptors();

    QString name() const;
    void setName(const QString &name);
    double order() const override;
    void setOrder(double order) override;
    std::shared_ptr<TWManagedRootShelf> rootShelf() const;
    void setRootShelf(const std::shared_ptr<TWManagedRootShelf> &rootShelf);
    // Stored as property lists, read through the checked decoder (shelves arrive in friends' libraries).
    QList<foundation::SortDescriptor> mediaSortDescriptorsWithoutDefaultSortDescriptors() const;
    void setMediaSortDescriptorsWithoutDefaultSortDescriptors(const QList<foundation::SortDescriptor> &descriptors);
    // Each column a dictionary with "key" and "width".
    QVariantList mediaTableColumns() const;
    void setMediaTableColumns(const QVariantList &columns);
    quint32 wallColorRGBA() const;
    void setWallColorRGBA(quint32 rgba);
    QString woodPartialPath() const;
    void setWoodPartialPath(const QString &path);
    QString foreignUUIDString() const;
    void setForeignUUIDString(const QString &uuidString);

    // Invalid for no colour.
    QColor wallColor() const;
    void setWallColor(const QColor &color);
    // Whether the shelf belongs to the document's own library (rather than a friend's or the mirror's).
    bool isInUsersPersonalLibrary() const;
    // The one media type the shelf shows; null for shelves of any type.
    virtual QString mediaType() const;

    void awakeFromInsert() override;
    void awakeFromFetch() override;

    // The sort may also be given by key as a list of sort descriptors; it is kept in its archived form.
    bool setValue(const QVariant &value, const QString &key, bool withUndo) override;
    void setValueForKey(const QVariant &value, const QString &key) override;

protected:
    const foundation::KeyValuePropertyTable *keyValueProperties() const override;
};

using TWManagedShelfPtr = std::shared_ptr<TWManagedShelf>;
