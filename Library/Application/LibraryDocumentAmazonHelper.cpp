/*
 * Queues Amazon lookups for a library document and asks the user, one sheet at a time, for a media
 * type when a medium has none. Update requests become operations on a queue owned by the helper,
 * using the default marketplace code kept in the user defaults. The queue's count observer takes a
 * pending-work token while operations remain and gives it up on the main queue. Media awaiting a
 * type pass through a waiting list, where the end of one sheet either starts the next or drops the
 * rest. invalidate() cancels the lookups before detaching from the document.
 */
#include "LibraryDocumentAmazonHelper.h"

#include "BKAutoInvalidation.h"
#include "BKStringExtensions.h"
#include "Dispatch.h"
#include "Error.h"
#include "LibraryDocument.h"
#include "LibraryDocumentUniqueMediaHelper.h"
#include "ManagedObjectContext.h"
#include "OperationQueue.h"
#include "StringTable.h"
#include "StringWithFormat.h"
#include "SystemLog.h"
#include "TWAbstractRightPaneViewController.h"
#include "TWAmazonFetchOperation.h"
#include "TWLogIntoWindow.h"
#include "TWManagedAbstractMedium.h"
#include "TWManagedConceptualMedium.h"
#include "TWManagedPhysicalMedium.h"
#include "TWPendingUserWorkToken.h"
#include "TWSourceViewController.h"
#include "TWUpdateMediumOperation.h"
#include "UserDefaults.h"

#include <QtCore/QCollator>
#include <QtCore/QLocale>
#include <QtGui/QIcon>
#include <QtGui/QPixmap>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

#include <algorithm>
#include <mutex>

namespace {

// These tell _mediaTypeAlertSheetDidEnd how the sheet closed. It tests only for the first value,
// so any other way of closing counts as putting the question off.
constexpr int alertFirstButtonReturn = 1000;
constexpr int alertSecondButtonReturn = 1001;

// A single function shared by all helpers in the process, created on first use. While it is empty,
// speakString writes to the log window instead.
std::function<void(const QString &)> &speaker()
{
    static std::function<void(const QString &)> shared;
    return shared;
}

} // namespace

// Shared with the queue's count observer and the main-queue work it posts, which may outlive the helper.
struct LibraryDocumentAmazonHelper::TokenState {
    // Guards token and lastCount. It is not recursive, so nothing called while it is held may come
    // back to holdsOperationsInProgressToken() or the count observer on the same thread.
    std::mutex lock;
    std::shared_ptr<TWPendingUserWorkToken> token;
    // Lets the posted main-queue block see whether work has started again since it was posted.
    int lastCount = 0;
    // Built once in the constructor, so the observer can name the helper without touching it.
    QString description;
};

LibraryDocumentAmazonHelper::LibraryDocumentAmazonHelper(LibraryDocument *libraryDocument)
    : LibraryDocumentHelper(libraryDocument), m_lookupOperationQueue(std::make_unique<foundation::OperationQueue>()),
      m_tokenState(std::make_shared<TokenState>())
{
    m_lookupOperationQueue->setName(QStringLiteral("Online lookups"));
    m_lookupOperationQueue->setMaxConcurrentOperationCount(maximumConcurrentLookups);
    m_tokenState->description = BKAutoInvalidation::objectDescription(typeid(*this), this);
    // Traced: count 1 takes a token, count 0 posts a block. If count 1 comes back before that
    // block runs, lastCount is 1, so the block returns and the same token stays in use until a
    // later 0. When two blocks were posted, the second finds no token and does nothing.
    m_operationCountObserver = m_lookupOperationQueue->addOperationCountObserver([state = m_tokenState](int count) {
        std::lock_guard lock(state->lock);
        state->lastCount = count;
        if (count > 0 && !state->token) {
            state->token = TWPendingUserWorkToken::tokenWithReasonFormat(
                QStringLiteral("%@ has operations in progress"), state->description);
        } else if (count == 0 && state->token) {
            foundation::dispatchAsyncMain([state] {
                std::lock_guard lock(state->lock);
                // A lookup queued since the count reached 0 still needs the token.
                if (state->lastCount > 0 || !state->token)
                    return;
                state->token->invalidate();
                state->token.reset();
            });
        }
    });

    // Only a null string leads to the locale guess. A stored code that is not in the available
    // list becomes "us" in the setter, whatever the locale.
    const QString stored = foundation::UserDefaults::standard().stringForKey(TWAmazonCountryCodeDefaultsKey);
    setDefaultCountryCode(stored.isNull() ? bestGuessLocalAmazonISOCountryCode() : stored);
    if (libraryDocument)
        attachToDocument(libraryDocument);
}

