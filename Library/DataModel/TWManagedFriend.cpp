/*
 * Merges the library a friend publishes, a property list, into local items and shelves, and ties
 * the friend to a person in the address book. The merge entry point guards against re-entry, shows
 * a panel for large files and hands the data to a FriendLibraryMerge, which matches entries to
 * local objects by the friend's UUID, checks values before applying them, deletes what the file no
 * longer lists and gathers problems for one error. The friend class adds the subscription
 * settings, whose changes reset the last modification date, and a cached person whose names it
 * copies into stored attributes.
 */
#include "TWManagedFriend.h"

#include "AddressBook.h"
#include "Document.h"
#include "ErrorPresentation.h"
#include "Exception.h"
#include "FetchRequest.h"
#include "KeyValueComparison.h"
#include "LibraryDocumentInterface.h"
#include "ModalSession.h"
#include "ObjectModel.h"
#include "Person.h"
#include "Predicate.h"
#include "PropertyList.h"
#include "PropertyListSerialization.h"
#include "SheetPresenter.h"
#include "StringTable.h"
#include "StringWithFormat.h"
#include "SystemLog.h"
#include "TWCatalogueMediaTypes.h"
#include "TWHUDProgressPanelWindowController.h"
#include "TWManagedAllMediaOfATypeShelf.h"
#include "TWManagedBorrowedItemsShelf.h"
#include "TWManagedMediaCreationReason.h"
#include "TWManagedObjectContext.h"
#include "TWManagedPhysicalMedium.h"
#include "TWManagedYourShelf.h"
#include "TWPhysicalMediumInfo.h"
#include "Uuid.h"

#include <QtCore/QPointer>
#include <QtCore/QTimeZone>
#include <QtCore/QUrl>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

#include <cmath>
#include <limits>

