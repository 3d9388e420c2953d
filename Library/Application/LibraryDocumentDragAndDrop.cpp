// Drops on the library window (address cards, item files), item files handed to the application, and what a single
// pasteboard item means to the other views.

#include "LibraryDocument.h"

#include "BKConformsToUTType.h"
#include "BKSafePlistReader.h"
#include "DragSession.h"
#include "PasteboardItem.h"
#include "PasteboardMimeData.h"
#include "PasteboardTypes.h"
#include "SheetPresenter.h"
#include "StringTable.h"
#include "StringWithFormat.h"
#include "TWLibraryManagedObjectContext.h"
#include "TWManagedMediaCreationReason.h"
#include "TWManagedPhysicalMedium.h"
#include "TWMediumAttributesPasteboardProxy.h"
#include "TWRootSource.h"
#include "UndoManager.h"
#include "UniformType.h"

#include <QtCore/QFileInfo>
#include <QtCore/QTimer>
#include <QtGui/QDropEvent>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

namespace {

// The keys of the stub dictionary an item file holds; each key's text is its own name.
const QString TWQuickLookAmazonASINStringKey = QStringLiteral("TWQuickLookAmazonASINStringKey");
const QString TWQuickLookISBNStringKey = QStringLiteral("TWQuickLookISBNStringKey");
const QString TWQuickLookAmazonCountryCodeStringKey = QStringLiteral("TWQuickLookAmazonCountryCodeStringKey");
const QString TWQuickLookTitleStringKey = QStringLiteral("TWQuickLookTitleStringKey");

// Item files are small; anything larger is not one.
constexpr qint64 maximumItemFileSize = 16 * 1024 * 1024;

// The legacy return code of an alert's default button, which the "add items" sheet answers with.
constexpr int alertDefaultReturn = 1;
// Stands for every ending other than a click on the add button, such as Cancel or Escape.
constexpr int alertAlternateReturn = 0;

// One creator shared by all documents. It is empty until installed, and performDragOperation()
// then adds no friends.
LibraryDocument::FriendSourceCreator &friendSourceCreator()
{
    static LibraryDocument::FriendSourceCreator creator;
    return creator;
}

bool isItemFile(const QUrl &url)
{
    return url.isLocalFile() && BK::conformsToUTType(url, foundation::kMediumStubType);
}

// Pasteboard values may arrive as raw bytes or as text; bytes are read as UTF-8.
QString stringOf(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<QByteArray>())
        return QString::fromUtf8(value.toByteArray());
    return value.toString();
}

// The first of the window's drag types the item offers.
QString firstDragType(const appkit::PasteboardItem &item)
{
    for (const QString &type : LibraryDocument::libraryDocumentDragTypeList())
        if (item.hasType(type))
            return type;
    return {};
}

QUrl urlOfItem(const appkit::PasteboardItem &item)
{
    const QString text = stringOf(item.value(foundation::kUTTypeURL)).trimmed();
    return text.isEmpty() ? QUrl() : QUrl(text);
}

} // namespace

QStringList LibraryDocument::libraryDocumentDragTypeList()
{
    return {foundation::kUTTypeVCard, foundation::kUTTypeURL};
}

void LibraryDocument::setFriendSourceCreator(FriendSourceCreator creator)
{
    friendSourceCreator() = std::move(creator);
}

