// LibraryDocument: the library's custom fields, kept in the library store's metadata.

#include "LibraryDocument.h"

#include "LibraryDocumentMediumKeys.h"
#include "NotificationCenter.h"
#include "StringTable.h"
#include "StringWithFormat.h"
#include "TWCustomFieldDescription.h"
#include "TWLibraryManagedObjectContext.h"
#include "TWManagedLibrary.h"
#include "TWManagedPhysicalMedium.h"
#include "UndoManager.h"

namespace {

const QString customAttributesDictionaryKey = QStringLiteral("TWCustomAttributesDictionaryKey");

// The same object, or two nulls, count as equal, and a null never equals a description. Otherwise
// the contents decide, so two separately built descriptions can match.
bool descriptionsAreEqual(const std::shared_ptr<TWCustomFieldDescription> &a,
                          const std::shared_ptr<TWCustomFieldDescription> &b)
{
    if (a == b)
        return true;
    return a && b && a->isEqual(*b);
}

bool dictionariesAreEqual(const LibraryDocument::CustomAttributesDictionary &a,
                          const LibraryDocument::CustomAttributesDictionary &b)
{
    // The size check lets the loop run over one side only: without it {x} would equal {x, y},
    // because each key of the first is found in the second.
    if (a.size() != b.size())
        return false;
    for (auto it = a.cbegin(); it != a.cend(); ++it) {
        const auto other = b.constFind(it.key());
        if (other == b.cend() || !descriptionsAreEqual(it.value(), other.value()))
            return false;
    }
    return true;
}

// "Insert Custom Field", "Insert 2 Custom Attributes", or nothing for none.
QString actionNamePart(qsizetype count, const char *singular, const char *plural)
{
    if (count == 0)
        return {};
    if (count == 1)
        return foundation::localizedString(QString::fromLatin1(singular));
    return foundation::stringWithFormat(foundation::localizedString(QString::fromLatin1(plural)), long(count));
}

} // namespace

LibraryDocument::CustomAttributesDictionary LibraryDocument::customAttributesDictionary() const
{
    // The key catalogue reads the same metadata; its reader skips entries that can key no item's values.
    CustomAttributesDictionary dictionary;
    for (const auto &field : m_mediumKeys->customFields())
        dictionary.insert(field->propertyName(), field);
    return dictionary;
}

// Writes the whole dictionary under a single metadata key, each description as its attribute
// dictionary, and leaves out null descriptions. It registers no undo and posts no notification;
// the overload below does both around this call. Without a context nothing is written.
void LibraryDocument::setCustomAttributesDictionary(const CustomAttributesDictionary &dictionary)
{
    if (!m_context)
        return;
    QVariantMap stored;
    for (auto it = dictionary.cbegin(); it != dictionary.cend(); ++it)
        if (it.value())
            stored.insert(it.key(), it.value()->attributeDictionary());
    m_context->setObjectForMetadataKey(stored, customAttributesDictionaryKey);
}

void LibraryDocument::setCustomAttributesDictionary(const CustomAttributesDictionary &dictionary, bool withUndo)
{
    const CustomAttributesDictionary current = customAttributesDictionary();
    // An edit that changes nothing must not add an undo step or notify observers.
    if (dictionariesAreEqual(dictionary, current))
        return;

    foundation::UndoManager *undo = withUndo ? undoManager() : nullptr;
    QString actionName;
    if (undo) {
        qsizetype inserted = 0;
        qsizetype changed = 0;
        // Starts as all current fields and loses each key that is still present, so what remains
        // was deleted. With current {a, b} and new {a, c}, where a's description differs, c is
        // inserted, a is changed and b is deleted, which gives "Insert Custom Field & Delete
        // Custom Field & Rename Custom Field".
        CustomAttributesDictionary deleted = current;
        for (auto it = dictionary.cbegin(); it != dictionary.cend(); ++it) {
            const auto previous = current.constFind(it.key());
            if (previous == current.cend())
                ++inserted;
            else if (!descriptionsAreEqual(previous.value(), it.value()))
                ++changed;
            deleted.remove(it.key());
        }

        // A deleted field takes its values with it; undoing the edit brings them back.
        if (!deleted.isEmpty() && m_library)
            for (const auto &object : m_library->ownedMedia())
                if (const auto medium = std::dynamic_pointer_cast<TWManagedPhysicalMedium>(object))
                    for (auto it = deleted.cbegin(); it != deleted.cend(); ++it)
                        medium->setValue(QVariant(), it.key(), true);

        const QPointer<LibraryDocument> guard(this);
        // The undo step holds the complete previous dictionary and comes back through this same
        // method with undo on, so undoing registers the opposite step, which serves as redo. The
        // guarded pointer turns the step into a no-op once the document is gone.
        undo->registerUndoWithTarget(this, [guard, current] {
            if (guard)
                guard->setCustomAttributesDictionary(current, true);
        });

        // While undoing the menu keeps the name of the edit being undone.
        if (!undo->isUndoing()) {
            QStringList parts;
            for (const QString &part :
                 {actionNamePart(inserted, "Insert Custom Field", "Insert %ld Custom Attributes"),
                  actionNamePart(deleted.size(), "Delete Custom Field", "Delete %ld Custom Attributes"),
                  actionNamePart(changed, "Rename Custom Field", "Rename %ld Custom Fields")})
                if (!part.isEmpty())
                    parts.append(part);
            actionName = parts.join(foundation::localizedString(QStringLiteral(" & ")));
        }
    }

    // Stored before the notification goes out, so an observer that responds to it finds the new
    // dictionary already written.
    setCustomAttributesDictionary(dictionary);
    foundation::NotificationCenter::defaultCenter().postNotification(TWCustomAttributesDidChangeNotification,
                                                                     static_cast<const LibraryDocument *>(this));
    // The name is empty without an undo manager and while undoing, and then the existing name
    // stays.
    if (undo && !actionName.isEmpty())
        undo->setActionName(actionName);
}
