/*
 * Presents one stored user shelf as a source and works out which items stand on it: those its rule
 * brings in plus the included items, minus the excluded ones. The shelf object holds the stored
 * values; the setters write to it with undo, and observers made in the constructor refresh the
 * media when its rule or item lists change. Linking and removing items alter only the two lists. A
 * missing rule is presented as a constant false predicate. The key-value methods at the end expose
 * the same values by key and name the shelf key paths they depend on.
 */
#include "TWYourShelfSourceViewController.h"

#include "ArrayController.h"
#include "Dispatch.h"
#include "KeyValueCoding.h"
#include "LibraryDocument.h"
#include "ManagedObjectContext.h"
#include "NotificationCenter.h"
#include "ObjectModel.h"
#include "ObservationToken.h"
#include "Predicate.h"
#include "PredicateArchiver.h"
#include "PropertyListSerialization.h"
#include "StringTable.h"
#include "StringWithFormat.h"
#include "TWExpectImageNamed.h"
#include "TWLibraryManagedObjectContext.h"
#include "TWManagedITunesRootShelf.h"
#include "TWManagedLibrary.h"
#include "TWManagedPhysicalMedium.h"
#include "TWManagedRootShelf.h"
#include "TWManagedYourShelf.h"
#include "TWSmartShelfRulePredicates.h"
#include "TWMediumAttributesPasteboardProxy.h"
#include "TWWhyNoMediaView.h"
#include "TWYourShelfEditingPopoverViewController.h"
#include "UndoManager.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QSet>
#include <QtGui/QPixmap>

namespace {

Q_LOGGING_CATEGORY(yourShelfLog, "brambly.sourcelist.yourshelf", QtInfoMsg)

const QString nameKey = QStringLiteral("name");
const QString includedMediaKey = QStringLiteral("includedMedia");
const QString excludedMediaKey = QStringLiteral("excludedMedia");
const QString mediaPredicateKey = QStringLiteral("mediaPredicate");
const QString predicateStringKey = QStringLiteral("predicateString");
const QString woodPartialPathKey = QStringLiteral("woodPartialPath");
constexpr TWDragOperationMask dragOperationNone = 0;
constexpr TWDragOperationMask dragOperationCopy = 1;
constexpr TWDragOperationMask dragOperationLink = 2;

// Treats null and the constant false predicate alike, as "no rule". mediaObjectPredicate() hands
// out the constant where the shelf stores nothing, so both forms turn up here.
bool isAlwaysFalse(const foundation::PredicatePtr &predicate)
{
    return !predicate || (predicate->kind() == foundation::Predicate::Kind::Constant && !predicate->value());
}

// The pointer test also covers two nulls, which count as equal; one null against a predicate
// counts as different.
bool samePredicate(const foundation::PredicatePtr &a, const foundation::PredicatePtr &b)
{
    return a == b || (a && b && *a == *b);
}

QVariant mediaValue(const TWMediaList &media)
{
    QVariantList values;
    for (const auto &medium : media)
        values.append(foundation::objectValue(medium));
    return values;
}

// Elements that hold no managed object are dropped, and a value that is not a list gives an empty
// result.
TWMediaList mediaInValue(const QVariant &value)
{
    TWMediaList media;
    for (const QVariant &element : value.toList()) {
        if (auto object = foundation::sharedObjectInValueAs<coredata::ManagedObject>(element))
            media.append(object);
    }
    return media;
}

// Items are compared by address, not by content. The set holds raw pointers and keeps nothing
// alive, so it must not be used after the objects are gone.
QSet<const coredata::ManagedObject *> identities(const TWMediaList &media)
{
    QSet<const coredata::ManagedObject *> set;
    for (const auto &medium : media)
        set.insert(medium.get());
    return set;
}

TWMediaList withoutMedia(const TWMediaList &media, const TWMediaList &removed)
{
    const auto gone = identities(removed);
    TWMediaList result;
    for (const auto &medium : media) {
        if (!gone.contains(medium.get()))
            result.append(medium);
    }
    return result;
}

// Keeps the order of the first list and appends what is new, skipping nulls and repeats: [A, B]
// with [B, C, C, null] gives [A, B, C]. Repeats already in the first list stay, so a caller that
// wants a list without repeats passes an empty first list.
TWMediaList unionOfMedia(TWMediaList media, const TWMediaList &added)
{
    auto present = identities(media);
    for (const auto &medium : added) {
        if (medium && !present.contains(medium.get())) {
            present.insert(medium.get());
            media.append(medium);
        }
    }
    return media;
}

QList<std::shared_ptr<TWManagedAbstractMedium>> abstractMedia(const TWMediaList &media)
{
    QList<std::shared_ptr<TWManagedAbstractMedium>> result;
    for (const auto &medium : media) {
        if (auto abstract = std::dynamic_pointer_cast<TWManagedAbstractMedium>(medium))
            result.append(abstract);
    }
    return result;
}

// The rule as the shelf stores it; set directly so that loading names no undo step.
QString storedPredicateString(const foundation::PredicatePtr &predicate)
{
    // Empty text comes back both for no rule and for a rule that cannot be archived. The
    // constructor has to tell these apart before it clears anything.
    if (!predicate)
        return {};
    const QVariant archive = foundation::PredicateArchiver::archive(*predicate, nullptr);
    if (!archive.isValid())
        return {};
    return QString::fromUtf8(
        foundation::PropertyListSerialization::dataWithPropertyList(archive, foundation::PropertyListFormat::Xml));
}

} // namespace