// Collects one identifier per card, in order and without duplicates, from text that may hold
// several cards. A card with UID 7 and X-ABUID 9 followed by one with only UID 7 gives "9", "7".
// An item without the card type gives an empty list.
QStringList LibraryDocument::addressBookPersonUniqueIDsForPasteboardItem(const appkit::PasteboardItem &item)
{
    QStringList uniqueIDs;
    if (!item.hasType(foundation::kUTTypeVCard))
        return uniqueIDs;
    const QString text = stringOf(item.value(foundation::kUTTypeVCard));
    // Per card: its address-book identifier, else its own UID, which is how the desktop's contacts name people.
    QString abuid;
    QString uid;
    // Closes one card: picks its identifier and clears both fields, so that nothing carries over
    // into the next card.
    const auto endCard = [&] {
        const QString identifier = !abuid.isEmpty() ? abuid : uid;
        if (!identifier.isEmpty() && !uniqueIDs.contains(identifier))
            uniqueIDs.append(identifier);
        abuid.clear();
        uid.clear();
    };
    for (const QString &rawLine : text.split(QLatin1Char('\n'))) {
        // Trimming also removes the carriage return left when CRLF text is split at line feeds.
        const QString line = rawLine.trimmed();
        // Property names match in any letter case. The value starts after the 8 characters of
        // "X-ABUID:", or the 4 of "UID:" below, and the first non-empty value in a card is kept.
        if (line.startsWith(QLatin1String("X-ABUID:"), Qt::CaseInsensitive)) {
            if (abuid.isEmpty())
                abuid = line.mid(8).trimmed();
        } else if (line.startsWith(QLatin1String("UID:"), Qt::CaseInsensitive)) {
            if (uid.isEmpty())
                uid = line.mid(4).trimmed();
        } else if (line.compare(QLatin1String("END:VCARD"), Qt::CaseInsensitive) == 0) {
            endCard();
        }
    }
    // Covers a last card without an END line. After a properly closed card both fields are empty,
    // and the call adds nothing.
    endCard();
    return uniqueIDs;
}

// The item is first read as one medium; only if that fails are the URLs embedded in it tried. The
// result is an empty list, not a missing value, when neither gives anything.
QList<TWMediumAttributesPasteboardProxy>
LibraryDocument::mediumAttributesPasteboardProxiesWithPasteboardItem(const appkit::PasteboardItem &item)
{
    if (auto proxy = TWMediumAttributesPasteboardProxy::initWithPasteboardItem(item, this))
        return {*proxy};
    return TWMediumAttributesPasteboardProxy::pasteboardProxiesWithEmbeddedURLsInPasteboardItem(item, this)
        .value_or(QList<TWMediumAttributesPasteboardProxy>());
}

bool LibraryDocument::canSetCoverImageFromPasteboardItem(const appkit::PasteboardItem *item)
{
    if (!item)
        return false;
    // An item that describes a medium is refused even if it also carries image data, so it is not
    // taken for a cover.
    if (!mediumAttributesPasteboardProxiesWithPasteboardItem(*item).isEmpty())
        return false;
    for (const QString &type : item->types())
        if (appkit::PasteboardTypes::isReadableImageType(type))
            return true;
    if (item->hasType(foundation::kUTTypeURL)) {
        const QUrl url = urlOfItem(*item);
        if (!url.isValid())
            return false;
        // A local file must be of an image type. For a remote URL validity is enough here, since
        // its content is not known before it is loaded.
        if (url.isLocalFile())
            return BK::conformsToUTType(url, foundation::kUTTypeImage);
        return true;
    }
    return false;
}

