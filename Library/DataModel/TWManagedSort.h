#pragma once

#include "SortDescriptor.h"
#include "TWLibraryDocumentManagedObject.h"
#include "TWOrderedManagedObject.h"

#include <QtCore/QList>

// The class side of saved sorts: what their descriptors and title depend on.
class TWManagedSortClass : public TWLibraryDocumentManagedObjectClass {
public:
    using TWLibraryDocumentManagedObjectClass::TWLibraryDocumentManagedObjectClass;
    QStringList keyPathsForValuesAffectingValueForKey(const QString &key) const override;
};

// A saved sort: an ordered list of item keys with directions, by which the user sorts lists of items. Stored as an
// XML property list of {"key", "ascending"} dictionaries. A new library starts with five of them. Used on its
// context's thread.
class TWManagedSort : public TWLibraryDocumentManagedObject, public TWOrderedManagedObject {
public:
    static const TWManagedSortClass &classObject();

    // Type; creators, title; creators, publish date; series, number in series; newest first.
    static const QList<QList<foundation::SortDescriptor>> &defaultSortDescriptorsArray();
    // "unsorted" for no descriptors; otherwise the keys' names for the media type (null: any) joined by ", ",
    // descending ones followed by their direction in parentheses.
    static QString localizedTitleForSortDescriptors(const QList<foundation::SortDescriptor> &descriptors,
                                                    const QString &mediaType,
                                                    LibraryDocumentInterface *libraryDocument);

    QString sortDescriptorsProperyListString() const;
    void setSortDescriptorsProperyListString(const QString &string);
    double order() const override;
    void setOrder(double order) override;

    // Empty for a sort without descriptors (nothing stored).
    QList<foundation::SortDescriptor> sortDescriptors() const;
    // Stores nothing for no descriptors; changes nothing when the stored text would stay the same.
    void setSortDescriptors(const QList<foundation::SortDescriptor> &descriptors);
    // Gives a new sort the first default sort that no existing sort starts with (directions aside), else one
    // ascending key: the first catalogue key no existing sort starts with.
    void setupSortDescriptorsConsideringExistingSorts(const QList<std::shared_ptr<TWManagedSort>> &existingSorts);
    // One descriptor per rule-editor row with criteria: the first criterion is the key, the second (when there is
    // one) answers "ascending".
    void updateFromRuleEditorRules(const QVariantList &rows);
    QString title() const;

protected:
    const foundation::KeyValuePropertyTable *keyValueProperties() const override;
};

using TWManagedSortPtr = std::shared_ptr<TWManagedSort>;