TWYourShelfSourceViewController::TWYourShelfSourceViewController(TWSourceViewController *parentSource,
                                                                 std::shared_ptr<TWManagedYourShelf> shelf)
    : TWShelfSourceViewController(parentSource, shelf), m_shelf(std::move(shelf))
{
    // The base class is initialised first with a copy of the pointer, and only then is the
    // parameter moved into m_shelf. From here on the parameter is empty; use the member.
    Q_ASSERT(m_shelf);
    LibraryDocument *document = libraryDocument();

    // Stored rules lose rows on deleted custom fields and get whole-day dates; loading is no user action.
    if (const foundation::PredicatePtr stored = m_shelf->mediaPredicate(); stored && document) {
        const foundation::PredicatePtr evaluation =
            TWYourShelfEditingPopoverViewController::evaluationPredicateFromEditingPredicate(stored, document);
        // Rewriting happens only when normalising changed the rule, so opening an unaffected shelf
        // does not write to it.
        if (!samePredicate(evaluation, stored)) {
            // No rows left makes a plain shelf; a form that cannot be archived leaves the stored rule alone.
            const QString normalized = isAlwaysFalse(evaluation) ? QString() : storedPredicateString(evaluation);
            if (isAlwaysFalse(evaluation) || !normalized.isEmpty())
                m_shelf->setValue(normalized.isEmpty() ? QVariant() : QVariant(normalized), predicateStringKey, false);
        }
    }

    // The observers are attached after the stored rule has been normalised, so that write does not
    // call back into a half-built source. They capture this directly, which is why the destructor
    // invalidates them.
    m_observers.append(m_shelf->observe(
        mediaPredicateKey, {}, [this](const foundation::KeyValueChange &) { mediaObjectPredicateDidChange(); }));
    for (const QString &key : {includedMediaKey, excludedMediaKey}) {
        m_observers.append(m_shelf->observe(key, {}, [this](const foundation::KeyValueChange &) { refreshMedia(); }));
    }
    if (document) {
        // The notification block holds a guarded pointer and does nothing once the source is gone.
        const QPointer<TWYourShelfSourceViewController> self(this);
        m_customAttributesObservation = foundation::NotificationCenter::defaultCenter().addObserver(
            LibraryDocument::TWCustomAttributesDidChangeNotification, document,
            [self](const foundation::Notification &) {
                if (self)
                    self->customAttributesDidChange();
            });
    }
    // The observers report later changes only, so the first fetch predicate and media list are set
    // up by this call.
    mediaObjectPredicateDidChange();
}

TWYourShelfSourceViewController::~TWYourShelfSourceViewController()
{
    qCDebug(yourShelfLog).noquote() << foundation::stringWithFormat(QStringLiteral("dealloc source your shelf %@"),
                                                                    m_shelf ? title() : QString());
    if (m_customAttributesObservation)
        foundation::NotificationCenter::defaultCenter().removeObserver(m_customAttributesObservation);
    for (const auto &observer : std::as_const(m_observers))
        observer->invalidate();
}

quint32 TWYourShelfSourceViewController::classCode()
{
    // Packs the four characters "USHL" into one number with the first in the highest byte: 0x55,
    // 0x53, 0x48, 0x4C give 0x5553484C.
    return (quint32('U') << 24) | (quint32('S') << 16) | (quint32('H') << 8) | quint32('L');
}