// Sorts each item file into one of two groups: owned items to reveal now, and unknown ones to add
// after the user agrees. Other URLs, unreadable files and files without an identifier are skipped
// without a message. Returns whether either group has an entry, not whether anything was added.
bool LibraryDocument::openURLs(const QList<QUrl> &urls)
{
    TWMediaList mediaToReveal;
    QList<PendingAddition> additions;
    QString title;
    const QPointer<LibraryDocument> guard(this);
    // Several files can lead to the same owned item, which is listed once.
    const auto reveal = [&](const TWMediaList &media) {
        for (const auto &medium : media)
            if (!mediaToReveal.contains(medium))
                mediaToReveal.append(medium);
    };

    for (const QUrl &url : urls) {
        if (!isItemFile(url))
            continue;
        const QFileInfo file(url.toLocalFile());
        // The file is named after the item's UUID, which finds an owned item without reading the file.
        if (const auto owned = ownedPhysicalMediaMatchingNumericIdentifierString(file.completeBaseName());
            owned && !owned->isEmpty()) {
            reveal(*owned);
            continue;
        }
        // Checked before opening, because the whole file is read into memory below.
        if (!file.isFile() || file.size() > maximumItemFileSize)
            continue;
        QFile handle(file.filePath());
        if (!handle.open(QIODevice::ReadOnly))
            continue;
        const auto stub = BKSafePlistReader::initWithPlistData(handle.readAll());
        if (!stub)
            continue;
        // The ASIN is preferred; the ISBN is used only when the ASIN is missing or empty.
        QString identifier = stub->stringForKey(TWQuickLookAmazonASINStringKey).value_or(QString());
        if (identifier.isEmpty())
            identifier = stub->stringForKey(TWQuickLookISBNStringKey).value_or(QString());
        if (identifier.isEmpty())
            continue;
        // A second look, now by the identifier inside the file, finds an owned item that the file
        // name did not lead to.
        if (const auto owned = ownedPhysicalMediaMatchingNumericIdentifierString(identifier);
            owned && !owned->isEmpty()) {
            reveal(*owned);
            continue;
        }
        const QString countryCode = stub->stringForKey(TWQuickLookAmazonCountryCodeStringKey).value_or(QString());
        const QString origin = url.toString(QUrl::FullyEncoded);
        // Nothing is looked up yet. The addition runs only if the sheet is accepted, so the
        // creation reason is not inserted when the user cancels. It holds copies of the file's
        // values, and it checks the document and its context again because either may be gone by
        // then.
        additions.append([guard, identifier, countryCode, origin] {
            if (!guard || !guard->libraryManagedObjectContext())
                return;
            const auto reason = TWManagedMediaCreationReason::fetchOrInsertReasonWithType(
                TWCreationReasonTypeImportFromFile, origin, *guard->libraryManagedObjectContext());
            guard->lookupNewUnknownMediumWithNumericIdentifierString(identifier, countryCode, reason);
        });
        if (const QString fileTitle = stub->stringForKey(TWQuickLookTitleStringKey).value_or(QString()); !fileTitle.isEmpty())
            title = fileTitle;
    }

    if (mediaToReveal.isEmpty() && additions.isEmpty())
        return false;

    if (QWidget *window = windowForSheet()) {
        window->show();
        window->raise();
        window->activateWindow();
    }
    if (!mediaToReveal.isEmpty())
        revealMedia(mediaToReveal, true);
    if (!additions.isEmpty()) {
        // After the window has come forward and the reveal has happened.
        QTimer::singleShot(0, this, [this, additions, title] {
            using foundation::localizedString;
            using foundation::stringWithFormat;
            // The sheet names the title for a single addition and gives the number otherwise, for
            // example "Add 2 Items to your Library?". Passing the document as the timer's context
            // keeps this block from running after the document is destroyed.
            auto *alert = new QMessageBox();
            alert->setIcon(QMessageBox::Information);
            const bool one = additions.size() == 1;
            alert->setText(one ? stringWithFormat(localizedString(QString::fromUtf8("Add “%@” to your Library?")), title)
                               : stringWithFormat(localizedString(QStringLiteral("Add %ld Items to your Library?")),
                                                  qint64(additions.size())));
            alert->setInformativeText(QString());
            QPushButton *add = alert->addButton(
                localizedString(one ? QStringLiteral("Add Item") : QStringLiteral("Add Items")),
                QMessageBox::AcceptRole);
            QPushButton *cancel = alert->addButton(localizedString(QStringLiteral("Cancel")), QMessageBox::RejectRole);
            alert->setDefaultButton(add);
            alert->setEscapeButton(cancel);
            alert->setAttribute(Qt::WA_DeleteOnClose);
            m_addDraggedInItemsAlert = alert;
            const QPointer<LibraryDocument> guard(this);
            appkit::SheetPresenter::beginSheet(alert, windowForSheet(), [guard, alert, add, additions](int) {
                if (guard)
                    guard->_addDraggedInItemsAlertDidEnd(
                        alert, alert->clickedButton() == add ? alertDefaultReturn : alertAlternateReturn, additions);
            });
        });
    }
    return true;
}

