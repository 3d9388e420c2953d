/*
 * Carries out the commands that act on the selected library items and decides which of them are
 * enabled, hidden or retitled. Validation and commands read the same selection, which the owner
 * sets through setSelectedMedia; since validation often needs just one suitable item, many
 * commands test each item again. Menu items made here carry their shelf or sharing service as
 * dynamic properties, and the commands read these back from the sender. Context menus are copied
 * from the main menu's Item menu, which therefore has to exist first. Commands that name an undo
 * step do so after something has really changed.
 */
#include "TWMediaActionResponder.h"

#include "Beeper.h"
#include "BKStringExtensions.h"
#include "Exception.h"
#include "KeyValueCoding.h"
#include "LibraryDocument.h"
#include "LibraryDocumentAmazonHelper.h"
#include "MenuValidation.h"
#include "PasteboardMimeData.h"
#include "ResponderChain.h"
#include "StringTable.h"
#include "StringWithFormat.h"
#include "TWAmazonFetchOperation.h"
#include "TWDocumentWindowController.h"
#include "TWImageHelpers.h"
#include "TWLibraryManagedObjectContext.h"
#include "TWLibraryWindow.h"
#include "TWManagedITunesBook.h"
#include "TWManagedITunesCollection.h"
#include "TWManagedLibrary.h"
#include "TWManagedPhysicalMedium.h"
#include "TWManagedShelf.h"
#include "TWManagedYourShelf.h"
#include "TWRootSource.h"
#include "TWUserShelvesHeaderSource.h"
#include "UndoManager.h"
#include "UniformType.h"
#include "Workspace.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUuid>
#include <QtGui/QAction>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>

