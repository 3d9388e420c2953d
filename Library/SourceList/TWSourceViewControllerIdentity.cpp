// Identity, text, document access and the scripting keys of a source.
#include "TWSourceViewController.h"

#include "BKStringExtensions.h"
#include "KeyValueCoding.h"
#include "LibraryDocument.h"
#include "ManagedObject.h"
#include "Predicate.h"
#include "SelectionMarker.h"
#include "SortDescriptor.h"
#include "StringTable.h"
#include "StringWithFormat.h"
#include "TWLibraryManagedObjectContext.h"
#include "TWManagedITunesRootShelf.h"
#include "TWManagedLibrary.h"
#include "TWManagedPhysicalMedium.h"
#include "TWRootSource.h"
#include "TWStringWords.h"

#include <QtCore/QSet>

namespace {

// Keys with this ending are handled by valueForUndefinedKey() and refused by
// setValueForUndefinedKey(); both test the same suffix.
const QString forAppleScriptSuffix = QStringLiteral("ForAppleScript");

// Script results share one standard order, so an element's index does not hinge on how media()
// happens to list the items.
QVariant sortedMediaValue(const QVariantList &media)
{
    return foundation::SortDescriptor::sortedArrayUsingDescriptors(
        media, TWManagedPhysicalMedium::classObject().standardSortDescriptors());
}

} // namespace

// The document's own library and its iTunes shelf get fixed words, the same in each document;
// another root shelf is told apart by its UUID. The comparison is by object identity. Without a
// root shelf the answer is empty.
QString TWSourceViewController::rootShelfIdentifier() const
{
    if (!m_rootShelfManagedObject)
        return {};
    if (const LibraryDocument *document = libraryDocument()) {
        if (document->library() && m_rootShelfManagedObject == document->library())
            return QStringLiteral("Library");
        if (document->iTunesRootShelf() && m_rootShelfManagedObject == document->iTunesRootShelf())
            return QStringLiteral("iTunes");
    }
    return m_rootShelfManagedObject->uuidString();
}

void TWSourceViewController::setTitle(const QString &title)
{
    // QString treats null and empty as equal, yet valueForKey() reports null as nil and empty as
    // text. The extra test lets a change from one to the other through to observers.
    if (m_title == title && m_title.isNull() == title.isNull())
        return;
    changeValueForKey(QStringLiteral("title"), [&] { m_title = title; });
}

QString TWSourceViewController::titleForMenusAndUndo() const
{
    const QString text = title();
    if (drawAsHeader()) {
        // Headers may be written in capitals throughout. A title with at least one lowercase
        // letter goes through iCapitalizedString(), one without, such as "SHELVES", through
        // capitalizedString(). Neither gets the word "Shelf" added.
        const bool hasLowercase = std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLower(); });
        return hasLowercase ? BK::iCapitalizedString(text) : TW::capitalizedString(text);
    }
    // A nameless shelf is called just "Shelf", which avoids a pair of empty quotation marks. One
    // titled "Novels" becomes "‘Novels’ Shelf".
    if (text.isEmpty())
        return foundation::localizedString(QStringLiteral("Shelf"));
    // The title is an argument, never the format: "100% Books" stays as it is.
    return foundation::stringWithFormat(foundation::localizedString(QStringLiteral("\u2018%@\u2019 Shelf")), text);
}

// Meant for logs and debugging: the meta-object supplies the class name of the actual subclass,
// and the address tells apart sources with equal titles.
QString TWSourceViewController::description() const
{
    return foundation::stringWithFormat(QStringLiteral("<%@ %p: %@>"), QString::fromLatin1(metaObject()->className()),
                                        static_cast<const void *>(this), title());
}

// --- Document and catalogue ---

LibraryDocument *TWSourceViewController::libraryDocument() const
{
    // The root shelf is asked first. The root source is consulted when there is no shelf or its
    // document is not a LibraryDocument.
    if (m_rootShelfManagedObject)
        if (auto *document = dynamic_cast<LibraryDocument *>(m_rootShelfManagedObject->libraryDocument()))
            return document;
    const TWRootSource *root = rootSource();
    return root && root != this ? root->libraryDocument() : (root ? root->libraryDocument() : nullptr);
}

// Null when the source has no document, so callers must check before using it; undoManager()
// follows the same rule.
coredata::ManagedObjectContext *TWSourceViewController::managedObjectContext() const
{
    const LibraryDocument *document = libraryDocument();
    return document ? document->libraryManagedObjectContext() : nullptr;
}