namespace {

// Some of these keys serve both the published dictionaries and the managed objects. The meaning of
// uuidString differs between them: the one in a file is the friend's, and is stored locally as
// foreignUUIDString.
const QString addressBookUniqueIDStringKey = QStringLiteral("addressBookUniqueIDString");
const QString shouldAttemptToLoadSharedLibraryKey = QStringLiteral("shouldAttemptToLoadSharedLibrary");
const QString sharedLibraryURLKey = QStringLiteral("sharedLibraryURL");
const QString sharedLibraryLastModificationDateKey = QStringLiteral("sharedLibraryLastModificationDate");
const QString addressBookPersonKey = QStringLiteral("addressBookPerson");
const QString uuidStringKey = QStringLiteral("uuidString");
const QString foreignUUIDStringKey = QStringLiteral("foreignUUIDString");
const QString ratingKey = QStringLiteral("rating");
const QString typeKey = QStringLiteral("type");
const QString rootShelfKey = QStringLiteral("rootShelf");
const QString plainCoverImageDataKey = QStringLiteral("plainCoverImageData");
const QString coverImageTinyImageDataKey = QStringLiteral("coverImageTinyImageData");
const QString coverImageIsCustomKey = QStringLiteral("coverImageIsCustom");

// Attributes that stay the local user's own: the item's own identity, the user's rating of it, and whether the
// user hides it.
const QSet<QString> &attributesNeverMerged()
{
    // changeSetForEntry skips these keys, so whatever a file says about them is neither checked
    // nor applied.
    static const QSet<QString> keys{uuidStringKey, foreignUUIDStringKey, ratingKey,
                                    QStringLiteral("privateCollection")};
    return keys;
}

// Used twice: problemWithValue demands a web address for these attributes, and changeSetForEntry
// watches them to learn that the item got another cover.
const QSet<QString> &coverURLAttributes()
{
    static const QSet<QString> keys{QStringLiteral("coverImageLargeURLString"),
                                    QStringLiteral("coverImageMediumURLString"),
                                    QStringLiteral("coverImageSmallURLString")};
    return keys;
}

// Whether a friend's item is the merge's to replace and delete: made from the published library (it carries the
// friend's UUID) and not on loan to the user.
bool comesFromSharedLibrary(const coredata::ManagedObject &medium)
{
    // An item on loan fails this test even when it carries a foreign UUID. The merge may still
    // update such an item, but neither the leftover pass nor removeSharedLibrary deletes it.
    return !medium.valueForKey(QStringLiteral("foreignUUIDString")).toString().isEmpty() &&
           !medium.objectForRelationship(QStringLiteral("loan"));
}

// How many problems the one error sheet of a merge lists before it only counts the rest.
constexpr int maximumListedProblems = 20;

bool isInteger(const QVariant &value)
{
    return foundation::propertyListType(value) == foundation::PropertyListType::Integer;
}

bool isNumber(const QVariant &value)
{
    return isInteger(value) || foundation::propertyListType(value) == foundation::PropertyListType::Real;
}

bool isHTTPURLString(const QString &string)
{
    // Strict mode rejects malformed text instead of repairing it. The host check turns away
    // strings such as "https:cover.jpg", which parse with a valid scheme but name no server.
    const QUrl url(string, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

// Why a value from a friend's file does not fit the attribute; empty when it fits.
QString problemWithValue(const coredata::AttributeDescription &attribute, const QVariant &value)
{
    using coredata::AttributeType;
    // A missing value fits every attribute, because the merge reads it as "keep what the item
    // has".
    if (!value.isValid() || value.isNull())
        return {};
    switch (attribute.attributeType()) {
    case AttributeType::String: {
        // The exact type is compared because QVariant would otherwise turn a number or a date into
        // a string without complaint.
        if (value.metaType().id() != QMetaType::QString)
            return QStringLiteral("is not a string");
        const QString string = value.toString();
        if (string.size() > TWAbstractManagedFriend::MaximumMergedStringLength)
            return QStringLiteral("is too long");
        // An empty address passes here, as it names nothing that would have to be a web address.
        if (coverURLAttributes().contains(attribute.name()) && !string.isEmpty() && !isHTTPURLString(string))
            return QStringLiteral("is not an http or https address");
        return {};
    }
    case AttributeType::Boolean:
        return value.metaType().id() == QMetaType::Bool ? QString() : QStringLiteral("is not a Boolean");
    case AttributeType::Date:
        return value.metaType().id() == QMetaType::QDateTime && value.toDateTime().isValid()
                   ? QString()
                   : QStringLiteral("is not a date");
    case AttributeType::Binary: {
        if (value.metaType().id() != QMetaType::QByteArray)
            return QStringLiteral("is not data");
        // The full cover has a limit of its own; other binary attributes are held to the one for
        // the tiny cover.
        const qsizetype limit = attribute.name() == plainCoverImageDataKey
                                    ? TWAbstractManagedFriend::MaximumPlainCoverImageDataLength
                                    : TWAbstractManagedFriend::MaximumTinyCoverImageDataLength;
        return value.toByteArray().size() > limit ? QStringLiteral("is too large") : QString();
    }
    case AttributeType::Double:
    case AttributeType::Float:
        // A property list real can hold NaN or infinity, so being a number is not enough.
        return isNumber(value) && std::isfinite(value.toDouble()) ? QString() : QStringLiteral("is not a number");
    case AttributeType::Decimal:
    case AttributeType::Transformable:
        return QStringLiteral("cannot come from a shared library");
    case AttributeType::Integer16:
    case AttributeType::Integer32:
    case AttributeType::Integer64: {
        if (!isInteger(value))
            return QStringLiteral("is not an integer");
        const int bits = attribute.attributeType() == AttributeType::Integer16   ? 16
                         : attribute.attributeType() == AttributeType::Integer32 ? 32
                                                                                 : 64;
        // This must come before the signed conversion below: 2^63 held as unsigned would wrap to a
        // negative number and pass the check for a 64-bit attribute.
        if (value.metaType().id() == QMetaType::ULongLong && value.toULongLong() > quint64(LLONG_MAX))
            return QStringLiteral("is out of range");
        const qint64 number = value.toLongLong();
        // For 16 bits this gives 32767, so the accepted range is -32768 to 32767. The 64-bit limit
        // is taken from the type, since shifting 1 by 63 and subtracting 1 would overflow.
        const qint64 limit = bits == 64 ? std::numeric_limits<qint64>::max() : (qint64(1) << (bits - 1)) - 1;
        return number > limit || number < -limit - 1 ? QStringLiteral("is out of range") : QString();
    }
    }
    return {};
}

// Gives the full cover the same checks as a binary attribute, for an entity that has no attribute
// of that name to describe it.
QString plainCoverProblem(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return {};
    if (value.metaType().id() != QMetaType::QByteArray)
        return QStringLiteral("is not data");
    return value.toByteArray().size() > TWAbstractManagedFriend::MaximumPlainCoverImageDataLength
               ? QStringLiteral("is too large")
               : QString();
}

QString entryProblem(const QString &what, const QString &identifier, const QString &problem)
{
    // The identifier comes from the friend's file, so it is cut to 64 characters. Passing all
    // arguments in one call keeps a percent sign inside them from being taken for a placeholder.
    // An item "X" that is too long reads "item X: is too long".
    return identifier.isEmpty() ? QStringLiteral("%1: %2").arg(what, problem)
                                : QStringLiteral("%1 %2: %3").arg(what, identifier.left(64), problem);
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------
// The network key paths

const QMap<QString, QString> &TWReadOnlySharedLibraryCoverKeys()
{
    // The local attribute stands on the left and its name inside the published cover dictionary on
    // the right; coverImageLargeURLString, for instance, is read from largeImageURL.
    static const QMap<QString, QString> keys{
        {QStringLiteral("coverImageIsCustom"), QStringLiteral("isCoverImageDraggedIn")},
        {QStringLiteral("coverImageLargestHeightInPixels"), QStringLiteral("largestImageHeightInPixels")},
        {QStringLiteral("coverImageLargestWidthInPixels"), QStringLiteral("largestImageWidthInPixels")},
        {QStringLiteral("coverImageLargeURLString"), QStringLiteral("largeImageURL")},
        {QStringLiteral("coverImageMediumURLString"), QStringLiteral("mediumImageURL")},
        {QStringLiteral("coverImageSmallURLString"), QStringLiteral("smallImageURL")},
        {QStringLiteral("coverImageTinyImageData"), QStringLiteral("tinyCoverGif")},
        {QStringLiteral("plainCoverImageData"), QStringLiteral("plainCoverImageData")},
    };
    return keys;
}

const QMap<QString, QString> &TWReadOnlySharedLibraryNetworkKeyPaths()
{
    // Built once, on the first call, and kept for the life of the program. The entity has to be
    // available by then, or the table holds just the UUID and the cover keys from then on.
    static const QMap<QString, QString> keyPaths = [] {
        // Readers match items by their UUID, so it always travels.
        QMap<QString, QString> table{{uuidStringKey, uuidStringKey}};
        const QMap<QString, QString> &cover = TWReadOnlySharedLibraryCoverKeys();
        // Cover values sit one level down in the file, so their path is the cover key, a dot and
        // the published name.
        for (auto it = cover.cbegin(); it != cover.cend(); ++it)
            table.insert(it.key(), TWReadOnlySharedLibraryCoverImageKey + u'.' + it.value());
        // Attributes join the table when the model marks them exportable. Cover attributes are
        // passed over even if marked, since inserting them again would replace their nested path
        // with a flat one.
        if (const coredata::EntityDescription *entity = TWPhysicalMediumInfo::entity())
            for (const coredata::AttributeDescription *attribute : entity->attributes())
                if (!cover.contains(attribute->name()) && attribute->userInfo().contains(QStringLiteral("exportable")))
                    table.insert(attribute->name(), attribute->name());
        return table;
    }();
    return keyPaths;
}

// ---------------------------------------------------------------------------------------------------------------
// Class side

QList<foundation::SortDescriptor> TWManagedFriendClass::standardSortDescriptors() const
{
    // Sorting friends through their class is not supported: a caller that asks for these
    // descriptors gets an exception, not an empty list.
    throw foundation::Exception(QStringLiteral("NSInternalInconsistencyException"),
                                QStringLiteral("Implementation moved to TWFriendsHeaderSource"));
}

QString TWManagedFriendClass::pluralApplescriptContainerObjectiveCAttributeKey() const
{
    return QStringLiteral("friendsForAppleScript");
}

QStringList TWManagedFriendClass::keyPathsForValuesAffectingValueForKey(const QString &key) const
{
    // A friend's names come from its stored copies, not from the person.
    static const QStringList storedNames{QStringLiteral("firstName"), QStringLiteral("lastName"),
                                         QStringLiteral("organization")};
    if (key == u"fullName" || key == u"shortName" || key == u"personRecordValues")
        return storedNames;
    return TWManagedLibraryClass::keyPathsForValuesAffectingValueForKey(key);
}

std::shared_ptr<TWManagedObject>
TWManagedFriendClass::insertManagedObjectWithAttributeDictionary(const QVariantMap &attributeDictionary,
                                                                 TWManagedObjectContext &context) const
{
    // The dictionary's values are set first and the address book is consulted afterwards, so the
    // names of a person found there replace those in the dictionary. An object that is no
    // TWManagedFriend is returned as inserted.
    auto object = TWManagedLibraryClass::insertManagedObjectWithAttributeDictionary(attributeDictionary, context);
    if (const auto friendObject = std::dynamic_pointer_cast<TWManagedFriend>(object))
        friendObject->refreshFromAddressBook();
    return object;
}

// ---------------------------------------------------------------------------------------------------------------
// TWAbstractManagedFriend: the merge

const TWManagedFriendClass &TWAbstractManagedFriend::classObject()
{
    static const TWManagedFriendClass friendClass(QStringLiteral("TWAbstractManagedFriend"),
                                                  &TWManagedLibrary::classObject());
    return friendClass;
}

TWAbstractManagedFriend::MergeInteraction &TWAbstractManagedFriend::mergeInteraction()
{
    // The reference is to shared, mutable state, so a replaced handler serves later merges until
    // resetMergeInteraction is called. A handler may be left empty; the merge tests each one
    // before calling it.
    static MergeInteraction interaction = defaultMergeInteraction();
    return interaction;
}

TWAbstractManagedFriend::MergeInteraction TWAbstractManagedFriend::defaultMergeInteraction()
{
    MergeInteraction interaction;
    interaction.makeProgressPanel = [](LibraryDocumentInterface *document) {
        return TWHUDProgressPanelWindowController::createHUDWindowControllerForDocument(
            dynamic_cast<appkit::Document *>(document));
    };
    interaction.presentError = [](LibraryDocumentInterface *document, const foundation::Error &error) {
        // The error belongs to the document when that can present it; otherwise it is shown for
        // the whole application.
        if (auto *shown = dynamic_cast<appkit::Document *>(document))
            shown->presentError(error);
        else
            foundation::presentErrorApplicationModal(error);
    };
    interaction.offerToUnsubscribe = [](LibraryDocumentInterface *document, const QString &message,
                                        const QString &informativeText, std::function<void(bool)> answer) {
        auto *shown = dynamic_cast<appkit::Document *>(document);
        // The message serves as both the window title and the main text.
        auto *alert = new QMessageBox(QMessageBox::Information, message, message);
        alert->setAttribute(Qt::WA_DeleteOnClose);
        alert->setInformativeText(informativeText);
        QPushButton *unsubscribe =
            alert->addButton(foundation::localizedString(QStringLiteral("Unsubscribe")), QMessageBox::AcceptRole);
        alert->addButton(foundation::localizedString(QStringLiteral("Stay Subscribed")), QMessageBox::RejectRole);
        alert->setDefaultButton(unsubscribe);
        // The box deletes itself on closing, so the handler below may run when it is already gone.
        // The guarded pointer then reads null.
        QPointer<QMessageBox> guard(alert);
        appkit::SheetPresenter::beginSheet(
            alert, shown ? shown->windowForSheet() : nullptr, [guard, unsubscribe, answer = std::move(answer)](int) {
                // A box that has vanished, or was closed by another way than the Unsubscribe
                // button, counts as staying subscribed.
                answer(guard && guard->clickedButton() == static_cast<QAbstractButton *>(unsubscribe));
            });
    };
    return interaction;
}

void TWAbstractManagedFriend::resetMergeInteraction()
{
    mergeInteraction() = defaultMergeInteraction();
}

QString TWAbstractManagedFriend::mergeDatabaseStatusMessage() const
{
    // The base friend has no source to name; TWManagedFriend answers with the host of its address.
    return QStringLiteral("");
}

void TWAbstractManagedFriend::abortMergeDatabase()
{
    // Stopping a merge does not restore the earlier state: it removes the whole merged library,
    // including items that were there before this run. The pending changes are processed right
    // after, so the deletions are announced at once.
    removeSharedLibrary();
    if (coredata::ManagedObjectContext *context = managedObjectContext())
        context->processPendingChanges();
}

void TWAbstractManagedFriend::removeSharedLibrary()
{
    coredata::ManagedObjectContext *context = managedObjectContext();
    if (!context)
        return;
    // Holds the friend until the end of the method, since detaching and deleting its objects could
    // drop other references to it.
    const auto self = shared_from_this();
    // Nothing sweeps items and user shelves that lost their owner, so what was merged is deleted here. Items the
    // user borrowed from the friend are the user's record, not the published library's: they stay.
    for (const auto &medium : ownedMedia())
        if (medium && !medium->isDeleted() && comesFromSharedLibrary(*medium)) {
            // The item leaves the relationship before it is deleted, so ownedMedia no longer lists
            // it while the deletion is still pending.
            removeObjectFromRelationship(medium, QStringLiteral("ownedMedia"));
            context->deleteObject(medium);
        }
    for (const auto &shelf : ownedShelves()) {
        // A friend is its own root shelf, as insertFriendWithABRecord sets it, and can therefore
        // turn up among its own shelves. Without the comparison it would be detached from itself.
        if (!shelf || shelf.get() == this || shelf->isDeleted())
            continue;
        // The shelves for items of one type and for borrowed items belong to the friend itself,
        // not to the published file, so they stay.
        if (std::dynamic_pointer_cast<TWManagedAllMediaOfATypeShelf>(shelf) ||
            std::dynamic_pointer_cast<TWManagedBorrowedItemsShelf>(shelf))
            continue;
        // Remaining shelves are detached whatever their class, but the deletion is limited to the
        // kind of shelf that a merge creates.
        removeObjectFromRelationship(shelf, QStringLiteral("ownedShelves"));
        if (std::dynamic_pointer_cast<TWManagedYourShelf>(shelf))
            context->deleteObject(shelf);
    }
}

bool TWAbstractManagedFriend::isDeletableByUser() const
{
    return true;
}

namespace {

// One merge: the friend, its context and what the merge found wrong, from the parse to the end.
class FriendLibraryMerge {
public:
    // The document is read from the member, not from the parameter, which has been moved from by
    // then.
    FriendLibraryMerge(std::shared_ptr<TWAbstractManagedFriend> friendLibrary, TWManagedObjectContext &context)
        : m_friend(std::move(friendLibrary)), m_context(context), m_document(m_friend->libraryDocument())
    {}

    // Whether the merge went through: not for a corrupt or incompatible file, nor when the user stopped it.
    bool run(const QByteArray &data);
    std::shared_ptr<TWHUDProgressPanelWindowController> panel() const { return m_panel; }
    void setPanel(std::shared_ptr<TWHUDProgressPanelWindowController> panel) { m_panel = std::move(panel); }
    void presentProblems() const;

private:
    QList<std::shared_ptr<TWManagedPhysicalMedium>> fetchFriendMedia();
    // False means only that the user stopped the merge; bad entries are noted and skipped without
    // affecting the result.
    bool mergeMedia(const QVariantMap &mediaByType);
    void mergeMediumEntry(const QString &type, const QVariantMap &entry, const QString &uuid);
    // The change set of a checked entry, or nothing (with the problem noted) when a value does not fit.
    std::optional<QVariantMap> changeSetForEntry(const QString &type, const QVariantMap &entry,
                                                 const TWManagedPhysicalMedium &medium, const QString &uuid);
    void mergeShelves(const QVariantMap &shelvesByEntity);
    void mergeShelfEntry(const QString &entityName, const QVariantMap &entry);
    void noteProblem(const QString &problem) { m_problems.append(problem); }
    void noteException(const foundation::Exception &exception);

    // Must stay declared before m_document, whose initialiser reads it: members are initialised in
    // the order of their declaration.
    std::shared_ptr<TWAbstractManagedFriend> m_friend;
    TWManagedObjectContext &m_context;
    LibraryDocumentInterface *m_document;
    std::shared_ptr<TWHUDProgressPanelWindowController> m_panel;
    std::shared_ptr<TWManagedMediaCreationReason> m_creationReason;
    // Finds a local item by the friend's UUID. It is filled from the store, extended with each new
    // item and cleared of leftovers before the shelves look up their members in it.
    QHash<QString, std::shared_ptr<TWManagedPhysicalMedium>> m_mediaByForeignUUID;
    // Items the merge may delete, in the order they were fetched. The list keeps them alive, while
    // the set beside it says which ones no entry has claimed yet; a claim removes an item from the
    // set only.
    QList<std::shared_ptr<TWManagedPhysicalMedium>> m_leftoverMedia;
    QSet<const void *> m_leftoverMediaIdentities;
    // Holds the friend's shelves from before the merge and those added during it. Only the former
    // enter m_leftoverShelves, so a new shelf cannot be deleted as a leftover.
    QList<std::shared_ptr<TWManagedYourShelf>> m_existingShelves;
    QSet<const void *> m_leftoverShelves;
    QStringList m_problems;
    // Kept beside the line each exception adds to m_problems, so that a lone exception can be
    // shown under its own name and reason.
    QList<foundation::Exception> m_exceptions;
};

// Finds the friend's items by their root shelf, which mergeMediumEntry sets on each item it adds.
// Objects already deleted in this context are left out, since the index and the leftovers must
// start with live items.
QList<std::shared_ptr<TWManagedPhysicalMedium>> FriendLibraryMerge::fetchFriendMedia()
{
    coredata::FetchRequest request(TWManagedPhysicalMedium::classObject().entityName());
    request.setPredicate(foundation::Predicate::predicateWithFormat(QStringLiteral("%K == %@"),
                                                                    {rootShelfKey, foundation::objectValue(m_friend)}));
    foundation::Error error;
    QList<std::shared_ptr<TWManagedPhysicalMedium>> media;
    for (const auto &object : m_context.executeFetchRequest(request, &error))
        if (auto medium = std::dynamic_pointer_cast<TWManagedPhysicalMedium>(object); medium && !medium->isDeleted())
            media.append(std::move(medium));
    return media;
}

void FriendLibraryMerge::noteException(const foundation::Exception &exception)
{
    m_exceptions.append(exception);
    noteProblem(QStringLiteral("%1: %2").arg(exception.name(), exception.reason()));
}

void FriendLibraryMerge::presentProblems() const
{
    if (m_problems.isEmpty())
        return;
    using foundation::localizedString;
    QString description;
    QString reason;
    // A single exception is the whole story and is shown as it is. Any other mix is listed under a
    // common heading.
    if (m_problems.size() == 1 && m_exceptions.size() == 1) {
        description = m_exceptions.first().name();
        reason = m_exceptions.first().reason();
    } else {
        description = foundation::stringWithFormat(
            localizedString(QStringLiteral("Some entries of the library for %@ could not be merged")),
            {m_friend->fullName()});
        // With 23 problems the sheet shows the first 20 lines and then "and 3 more".
        QStringList lines = m_problems.mid(0, maximumListedProblems);
        if (m_problems.size() > maximumListedProblems)
            lines.append(foundation::stringWithFormat(localizedString(QStringLiteral("and %ld more")),
                                                      {qint64(m_problems.size() - maximumListedProblems)}));
        reason = lines.join(u'\n');
    }
    const foundation::Error error(
        TW::TWErrorDomain, TWFriendLibraryMergeEntryErrorCode,
        {{foundation::LocalizedDescriptionKey, description}, {foundation::LocalizedFailureReasonErrorKey, reason}});
    if (const auto &present = TWAbstractManagedFriend::mergeInteraction().presentError)
        present(m_document, error);
}

// The order matters. The file is checked before anything is changed; the items are merged before
// leftovers are deleted, as only then is it known which ones are unclaimed; and shelves come last,
// because they look up their members among the items that remain.
bool FriendLibraryMerge::run(const QByteArray &data)
{
    using foundation::localizedString;
    foundation::Error parseError;
    const QVariant root = foundation::PropertyListSerialization::propertyListWithData(data, nullptr, &parseError);
    // Data that cannot be parsed and data whose root is of another kind both end here, as a failed
    // parse leaves no dictionary either.
    if (root.metaType().id() != QMetaType::QVariantMap) {
        QVariantMap userInfo{
            {foundation::LocalizedDescriptionKey,
             foundation::stringWithFormat(localizedString(QStringLiteral("The library for %@ is corrupted")),
                                          {m_friend->fullName()})}};
        // The parser's failure reason is preferred and its debug description stands in for it. A
        // file that parses but has the wrong root may provide neither, and the error then carries
        // no reason.
        QString reason = parseError.userInfo().value(foundation::LocalizedFailureReasonErrorKey).toString();
        if (reason.isEmpty())
            reason = parseError.userInfo().value(foundation::DebugDescriptionErrorKey).toString();
        if (!reason.isEmpty())
            userInfo.insert(foundation::LocalizedFailureReasonErrorKey, reason);
        // Presented directly rather than noted, so presentProblems finds an empty list afterwards
        // and the user sees one error.
        if (const auto &present = TWAbstractManagedFriend::mergeInteraction().presentError)
            present(m_document, foundation::Error(TW::TWErrorDomain, TWFriendLibraryCorruptErrorCode, userInfo));
        return false;
    }
    const QVariantMap dictionary = root.toMap();
    const QVariant earliest = dictionary.value(TWReadOnlySharedLibraryEarliestCompatibleFileFormatVersionKey);
    // A file without this entry is accepted. The negated comparison also refuses NaN, which a
    // plain "greater than" would let through. An incompatible file ends the merge without a
    // message.
    if (earliest.isValid() &&
        (!isNumber(earliest) || !(earliest.toDouble() <= TWReadOnlySharedLibraryFileFormatVersion)))
        return false;

    const QVariant media = dictionary.value(TWReadOnlySharedLibraryMediaKey);
    const QVariant shelves = dictionary.value(TWReadOnlySharedLibraryShelvesKey);
    // Both parts may be absent and then read as empty dictionaries. In that case the items or
    // shelves merged earlier are all unclaimed, and are deleted as leftovers.
    if ((media.isValid() && media.metaType().id() != QMetaType::QVariantMap) ||
        (shelves.isValid() && shelves.metaType().id() != QMetaType::QVariantMap)) {
        // A dump whose parts are of the wrong kind would otherwise read as an empty library and delete everything.
        noteProblem(QStringLiteral("the library's \"media\" or \"shelves\" is not a dictionary"));
        return false;
    }

    for (auto &medium : fetchFriendMedia()) {
        const QString foreign = medium->foreignUUIDString();
        // The earlier copy is deleted only when it is the merge's own. An earlier copy on loan
        // stays in the library, but the later one takes its place in the index.
        if (const auto earlier = m_mediaByForeignUUID.value(foreign);
            earlier && !foreign.isEmpty() && comesFromSharedLibrary(*earlier)) {
            // Two copies of one friend's item: the one met first goes.
            m_leftoverMediaIdentities.remove(earlier.get());
            m_leftoverMedia.removeOne(earlier);
            m_context.deleteObject(earlier);
        }
        // Items on loan are indexed too, so an entry for one updates it instead of adding a second
        // copy. They are kept out of the leftovers just below.
        if (!foreign.isEmpty())
            m_mediaByForeignUUID.insert(foreign, medium);
        if (!comesFromSharedLibrary(*medium))
            continue;
        // The address has to be taken before the next line moves the pointer away.
        m_leftoverMediaIdentities.insert(medium.get());
        m_leftoverMedia.append(std::move(medium));
    }

    // One creation reason, found or made by the friend's UUID, is shared by all items this merge
    // adds.
    m_creationReason = TWManagedMediaCreationReason::fetchOrInsertReasonWithType(TWCreationReasonTypeFriendLibrary,
                                                                                 m_friend->uuidString(), m_context);

    // Returning here skips the leftover pass: the abort has already removed the merged library.
    if (!mergeMedia(media.toMap()))
        return false; // the user stopped it

    for (const auto &medium : std::as_const(m_leftoverMedia)) {
        // An item claimed by an entry is still in the list but no longer in the set, so the set
        // decides.
        if (!m_leftoverMediaIdentities.contains(medium.get()) || medium->isDeleted())
            continue;
        const QString foreign = medium->foreignUUIDString();
        // The index forgets the item before it is deleted, so that a shelf listing this UUID does
        // not find it. The comparison protects the entry when it points to another item.
        if (m_mediaByForeignUUID.value(foreign) == medium)
            m_mediaByForeignUUID.remove(foreign);
        m_context.deleteObject(medium);
    }

    mergeShelves(shelves.toMap());
    return true;
}

bool FriendLibraryMerge::mergeMedia(const QVariantMap &mediaByType)
{
    // The total only feeds the progress bar, so values that are no lists do no harm to the merge
    // here; they are noted in the loop below.
    qint64 total = 0;
    for (const QVariant &group : mediaByType)
        total += foundation::collectionElements(group).size();
    const QStringList &mediaTypes = TWManagedPhysicalMedium::mediaTypes();
    qint64 index = 0;
    for (auto group = mediaByType.cbegin(); group != mediaByType.cend(); ++group) {
        // A type this program does not know is skipped without a note. Items already merged that
        // the file lists only there remain unclaimed and are deleted.
        if (!mediaTypes.contains(group.key()))
            continue;
        if (group.value().metaType().id() != QMetaType::QVariantList) {
            noteProblem(entryProblem(QStringLiteral("items of type"), group.key(), QStringLiteral("not a list")));
            continue;
        }
        for (const QVariant &element : group.value().toList()) {
            if (m_panel) {
                m_panel->setIndeterminate(false);
                // With 200 entries, the one at index 50 sets the bar to 0.25.
                m_panel->setNormalizedProgress(total > 0 ? double(index) / double(total) : 0.0);
                // The modal session is run only every so many entries, because handling events for
                // each one would slow the merge. This is also the only point at which a press of
                // Cancel is noticed.
                if ((index + 1) % TWAbstractManagedFriend::ProgressPanelPumpInterval == 0 &&
                    m_panel->runModalSession() != appkit::ModalSession::Continue) {
                    // The friend deletes what was merged, including items this object still refers
                    // to. The false result makes run leave at once, so none of them is touched
                    // again.
                    m_friend->abortMergeDatabase();
                    return false;
                }
            }
            // Counted before the checks, so entries that are skipped still move the bar.
            ++index;
            if (element.metaType().id() != QMetaType::QVariantMap) {
                noteProblem(entryProblem(QStringLiteral("item"), {}, QStringLiteral("not a dictionary")));
                continue;
            }
            const QVariantMap entry = element.toMap();
            const QVariant uuidValue = entry.value(uuidStringKey);
            if (uuidValue.metaType().id() != QMetaType::QString || uuidValue.toString().isEmpty()) {
                // An entry without a UUID cannot be matched and is passed over quietly; one whose
                // UUID is of the wrong kind is reported.
                if (uuidValue.isValid() && !uuidValue.isNull())
                    noteProblem(entryProblem(QStringLiteral("item"), {}, QStringLiteral("uuidString is not a string")));
                continue;
            }
            const QString uuid = uuidValue.toString();
            if (!foundation::isCanonicalUuidString(uuid)) {
                noteProblem(entryProblem(QStringLiteral("item"), uuid, QStringLiteral("uuidString is not a UUID")));
                continue;
            }
            // Each entry has its own handler: one that raises is noted and the rest of the file is
            // still merged.
            try {
                mergeMediumEntry(group.key(), entry, uuid);
            } catch (const foundation::Exception &exception) {
                noteException(exception);
            }
        }
    }
    return true;
}

// Compares an entry with the item and returns just the values that differ. One value that does not
// fit rejects the whole entry, so an item is not left half updated. An empty result, unlike no
// result, means that the item is already up to date.
std::optional<QVariantMap> FriendLibraryMerge::changeSetForEntry(const QString &type, const QVariantMap &entry,
                                                                 const TWManagedPhysicalMedium &medium,
                                                                 const QString &uuid)
{
    const coredata::EntityDescription *entity = medium.entity();
    const QMap<QString, QString> &published = TWReadOnlySharedLibraryNetworkKeyPaths();
    const QMap<QString, QString> &coverKeys = TWReadOnlySharedLibraryCoverKeys();
    QVariantMap changes;
    // The type comes from the group the entry is listed under. A type inside the entry is ignored
    // by the loop below, so the two cannot contradict each other.
    if (medium.valueForKey(typeKey).toString() != type)
        changes.insert(typeKey, type);

    // Checks one value and records it if it differs. False rejects the entry; true also covers the
    // cases where there is nothing to record.
    const auto take = [&](const QString &attributeName, const QVariant &value) -> bool {
        const coredata::AttributeDescription *attribute = entity ? entity->attribute(attributeName) : nullptr;
        // The full cover is kept in a record of its own rather than an attribute; it is checked as data.
        const QString problem = attribute                                 ? problemWithValue(*attribute, value)
                                : attributeName == plainCoverImageDataKey ? plainCoverProblem(value)
                                                                          : QString();
        // Attributes the item's entity does not have are ignored. The full cover is the exception,
        // since the item accepts it by key without having such an attribute.
        if (!attribute && attributeName != plainCoverImageDataKey)
            return true;
        if (!problem.isEmpty()) {
            noteProblem(entryProblem(QStringLiteral("item"), uuid, attributeName + u' ' + problem));
            return false;
        }
        if (!value.isValid() || value.isNull())
            return true; // what the dump leaves out keeps the item's current value
        // Equal values are left out, so merging an unchanged file does not mark its items as
        // changed.
        if (!foundation::valuesAreEqual(value, medium.valueForKey(attributeName)))
            changes.insert(attributeName, value);
        return true;
    };

    // The loop runs over the published table and not over the entry, so a key in the file that the
    // table lacks is never applied.
    for (auto it = published.cbegin(); it != published.cend(); ++it) {
        if (coverKeys.contains(it.key()) || attributesNeverMerged().contains(it.key()) || it.key() == typeKey)
            continue;
        if (!take(it.key(), entry.value(it.key())))
            return std::nullopt;
    }

    const QVariant coverValue = entry.value(TWReadOnlySharedLibraryCoverImageKey);
    // A missing cover is acceptable and reads as an empty dictionary, which leaves the cover
    // attributes as they are.
    if (coverValue.isValid() && coverValue.metaType().id() != QMetaType::QVariantMap) {
        noteProblem(entryProblem(QStringLiteral("item"), uuid, QStringLiteral("CoverImage is not a dictionary")));
        return std::nullopt;
    }
    const QVariantMap cover = coverValue.toMap();
    bool coverURLChanged = false;
    for (auto it = coverKeys.cbegin(); it != coverKeys.cend(); ++it) {
        // The value is looked up under its published name but checked and stored under the
        // attribute's name.
        if (!take(it.key(), cover.value(it.value())))
            return std::nullopt;
        // Looking in the change set, not in the file, makes this true only for an address that
        // differs from the item's. A repeated address must not cost the item its stored cover.
        if (coverURLAttributes().contains(it.key()) && changes.contains(it.key()))
            coverURLChanged = true;
    }
    // Another catalogue cover: the stored full-size image goes, so that the new one is loaded from its address.
    if (!cover.contains(coverKeys.value(plainCoverImageDataKey)) && coverURLChanged && medium.coverImageDataHolder())
        changes.insert(plainCoverImageDataKey, QVariant());
    return changes;
}

// Applies one entry to the item with that foreign UUID, adding the item if there is none. The
// caller has already checked that the UUID is well formed.
void FriendLibraryMerge::mergeMediumEntry(const QString &type, const QVariantMap &entry, const QString &uuid)
{
    std::shared_ptr<TWManagedPhysicalMedium> medium = m_mediaByForeignUUID.value(uuid);
    const bool isNew = !medium;
    if (medium) {
        // Found: kept, even when this entry cannot be applied.
        m_leftoverMediaIdentities.remove(medium.get());
    } else {
        // The new item is made before its values are checked, because the check needs its entity
        // and its current values.
        medium = std::dynamic_pointer_cast<TWManagedPhysicalMedium>(
            m_context.insertNewObjectForEntityForName(TWManagedPhysicalMedium::classObject().entityName()));
        if (!medium)
            return;
    }
    const std::optional<QVariantMap> changes = changeSetForEntry(type, entry, *medium, uuid);
    if (!changes) {
        // Takes back the item added above. An item that existed before stays as it was, with none
        // of the entry's values applied.
        if (isNew)
            m_context.deleteObject(medium);
        return;
    }
    if (isNew) {
        // The root shelf and the foreign UUID are what the next merge finds the item by. Without
        // them it would be added again each time.
        medium->setRootShelf(m_friend);
        medium->setValueForKey(uuid, foreignUUIDStringKey);
        medium->setValueForKey(foundation::objectValue(m_creationReason), QStringLiteral("creationReason"));
        // Entered only after the values were accepted, so the index never holds a refused item. A
        // second entry with the same UUID in this file updates this item.
        m_mediaByForeignUUID.insert(uuid, medium);
    }
    medium->setValuesForKeysExceptUUIDStringAndRelationshipsWithDictionary(*changes);
}

// Merges the shelves after the items: claims existing ones by UUID, adds new ones and deletes
// those no entry named. The index of items has to be final by now.
void FriendLibraryMerge::mergeShelves(const QVariantMap &shelvesByEntity)
{
    const QString yourShelfEntity = TWManagedYourShelf::classObject().entityName();
    for (const auto &shelf : m_friend->ownedShelves())
        if (auto yourShelf = std::dynamic_pointer_cast<TWManagedYourShelf>(shelf); yourShelf && !yourShelf->isDeleted())
            m_existingShelves.append(std::move(yourShelf));
    // All existing shelves start as leftovers, and mergeShelfEntry takes out those it finds in the
    // file.
    for (const auto &shelf : std::as_const(m_existingShelves))
        m_leftoverShelves.insert(shelf.get());

    for (auto group = shelvesByEntity.cbegin(); group != shelvesByEntity.cend(); ++group) {
        // Shelves listed under SmartShelf are merged as YourShelf, so both groups can feed the
        // same entity. Groups of other entities are skipped without a note.
        const QString entityName = group.key() == u"SmartShelf" ? QStringLiteral("YourShelf") : group.key();
        if (entityName != yourShelfEntity)
            continue;
        if (group.value().metaType().id() != QMetaType::QVariantList) {
            noteProblem(entryProblem(QStringLiteral("shelves of kind"), group.key(), QStringLiteral("not a list")));
            continue;
        }
        for (const QVariant &element : group.value().toList()) {
            if (element.metaType().id() != QMetaType::QVariantMap) {
                noteProblem(entryProblem(QStringLiteral("shelf"), {}, QStringLiteral("not a dictionary")));
                continue;
            }
            // As with items, a shelf that raises is noted and the next one goes ahead.
            try {
                mergeShelfEntry(entityName, element.toMap());
            } catch (const foundation::Exception &exception) {
                noteException(exception);
            }
        }
    }
    // Done after the last group, since a shelf missing from one group may still be named in
    // another.
    for (const auto &shelf : std::as_const(m_existingShelves))
        if (m_leftoverShelves.contains(shelf.get()) && !shelf->isDeleted())
            m_context.deleteObject(shelf);
}

void FriendLibraryMerge::mergeShelfEntry(const QString &entityName, const QVariantMap &entry)
{
    const QVariant uuidValue = entry.value(uuidStringKey);
    if (uuidValue.metaType().id() != QMetaType::QString || uuidValue.toString().isEmpty()) {
        if (uuidValue.isValid() && !uuidValue.isNull())
            noteProblem(entryProblem(QStringLiteral("shelf"), {}, QStringLiteral("uuidString is not a string")));
        return;
    }
    const QString uuid = uuidValue.toString();
    if (!foundation::isCanonicalUuidString(uuid)) {
        noteProblem(entryProblem(QStringLiteral("shelf"), uuid, QStringLiteral("uuidString is not a UUID")));
        return;
    }
    // The search does not stop at the first match, so of two shelves with one UUID the later is
    // updated. An earlier one from before the merge stays a leftover and is deleted.
    std::shared_ptr<TWManagedYourShelf> shelf;
    for (const auto &candidate : std::as_const(m_existingShelves))
        if (!candidate->isDeleted() && candidate->foreignUUIDString() == uuid)
            shelf = candidate;
    // Claimed before its values are checked: an entry with a mistake leaves the shelf as it was
    // instead of having it deleted.
    if (shelf)
        m_leftoverShelves.remove(shelf.get());

    const QVariant name = entry.value(QStringLiteral("name"));
    const QVariant members = entry.value(QStringLiteral("media"));
    const QVariant rule = entry.value(QStringLiteral("predicateString"));
    // Holds the first problem found. All parts of the entry are checked before the shelf is
    // touched, so it is updated as a whole or not at all.
    QString problem;
    if (name.isValid() && (name.metaType().id() != QMetaType::QString ||
                           name.toString().size() > TWAbstractManagedFriend::MaximumMergedStringLength))
        problem = QStringLiteral("name is not a string");
    else if (members.isValid() && members.metaType().id() != QMetaType::QVariantList)
        problem = QStringLiteral("media is not a list");
    else if (rule.isValid() && rule.metaType().id() != QMetaType::QString)
        problem = QStringLiteral("predicateString is not a string");
    // A missing or wrongly typed member list yields no elements here, and the problem noted above
    // is kept.
    for (const QVariant &member : members.toList())
        if (problem.isEmpty() && member.metaType().id() != QMetaType::QString)
            problem = QStringLiteral("media holds something other than a string");
    // The rule is parsed only to prove that it can be; what gets stored is its text. An empty rule
    // needs no check.
    if (problem.isEmpty() && !rule.toString().isEmpty()) {
        foundation::Error error;
        if (!foundation::Predicate::predicateWithFormat(rule.toString(), {}, &error))
            problem = QStringLiteral("predicateString is not a rule");
    }
    if (!problem.isEmpty()) {
        noteProblem(entryProblem(QStringLiteral("shelf"), uuid, problem));
        return;
    }

    // Unlike an item, a shelf is added only once the entry has passed, so there is nothing to take
    // back.
    if (!shelf) {
        shelf = std::dynamic_pointer_cast<TWManagedYourShelf>(m_context.insertNewObjectForEntityForName(entityName));
        if (!shelf)
            return;
        shelf->setRootShelf(m_friend);
        shelf->setForeignUUIDString(uuid);
        // Lets a later entry with the same UUID find this shelf instead of adding another.
        m_existingShelves.append(shelf);
    }
    // Collects the members in the order of the file, without repeats and without UUIDs that match
    // no item. With A and B merged and X unknown, the list A, B, A, X becomes A, B.
    QVariantList included;
    QSet<const void *> seen;
    for (const QVariant &member : members.toList())
        if (const auto medium = m_mediaByForeignUUID.value(member.toString());
            medium && !medium->isDeleted() && !seen.contains(medium.get())) {
            seen.insert(medium.get());
            included.append(foundation::objectValue(medium));
        }
    QSet<const void *> current;
    for (const auto &medium : shelf->includedMedia())
        current.insert(medium.get());
    // The members are compared as sets, so a shelf with the same items is not marked as changed. A
    // mere change of order is therefore not written.
    if (current != seen)
        shelf->setValueForKey(included, QStringLiteral("includedMedia"));
    // Here an absent or empty value clears the stored one, unlike an item's attributes, where
    // absence keeps the current value.
    shelf->setValueForKey(name.toString().isEmpty() ? QVariant() : name, QStringLiteral("name"));
    shelf->setValueForKey(rule.toString().isEmpty() ? QVariant() : rule, QStringLiteral("predicateString"));
}

} // namespace

bool TWAbstractManagedFriend::mergeDatabaseWithReadOnlySharedLibraryData(const QByteArray &data)
{
    auto *context = dynamic_cast<TWManagedObjectContext *>(managedObjectContext());
    // The progress panel handles events in the middle of a merge, so another merge of this friend
    // could be asked for before the first is done. It is refused.
    if (!context || m_isMergingLibrary)
        return false;
    // Keeps the friend alive for the whole merge, whatever the events handled meanwhile do.
    const auto self = std::dynamic_pointer_cast<TWAbstractManagedFriend>(shared_from_this());
    if (!self)
        return false;
    m_isMergingLibrary = true;
    FriendLibraryMerge merge(self, *context);
    // Small files are merged without a panel, and so without a way to stop them. The same holds
    // when there is no handler or it returns no panel.
    if (data.size() > ProgressPanelThresholdBytes && mergeInteraction().makeProgressPanel) {
        if (auto panel = mergeInteraction().makeProgressPanel(libraryDocument())) {
            panel->setTitle(foundation::stringWithFormat(
                foundation::localizedString(QStringLiteral("Updating %@'s Library...")), {fullName()}));
            panel->setStatusMessage(mergeDatabaseStatusMessage());
            panel->setLeftImagePath(QStringLiteral("hud-icon-network"));
            panel->setHideStatusAndCancel(false);
            panel->setCancelButtonEnabled(true);
            // The texts and the Cancel button are set up beforehand, so the panel is complete when
            // it appears.
            panel->orderInProgressPanelAndBeginModalSession();
            merge.setPanel(std::move(panel));
        }
    }
    bool wentThrough = false;
    try {
        wentThrough = merge.run(data);
    } catch (const foundation::Exception &exception) {
        // Reached by exceptions raised outside single entries, for example while leftovers are
        // deleted. They are logged and the result stays false; changes made up to that point are
        // not undone here.
        foundation::logToSystem(QStringLiteral("Merging the library of %1 stopped: %2 %3")
                                    .arg(fullName(), exception.name(), exception.reason()));
    }
    // Both the normal path and the handler above pass through here, so a failed merge does not
    // block the next one.
    m_isMergingLibrary = false;
    context->processPendingChanges();
    // The panel's modal session ends before problems are presented, so the error does not appear
    // while the session is still running.
    if (const auto panel = merge.panel())
        panel->orderOutProgressPanelAndEndModalSession();
    // Called whatever the result, because a refused file can have noted a problem too. It does
    // nothing when the list is empty.
    merge.presentProblems();
    return wentThrough;
}

// ---------------------------------------------------------------------------------------------------------------
// TWManagedFriend

const TWManagedFriendClass &TWManagedFriend::classObject()
{
    static const TWManagedFriendClass friendClass(QStringLiteral("TWManagedFriend"),
                                                  &TWAbstractManagedFriend::classObject(), QStringLiteral("Friend"));
    return friendClass;
}

QDateTime TWManagedFriend::distantPast()
{
    // The first day of year 1, earlier than any real file date. The setters below store it when
    // the date of the last loaded file should no longer count.
    static const QDateTime date(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
    return date;
}

std::shared_ptr<TWManagedFriend>
TWManagedFriend::insertFriendWithABRecord(const addressbook::Person &record, bool shouldAttemptToLoadSharedLibrary,
                                          const std::shared_ptr<TWManagedLibrary> &library)
{
    coredata::ManagedObjectContext *context = library ? library->managedObjectContext() : nullptr;
    // Without an ID the friend could not be tied to its person, and without a library there is no
    // context to insert into.
    if (record.uniqueId.isEmpty() || !context)
        return nullptr;
    auto friendObject = std::dynamic_pointer_cast<TWManagedFriend>(
        context->insertNewObjectForEntityForName(classObject().entityName()));
    if (!friendObject)
        return nullptr;
    // A friend is the root of its own library. Its items and shelves name it as their root shelf
    // in the same way.
    friendObject->setRootShelf(friendObject);
    friendObject->setShouldAttemptToLoadSharedLibrary(shouldAttemptToLoadSharedLibrary);
    // Only the ID is taken from the record. The names are copied from the person that the address
    // book returns for that ID.
    friendObject->setAddressBookUniqueIDString(record.uniqueId);
    friendObject->refreshFromAddressBook();
    return friendObject;
}

std::shared_ptr<TWManagedFriend>
TWManagedFriend::createFriendSourceWithAddressBookUniqueIDString(const QString &uniqueId,
                                                                 const std::shared_ptr<TWManagedLibrary> &library)
{
    if (uniqueId.isEmpty())
        return nullptr;
    const auto book = addressbook::AddressBook::shared();
    const std::optional<addressbook::Person> person = book ? book->personWithUniqueId(uniqueId) : std::nullopt;
    // An unknown ID, or no address book at all, gives null and adds no friend. A friend made this
    // way starts out subscribed.
    return person ? insertFriendWithABRecord(*person, true, library) : nullptr;
}

QString TWManagedFriend::addressBookUniqueIDString() const
{
    return valueForKey(addressBookUniqueIDStringKey).toString();
}

void TWManagedFriend::setAddressBookUniqueIDString(const QString &uniqueId)
{
    const QString stored = addressBookUniqueIDString();
    // Null and empty count as the same value. Returning early avoids a change notice and a
    // needless address book lookup.
    if ((stored.isEmpty() && uniqueId.isEmpty()) || stored == uniqueId)
        return;
    // The base class is called on purpose: this class's own setValueForKey sends the key back to
    // this setter, which would recurse without end.
    TWAbstractManagedFriend::setValueForKey(uniqueId.isEmpty() ? QVariant() : QVariant(uniqueId),
                                            addressBookUniqueIDStringKey);
    // The cached person belongs to the previous ID, so it is dropped and the names are taken from
    // the new one.
    refreshFromAddressBook();
}

bool TWManagedFriend::shouldAttemptToLoadSharedLibrary() const
{
    return valueForKey(shouldAttemptToLoadSharedLibraryKey).toBool();
}

void TWManagedFriend::setShouldAttemptToLoadSharedLibrary(bool shouldAttempt)
{
    if (shouldAttempt == shouldAttemptToLoadSharedLibrary())
        return;
    TWAbstractManagedFriend::setValueForKey(shouldAttempt, shouldAttemptToLoadSharedLibraryKey);
    // Resetting the date on a real change makes the friend look as if its library had not been
    // loaded yet.
    setSharedLibraryLastModificationDate(distantPast());
}

QString TWManagedFriend::sharedLibraryURL() const
{
    const QString url = valueForKey(sharedLibraryURLKey).toString();
    // Turns an empty stored text into a null string, so callers see one form of "no address".
    return url.isEmpty() ? QString() : url;
}

void TWManagedFriend::setSharedLibraryURL(const QString &urlString)
{
    const QString stored = sharedLibraryURL();
    if ((stored.isEmpty() && urlString.isEmpty()) || stored == urlString)
        return;
    TWAbstractManagedFriend::setValueForKey(urlString.isEmpty() ? QVariant() : QVariant(urlString),
                                            sharedLibraryURLKey);
    // The stored date described the file at the old address and says nothing about the one at the
    // new address.
    setSharedLibraryLastModificationDate(distantPast());
}

QDateTime TWManagedFriend::sharedLibraryLastModificationDate() const
{
    return valueForKey(sharedLibraryLastModificationDateKey).toDateTime();
}

void TWManagedFriend::setSharedLibraryLastModificationDate(const QDateTime &date)
{
    // An invalid date is stored as null, so reading it back gives an invalid date again.
    TWAbstractManagedFriend::setValueForKey(date.isValid() ? QVariant(date) : QVariant(),
                                            sharedLibraryLastModificationDateKey);
}

void TWManagedFriend::setValueForKey(const QVariant &value, const QString &key)
{
    // Editors and undo set these by key; they keep the rules of their setters.
    if (key == sharedLibraryURLKey)
        setSharedLibraryURL(value.toString());
    else if (key == shouldAttemptToLoadSharedLibraryKey)
        setShouldAttemptToLoadSharedLibrary(value.toBool());
    else if (key == addressBookUniqueIDStringKey)
        setAddressBookUniqueIDString(value.toString());
    else
        TWAbstractManagedFriend::setValueForKey(value, key);
}

// Finds the person by stored ID, or else by a name that fits exactly one person, and remembers the
// outcome. A failure is remembered as well, so a friend without a person does not cause a search
// on each access.
std::optional<addressbook::Person> TWManagedFriend::addressBookPerson() const
{
    if (m_personCacheState == PersonCache::Found)
        return m_cachedPerson;
    if (m_personCacheState == PersonCache::NotFound)
        return std::nullopt;
    const auto book = addressbook::AddressBook::shared();
    const QString uniqueId = addressBookUniqueIDString();
    // An ID that no longer finds anyone is not the end: the search by name below gets its turn.
    if (book && !uniqueId.isEmpty()) {
        if (auto person = book->personWithUniqueId(uniqueId)) {
            m_cachedPerson = std::move(person);
            m_personCacheState = PersonCache::Found;
            return m_cachedPerson;
        }
    }
    const QString first = firstName();
    const QString last = lastName();
    // Both names are required, as one alone would match too loosely. The organization must be
    // equal too, even when it is empty.
    if (book && !first.isEmpty() && !last.isEmpty()) {
        const QString organization = this->organization();
        std::optional<addressbook::Person> match;
        int matches = 0;
        // The loop goes through everyone, because a second match has to be noticed.
        for (const addressbook::Person &person : book->people())
            if (person.firstName == first && person.lastName == last && person.organization == organization) {
                match = person;
                ++matches;
            }
        // Two people with the same names and organization give a count of 2, and neither is taken,
        // since choosing one could tie the friend to the wrong person.
        if (matches == 1 && !match->uniqueId.isEmpty()) {
            // Adopting the person refreshes the names from it, which asks for the person again: remember it first.
            m_cachedPerson = match;
            m_personCacheState = PersonCache::Found;
            // This const getter changes stored data here: the ID found by name is saved, so later
            // lookups go straight by ID.
            const_cast<TWManagedFriend *>(this)->adoptAddressBookUniqueIDString(match->uniqueId);
            // Repeated so that the match stands even if storing the ID and the names reset the
            // cache in the meantime.
            m_cachedPerson = match;
            m_personCacheState = PersonCache::Found;
            return m_cachedPerson;
        }
    }
    // Also reached when there is no address book. The answer stays until refreshFromAddressBook or
    // willTurnIntoFault clears the cache.
    m_cachedPerson.reset();
    m_personCacheState = PersonCache::NotFound;
    return std::nullopt;
}

// Stores the ID without the refresh that the public setter does, which would clear the cache in
// the middle of a lookup. The caller must have set m_cachedPerson, as the names are copied from
// it.
void TWManagedFriend::adoptAddressBookUniqueIDString(const QString &uniqueId)
{
    if (addressBookUniqueIDString() == uniqueId)
        return;
    TWAbstractManagedFriend::setValueForKey(uniqueId, addressBookUniqueIDStringKey);
    copyNamesFromPerson(m_cachedPerson);
}

// Without a person this would clear all three names, so callers pass one they have found. An empty
// name is stored as null.
void TWManagedFriend::copyNamesFromPerson(const std::optional<addressbook::Person> &person)
{
    const std::pair<QString, QString> names[] = {
        {QStringLiteral("firstName"), person ? person->firstName : QString()},
        {QStringLiteral("lastName"), person ? person->lastName : QString()},
        {QStringLiteral("organization"), person ? person->organization : QString()}};
    for (const auto &[key, value] : names) {
        // Writing only on a difference keeps a refresh that finds nothing new from marking the
        // friend as changed.
        const QString stored = valueForKey(key).toString();
        if (stored == value || (stored.isEmpty() && value.isEmpty()))
            continue;
        TWAbstractManagedFriend::setValueForKey(value.isEmpty() ? QVariant() : QVariant(value), key);
    }
}

bool TWManagedFriend::refreshFromAddressBook()
{
    // The person is computed and not stored, so no setter announces its change; these two calls
    // do. The cache is cleared between them, so an observer that asks afterwards gets a fresh
    // answer.
    willChangeValueForKey(addressBookPersonKey);
    m_cachedPerson.reset();
    m_personCacheState = PersonCache::Unknown;
    didChangeValueForKey(addressBookPersonKey);
    // A person that cannot be found leaves the names as they were: they are the last known copy, and a library
    // brought from another computer would otherwise lose every friend's name.
    if (const auto person = addressBookPerson())
        copyNamesFromPerson(person);
    // The result is true whether or not a person was found.
    return true;
}

QVariantMap TWManagedFriend::personRecordValues() const
{
    QVariantMap values;
    const std::pair<QString, QString> entries[] = {{addressbook::FirstNameProperty, firstName()},
                                                   {addressbook::LastNameProperty, lastName()},
                                                   {addressbook::OrganizationProperty, organization()}};
    // Empty names are left out altogether, so a key in the result always has text.
    for (const auto &[key, value] : entries)
        if (!value.isEmpty())
            values.insert(key, value);
    return values;
}

QString TWManagedFriend::mergeDatabaseStatusMessage() const
{
    const QString url = sharedLibraryURL();
    if (url.isEmpty())
        return {};
    // Only the host is shown, not the path of the address.
    return foundation::stringWithFormat(foundation::localizedString(QStringLiteral("From %@")), {QUrl(url).host()});
}

void TWManagedFriend::abortMergeDatabase()
{
    // The merged items go first and without waiting for the question. The answer below decides
    // only about future loads.
    TWAbstractManagedFriend::abortMergeDatabase();
    const QString url = sharedLibraryURL();
    // A friend without an address has no subscription to end.
    if (url.isEmpty() || !mergeInteraction().offerToUnsubscribe)
        return;
    using foundation::localizedString;
    const QString message =
        foundation::stringWithFormat(localizedString(QStringLiteral("Unsubscribe from %@'s Library")), {fullName()});
    const QString informative = foundation::stringWithFormat(
        localizedString(QStringLiteral("You are currently loading your friend %@’s library from the internet site "
                                       "“%@”.\n\nIf this is slowing you down, you can unsubscribe from your "
                                       "friend’s library.")),
        {fullName(), QUrl(url).host()});
    // The answer may come long after this method has returned, so the handler must not keep the
    // friend alive or count on its existence.
    std::weak_ptr<TWManagedFriend> weakSelf = std::dynamic_pointer_cast<TWManagedFriend>(shared_from_this());
    mergeInteraction().offerToUnsubscribe(libraryDocument(), message, informative, [weakSelf](bool unsubscribe) {
        const auto self = weakSelf.lock();
        // By the time of the answer the friend may have been released, deleted or separated from
        // its context; nothing is changed then.
        if (!unsubscribe || !self || self->isDeleted() || !self->managedObjectContext())
            return;
        // The address is kept, so the subscription can be turned on again later. The setter also
        // resets the modification date.
        self->setShouldAttemptToLoadSharedLibrary(false);
        self->managedObjectContext()->processPendingChanges();
    });
}

bool TWManagedFriend::userRequestsDeleteWithUndo(bool withUndo)
{
    if (!isDeletableByUser() || isDeleted())
        return false;
    // The loans go through their own deletion before the friend is deleted, with the same choice
    // about undo. Their results do not hold up the friend's deletion.
    for (const auto &loan : loans())
        if (const auto object = std::dynamic_pointer_cast<TWLibraryDocumentManagedObject>(loan))
            object->userRequestsDeleteWithUndo(withUndo);
    return TWAbstractManagedFriend::userRequestsDeleteWithUndo(withUndo);
}

void TWManagedFriend::awakeFromInsert()
{
    TWAbstractManagedFriend::awakeFromInsert();
    // A new friend has loaded nothing yet, so it starts with the earliest date instead of none.
    setSharedLibraryLastModificationDate(distantPast());
}

void TWManagedFriend::willTurnIntoFault()
{
    // The cached person was found with the stored values the object is about to give up. It is
    // looked up anew on the next access.
    m_cachedPerson.reset();
    m_personCacheState = PersonCache::Unknown;
    TWAbstractManagedFriend::willTurnIntoFault();
}

const foundation::KeyValuePropertyTable *TWManagedFriend::keyValueProperties() const
{
    // Starts from the parent's table, so inherited keys still resolve. It is static because
    // callers receive its address.
    static const foundation::KeyValuePropertyTable table =
        foundation::KeyValuePropertyTable(TWAbstractManagedFriend::keyValueProperties())
            .property(QStringLiteral("mergeDatabaseStatusMessage"), &TWManagedFriend::mergeDatabaseStatusMessage);
    return &table;
}