QString TWYourShelfSourceViewController::defaultWoodTexturePackage()
{
    return QStringLiteral("Flat—Off-white/Flat—Off-white.png");
}

QStringList TWYourShelfSourceViewController::shelfSourceKeyPathsAffectingWhyNoMediaView() const
{
    return TWShelfSourceViewController::shelfSourceKeyPathsAffectingWhyNoMediaView() +
           QStringList{QStringLiteral("media"), QStringLiteral("humanReadableTitleForDelete"),
                       QStringLiteral("mediaObjectPredicate")};
}

// --- Identity -----------------------------------------------------------------------------------------------------

QString TWYourShelfSourceViewController::title() const
{
    const QString name = m_shelf ? m_shelf->nameOrAutogeneratedName() : QString();
    return name.isEmpty() ? foundation::localizedString(QStringLiteral("empty shelf")) : name;
}

void TWYourShelfSourceViewController::setTitle(const QString &title)
{
    setName(title);
}

TWSourcePersistentIdentifier TWYourShelfSourceViewController::sourcePersistentIdentifier() const
{
    // Built from the shelf's UUID rather than its title, so renaming the shelf leaves the
    // identifier as it was.
    return foundation::stringWithFormat(QStringLiteral("%@/YourShelf/%@"), rootShelfIdentifier(),
                                        m_shelf ? m_shelf->uuidString() : QString());
}

QString TWYourShelfSourceViewController::titleForMenusAndUndo() const
{
    // Only a name the user gave is used in menus. An unnamed shelf appears as plain "Shelf", not
    // under its generated name.
    if (m_shelf && !m_shelf->name().isEmpty())
        return TWSourceViewController::titleForMenusAndUndo();
    return foundation::localizedString(QStringLiteral("Shelf"));
}

QIcon TWYourShelfSourceViewController::icon() const
{
    const bool hasRule = m_shelf && m_shelf->mediaPredicate();
    return QIcon(QPixmap::fromImage(TWExpectImageNamed::imageNamed(
        hasRule ? QStringLiteral("Smart Shelf Template") : QStringLiteral("Shelf Template"), true)));
}

QString TWYourShelfSourceViewController::editingPopoverViewControllerClass() const
{
    return TWYourShelfEditingPopoverViewController::className();
}

bool TWYourShelfSourceViewController::isInUsersPersonalLibrary() const
{
    LibraryDocument *document = libraryDocument();
    return document && rootShelfManagedObject() &&
           rootShelfManagedObject().get() == static_cast<TWManagedRootShelf *>(document->library().get());
}

// --- Membership ---------------------------------------------------------------------------------------------------

QList<std::shared_ptr<TWManagedRootShelf>> TWYourShelfSourceViewController::rootShelvesOfMembershipRule() const
{
    // The shelf's own root shelf comes first. A shelf in the user's library also draws on the
    // iTunes root shelf when the document has one; other shelves stay within their own root.
    QList<std::shared_ptr<TWManagedRootShelf>> rootShelves;
    if (rootShelfManagedObject())
        rootShelves.append(rootShelfManagedObject());
    LibraryDocument *document = libraryDocument();
    if (document && isInUsersPersonalLibrary() && document->iTunesRootShelf())
        rootShelves.append(document->iTunesRootShelf());
    return rootShelves;
}

void TWYourShelfSourceViewController::mediaObjectPredicateDidChange()
{
    // The value is computed from the shelf and has already changed, so this pair with nothing in
    // between just tells observers to read it again.
    willChangeValueForKey(QStringLiteral("mediaObjectPredicate"));
    didChangeValueForKey(QStringLiteral("mediaObjectPredicate"));
    if (isAlwaysFalse(mediaObjectPredicate())) {
        if (mediaFetchPredicate())
            setMediaFetchPredicate(nullptr);
    } else {
        // The fetch predicate limits candidates to the root shelves and does not contain the rule
        // itself. Replacing one rule by another therefore usually leaves it equal, and it is not
        // set again.
        QVariantList rootShelves;
        for (const auto &rootShelf : rootShelvesOfMembershipRule())
            rootShelves.append(foundation::objectValue(rootShelf));
        const auto fetchPredicate = foundation::Predicate::predicateWithFormat(
            QStringLiteral("%K IN %@"), {QStringLiteral("rootShelf"), rootShelves});
        if (!samePredicate(fetchPredicate, mediaFetchPredicate()))
            setMediaFetchPredicate(fetchPredicate);
    }
    // Needed even when the fetch predicate stayed the same, because a different rule can select
    // other items from the same candidates.
    refreshMedia();
}