foundation::UndoManager *TWSourceViewController::undoManager() const
{
    const LibraryDocument *document = libraryDocument();
    return document ? document->undoManager() : nullptr;
}

// Null when the root shelf is of another kind than the library, or when there is none.
std::shared_ptr<TWManagedLibrary> TWSourceViewController::libraryManagedObject() const
{
    return std::dynamic_pointer_cast<TWManagedLibrary>(m_rootShelfManagedObject);
}

void TWSourceViewController::setSourceManagedObject(std::shared_ptr<TWLibraryDocumentManagedObject> object)
{
    // Objects are compared by identity; setting the same one again notifies nobody.
    if (object == m_sourceManagedObject)
        return;
    changeValueForKey(QStringLiteral("sourceManagedObject"), [&] { m_sourceManagedObject = std::move(object); });
}

TWMediaList TWSourceViewController::mediaOnSourceInMedia(const TWMediaList &media) const
{
    const TWMediaList all = this->media();
    // A set of pointers makes each lookup below constant in time, which matters for large
    // libraries. The raw pointers stay valid because the list above holds the items for the whole
    // call.
    const QSet<coredata::ManagedObject *> onSource = [&] {
        QSet<coredata::ManagedObject *> set;
        for (const auto &medium : all)
            set.insert(medium.get());
        return set;
    }();
    // The caller's order and any duplicates are kept: for [a, b, c] on a source that holds c and
    // a, the result is [a, c].
    TWMediaList kept;
    for (const auto &medium : media)
        if (onSource.contains(medium.get()))
            kept.append(medium);
    // Equal sizes mean nothing was left out, so the caller's own list is returned.
    return kept.size() == media.size() ? media : kept;
}

// --- Scripting ---

quint32 TWSourceViewController::classCode()
{
    // A four-character scripting code with the first letter in the highest byte: "SHLF" is
    // 0x53484C46.
    return (quint32('S') << 24) | (quint32('H') << 16) | (quint32('L') << 8) | quint32('F');
}

QVariantList TWSourceViewController::valuesOfMedia(const TWMediaList &media)
{
    QVariantList values;
    values.reserve(media.size());
    for (const auto &medium : media)
        values.append(foundation::objectValue(medium));
    return values;
}

// Because unsuitable values are skipped, the result can be shorter than the input, and positions
// in the two lists need not match.
TWMediaList TWSourceViewController::mediaInValues(const QVariantList &values)
{
    TWMediaList media;
    media.reserve(values.size());
    for (const QVariant &value : values)
        if (auto object = foundation::sharedObjectInValueAs<coredata::ManagedObject>(value))
            media.append(std::move(object));
    return media;
}