LibraryDocumentAmazonHelper::~LibraryDocumentAmazonHelper()
{
    if (libraryDocument())
        LibraryDocumentAmazonHelper::invalidate();
    // Done before the queue member is destroyed, using the handle the constructor received.
    m_lookupOperationQueue->removeOperationCountObserver(m_operationCountObserver);
    delete m_mediaTypeAlert.data();
}

void LibraryDocumentAmazonHelper::invalidate()
{
    // Cancelled while the helper is still attached, so lookups are told to stop before the
    // document goes away.
    m_lookupOperationQueue->cancelAllOperations();
    attachToDocument(nullptr);
    LibraryDocumentHelper::invalidate();
}

QMessageBox *LibraryDocumentAmazonHelper::mediaTypeAlert() const
{
    return m_mediaTypeAlert;
}

bool LibraryDocumentAmazonHelper::holdsOperationsInProgressToken() const
{
    std::lock_guard lock(m_tokenState->lock);
    return m_tokenState->token != nullptr;
}

// ---- Default marketplace ---------------------------------------------------------------------------------------

void LibraryDocumentAmazonHelper::setDefaultCountryCode(const QString &countryCode)
{
    // Unknown codes fall back to "us", so the member and the stored default are only ever set here
    // to a listed code or "us".
    const QString code = TWAmazonFetchOperation::availableAmazonISOCountryCodes().contains(countryCode)
                             ? countryCode
                             : QStringLiteral("us");
    // An unchanged code skips the write to the user defaults.
    if (code == m_defaultCountryCode)
        return;
    m_defaultCountryCode = code;
    foundation::UserDefaults::standard().setObjectForKey(code, TWAmazonCountryCodeDefaultsKey);
}

QString LibraryDocumentAmazonHelper::bestGuessLocalAmazonISOCountryCode()
{
    // QLocale gives upper-case codes such as "DE", which are lowered to "de" before the lookup in
    // the list.
    const QString country = QLocale::territoryToCode(QLocale().territory()).toLower();
    return TWAmazonFetchOperation::availableAmazonISOCountryCodes().contains(country) ? country : QStringLiteral("us");
}

void LibraryDocumentAmazonHelper::populateCountryPopUpButton(QComboBox *popUpButton) const
{
    if (!popUpButton)
        return;
    // Emptied first so that filling the same box again does not double its entries.
    popUpButton->clear();
    struct Entry {
        QString title;
        QString code;
    };
    QList<Entry> entries;
    for (const QString &code : TWAmazonFetchOperation::availableAmazonISOCountryCodes())
        entries.append({TWAmazonFetchOperation::displayHostnameForCountryCode(code), code});
    QCollator collator;
    // Runs of digits compare as numbers, so "a2" sorts before "a10".
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(entries.begin(), entries.end(),
                     [&collator](const Entry &a, const Entry &b) { return collator.compare(a.title, b.title) < 0; });
    for (const Entry &entry : entries) {
        const QImage flag = TWAmazonFetchOperation::flagForCountryCode(entry.code, 16);
        // The code travels as item data, so the selection can be read back without parsing the
        // title.
        popUpButton->addItem(QIcon(QPixmap::fromImage(flag)), entry.title, entry.code);
        // The entry just added is last: after the third one, count() is 3 and its index 2. If no
        // entry matches, Qt leaves the first one current.
        if (entry.code == m_defaultCountryCode)
            popUpButton->setCurrentIndex(popUpButton->count() - 1);
    }
}

// ---- Updates ---------------------------------------------------------------------------------------------------

std::shared_ptr<TWUpdateMediumOperation>
LibraryDocumentAmazonHelper::scheduledOperationToUpdateMedium(const std::shared_ptr<coredata::ManagedObject> &medium)
{
    return scheduledOperationToUpdateMedium(medium, TWAmazonFetchOperation::TWFetchTypeRefreshExistingMedia);
}

std::shared_ptr<TWUpdateMediumOperation>
LibraryDocumentAmazonHelper::scheduledOperationToUpdateMedium(const std::shared_ptr<coredata::ManagedObject> &medium,
                                                              const QString &fetchType)
{
    const auto operation = TWUpdateMediumOperation::initWithFetchType(
        fetchType, std::dynamic_pointer_cast<TWManagedConceptualMedium>(medium), m_defaultCountryCode);
    // The cast gives null for an object that is not a conceptual medium. When no operation
    // results, nothing is queued and the caller receives null.
    if (operation)
        m_lookupOperationQueue->addOperation(operation);
    return operation;
}