foundation::PredicatePtr TWYourShelfSourceViewController::mediaObjectPredicateForEvaluation() const
{
    return TWSmartShelfRulePredicates::predicateForEvaluatingStoredRule(mediaObjectPredicate());
}

TWMediaList TWYourShelfSourceViewController::refreshedMedia() const
{
    // Exclusion is applied last and so wins over both other sources. If the rule brings in A and
    // B, C is included and B is excluded, the shelf shows A and C.
    return withoutMedia(unionOfMedia(TWShelfSourceViewController::refreshedMedia(), includedMedia()), excludedMedia());
}

// --- Linking and removing -------------------------------------------------------------------------------------------

QString TWYourShelfSourceViewController::actionFormatWithShelfTitle(const QString &formatKey) const
{
    QString title = titleForMenusAndUndo();
    // The finished text is itself used as a format, so a percent sign in the title must survive a
    // second pass: "50% Off" goes in as "50%% Off".
    title.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return foundation::stringWithFormat(foundation::localizedString(formatKey), title);
}

TWMediaList TWYourShelfSourceViewController::linkInMedia(const TWMediaList &media, bool withUndo)
{
    TWMediaList physical;
    for (const auto &medium : media) {
        if (std::dynamic_pointer_cast<TWManagedPhysicalMedium>(medium))
            physical.append(medium);
    }
    // The union with an empty list removes repeats, then items already on the shelf are dropped.
    // When nothing is left, the method returns before it touches undo or the lists.
    const TWMediaList linked = withoutMedia(unionOfMedia({}, physical), this->media());
    if (linked.isEmpty())
        return {};
    foundation::UndoManager *undo = libraryDocument() ? libraryDocument()->undoManager() : nullptr;
    // Registration stays off for both setters below. Any return added between this and the
    // matching enable call would leave undo disabled for the document.
    if (!withUndo && undo)
        undo->disableUndoRegistration();
    // Exclusions are lifted first, because an item the rule matches then comes back by itself.
    // Only items still absent afterwards are added to the included list. With A matched by the
    // rule but excluded and B unmatched, linking both removes A from the exclusions and includes
    // just B.
    setExcludedMedia(withoutMedia(excludedMedia(), linked));
    const TWMediaList unmatched = withoutMedia(linked, refreshedMedia());
    if (!unmatched.isEmpty())
        setIncludedMedia(unionOfMedia(includedMedia(), unmatched));
    if (!withUndo && undo)
        undo->enableUndoRegistration();
    // Set after the two setters, which give the undo step names of their own, so that the step is
    // described as adding items to the shelf.
    if (withUndo && undo)
        undo->setActionName(TWManagedPhysicalMedium::localizedMenuAppropriateStringForMedia(
            abstractMedia(linked), QString(), actionFormatWithShelfTitle(QStringLiteral("Add single item to shelf")),
            actionFormatWithShelfTitle(QStringLiteral("Add multiple items to shelf"))));
    if (coredata::ManagedObjectContext *context = managedObjectContext())
        context->processPendingChanges();
    refreshMedia();
    return linked;
}

TWMediaList TWYourShelfSourceViewController::mediaThatCanBeDeletedInMedia(const TWMediaList &media) const
{
    LibraryDocument *document = libraryDocument();
    if (!document || !isInUsersPersonalLibrary())
        return {};
    // Only items now on the shelf qualify, and only in the user's own library. An item whose
    // preferred store is another one than the user library's is left out; an item without a
    // preferred store is accepted.
    const auto onShelf = identities(this->media());
    TWMediaList result;
    for (const auto &medium : media) {
        if (!medium || !onShelf.contains(medium.get()))
            continue;
        const auto *object = dynamic_cast<const TWLibraryDocumentManagedObject *>(medium.get());
        coredata::PersistentStore *store = object ? object->preferredPersistentStore() : nullptr;
        if (!store || store == document->userLibraryStore())
            result.append(medium);
    }
    return result;
}