// Maps key names to the getters by hand. Most go through virtual methods, so a subclass's override
// is what bindings and scripts see. A new observable property needs a branch here, and an entry in
// keyPathsForValuesAffectingValueForKey() if it is derived from others.
QVariant TWSourceViewController::valueForKey(const QString &key) const
{
    using foundation::objectValue;
    auto listValue = [](const TWSourceList &sources) {
        QVariantList values;
        values.reserve(sources.size());
        for (const auto &source : sources)
            values.append(objectValue(source));
        return QVariant(values);
    };
    // A null string becomes nil, while an empty but non-null one stays a string.
    auto stringValue = [](const QString &text) { return text.isNull() ? QVariant() : QVariant(text); };
    if (key == u"title")
        return stringValue(title());
    if (key == u"titleForMenusAndUndo")
        return titleForMenusAndUndo();
    if (key == u"titleForPrinting")
        return stringValue(titleForPrinting());
    if (key == u"sourcePersistentIdentifier")
        return stringValue(sourcePersistentIdentifier());
    if (key == u"childSources")
        return listValue(m_childSources);
    if (key == u"visibleChildSources")
        return listValue(m_visibleChildSources);
    if (key == u"visibleWhenStaticChildSources")
        return listValue(m_visibleWhenStaticChildSources);
    if (key == u"flattenedVisibleChildSources")
        return listValue(m_flattenedVisibleChildSources);
    if (key == u"flattenedVisibleWhenStaticChildSources")
        return listValue(m_flattenedVisibleWhenStaticChildSources);
    // Parents own their children, so the upward links are handed out as unowned values; an owning
    // one would let a child keep its parent alive.
    if (key == u"parentSource")
        return m_parentSource ? foundation::unownedObjectValue(m_parentSource.data()) : QVariant();
    // The cast to the base class means root and parent values are made from the same pointer type.
    if (key == u"rootSource")
        return m_rootSource ? foundation::unownedObjectValue(static_cast<TWSourceViewController *>(m_rootSource.data()))
                            : QVariant();
    if (key == u"rootShelfManagedObject")
        return objectValue(m_rootShelfManagedObject);
    if (key == u"sourceManagedObject")
        return objectValue(m_sourceManagedObject);
    if (key == u"toggledValue")
        return m_toggledValue;
    if (key == u"isDraggingToReorder")
        return m_draggingToReorder;
    if (key == u"wantsVisibilityWhenStatic")
        return wantsVisibilityWhenStatic();
    if (key == u"wantsVisibilityWhenEditing")
        return wantsVisibilityWhenEditing();
    if (key == u"rightPaneViewControllerClass")
        return stringValue(rightPaneViewControllerClass());
    if (key == u"count")
        return QVariant::fromValue(count());
    if (key == u"statusButtonTitle")
        return stringValue(statusButtonTitle());
    if (key == u"statusButtonTitleLastChangedDate")
        return m_statusButtonTitleLastChangedDate;
    if (key == u"normalizedProgress")
        return normalizedProgress();
    if (key == u"localizedErrorString")
        return stringValue(m_localizedErrorString);
    if (key == u"filterMediaType")
        return stringValue(m_filterMediaType);
    if (key == u"mediaTypesAvailable") {
        QVariantList types;
        // The types come from a QSet, so their order in the list is not fixed and callers must not
        // rely on it.
        for (const QString &type : mediaTypesAvailable())
            types.append(type);
        return types;
    }
    if (key == u"mediaFilterSelectedIndex")
        return mediaFilterSelectedIndex();
    if (key == u"media")
        return valuesOfMedia(media());
    if (key == u"isDeletableByUser")
        return isDeletableByUser();
    if (key == u"humanReadableTitleForDelete")
        return humanReadableTitleForDelete();
    if (key == u"isDuplicableByUser")
        return isDuplicableByUser();
    if (key == u"humanReadableTitleForDuplicate")
        return humanReadableTitleForDuplicate();
    if (key == u"humanReadableTitleForReorder")
        return humanReadableTitleForReorder();
    if (key == u"humanReadableTitleForEditSource")
        return humanReadableTitleForEditSource();
    if (key == u"editingPopoverViewControllerClass")
        return stringValue(editingPopoverViewControllerClass());
    if (key == u"isEditableByUser")
        return isEditableByUser();
    if (key == u"shouldBeEnabled")
        return shouldBeEnabled();
    return KeyValueObject::valueForKey(key);
}

// Writes go through the setters, which compare, validate or notify as they see fit, instead of
// touching the fields. Keys not named here are left to the base class.
void TWSourceViewController::setValueForKey(const QVariant &value, const QString &key)
{
    // Nil turns into a null string, so writing nil to "localizedErrorString" has the same effect
    // as clearError().
    auto stringOf = [&] { return foundation::isNil(value) ? QString() : value.toString(); };
    if (key == u"title")
        setTitle(stringOf());
    else if (key == u"filterMediaType")
        setFilterMediaType(stringOf());
    else if (key == u"localizedErrorString")
        setLocalizedErrorString(stringOf());
    else if (key == u"toggledValue")
        setToggledValue(value.toBool());
    else if (key == u"mediaFilterSelectedIndex")
        setMediaFilterSelectedIndex(value.toInt());
    else
        KeyValueObject::setValueForKey(value, key);
}