// An answer from the document's own media wins over the fixed table. The result is empty when the
// group is empty or neither source knows it.
QString LibraryDocumentAmazonHelper::mediaTypeForAmazonProductGroup(const QString &productGroup) const
{
    if (productGroup.isEmpty())
        return {};
    if (LibraryDocument *document = libraryDocument())
        if (LibraryDocumentUniqueMediaHelper *uniqueMedia = document->uniqueMediaHelper()) {
            const QString counted = uniqueMedia->mostCommonMediaTypeForAmazonProductGroup(productGroup);
            if (!counted.isEmpty())
                return counted;
        }
    return TWAmazonFetchOperation::knownProductGroupNamesToMediaTypeTable().value(productGroup);
}

// ---- Telling the user ------------------------------------------------------------------------------------------

void LibraryDocumentAmazonHelper::presentLookupError(const foundation::Error &error)
{
    if (LibraryDocument *document = libraryDocument())
        document->presentError(error);
}

void LibraryDocumentAmazonHelper::revealFailedCreationInScanPane()
{
    LibraryDocument *document = libraryDocument();
    if (!document)
        return;
    const TWAbstractRightPaneViewController *pane = document->rightPaneViewController();
    // Only the scan pane is uncollapsed; if another pane is current, the right side stays as the
    // user left it.
    if (pane && pane->className() == u"TWScanPaneViewController")
        document->setRightPaneCollapsed(false);
}

void LibraryDocumentAmazonHelper::setSpeaker(std::function<void(const QString &)> speakerFunction)
{
    speaker() = std::move(speakerFunction);
}

void LibraryDocumentAmazonHelper::speakString(const QString &text)
{
    if (speaker())
        speaker()(text);
    else
        TW_LOG_INTO_WINDOW(QStringLiteral("amazonLookupLogWindow"), "Announcing “%@”", text);
}

// ---- Choose-media-type sheet -----------------------------------------------------------------------------------

QList<std::shared_ptr<TWManagedAbstractMedium>> LibraryDocumentAmazonHelper::queuedMediaWithUnmappedProductGroup() const
{
    QList<std::shared_ptr<TWManagedAbstractMedium>> media;
    // New media are put at the front, so walking backwards lists them in the order they will be
    // asked about. The medium whose sheet is open has already been taken out.
    for (auto it = m_queuedMediaWithUnmappedProductGroup.crbegin(); it != m_queuedMediaWithUnmappedProductGroup.crend();
         ++it)
        if (auto medium = it->lock())
            media.append(medium);
    return media;
}

void LibraryDocumentAmazonHelper::beginSheetToSetMediaTypeForAbstractMediumWithUnmappedProductGroup(
    const std::shared_ptr<coredata::ManagedObject> &object)
{
    const auto medium = std::dynamic_pointer_cast<TWManagedAbstractMedium>(object);
    if (!medium)
        return;
    // The flag, not the list, tells whether a sheet is up, because the list is empty while the
    // last medium's sheet is open.
    if (m_hasMediaTypeQueue) {
        m_queuedMediaWithUnmappedProductGroup.prepend(medium);
        return;
    }
    m_hasMediaTypeQueue = true;
    m_queuedMediaWithUnmappedProductGroup = {medium};
    _beginSheetForNextQueuedMediumWithUnmappedProductGroupIfNecessary();
}

void LibraryDocumentAmazonHelper::_beginSheetForNextQueuedMediumWithUnmappedProductGroupIfNecessary()
{
    while (!m_queuedMediaWithUnmappedProductGroup.isEmpty()) {
        // Taking from the end makes this first in, first out: with B then C queued behind A, the
        // list is [C, B] and B comes next. The entries are weak, so lock() gives null for a medium
        // that is gone.
        const auto medium = m_queuedMediaWithUnmappedProductGroup.takeLast().lock();
        // A medium may have been deleted, or have gained a type, while it waited; it is then
        // skipped without a question.
        if (!medium || medium->isDeleted() || !medium->managedObjectContext() || !medium->type().isEmpty())
            continue;
        _reallyBeginSheetToSetMediaTypeForAbstractMediumWithUnmappedProductGroup(medium);
        return;
    }
    // Nothing is left to ask, so the next request starts a new queue and opens its sheet at once.
    m_hasMediaTypeQueue = false;
}