void TWYourShelfSourceViewController::deleteMedia(const TWMediaList &media)
{
    const TWMediaList removable = mediaThatCanBeDeletedInMedia(media);
    if (removable.isEmpty())
        return;
    // Mirrors linkInMedia(). Dropping the items from the included list is enough for hand-picked
    // ones; those still present in a fresh evaluation come from the rule and need an exclusion.
    // With A included by hand and B matched by the rule, removing both takes A off the included
    // list and adds B to the excluded one.
    setIncludedMedia(withoutMedia(includedMedia(), removable));
    const auto stillOn = identities(refreshedMedia());
    TWMediaList matched;
    for (const auto &medium : removable) {
        if (stillOn.contains(medium.get()))
            matched.append(medium);
    }
    if (!matched.isEmpty())
        setExcludedMedia(unionOfMedia(excludedMedia(), matched));
    // Replaces the names the setters gave the step with the wording of the remove command.
    if (foundation::UndoManager *undo = libraryDocument() ? libraryDocument()->undoManager() : nullptr)
        undo->setActionName(titleToDeleteMedia(removable));
    if (coredata::ManagedObjectContext *context = managedObjectContext())
        context->processPendingChanges();
    refreshMedia();
}

QString TWYourShelfSourceViewController::titleToDeleteMedia(const TWMediaList &media) const
{
    return TWManagedPhysicalMedium::localizedMenuAppropriateStringForMedia(
        abstractMedia(media), foundation::localizedString(QStringLiteral("Remove Disabled")),
        actionFormatWithShelfTitle(QStringLiteral("Remove Singular")),
        actionFormatWithShelfTitle(QStringLiteral("Remove Plural")));
}

TWDragOperationMask TWYourShelfSourceViewController::dragOperationMaskForMediumPasteboardProxy(
    const TWMediumAttributesPasteboardProxy &proxy) const
{
    if (!isInUsersPersonalLibrary())
        return dragOperationNone;
    // A proxy that refers to no existing item offers a copy. A known item offers a link if it
    // belongs to the user's library and is not on this shelf yet; otherwise the drop is refused.
    const auto medium = proxy.referencedPhysicalMedium();
    if (!medium)
        return dragOperationCopy;
    LibraryDocument *document = libraryDocument();
    const auto rootShelf = medium->rootShelf();
    const bool ofUsersLibrary =
        document && rootShelf && rootShelf.get() == static_cast<TWManagedObject *>(document->library().get());
    if (!ofUsersLibrary || identities(media()).contains(medium.get()))
        return dragOperationNone;
    return dragOperationLink;
}

void TWYourShelfSourceViewController::insertInMediaForAppleScript(const QVariant &value)
{
    // Values that are not physical media are ignored. Accepted ones take the same path as other
    // additions, with undo, so an item already on the shelf changes nothing.
    auto medium = foundation::sharedObjectInValueAs<TWManagedPhysicalMedium>(value);
    if (!medium)
        return;
    linkInMedia({medium}, true);
    if (coredata::ManagedObjectContext *context = managedObjectContext())
        context->processPendingChanges();
}

void TWYourShelfSourceViewController::insertValueAtIndexInPropertyWithKey(const QVariant &value, qsizetype index,
                                                                          const QString &key)
{
    // Membership is worked out from the rule and the two lists, and linkInMedia() takes no
    // position, so the requested index has no effect.
    Q_UNUSED(index);
    if (key == u"mediaForAppleScript")
        insertInMediaForAppleScript(value);
}

// --- Empty shelf --------------------------------------------------------------------------------------------------

bool TWYourShelfSourceViewController::populateWhyNoMediaView()
{
    // Returns true only when the view was filled in; a shelf with items leaves the view untouched.
    TWWhyNoMediaView *view = whyNoMediaView();
    if (!view || !media().isEmpty())
        return false;
    // Buttons are added below on each call that finds a rule, so without clearing them first they
    // would pile up when the view is filled again.
    view->removeAllButtons();
    if (m_shelf->mediaPredicate()) {
        view->setMessageText(foundation::localizedString(QStringLiteral("No matching items")));
        view->setInformativeText(foundation::localizedString(
            QStringLiteral("No items in your library match the rules of this shelf. Edit the rules, or manually add "
                           "items by dragging them from other shelves.")));
        // The button's action can outlive this source, hence the guarded pointer.
        const QPointer<TWYourShelfSourceViewController> self(this);
        view->addButtonWithTitle(foundation::localizedString(QStringLiteral("Edit Shelf Rules")), [self](QObject *) {
            if (self)
                self->userRequestsEdit();
        });
    } else {
        view->setMessageText(foundation::localizedString(QStringLiteral("Empty shelf")));
        view->setInformativeText(foundation::localizedString(QStringLiteral(
            "This shelf contains no items. Add items to this shelf by dragging them from other shelves.")));
    }
    return true;
}