QVariant TWSourceViewController::valueForUndefinedKey(const QString &key) const
{
    // Answered before the suffix test, with a marker instead of a value, so the key does not reach
    // the base class as undefined.
    if (key == u"shelfSourceViewStyle")
        return appkit::selectionMarkerValue(appkit::SelectionMarker::NotApplicable);
    if (!key.endsWith(forAppleScriptSuffix))
        return KeyValueObject::valueForUndefinedKey(key);
    // The items are fetched once per call and then filtered; every scripting key below is a subset
    // of them.
    const QVariantList all = valuesOfMedia(media());
    if (key == u"mediaForAppleScript")
        return sortedMediaValue(all);
    auto mediaOfType = [&](const QString &type) {
        QVariantList matching;
        // The type is passed as an argument and not spliced into the format, so quotes or spaces
        // in it cannot alter the predicate.
        const auto predicate =
            foundation::Predicate::predicateWithFormat(QStringLiteral("%K = %@"), {QStringLiteral("type"), type});
        for (const QVariant &medium : all)
            if (predicate->evaluateWithObject(medium))
                matching.append(medium);
        return matching;
    };
    // Each iTunes type is looked up by calling this method again with that type's own key. The
    // lists come back sorted one by one, so the joined list needs a sort of its own at the end.
    if (key == u"iTunesMediaForAppleScript") {
        QVariantList union_;
        for (const QString &type : TWManagedPhysicalMedium::iTunesMediaTypes()) {
            const QVariant values = valueForUndefinedKey(TWManagedPhysicalMedium::appleScriptKeyNameForMediaType(type));
            // An item already collected is skipped. The search is linear, so the cost grows with
            // the square of the number of items.
            for (const QVariant &medium : foundation::collectionElements(values))
                if (!union_.contains(medium))
                    union_.append(medium);
        }
        return sortedMediaValue(union_);
    }
    // The remaining keys are translated back to a media type. One that has the suffix but matches
    // no type gives nil and is not passed to the base class.
    const QString type = TWManagedPhysicalMedium::mediaTypeForAppleScriptKeyName(key);
    if (type.isEmpty())
        return {};
    return sortedMediaValue(mediaOfType(type));
}

// A write to any key with the suffix is dropped silently, including one that matches no media
// type.
void TWSourceViewController::setValueForUndefinedKey(const QVariant &value, const QString &key)
{
    // The scripting element keys are read-only.
    if (key.endsWith(forAppleScriptSuffix))
        return;
    KeyValueObject::setValueForUndefinedKey(value, key);
}

// The search covers the document and does not consult media(), so an item that is not on this
// source can be returned too.
QVariant TWSourceViewController::valueInMediaForAppleScriptWithUniqueID(const QVariant &uniqueID) const
{
    const LibraryDocument *document = libraryDocument();
    return document ? foundation::objectValue(document->managedObjectWithAppleScriptUniqueID(uniqueID)) : QVariant();
}

// Tells observers which keys make a derived value stale. Each entry should mirror what the getter
// reads; a missing one leaves bindings showing an old value.
QStringList TWSourceViewController::keyPathsForValuesAffectingValueForKey(const QString &key) const
{
    if (key == u"titleForMenusAndUndo" || key == u"titleForPrinting")
        return {QStringLiteral("title")};
    if (key == u"wantsVisibilityWhenStatic")
        return {QStringLiteral("toggledValue"), QStringLiteral("visibleWhenStaticChildSources")};
    // The static wish is listed as a key of its own, so its inputs carry over: a change of
    // "toggledValue" affects "wantsVisibilityWhenStatic" and through it this key.
    if (key == u"wantsVisibilityWhenEditing")
        return {QStringLiteral("visibleChildSources"), QStringLiteral("wantsVisibilityWhenStatic")};
    if (key == u"statusButtonTitle")
        return {QStringLiteral("count")};
    if (key == u"mediaTypesAvailable")
        return {QStringLiteral("media")};
    if (key == u"mediaFilterSelectedIndex")
        return {QStringLiteral("filterMediaType")};
    // The title works in two steps: "title" affects "titleForMenusAndUndo", which affects the
    // command titles here and below.
    if (key == u"humanReadableTitleForDelete")
        return {QStringLiteral("isDeletableByUser"), QStringLiteral("titleForMenusAndUndo")};
    if (key == u"humanReadableTitleForDuplicate")
        return {QStringLiteral("isDuplicableByUser"), QStringLiteral("titleForMenusAndUndo")};
    if (key == u"humanReadableTitleForReorder" || key == u"humanReadableTitleForEditSource")
        return {QStringLiteral("titleForMenusAndUndo")};
    if (key == u"isEditableByUser")
        return {QStringLiteral("editingPopoverViewControllerClass")};
    // The second path leads to the root source, because shouldBeEnabled() reads the root's editing
    // state. Switching editing mode thus refreshes the enabled state of sources across the tree.
    if (key == u"shouldBeEnabled")
        return {QStringLiteral("editingPopoverViewControllerClass"), QStringLiteral("rootSource.editing")};
    return KeyValueObject::keyPathsForValuesAffectingValueForKey(key);
}