QMessageBox *LibraryDocument::addDraggedInItemsAlert() const
{
    return m_addDraggedInItemsAlert;
}

// Forgets the sheet, then runs the additions in the order of their files if the default button was
// chosen.
void LibraryDocument::_addDraggedInItemsAlertDidEnd(QMessageBox *alert, int returnCode,
                                                    const QList<PendingAddition> &additions)
{
    // A sheet that ends after a newer one has taken its place must not clear the pointer to the
    // newer one; a null alert clears it in any case.
    if (!alert || alert == m_addDraggedInItemsAlert)
        m_addDraggedInItemsAlert = nullptr;
    if (returnCode != alertDefaultReturn)
        return;
    for (const PendingAddition &addition : additions)
        addition();
}

// Starts the source list's drag tracking, then offers a copy if at least one item is an item file
// or a card with an identifier. Nothing is created or opened at this stage.
appkit::DragOperation LibraryDocument::draggingEntered(const QDropEvent &info)
{
    rootSourceStartTrackingDrag(info);
    qsizetype itemFiles = 0;
    qsizetype people = 0;
    for (const appkit::PasteboardItem &item : appkit::PasteboardMimeData::items(info.mimeData())) {
        const QString type = firstDragType(item);
        if (type == foundation::kUTTypeURL) {
            if (isItemFile(urlOfItem(item)))
                ++itemFiles;
        } else if (type == foundation::kUTTypeVCard) {
            // One item may hold several cards, so identifiers are counted, not items.
            people += addressBookPersonUniqueIDsForPasteboardItem(item).size();
        }
    }
    return itemFiles > 0 || people > 0 ? appkit::DragOperation::Copy : appkit::DragOperation::None;
}

void LibraryDocument::draggingExited(const QDropEvent *)
{
    rootSourceStopTrackingDrag();
}

// Adds a friend source for each person dropped and hands the URLs to openURLs(), so one drop can
// do both. An item's URL is considered only when its card data gives no identifier.
bool LibraryDocument::performDragOperation(const QDropEvent &info)
{
    TWSourceList friendSources;
    QList<QUrl> urls;
    for (const appkit::PasteboardItem &item : appkit::PasteboardMimeData::items(info.mimeData())) {
        const QStringList uniqueIDs = addressBookPersonUniqueIDsForPasteboardItem(item);
        if (!uniqueIDs.isEmpty()) {
            // A person is passed over when no creator is installed or when the creator returns
            // null.
            for (const QString &uniqueID : uniqueIDs)
                if (friendSourceCreator())
                    if (auto source = friendSourceCreator()(uniqueID, this))
                        friendSources.append(std::move(source));
        } else if (item.hasType(foundation::kUTTypeURL)) {
            if (const QUrl url = urlOfItem(item); url.isValid())
                urls.append(url);
        }
    }
    if (!friendSources.isEmpty()) {
        if (TWRootSource *root = rootSource())
            root->setSelectedSources(friendSources);
        // The undo name is set here only for several friends, as in "Add 2 Friends"; for one,
        // whatever name is already set stays.
        if (friendSources.size() > 1)
            if (foundation::UndoManager *undo = undoManager())
                undo->setActionName(foundation::stringWithFormat(
                    foundation::localizedString(QStringLiteral("Add %ld Friends")), qint64(friendSources.size())));
    }
    // Called before the return expression, because inside the "or" it would be skipped whenever
    // friends were added. With an empty list it returns false, and URLs that are no item files are
    // filtered out there.
    const bool opened = openURLs(urls);
    return !friendSources.isEmpty() || opened;
}