namespace {

using foundation::localizedString;
using foundation::stringWithFormat;

// The host of the web image search the cover art search opens.
const QString coverArtSearchHost = QStringLiteral("www.google.com");

// In pixels: the side of the square that shared covers are fitted into, and of the blank picture
// used when asking for services.
constexpr int shareImageSize = 200;
// Dynamic properties let a command learn from its sender alone what was picked. This one holds the
// identifier of a sharing service.
constexpr const char *sharingServiceProperty = "twSharingService";
// Holds the persistent identifier of the shelf that a Reveal on Shelf item leads to.
constexpr const char *sourceIdentifierProperty = "twSourcePersistentIdentifier";
// Holds the action name, with its colon, of items whose trigger is connected here and not by
// MenuValidation.
constexpr const char *responderActionProperty = "twResponderAction";

// One provider for the whole process, shared by all responders. As a local static it is made on
// first use and does not depend on the initialization order of source files. It stays empty until
// a test sets one.
TWMediaActionResponder::PasteboardProvider &pasteboardProvider()
{
    static TWMediaActionResponder::PasteboardProvider provider;
    return provider;
}

// Gives null for an empty pointer as well as for an object of another class, so callers need one
// check. The raw pointer does not keep the object alive; the shared pointer it came from has to.
template <class Class> Class *as(const std::shared_ptr<coredata::ManagedObject> &object)
{
    return dynamic_cast<Class *>(object.get());
}

bool isNonEmptyString(const QString &text)
{
    return !text.isEmpty();
}

// A medium that is not a conceptual one counts as not belonging to the user's library.
bool isInUsersPersonalLibrary(const TWManagedAbstractMedium &medium)
{
    const auto *conceptual = dynamic_cast<const TWManagedConceptualMedium *>(&medium);
    return conceptual && conceptual->isInUsersPersonalLibrary();
}

// Other kinds of media give an empty URL, which is neither valid nor a local file, so both tests
// built on this answer false for them.
QUrl bestAssociatedURL(const TWManagedAbstractMedium &medium)
{
    const auto *conceptual = dynamic_cast<const TWManagedConceptualMedium *>(&medium);
    return conceptual ? conceptual->bestAssociatedURL() : QUrl();
}

// A missing sender and a sender without the property give the same empty result.
QString representedSourceIdentifier(QObject *sender)
{
    return sender ? sender->property(sourceIdentifierProperty).toString() : QString();
}

QImage blankShareImage()
{
    QImage image(shareImageSize, shareImageSize, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialized pixels, so it has to be filled before use.
    image.fill(Qt::transparent);
    return image;
}

// The preview's copy of a cover: PNG, which every image viewer of the desktop reads (stored covers may be JPEG 2000).
bool writePreviewFile(const QString &path, const QByteArray &data)
{
    // Comes first for two reasons: the file is opened below as a new one, which fails if the name
    // exists, and a cover that has since been removed must not leave its old picture behind.
    QFile::remove(path);
    if (data.isEmpty())
        return false;
    // Data that cannot be decoded gives no image and so an empty PNG, which is treated like
    // missing data.
    const graphics::ImageRef image = TWCreateCGImageFromData(data);
    const QByteArray png = image ? TWImageDataFromCGImage(image, foundation::kUTTypePNG, 1.0) : QByteArray();
    if (png.isEmpty())
        return false;
    QFile file(path);
    // A new file only: nothing that appeared under the name in the meantime is written through.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    // If fewer bytes are accepted than the PNG has, the write counts as failed, and the partial
    // file is removed once it is closed.
    const bool written = file.write(png) == png.size();
    file.close();
    if (!written)
        QFile::remove(path);
    return written;
}

} // namespace

// ---- The responder ----------------------------------------------------------------------------------------------

TWMediaActionResponder::TWMediaActionResponder(LibraryDocument *libraryDocument, QObject *parent)
    : QObject(parent), m_libraryDocument(libraryDocument)
{
    // The window (and so the main menu) is made after the library's sources; once it exists it must have the
    // item menu, which every responder copies from.
    if (libraryDocument && libraryDocument->windowController() && libraryDocument->windowController()->window())
        (void)actionMenuInMainMenu();
}

TWMediaActionResponder::~TWMediaActionResponder() = default;

LibraryDocument *TWMediaActionResponder::libraryDocument() const
{
    return m_libraryDocument;
}

QFileDialog *TWMediaActionResponder::openPanel() const
{
    return m_openPanel;
}

// The list holds shared pointers, so the selected objects stay alive at least until the selection
// is replaced.
void TWMediaActionResponder::setSelectedMedia(const MediaList &selectedMedia)
{
    m_selectedMedia = selectedMedia;
}

// Takes effect for every responder at once. An empty function brings the system clipboard back.
void TWMediaActionResponder::setGeneralPasteboardForTesting(PasteboardProvider provider)
{
    pasteboardProvider() = std::move(provider);
}

// A provider that is set wins even when it returns null, so the result may be null either way.
// Clipboard data belongs to the clipboard and can go away when its contents change, so ask again
// each time and do not store the pointer.
const QMimeData *TWMediaActionResponder::generalPasteboard()
{
    if (pasteboardProvider())
        return pasteboardProvider()();
    QClipboard *clipboard = QGuiApplication::clipboard();
    return clipboard ? clipboard->mimeData(QClipboard::Clipboard) : nullptr;
}

// Keeps the order of the selection and any duplicates, and leaves out objects that are not media.
// The list is a new one, so loops over it are not disturbed when the selection changes.
QList<std::shared_ptr<TWManagedAbstractMedium>> TWMediaActionResponder::abstractMedia() const
{
    QList<std::shared_ptr<TWManagedAbstractMedium>> media;
    for (const auto &object : m_selectedMedia)
        if (auto medium = std::dynamic_pointer_cast<TWManagedAbstractMedium>(object))
            media.append(std::move(medium));
    return media;
}

// Stops at the first medium that passes; an empty selection gives false. One match in a mixed
// selection is enough, which is why commands such as checkInSelectedMedia skip the items that do
// not qualify.
bool TWMediaActionResponder::someMedium(const std::function<bool(const TWManagedAbstractMedium &)> &test) const
{
    for (const auto &object : m_selectedMedia)
        if (const auto *medium = as<TWManagedAbstractMedium>(object); medium && test(*medium))
            return true;
    return false;
}

// One ASIN in the selection is enough here, so viewSelectedMediaUsedOnAmazon looks at each
// medium's ASIN again.
bool TWMediaActionResponder::someMediaHasASIN() const
{
    return someMedium([](const TWManagedAbstractMedium &medium) { return isNonEmptyString(medium.asin()); });
}

// Lets the sell command work without an ASIN, since its address is built from title and creators
// as well.
bool TWMediaActionResponder::someMediaHasTitleOrCreators() const
{
    return someMedium([](const TWManagedAbstractMedium &medium) {
        return isNonEmptyString(medium.title()) || isNonEmptyString(medium.creatorsCompositeString());
    });
}

bool TWMediaActionResponder::someMediaCanBePlayed() const
{
    return someMedium([](const TWManagedAbstractMedium &medium) { return bestAssociatedURL(medium).isValid(); });
}

// Stricter than someMediaCanBePlayed: a web address is valid but gives the file manager nothing to
// show.
bool TWMediaActionResponder::someMediaHasLocalFile() const
{
    return someMedium([](const TWManagedAbstractMedium &medium) { return bestAssociatedURL(medium).isLocalFile(); });
}

bool TWMediaActionResponder::someMediaHasLoan() const
{
    return someMedium([](const TWManagedAbstractMedium &medium) {
        const auto *physical = dynamic_cast<const TWManagedPhysicalMedium *>(&medium);
        return physical && physical->loan();
    });
}

// Both conditions must hold for the same medium. A custom cover on one item and ownership of
// another do not add up.
bool TWMediaActionResponder::someMediaCanResetCover() const
{
    return someMedium([](const TWManagedAbstractMedium &medium) {
        return isInUsersPersonalLibrary(medium) && medium.coverImageIsCustom();
    });
}

// Two independent conditions: some selected medium is in the user's library, and some clipboard
// item is accepted by the document as a cover. Both paste and this function leave the second
// decision to the document.
bool TWMediaActionResponder::someMediaCanPasteCover() const
{
    if (!someMedium([](const TWManagedAbstractMedium &medium) { return isInUsersPersonalLibrary(medium); }))
        return false;
    if (!m_libraryDocument)
        return false;
    for (const appkit::PasteboardItem &item : appkit::PasteboardMimeData::items(generalPasteboard()))
        if (m_libraryDocument->canSetCoverImageFromPasteboardItem(&item))
            return true;
    return false;
}

// The title is required because coverArtSearchURLForMedium gives an empty URL without one.
bool TWMediaActionResponder::someMediaCanSearchForCoverArt() const
{
    return someMedium([](const TWManagedAbstractMedium &medium) {
        return isInUsersPersonalLibrary(medium) && isNonEmptyString(medium.title());
    });
}

// Either size of cover is enough, as the preview writes the two independently.
bool TWMediaActionResponder::someMediaCanPreviewCoverArt() const
{
    return someMedium([](const TWManagedAbstractMedium &medium) {
        return !medium.plainCoverImageData().isEmpty() || !medium.coverImageTinyImageData().isEmpty();
    });
}

// One unsuitable object makes this false, unlike the tests for some media. An empty selection
// gives true, so callers must check for a selection themselves.
bool TWMediaActionResponder::allMediaIsEditableByUser() const
{
    for (const auto &object : m_selectedMedia) {
        const auto *conceptual = as<TWManagedConceptualMedium>(object);
        if (!conceptual || !conceptual->isEditableByUser())
            return false;
    }
    return true;
}

// Passes one country code per medium, repeats included, and leaves it to the fetch operation to
// settle on one name for the mixture.
QString TWMediaActionResponder::amazonDisplayHostname() const
{
    QStringList countryCodes;
    for (const auto &medium : abstractMedia())
        countryCodes.append(medium->countryCode());
    return TWAmazonFetchOperation::displayHostnameForMediaCountryCodes(countryCodes);
}

// Names the kinds of media in the selection; validation puts it in place of the first %@ of the
// menu titles.
QString TWMediaActionResponder::typeNamePhrase() const
{
    return BK::iCapitalizedString(TWManagedPhysicalMedium::localizedPluralNamesForMediaTypesRepresentedInMedia(
        abstractMedia(), 1));
}

// Compared with a menu item's shelf identifier to recognize the shelf already on display.
QString TWMediaActionResponder::displayedSourceIdentifier() const
{
    if (!m_libraryDocument || !m_libraryDocument->displayedSource())
        return {};
    return m_libraryDocument->displayedSource()->sourcePersistentIdentifier();
}

// Answers whether the action is possible for the current selection; for menu items it also sets
// title and visibility in the passed struct, which the caller has to apply. Names are compared
// without their colon, after methodName. An action not listed here is answered with false, so a
// new command needs its own branch.
bool TWMediaActionResponder::validateUserInterfaceItem(appkit::UserInterfaceItem &item)
{
    const QByteArray action = appkit::ResponderChain::methodName(item.action);
    // Other senders, such as a button, get the answer alone; their title and visibility are left
    // as they are.
    const bool isMenuItem = qobject_cast<QAction *>(item.sender.data()) != nullptr;
    const QString phrase = typeNamePhrase();
    const bool hasSelection = !m_selectedMedia.isEmpty();
    // The phrase goes to the first %@ and the store's host name to the second. With a phrase of
    // "Books", "View %@ on %@" becomes "View Books on " and the host, while "New Shelf with %@"
    // uses the phrase alone.
    const auto title = [&](const QString &format) {
        if (isMenuItem)
            item.title = stringWithFormat(localizedString(format), phrase, amazonDisplayHostname());
    };
    bool enabled = false;
    // Chosen by commands whose item should disappear, not turn grey, when they are not possible.
    // It takes effect at the end of the function.
    bool hideWhenDisabled = false;

    if (action == "viewSelectedMediaOnAmazon") {
        title(QStringLiteral("View %@ on %@"));
        enabled = someMediaHasASIN();
    } else if (action == "viewSelectedMediaUsedOnAmazon") {
        title(QStringLiteral("View %@ Used on %@"));
        enabled = someMediaHasASIN();
    } else if (action == "sellSelectedMediaOnAmazon") {
        title(QStringLiteral("Sell %@ Used on %@"));
        enabled = someMediaHasASIN() || someMediaHasTitleOrCreators();
        hideWhenDisabled = true;
    } else if (action == "shareSelectedMedia") {
        enabled = hasSelection;
    } else if (action == "makeNewShelfFromSelectedMedia") {
        title(QStringLiteral("New Shelf with %@"));
        enabled = hasSelection;
    } else if (action == "revealSelectedMediaOnShelf") {
        // The answer depends on the sender: with shelf A on display, the item for A is disabled
        // and the one for B is enabled.
        enabled = hasSelection && representedSourceIdentifier(item.sender) != displayedSourceIdentifier();
    } else if (action == "openBestAssociatedURLForSelectedMedia") {
        title(QStringLiteral("Open %@ Content"));
        // The limit to a single item is set here. The command itself loops over whatever is
        // selected.
        enabled = m_selectedMedia.size() == 1 && someMediaCanBePlayed();
        hideWhenDisabled = true;
    } else if (action == "revealInFinderBestAssociatedURLForSelectedMedia") {
        title(QStringLiteral("Reveal %@ in File Manager"));
        enabled = someMediaHasLocalFile();
        hideWhenDisabled = true;
    } else if (action == "chooseFileWithOpenPanelForAssociatedURL") {
        if (isMenuItem)
            item.title = localizedString(QStringLiteral("Choose File")) + QStringLiteral("\u2026");
        // Without a selection there is nothing to attach the file to.
        enabled = hasSelection && allMediaIsEditableByUser();
        hideWhenDisabled = true;
    } else if (action == "checkInSelectedMedia") {
        title(QStringLiteral("Check in %@"));
        enabled = someMediaHasLoan();
        hideWhenDisabled = true;
    } else if (action == "refreshDetailsFromAmazonForSelectedMedia" ||
               action == "overwriteDetailsFromAmazonForSelectedMedia") {
        // The two commands share their conditions and differ in the title alone.
        title(action == "refreshDetailsFromAmazonForSelectedMedia"
                  ? QStringLiteral("Refresh Details from Internet")
                  : QStringLiteral("Revert All Details from Internet"));
        // One medium outside these two classes is enough. The commands then pass on the whole
        // selection.
        enabled = someMedium([](const TWManagedAbstractMedium &medium) {
            return !dynamic_cast<const TWManagedITunesCollection *>(&medium) &&
                   !dynamic_cast<const TWManagedITunesBook *>(&medium);
        });
    } else if (action == "searchForCoverArtForSelectedMedia") {
        enabled = someMediaCanSearchForCoverArt();
        hideWhenDisabled = true;
    } else if (action == "previewCoverArtForSelectedMedia") {
        enabled = someMediaCanPreviewCoverArt();
        hideWhenDisabled = true;
    } else if (action == "removeCustomCoverFromSelectedMedia") {
        enabled = someMediaCanResetCover();
        hideWhenDisabled = true;
    } else if (action == "paste") {
        enabled = someMediaCanPasteCover();
        // The title tells what pasting would do, so the cover wording appears only while a cover
        // can be pasted.
        if (isMenuItem)
            item.title = localizedString(enabled ? QStringLiteral("Paste Cover Artwork") : QStringLiteral("Paste"));
    }
    // Assigned on every validation, so an item hidden for an earlier selection shows again as soon
    // as its command is possible.
    if (isMenuItem)
        item.hidden = hideWhenDisabled && !enabled;
    return enabled;
}

// Searches by tag, as the titles are translated. It never returns null: a missing document, window
// or menu ends in the exception, so the main menu must be installed before anything calls this.
// The constructor calls it for that check alone and ignores the result.
QMenu *TWMediaActionResponder::actionMenuInMainMenu() const
{
    QMenu *menu = nullptr;
    if (m_libraryDocument && m_libraryDocument->windowController())
        if (TWLibraryWindow *window = m_libraryDocument->windowController()->window())
            for (QAction *item : window->menuBar()->actions())
                if (appkit::MenuValidation::tag(item) == itemActionMenuTag && item->menu()) {
                    menu = item->menu();
                    break;
                }
    if (!menu)
        throw foundation::Exception(
            QStringLiteral("NSInternalInconsistencyException"),
            stringWithFormat(QStringLiteral("Expected to find a menu in the main menu with tag %ld (to be used as item "
                                            "action menu)"),
                             qint64(itemActionMenuTag)));
    return menu;
}

// Appends copies of the Item menu's entries, checked against this responder's selection at the
// time of the call, and then the raw cover item. Entries already in the menu stay, so a caller
// that reuses a menu has to clear it first. The copies are children of the given menu and are
// destroyed with it.
void TWMediaActionResponder::populateActionMenu(QMenu *menu)
{
    if (!menu)
        return;
    // Keeps a separator from opening the menu or following another one.
    const auto appendSeparatorUnlessPresent = [menu] {
        const QList<QAction *> items = menu->actions();
        if (!items.isEmpty() && !items.last()->isSeparator())
            menu->addSeparator();
    };
    // The menu may live longer than this responder. The pointer then turns null, and the handlers
    // check it before use.
    const QPointer<TWMediaActionResponder> guard(this);
    // A separator waits here until an item after it is really added. Check In, for instance,
    // stands alone between two separators: when it is dropped the flag simply stays set, and the
    // next item gets one separator, not two.
    bool separatorPending = false;
    for (QAction *original : actionMenuInMainMenu()->actions()) {
        if (original->isSeparator()) {
            separatorPending = true;
            continue;
        }
        auto *copy = new QAction(original->icon(), original->text(), menu);
        copy->setShortcut(original->shortcut());
        appkit::MenuValidation::setTag(copy, appkit::MenuValidation::tag(original));
        if (QMenu *originalSubmenu = original->menu()) {
            // Only title and tag are copied. The contents come from menuNeedsUpdate on opening,
            // which knows the share and reveal tags; a submenu with another tag would stay empty.
            auto *submenu = new QMenu(original->text(), menu);
            appkit::MenuValidation::setTag(submenu->menuAction(), appkit::MenuValidation::tag(original));
            connect(submenu, &QMenu::aboutToShow, this, [guard, submenu] {
                if (guard)
                    guard->menuNeedsUpdate(submenu);
            });
            // A submenu is represented by its own action, so the plain copy made above is replaced
            // by that one, which already has its tag.
            delete copy;
            copy = submenu->menuAction();
            Q_UNUSED(originalSubmenu);
        } else {
            const QByteArray action = appkit::MenuValidation::action(original);
            copy->setProperty(responderActionProperty, action);
            // The copy is passed as sender so that validation treats it as a menu item. New title
            // and visibility arrive in this struct and are transferred to the copy below.
            appkit::UserInterfaceItem validated{action, appkit::MenuValidation::tag(original), copy->text(),
                                                Qt::Unchecked, false, copy};
            // Commands that are not possible are left out of this menu altogether, not shown
            // greyed.
            if (action.isEmpty() || !validateUserInterfaceItem(validated)) {
                delete copy;
                continue;
            }
            copy->setText(validated.title);
            copy->setVisible(!validated.hidden);
            connect(copy, &QAction::triggered, this, [guard, action, copy] {
                if (guard)
                    appkit::ResponderChain::sendAction(action, nullptr, copy, guard);
            });
        }
        // Only here is it certain that an item follows the waiting separator.
        if (separatorPending) {
            appendSeparatorUnlessPresent();
            separatorPending = false;
        }
        menu->addAction(copy);
    }
    // Added without validation, whatever is selected. If no cover can be written, the command
    // beeps.
    QAction *raw = menu->addAction(localizedString(QStringLiteral("Show Raw Cover Art")));
    raw->setProperty(responderActionProperty, QByteArrayLiteral("previewCoverArtForSelectedMedia:"));
    connect(raw, &QAction::triggered, this, [guard, raw] {
        if (guard)
            guard->previewCoverArtForSelectedMedia(raw);
    });
}

// Rebuilds the share or the reveal submenu for the current selection, told apart by the tag on the
// menu's action; menus with other tags are left untouched. It runs each time such a submenu is
// about to open, from the main menu as well as from a copied one.
void TWMediaActionResponder::menuNeedsUpdate(QMenu *menu)
{
    if (!menu)
        return;
    const int tag = appkit::MenuValidation::tag(menu->menuAction());
    const QPointer<TWMediaActionResponder> guard(this);
    if (tag == revealOnShelfMenuTag) {
        // Done before the early return, so shelves of an earlier selection do not remain when
        // there is no document.
        menu->clear();
        if (!m_libraryDocument || !m_libraryDocument->rootSource())
            return;
        // A union: a shelf is offered if it holds at least one selected item. Items on shelves A
        // and B and on B and C together give A, B and C.
        QSet<QString> identifiers;
        for (const auto &object : m_selectedMedia)
            if (const auto *physical = as<TWManagedPhysicalMedium>(object))
                identifiers.unite(physical->containingSourcePersistentIdentifiers());
        // The set has no order, so the menu follows the order of the sources. Shelves that are not
        // visible are left out this way.
        for (const auto &source : m_libraryDocument->rootSource()->flattenedVisibleChildSources()) {
            const QString identifier = source->sourcePersistentIdentifier();
            if (!identifiers.contains(identifier))
                continue;
            QAction *item = menu->addAction(source->icon().pixmap(16, 16), source->title());
            item->setProperty(sourceIdentifierProperty, identifier);
            item->setProperty(responderActionProperty, QByteArrayLiteral("revealSelectedMediaOnShelf:"));
            // Validation reads the shelf identifier from the sender, so the property has to be set
            // before this.
            appkit::UserInterfaceItem validated{"revealSelectedMediaOnShelf:", 0, item->text(), Qt::Unchecked, false,
                                                item};
            item->setEnabled(validateUserInterfaceItem(validated));
            connect(item, &QAction::triggered, this, [guard, item] {
                if (guard)
                    guard->revealSelectedMediaOnShelf(item);
            });
        }
    } else if (tag == shareMenuTag) {
        menu->clear();
        // Finding out which services apply needs the kinds of content but not the real covers, so
        // blank pictures are used and no cover is fetched.
        QList<TWShareItem> items = shareItemsIncludingLinks(false, true);
        // Without a selection there would be nothing to ask the services about. A piece of plain
        // text lets them be listed, and validation then disables each one.
        if (m_selectedMedia.isEmpty())
            items = {TWShareItem{QImage(), {TWShareItem::Run{QStringLiteral("anything"), QUrl()}}}};
        for (const TWSharingService &service : TWSharingService::sharingServicesForItems(items)) {
            QAction *item = menu->addAction(service.title);
            // Read back by shareSelectedMedia to find the chosen service.
            item->setProperty(sharingServiceProperty, service.identifier);
            item->setProperty(responderActionProperty, QByteArrayLiteral("shareSelectedMedia:"));
            appkit::UserInterfaceItem validated{"shareSelectedMedia:", 0, item->text(), Qt::Unchecked, false, item};
            item->setEnabled(validateUserInterfaceItem(validated));
            connect(item, &QAction::triggered, this, [guard, item] {
                if (guard)
                    guard->shareSelectedMedia(item);
            });
        }
    }
}

// Gives up to three items per medium, in this order: picture, title, creators. Links are attached
// to the texts on request; with forEnablingOnly the picture is a blank one, so the result suits
// asking for services but not sharing.
QList<TWShareItem> TWMediaActionResponder::shareItemsIncludingLinks(bool includeLinks, bool forEnablingOnly) const
{
    QList<TWShareItem> items;
    // Counts media, not the items made from them. The medium after the permitted number ends the
    // loop, even if earlier ones gave no items.
    qsizetype count = 0;
    for (const auto &medium : abstractMedia()) {
        if (count++ >= maximumSharedItems)
            break;
        if (forEnablingOnly) {
            items.append(TWShareItem{blankShareImage(), {}});
        } else if (m_libraryDocument) {
            if (const graphics::ImageRef image =
                    m_libraryDocument->CGImageForMedium(*medium, QSize(shareImageSize, shareImageSize), false)) {
                // If the cover is missing or cannot be scaled, the picture is left out and the
                // texts are still shared.
                const graphics::ImageRef fitted =
                    TWCreateCGImageScaledToFitPixelSize(image, shareImageSize, shareImageSize);
                if (fitted) {
                    QImage picture = fitted->qImage();
                    // With a ratio of 1 the picture's logical size equals its size in pixels.
                    picture.setDevicePixelRatio(1.0);
                    items.append(TWShareItem{picture, {}});
                }
            }
        }
        if (const QString title = medium->title(); !title.isEmpty()) {
            const QUrl link = includeLinks ? TWAmazonFetchOperation::urlToViewMediumOnAmazonWithASIN(
                                                 medium->asin(), medium->countryCode())
                                           : QUrl();
            // A link that could not be formed is replaced by an empty URL, and the title goes out
            // as plain text.
            items.append(TWShareItem{QImage(), {TWShareItem::Run{title, link.isValid() ? link : QUrl()}}});
        }
        if (const QString creators = medium->creatorsCompositeString(); !creators.isEmpty()) {
            // All creators form one item with a run per name, so each name can carry its own link.
            // "Ann", a line break and "Ben" become three runs: Ann, the translated " & " and Ben.
            TWShareItem names;
            for (const QString &name : creators.split(QLatin1Char('\n'))) {
                // Skipped before the joining run is added, so an empty line does not produce a
                // stray " & ".
                if (name.isEmpty())
                    continue;
                if (!names.runs.isEmpty())
                    names.runs.append(TWShareItem::Run{localizedString(QStringLiteral(" & ")), QUrl()});
                const QUrl link = includeLinks ? TWAmazonFetchOperation::urlToViewMediaInMediaTypeOnAmazonWithCreator(
                                                     medium->type(), name, medium->countryCode())
                                               : QUrl();
                names.runs.append(TWShareItem::Run{name, link.isValid() ? link : QUrl()});
            }
            // A text made of line breaks alone leaves no runs and must not become an empty item.
            if (!names.runs.isEmpty())
                items.append(names);
        }
    }
    return items;
}

// ---- Commands -----------------------------------------------------------------------------------------------------

void TWMediaActionResponder::viewSelectedMediaOnAmazon(QObject *sender)
{
    // The medium opens its own page, and the sender is passed along. The two commands below build
    // the address themselves.
    for (const auto &medium : abstractMedia())
        medium->viewOnAmazon(QVariant::fromValue(sender));
}

void TWMediaActionResponder::viewSelectedMediaUsedOnAmazon(QObject *)
{
    for (const auto &medium : abstractMedia()) {
        if (medium->asin().isEmpty())
            continue;
        const QUrl url = TWAmazonFetchOperation::urlToViewUsedMediaOnAmazonWithASIN(medium->asin(), medium->countryCode());
        if (url.isValid())
            appkit::openURL(url);
    }
}

void TWMediaActionResponder::sellSelectedMediaOnAmazon(QObject *)
{
    for (const auto &medium : abstractMedia()) {
        // Media without an ASIN are not skipped, because title and creators are passed too; this
        // matches the condition in validation.
        const QUrl url = TWAmazonFetchOperation::urlToListMediumForSaleOnAmazonAsin(
            medium->asin(), medium->title(), medium->creatorsCompositeString(), medium->countryCode());
        if (url.isValid())
            appkit::openURL(url);
    }
}

void TWMediaActionResponder::shareSelectedMedia(QObject *sender)
{
    // Works in two passes. The services are asked for again with blank pictures, which shows
    // whether the chosen one is still offered and whether it takes links. The real covers are
    // fetched after that, for this one service. A service no longer offered ends the command
    // without effect.
    const QString identifier = sender ? sender->property(sharingServiceProperty).toString() : QString();
    for (const TWSharingService &service : TWSharingService::sharingServicesForItems(shareItemsIncludingLinks(false, true)))
        if (service.identifier == identifier) {
            TWSharingService::performWithItems(identifier, shareItemsIncludingLinks(service.includesLinks, false));
            return;
        }
}

void TWMediaActionResponder::makeNewShelfFromSelectedMedia(QObject *)
{
    LibraryDocument *document = m_libraryDocument;
    if (!document || !document->library())
        return;
    // Takes the items of the user's own library and leaves out the rest of the selection.
    QVariantList included;
    for (const auto &object : m_selectedMedia)
        if (const auto *conceptual = as<TWManagedConceptualMedium>(object); conceptual && conceptual->isInUsersPersonalLibrary())
            included.append(foundation::objectValue(object));
    // Checked before the shelf is inserted, so a selection without suitable items does not create
    // an empty shelf.
    if (included.isEmpty())
        return;
    const auto shelf = TWManagedShelf::insertNewShelfInRootShelf<TWManagedYourShelf>(document->library());
    if (!shelf)
        return;
    shelf->setValueForKey(included, QStringLiteral("includedMedia"));
    // Has the context deal with the new shelf now, ahead of the lookup of its source just below.
    document->libraryManagedObjectContext()->processPendingChanges();
    // If the source cannot be found, the shelf still exists and can be undone; it is just not
    // selected.
    if (TWRootSource *root = document->rootSource())
        if (TWUserShelvesHeaderSource *header = root->userShelvesHeaderSource())
            if (TWSourceViewController *source = header->sourceForManagedObject(shelf))
                root->selectSource(source);
    if (foundation::UndoManager *undo = document->undoManager()) {
        // The undo step remembers the shelf by its UUID and the document by a weak pointer, so it
        // keeps neither alive and does nothing once the document is gone.
        const QString uuidString = shelf->valueForKey(QStringLiteral("uuidString")).toString();
        const TWLibraryDocumentManagedObjectClass *shelfClass = &TWManagedYourShelf::classObject();
        const QPointer<LibraryDocument> guard(document);
        undo->registerUndoWithTarget(shelfClass, [shelfClass, uuidString, guard] {
            if (guard)
                shelfClass->deleteManagedObjectWithUUIDString(uuidString, guard, true);
        });
        undo->setActionName(localizedString(QStringLiteral("Make New Shelf")));
    }
}

void TWMediaActionResponder::revealSelectedMediaOnShelf(QObject *sender)
{
    TWRootSource *root = m_libraryDocument ? m_libraryDocument->rootSource() : nullptr;
    TWSourceViewController *source = root ? root->sourceWithPersistentIdentifier(representedSourceIdentifier(sender))
                                          : nullptr;
    // The shelf may have been deleted between the opening of the menu and the choice.
    if (!source) {
        appkit::Beeper::beep();
        return;
    }
    // The shelf is selected before the items are revealed, so that revealMedia works with the
    // shelf just chosen.
    root->selectSource(source);
    // Reduces the selection to items on this shelf, without repeats and in their order. A
    // selection of x, y, x on a shelf that holds only x gives x once.
    const TWMediaList shown = source->media();
    TWMediaList media;
    for (const auto &object : m_selectedMedia)
        if (shown.contains(object) && !media.contains(object))
            media.append(object);
    m_libraryDocument->revealMedia(media, true);
}

void TWMediaActionResponder::refreshDetailsFromAmazonForSelectedMedia(QObject *)
{
    if (!m_libraryDocument || !m_libraryDocument->amazonHelper())
        return;
    // Loops over a copy: if a call in the loop leads to a new selection, the list being walked
    // stays as it was. The loops below that copy the list rely on the same.
    for (const auto &object : MediaList(m_selectedMedia))
        m_libraryDocument->amazonHelper()->scheduledOperationToUpdateMedium(object);
}

void TWMediaActionResponder::overwriteDetailsFromAmazonForSelectedMedia(QObject *)
{
    if (!m_libraryDocument || !m_libraryDocument->amazonHelper())
        return;
    // Differs from the refresh command in the fetch type alone.
    for (const auto &object : MediaList(m_selectedMedia))
        m_libraryDocument->amazonHelper()->scheduledOperationToUpdateMedium(
            object, TWAmazonFetchOperation::TWFetchTypeOverwriteSpecificMedium);
}

void TWMediaActionResponder::openBestAssociatedURLForSelectedMedia(QObject *)
{
    for (const auto &object : MediaList(m_selectedMedia))
        if (const auto *conceptual = as<TWManagedConceptualMedium>(object))
            conceptual->openBestAssociatedURL();
}

void TWMediaActionResponder::revealInFinderBestAssociatedURLForSelectedMedia(QObject *)
{
    for (const auto &object : MediaList(m_selectedMedia))
        if (const auto *conceptual = as<TWManagedConceptualMedium>(object))
            conceptual->revealInFinderBestAssociatedURL();
}

void TWMediaActionResponder::chooseFileWithOpenPanelForAssociatedURL(QObject *)
{
    // Repeats validation's test for callers that did not validate. The empty selection needs its
    // own check, as allMediaIsEditableByUser is true for it.
    if (m_selectedMedia.isEmpty() || !allMediaIsEditableByUser())
        return;
    // Keeps to one dialog per responder: asking again brings the open one to the front.
    if (m_openPanel) {
        m_openPanel->raise();
        return;
    }
    QWidget *window = m_libraryDocument ? m_libraryDocument->windowForSheet() : nullptr;
    auto *panel = new QFileDialog(window, localizedString(QStringLiteral("Choose")));
    panel->setLabelText(QFileDialog::Accept, localizedString(QStringLiteral("Choose")));
    panel->setFileMode(QFileDialog::ExistingFile);
    // Choosing a symbolic link gives the link itself, not the file it points to.
    panel->setOption(QFileDialog::DontResolveSymlinks);
    // The window stays usable while the dialog is open, so the selection can change before a file
    // is chosen.
    panel->setWindowModality(Qt::NonModal);
    // The dialog deletes itself when it is closed, whether a file was chosen or not, so nothing
    // here has to delete it.
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setAccessibleName(localizedString(QStringLiteral("Choose")));
    m_openPanel = panel;
    const QPointer<TWMediaActionResponder> guard(this);
    connect(panel, &QFileDialog::urlsSelected, this, [guard](const QList<QUrl> &urls) {
        if (guard)
            guard->chooseFileOpenPanelDidEnd(urls);
    });
    panel->show();
}

// Applies the file to what is selected when the dialog is accepted, not when it was opened. That
// is why each item is tested again for being editable.
void TWMediaActionResponder::chooseFileOpenPanelDidEnd(const QList<QUrl> &urls)
{
    if (urls.isEmpty())
        return;
    // The address is stored as text in its encoded form: a file named "My Book.pdf" ends in
    // "My%20Book.pdf".
    const QString urlString = urls.first().toString(QUrl::FullyEncoded);
    for (const auto &object : MediaList(m_selectedMedia))
        if (auto *conceptual = as<TWManagedConceptualMedium>(object); conceptual && conceptual->isEditableByUser())
            conceptual->setValue(urlString, QStringLiteral("associatedURL"), true);
}

void TWMediaActionResponder::checkInSelectedMedia(QObject *)
{
    QList<std::shared_ptr<TWManagedAbstractMedium>> checkedIn;
    for (const auto &object : MediaList(m_selectedMedia)) {
        auto physical = std::dynamic_pointer_cast<TWManagedPhysicalMedium>(object);
        const auto loan = physical ? physical->loan() : nullptr;
        // The deletion may be refused, so only items whose loan is really gone are counted for the
        // name of the undo step.
        if (loan && loan->userRequestsDeleteWithUndo(true))
            checkedIn.append(physical);
    }
    // With nothing checked in, the undo menu keeps the name of the earlier action. A missing undo
    // manager prevents the naming only; the loans have been removed by then.
    if (checkedIn.isEmpty() || !m_libraryDocument || !m_libraryDocument->undoManager())
        return;
    // Gets the items that changed, not the whole selection, so the choice between singular and
    // plural wording fits what undo will bring back.
    m_libraryDocument->undoManager()->setActionName(TWManagedPhysicalMedium::localizedMenuAppropriateStringForMedia(
        checkedIn, QString(), localizedString(QStringLiteral("Check In Singular")),
        localizedString(QStringLiteral("Check In Plural"))));
}

void TWMediaActionResponder::removeCustomCoverFromSelectedMedia(QObject *)
{
    QList<std::shared_ptr<TWManagedAbstractMedium>> changed;
    for (const auto &object : MediaList(m_selectedMedia))
        if (auto physical = std::dynamic_pointer_cast<TWManagedPhysicalMedium>(object);
            physical && physical->removeCustomCoverWithUndo(true))
            changed.append(physical);
    // As with checking in, items that had no custom cover to lose are not counted, and without a
    // change the undo name is left alone.
    if (changed.isEmpty() || !m_libraryDocument || !m_libraryDocument->undoManager())
        return;
    m_libraryDocument->undoManager()->setActionName(TWManagedPhysicalMedium::localizedMenuAppropriateStringForMedia(
        changed, QString(), localizedString(QStringLiteral("Remove Custom Cover from Singular")),
        localizedString(QStringLiteral("Remove Custom Cover Plural"))));
}

// Searches for the exact title in quotes, followed by the translated name of the media type if
// there is one. A title of Salt & Stone with the type name Book gives
// %22Salt%20%26%20Stone%22%20Book as the query. Without a title the URL is empty, and the caller
// skips the medium.
QUrl TWMediaActionResponder::coverArtSearchURLForMedium(const TWManagedAbstractMedium &medium)
{
    const QString title = medium.title();
    if (title.isEmpty())
        return {};
    QString text = QStringLiteral("\"") + title + QStringLiteral("\"");
    if (const QString type = medium.type(); !type.isEmpty())
        text += QStringLiteral(" ") + TWManagedPhysicalMedium::localizedNameForMediaType(type);
    // Every character that has a meaning in a query is escaped, "&" included, so the title stays one parameter.
    QString escaped = QString::fromLatin1(QUrl::toPercentEncoding(text));
    escaped.replace(QLatin1Char('&'), QStringLiteral("%26"));
    const QString address = QStringLiteral("https://") + coverArtSearchHost + QStringLiteral("/search?q=") + escaped +
                            QStringLiteral("&source=lnms&tbm=isch&tbs=isz:m");
    // The text is already encoded, so it is parsed as such and %26 keeps its meaning. In strict
    // mode a malformed address gives an invalid URL, which the caller does not open.
    return QUrl::fromEncoded(address.toLatin1(), QUrl::StrictMode);
}

void TWMediaActionResponder::searchForCoverArtForSelectedMedia(QObject *)
{
    for (const auto &medium : abstractMedia()) {
        const QUrl url = coverArtSearchURLForMedium(*medium);
        if (url.isValid())
            appkit::openURL(url);
    }
}

// Made on the first call and used for the rest of the run; QTemporaryDir removes it with its
// contents when the static is destroyed at exit. The result is empty if the directory could not be
// created, so callers must check it.
QString TWMediaActionResponder::coverArtPreviewDirectory()
{
    // Private to this user and this run: nobody else can place files or links under the names written there.
    static QTemporaryDir directory(QDir::tempPath() + QStringLiteral("/brambly-cover-preview-XXXXXX"));
    return directory.isValid() ? directory.path() : QString();
}

// Writes the available covers of the selected media as PNG files, up to two per medium, and opens
// them together afterwards.
void TWMediaActionResponder::previewCoverArtForSelectedMedia(QObject *)
{
    const QString directory = coverArtPreviewDirectory();
    QList<QUrl> written;
    for (const auto &medium : abstractMedia()) {
        // The UUID names the files; only a canonical one is used, since items of friends come from elsewhere.
        const QString uuid = medium->uuidString();
        const QUuid parsed = QUuid::fromString(uuid);
        // The text must equal the UUID parsed from it, ignoring case. "../x" does not parse, and a
        // UUID in braces parses but differs from the form without them, so both are skipped and
        // never become part of a path.
        if (directory.isEmpty() || parsed.isNull() || parsed.toString(QUuid::WithoutBraces).compare(uuid, Qt::CaseInsensitive) != 0)
            continue;
        const QString large = QDir(directory).filePath(uuid + QStringLiteral(".large.png"));
        const QString small = QDir(directory).filePath(uuid + QStringLiteral(".small.png"));
        // Each size counts on its own, so a medium with just the small cover still gets a preview.
        if (writePreviewFile(large, medium->plainCoverImageData()))
            written.append(QUrl::fromLocalFile(large));
        if (writePreviewFile(small, medium->coverImageTinyImageData()))
            written.append(QUrl::fromLocalFile(small));
    }
    // Also reached when the directory could not be created, since every medium is skipped then.
    if (written.isEmpty()) {
        appkit::Beeper::beep();
        return;
    }
    for (const QUrl &url : std::as_const(written))
        appkit::openURL(url);
}

// Gives the first clipboard item that the document accepts as a cover to the selected physical
// media in the user's library; other selected items are passed over.
void TWMediaActionResponder::paste(QObject *)
{
    const QMimeData *pasteboard = generalPasteboard();
    std::optional<appkit::PasteboardItem> cover;
    if (m_libraryDocument)
        for (const appkit::PasteboardItem &item : appkit::PasteboardMimeData::items(pasteboard))
            if (m_libraryDocument->canSetCoverImageFromPasteboardItem(&item)) {
                // Copied, because the list it comes from lives no longer than the loop.
                cover = item;
                break;
            }
    if (!cover) {
        appkit::Beeper::beep();
        return;
    }
    // Wraps the chosen item by itself, so each medium receives exactly the one accepted above and
    // not the rest of the clipboard.
    appkit::PasteboardMimeData data({*cover});
    for (const auto &object : MediaList(m_selectedMedia))
        if (auto *physical = as<TWManagedPhysicalMedium>(object); physical && physical->isInUsersPersonalLibrary())
            physical->setCustomCoverFromPasteboardItem(data, true);
}