void LibraryDocumentAmazonHelper::_reallyBeginSheetToSetMediaTypeForAbstractMediumWithUnmappedProductGroup(
    const std::shared_ptr<TWManagedAbstractMedium> &medium)
{
    LibraryDocument *document = libraryDocument();
    auto *alert = new QMessageBox(document ? document->windowForSheet() : nullptr);
    alert->setIcon(QMessageBox::Information);
    alert->setText(
        foundation::stringWithFormat(foundation::localizedString(QStringLiteral("Choose media type for %@.")),
                                     medium->bestKnownTitleWithMediaType()));
    const QString productGroup = medium->amazonProductGroup();
    if (!productGroup.isEmpty())
        alert->setInformativeText(foundation::stringWithFormat(
            foundation::localizedString(
                QStringLiteral("Choose a Brambly Library media type for the Amazon product group “%@”. You can change "
                               "the type of individual items in Item Details.")),
            productGroup));

    auto *popUp = new QComboBox;
    popUp->setAccessibleName(foundation::localizedString(QStringLiteral("Media type")));
    popUp->resize(200, 15);
    const QStringList &types = TWManagedPhysicalMedium::bramblyLibraryNativeMediaTypes();
    // Items are added in the order of the type list, so a row index is also an index into that
    // list. _mediaTypeAlertSheetDidEnd relies on this, so do not sort or filter the rows.
    for (const QString &type : types)
        popUp->addItem(BK::iCapitalizedString(TWManagedPhysicalMedium::localizedNameForMediaType(type)), type);
    if (document && document->displayedSource()) {
        // indexOf gives -1 when the filter is not one of these types, and the first row then stays
        // selected. This must come before the first button is made, as its title uses the current
        // text.
        const int filtered = types.indexOf(document->displayedSource()->filterMediaType());
        if (filtered >= 0)
            popUp->setCurrentIndex(filtered);
    }
    popUp->adjustSize();
    if (auto *grid = qobject_cast<QGridLayout *>(alert->layout()))
        grid->addWidget(popUp, grid->rowCount(), 0, 1, grid->columnCount());

    const bool conceptual = dynamic_cast<TWManagedConceptualMedium *>(medium.get()) != nullptr;
    const QString firstTitleFormat =
        foundation::localizedString(conceptual ? QStringLiteral("Add as %@") : QStringLiteral("Treat as %@"));
    QPushButton *first =
        alert->addButton(foundation::stringWithFormat(firstTitleFormat, popUp->currentText()), QMessageBox::AcceptRole);
    QPushButton *later =
        alert->addButton(foundation::localizedString(QStringLiteral("Decide Later")), QMessageBox::RejectRole);
    alert->setDefaultButton(first);
    alert->setEscapeButton(later);
    // With the alert as context, the connection ends together with the widgets it captures.
    QObject::connect(popUp, &QComboBox::currentIndexChanged, alert, [alert, first, popUp, firstTitleFormat] {
        first->setText(foundation::stringWithFormat(firstTitleFormat, popUp->currentText()));
        alert->adjustSize();
    });

    alert->setWindowModality(Qt::WindowModal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    // The captured shared pointer keeps the medium in memory while the sheet is open, but does not
    // stop it from being deleted from its context. With this as context, no answer is delivered
    // once the helper is gone.
    QObject::connect(alert, &QMessageBox::finished, this, [this, alert, first, popUp, medium](int) {
        const int returnCode = alert->clickedButton() == first ? alertFirstButtonReturn : alertSecondButtonReturn;
        const int selected = popUp->currentIndex();
        // Hidden first because the end handler may open the next sheet on the same window straight
        // away.
        alert->hide();
        _mediaTypeAlertSheetDidEnd(returnCode, medium, selected);
    });
    m_mediaTypeAlert = alert;
    alert->open();
}

void LibraryDocumentAmazonHelper::_mediaTypeAlertSheetDidEnd(int returnCode,
                                                             const std::shared_ptr<TWManagedAbstractMedium> &medium,
                                                             int selectedIndex)
{
    // Cleared before anything else, since the calls below may open another sheet and store its
    // pointer here.
    m_mediaTypeAlert = nullptr;
    if (!medium || medium->isDeleted() || !medium->managedObjectContext()) {
        foundation::logToSystem(foundation::stringWithFormat(
            "%s Oops, medium is deleted!",
            "-[LibraryDocumentAmazonHelper _mediaTypeAlertSheetDidEnd:returnCode:contextInfo:]"));
        QApplication::beep();
        // The others still wait for their question.
        _beginSheetForNextQueuedMediumWithUnmappedProductGroupIfNecessary();
        return;
    }
    if (returnCode != alertFirstButtonReturn) {
        // Putting off one medium puts off all: if B and C wait behind A, neither is asked about
        // and both keep their state. Resetting the flag lets a later request open a sheet again.
        m_queuedMediaWithUnmappedProductGroup.clear();
        m_hasMediaTypeQueue = false;
        return;
    }
    const QStringList &types = TWManagedPhysicalMedium::bramblyLibraryNativeMediaTypes();
    // A box without a selection reports -1; the medium then stays untyped and the queue still
    // moves on.
    if (selectedIndex >= 0 && selectedIndex < types.size())
        medium->setValue(types.at(selectedIndex), QStringLiteral("type"), true);
    // Runs before the next medium is picked, so one that gains a type as a result is skipped.
    medium->managedObjectContext()->processPendingChanges();
    _beginSheetForNextQueuedMediumWithUnmappedProductGroupIfNecessary();
}