// --- The shelf's values, with undo ----------------------------------------------------------------------------------

bool TWYourShelfSourceViewController::setShelfValueWithUndo(const QVariant &value, const QString &key,
                                                            const QString &actionFormat)
{
    // Read before the change, since a rename replaces it: changing "Jazz" to "Blues" yields the
    // action "Rename Jazz". Generated names may shift with the rule or items in the same way.
    QString previousName = m_shelf->nameOrAutogeneratedName();
    if (previousName.isEmpty())
        previousName = foundation::localizedString(QStringLiteral("empty shelf"));
    // When the shelf reports no change, the undo action keeps the name it had.
    if (!m_shelf->setValue(value, key, true))
        return false;
    foundation::UndoManager *undo = libraryDocument() ? libraryDocument()->undoManager() : nullptr;
    if (undo && !actionFormat.isEmpty())
        undo->setActionName(foundation::stringWithFormat(foundation::localizedString(actionFormat), previousName));
    return true;
}

QString TWYourShelfSourceViewController::name() const
{
    return m_shelf->name();
}

void TWYourShelfSourceViewController::setName(const QString &name)
{
    willChangeValueForKey(QStringLiteral("title"));
    setShelfValueWithUndo(name, nameKey, QStringLiteral("Rename %@"));
    didChangeValueForKey(QStringLiteral("title"));
}

QString TWYourShelfSourceViewController::autogeneratedName() const
{
    return m_shelf->autogeneratedName();
}

QString TWYourShelfSourceViewController::woodTexturePackage() const
{
    const QString stored = m_shelf->woodPartialPath();
    if (!stored.isEmpty())
        return stored;
    // A friend's shelves without a wood take the friend source's default, which that source supplies.
    return isInUsersPersonalLibrary() ? defaultWoodTexturePackage() : QString();
}

void TWYourShelfSourceViewController::setWoodTexturePackage(const QString &woodPersistentName)
{
    // Goes straight to the shelf with undo on, so no action name is set here, unlike for the name,
    // rule and item lists.
    m_shelf->setValue(woodPersistentName, woodPartialPathKey, true);
}

TWYourShelfSourceProtocol::MediaList TWYourShelfSourceViewController::includedMedia() const
{
    return m_shelf->includedMedia();
}

void TWYourShelfSourceViewController::setIncludedMedia(const MediaList &media)
{
    // Compared as sets, so a new order or a repeated item does not count as a change: [A, B]
    // against [B, A] writes nothing and adds no undo step.
    if (identities(media) == identities(includedMedia()))
        return;
    setShelfValueWithUndo(mediaValue(media), includedMediaKey, QStringLiteral("Change Included Media on %@"));
    // Refreshed at once, so that media() already reflects the new list when the setter returns.
    refreshMedia();
}

TWYourShelfSourceProtocol::MediaList TWYourShelfSourceViewController::excludedMedia() const
{
    return m_shelf->excludedMedia();
}

void TWYourShelfSourceViewController::setExcludedMedia(const MediaList &media)
{
    if (identities(media) == identities(excludedMedia()))
        return;
    setShelfValueWithUndo(mediaValue(media), excludedMediaKey, QStringLiteral("Change Excluded Media on %@"));
    refreshMedia();
}

TWYourShelfSourceProtocol::PredicatePtr TWYourShelfSourceViewController::mediaObjectPredicate() const
{
    // Callers of the protocol always get a predicate: a shelf without a rule answers with constant
    // false, which matches nothing. The setter turns that form back into no stored value.
    const foundation::PredicatePtr rule = m_shelf->mediaPredicate();
    return rule ? rule : foundation::Predicate::predicateWithValue(false);
}

void TWYourShelfSourceViewController::setMediaObjectPredicate(const PredicatePtr &predicate)
{
    // Constant false is never stored as a rule. Were it stored, a plain shelf would take the smart
    // shelf icon and the "No matching items" message, as both test for a stored rule.
    const PredicatePtr rule = isAlwaysFalse(predicate) ? PredicatePtr() : predicate;
    if (samePredicate(rule, m_shelf->mediaPredicate()))
        return;
    setShelfValueWithUndo(rule ? QVariant::fromValue(rule) : QVariant(), mediaPredicateKey,
                          QStringLiteral("Change Rules for %@"));
}

void TWYourShelfSourceViewController::customAttributesDidChange()
{
    LibraryDocument *document = libraryDocument();
    if (!document)
        return;
    // Runs the stored rule through the same normalisation as at loading, but through the setter,
    // so a changed rule is written with undo. If the rule is unaffected, the setter's comparison
    // stops it.
    if (const PredicatePtr rule = m_shelf->mediaPredicate())
        setMediaObjectPredicate(
            TWYourShelfEditingPopoverViewController::evaluationPredicateFromEditingPredicate(rule, document));
    // Generated names may show custom-field names; they are redrawn once the change has settled.
    const std::weak_ptr<TWManagedYourShelf> shelf = m_shelf;
    // The block holds the shelf weakly: it does not keep the shelf alive, and it skips the
    // announcement if the shelf has gone by the time it runs.
    foundation::dispatchAsyncMain([shelf] {
        if (const auto strong = shelf.lock()) {
            strong->willChangeValueForKey(QStringLiteral("autogeneratedName"));
            strong->didChangeValueForKey(QStringLiteral("autogeneratedName"));
        }
    });
}

// --- Key-value coding ---------------------------------------------------------------------------------------------

QVariant TWYourShelfSourceViewController::valueForKey(const QString &key) const
{
    // This key must keep answering with the shelf object, because the dependent key paths below
    // all start with "yourShelf" and are resolved through it.
    if (key == u"yourShelf" || key == u"shelfManagedObject")
        return foundation::objectValue(m_shelf);
    if (key == u"name")
        return name();
    if (key == u"autogeneratedName")
        return autogeneratedName();
    if (key == u"woodTexturePackage")
        return woodTexturePackage();
    if (key == u"includedMedia")
        return mediaValue(includedMedia());
    if (key == u"excludedMedia")
        return mediaValue(excludedMedia());
    if (key == u"mediaObjectPredicate")
        return QVariant::fromValue(mediaObjectPredicate());
    if (key == u"title")
        return title();
    return TWShelfSourceViewController::valueForKey(key);
}

void TWYourShelfSourceViewController::setValueForKey(const QVariant &value, const QString &key)
{
    // Both keys write the stored name. Reading differs: "title" falls back to the generated name
    // or "empty shelf", while "name" can be empty.
    if (key == u"name" || key == u"title")
        setName(value.toString());
    else if (key == u"woodTexturePackage")
        setWoodTexturePackage(value.toString());
    else if (key == u"includedMedia")
        setIncludedMedia(mediaInValue(value));
    else if (key == u"excludedMedia")
        setExcludedMedia(mediaInValue(value));
    else if (key == u"mediaObjectPredicate")
        setMediaObjectPredicate(value.value<foundation::PredicatePtr>());
    else
        TWShelfSourceViewController::setValueForKey(value, key);
}

QStringList TWYourShelfSourceViewController::keyPathsForValuesAffectingValueForKey(const QString &key) const
{
    // The paths lead into the shelf object, so changes that bypass this source's setters, such as
    // undo, are announced for these keys too.
    if (key == u"title")
        return {QStringLiteral("yourShelf.nameOrAutogeneratedName")};
    if (key == u"name")
        return {QStringLiteral("yourShelf.name")};
    if (key == u"autogeneratedName")
        return {QStringLiteral("yourShelf.autogeneratedName")};
    if (key == u"includedMedia")
        return {QStringLiteral("yourShelf.includedMedia")};
    if (key == u"excludedMedia")
        return {QStringLiteral("yourShelf.excludedMedia")};
    // The icon depends on the rule because icon() picks another template image when one is stored.
    if (key == u"mediaObjectPredicate" || key == u"icon")
        return {QStringLiteral("yourShelf.mediaPredicate")};
    // The root shelf counts as well: without a stored wood, the result depends on whether the
    // shelf belongs to the user's library.
    if (key == u"woodTexturePackage")
        return {QStringLiteral("yourShelf.woodPartialPath"), QStringLiteral("yourShelf.rootShelf")};
    return TWShelfSourceViewController::keyPathsForValuesAffectingValueForKey(key);
}
