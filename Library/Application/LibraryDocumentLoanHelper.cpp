/*
 * Mirrors the library's loans as calendar events and carries changes back while the sync
 * preference is on. Switching it on starts a full reconciliation; switching it off removes the
 * calendar, or only the events made here. In between, context notifications pass inserted and
 * deleted loans on to the calendar, and external calendar changes update or delete loans.
 * Reconciliation runs with calendar observation suspended, so the helper doesn't react to its own
 * writes. The calendar's identifier and the time of the last look are kept in the context's
 * metadata.
 */
#include "LibraryDocumentLoanHelper.h"

#include "Error.h"
#include "FetchRequest.h"
#include "KeyValueCoding.h"
#include "LibraryDocument.h"
#include "StringTable.h"
#include "StringWithFormat.h"
#include "TWLibraryManagedObjectContext.h"
#include "TWManagedLibrary.h"
#include "TWManagedLoan.h"
#include "TWManagedPhysicalMedium.h"
#include "UserDefaults.h"

#include <QtCore/QDebug>
#include <QtCore/QPointer>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QMessageBox>

namespace {

const QString loanCalendarUIDStringKey = QStringLiteral("loanCalendarUIDString");
const QString loanCalendarLastObservedDateStampKey = QStringLiteral("loanCalendarLastObservedDateStamp");

// The calendar's colour: a dark brown, red 0.25, green 0.14, blue 0.
QString loansCalendarColor()
{
    // Each part becomes two hex digits: 0.25 * 255 = 63.75 rounds to 64, hex 40; 0.14 gives 36,
    // hex 24; 0 is padded to 00. The result is #402400.
    const auto component = [](double value) {
        return QStringLiteral("%1").arg(qRound(value * 255), 2, 16, QChar(u'0'));
    };
    return u'#' + component(0.25) + component(0.14) + component(0.0);
}

LibraryDocumentLoanHelper::FailureAlert &failureAlertOverride()
{
    static LibraryDocumentLoanHelper::FailureAlert alert;
    return alert;
}

// Returns whether the user ticked the box that turns syncing off. exec runs an event loop of its
// own, so other slots can be called before this returns.
bool showFailureAlert(const QString &message, const QString &informativeText, const QString &suppressionTitle)
{
    if (failureAlertOverride())
        return failureAlertOverride()(message, informativeText, suppressionTitle);
    QMessageBox alert;
    alert.setIcon(QMessageBox::Warning);
    alert.setText(message);
    alert.setInformativeText(informativeText);
    alert.setStandardButtons(QMessageBox::Ok);
    auto *suppression = new QCheckBox(suppressionTitle, &alert);
    alert.setCheckBox(suppression);
    alert.exec();
    return suppression->isChecked();
}

void registerDefaults()
{
    // The static's initialiser runs once per process, however many helpers are made. A registered
    // default is only a fallback, so syncing stays off until the preference is set.
    static const bool registered = [] {
        foundation::UserDefaults::standard().registerDefaults({{TWSyncWithCalendarStorePreference, false}});
        return true;
    }();
    Q_UNUSED(registered);
}

QString loanDescriptionForLog(const TWManagedLoan &loan)
{
    const auto medium = loan.physicalMedium();
    const auto borrower = loan.borrower();
    return QStringLiteral("“%1” (loan %2) from %3")
        .arg(medium ? medium->title() : QString(), loan.uuidString(), borrower ? borrower->fullName() : QString());
}

} // namespace

LibraryDocumentLoanHelper::LibraryDocumentLoanHelper(LibraryDocument *libraryDocument)
    : LibraryDocumentHelper(libraryDocument)
{
    registerDefaults();
    if (!libraryDocument)
        return;
    // Kept beside the weak back-reference because it is the key of the mirror's registration, and
    // the destructor still needs that key after invalidate has cleared the reference.
    m_registeredDocument = static_cast<const LibraryDocumentInterface *>(libraryDocument);
    TWLoanCalendarMirror::setForDocument(m_registeredDocument, this);
    if (TWLibraryManagedObjectContext *context = libraryDocument->libraryManagedObjectContext()) {
        // The observer isn't bound to this object's lifetime by a Qt connection, so the weak
        // pointer turns a late notification into nothing.
        QPointer<LibraryDocumentLoanHelper> guard(this);
        m_contextObserver = foundation::NotificationCenter::defaultCenter().addObserver(
            coredata::ManagedObjectContextObjectsDidChangeNotification,
            static_cast<const coredata::ManagedObjectContext *>(context),
            [guard](const foundation::Notification &notification) {
                if (guard)
                    guard->managedObjectContextObjectsDidChangeNotification(notification);
            });
    }
    // The document makes its helpers in code; the preference is looked at once the mirror exists.
    awakeFromNib();
}

LibraryDocumentLoanHelper::~LibraryDocumentLoanHelper()
{
    // The preference is disconnected first, so it can't switch the mirror on again during
    // teardown. The calendar and its events stay: closing a document is not the same as turning
    // syncing off.
    if (m_observingUserDefaults)
        disconnect(m_userDefaultsConnection);
    if (m_isUsingCalendarStore)
        stopObservingCalendarChanges();
    disconnect(m_calendarChangesConnection);
    if (libraryDocument())
        invalidate();
    if (m_registeredDocument && TWLoanCalendarMirror::forDocument(m_registeredDocument) == this)
        TWLoanCalendarMirror::setForDocument(m_registeredDocument, nullptr);
}

void LibraryDocumentLoanHelper::awakeFromNib()
{
    // A second call must not connect twice. The preference is also applied once below, since the
    // signal reports only later changes.
    if (m_observingUserDefaults)
        return;
    m_userDefaultsConnection = connect(&foundation::UserDefaults::standard(), &foundation::UserDefaults::changed, this,
                                       [this](const QString &key) {
                                           if (key == TWSyncWithCalendarStorePreference)
                                               preferenceDidChange();
                                       });
    m_observingUserDefaults = true;
    preferenceDidChange();
}

void LibraryDocumentLoanHelper::invalidate()
{
    // Exchanging the token for 0 keeps a repeated call from removing the observer twice. The
    // mirror entry is withdrawn only while it is this helper's, so another one registered for the
    // same document stays. The base call comes last because it clears the document reference.
    if (m_contextObserver)
        foundation::NotificationCenter::defaultCenter().removeObserver(std::exchange(m_contextObserver, 0));
    if (m_registeredDocument && TWLoanCalendarMirror::forDocument(m_registeredDocument) == this)
        TWLoanCalendarMirror::setForDocument(m_registeredDocument, nullptr);
    LibraryDocumentHelper::invalidate();
}

void LibraryDocumentLoanHelper::preferenceDidChange()
{
    if (!libraryDocument())
        return;
    if (foundation::UserDefaults::standard().boolForKey(TWSyncWithCalendarStorePreference))
        _useCalendarStore();
    else
        _stopUsingCalendarStore();
}

QList<std::shared_ptr<coredata::ManagedObject>> LibraryDocumentLoanHelper::allLoans() const
{
    LibraryDocument *document = libraryDocument();
    if (!document || !document->libraryManagedObjectContext())
        return {};
    coredata::FetchRequest request(TWManagedLoan::entityName());
    foundation::Error error;
    return document->libraryManagedObjectContext()->executeFetchRequest(request, &error);
}

QList<std::shared_ptr<TWManagedLoan>> LibraryDocumentLoanHelper::loans() const
{
    QList<std::shared_ptr<TWManagedLoan>> loans;
    for (const auto &object : allLoans())
        if (auto loan = std::dynamic_pointer_cast<TWManagedLoan>(object))
            loans.append(loan);
    return loans;
}

QString LibraryDocumentLoanHelper::localizedCalendarName()
{
    // Serves as the title of a new calendar and as the title to search for. It varies with the
    // language, which is why the stored identifier is tried before it.
    return foundation::localizedString(QStringLiteral("Library Loans"));
}

void LibraryDocumentLoanHelper::setFailureAlertForTesting(FailureAlert alert)
{
    failureAlertOverride() = std::move(alert);
}

// MARK: - Switching on and off

void LibraryDocumentLoanHelper::_useCalendarStore()
{
    if (m_isUsingCalendarStore)
        return;
    // The flag has to be up first, because the sync and calendar() do nothing without it.
    // Observation starts before the sync, whose own stop and start then nest inside it.
    m_isUsingCalendarStore = true;
    startObservingCalendarChanges();
    _syncWithCalendarStore();
}

void LibraryDocumentLoanHelper::_stopUsingCalendarStore()
{
    if (!m_isUsingCalendarStore)
        return;
    m_isUsingCalendarStore = false;
    // calendar() wouldn't do here: it gives nothing once the flag is down. Observation ends before
    // the removals, so they aren't reported back.
    const std::optional<calendarstore::Calendar> existing = _existingCalendar();
    stopObservingCalendarChanges();
    const auto store = calendarstore::CalendarStore::shared();
    if (!existing || !store)
        return;
    QString reason;
    bool removed = true;
    // The creator mark tells a calendar made here, which goes as a whole, from one adopted by its
    // title. In an adopted one a failed removal doesn't stop the loop, and one error is presented
    // at the end.
    if (existing->creator == TWLoanCalendarCreatorMark) {
        removed = store->removeCalendar(existing->identifier, &reason);
    } else {
        // A calendar of the user's that we only adopted keeps everything but our events.
        for (const calendarstore::Event &event : store->eventsInCalendar(existing->identifier))
            if (event.creator == TWLoanCalendarCreatorMark && !store->removeEvent(event.identifier, &reason))
                removed = false;
    }
    if (removed)
        return;
    if (LibraryDocument *document = libraryDocument()) {
        QVariantMap userInfo{{foundation::LocalizedDescriptionKey, reason}};
        document->presentError(foundation::Error(QStringLiteral("BramblyCalendarErrorDomain"), 1, userInfo));
    }
}

// MARK: - The loans calendar

std::optional<calendarstore::Calendar> LibraryDocumentLoanHelper::_existingCalendar()
{
    LibraryDocument *document = libraryDocument();
    TWLibraryManagedObjectContext *context = document ? document->libraryManagedObjectContext() : nullptr;
    const auto store = calendarstore::CalendarStore::shared();
    if (!context || !store)
        return std::nullopt;
    // The identifier still leads to the calendar after a renaming, so it comes before the title.
    // If it is empty or unknown to the store, the first calendar with the localized title is
    // adopted and its identifier stored for the next look-up.
    if (const QString identifier = context->objectForMetadataKey(loanCalendarUIDStringKey).toString();
        !identifier.isEmpty())
        if (auto calendar = store->calendarWithIdentifier(identifier))
            return calendar;
    const QString name = localizedCalendarName();
    for (const calendarstore::Calendar &calendar : store->calendars())
        if (calendar.title == name) {
            context->setObjectForMetadataKey(calendar.identifier, loanCalendarUIDStringKey);
            return calendar;
        }
    return std::nullopt;
}

// Returns the loans calendar and creates it if there is none. No result means that syncing is off,
// either already before the call or because creation failed and lowered the flag, so callers must
// stop there.
std::optional<calendarstore::Calendar> LibraryDocumentLoanHelper::calendar()
{
    if (!m_isUsingCalendarStore)
        return std::nullopt;
    if (auto existing = _existingCalendar())
        return existing;
    LibraryDocument *document = libraryDocument();
    TWLibraryManagedObjectContext *context = document ? document->libraryManagedObjectContext() : nullptr;
    const auto store = calendarstore::CalendarStore::shared();
    if (!context || !store) {
        presentLocalizedCalendarFailure(foundation::localizedString(QStringLiteral("creating a new calendar")), {});
        m_isUsingCalendarStore = false;
        return std::nullopt;
    }
    calendarstore::Calendar calendar;
    calendar.title = localizedCalendarName();
    calendar.notes = foundation::localizedString(QStringLiteral("Brambly Library Loans - Do not delete!"));
    calendar.color = loansCalendarColor();
    calendar.creator = TWLoanCalendarCreatorMark;
    bool saved = false;
    QString reason;
    performWithoutObservingCalendarChanges([&] { saved = store->saveCalendar(calendar, &reason); });
    if (!saved) {
        presentLocalizedCalendarFailure(foundation::localizedString(QStringLiteral("saving a new calendar")), reason);
        // Off without removing anything; the preference stays on.
        if (m_isUsingCalendarStore) {
            // Reached only if the alert hasn't switched syncing off already: ticking its box
            // clears the preference, which can run _stopUsingCalendarStore. Without the test the
            // stop could be counted twice.
            m_isUsingCalendarStore = false;
            stopObservingCalendarChanges();
        }
        return std::nullopt;
    }
    // Stored before the loans are asked for their events, so a call back into calendar() finds
    // this one and doesn't create a second. The events themselves aren't used here.
    context->setObjectForMetadataKey(calendar.identifier, loanCalendarUIDStringKey);
    for (const auto &loan : loans())
        loan->event();
    return calendar;
}

// Calls may nest, and observation resumes only when the outermost one ends. When a sync has to
// create the calendar, the count goes from 0 to 1 and disconnects, then to 2 for the save, back to
// 1 without connecting, and to 0 with a new connection. Every stop therefore needs its start.
void LibraryDocumentLoanHelper::performWithoutObservingCalendarChanges(const std::function<void()> &block)
{
    if (!block)
        return;
    stopObservingCalendarChanges();
    block();
    startObservingCalendarChanges();
}

void LibraryDocumentLoanHelper::startObservingCalendarChanges()
{
    if (--m_disableObserveCalendarChangesCount != 0)
        return;
    const auto store = calendarstore::CalendarStore::shared();
    if (!store)
        return;
    m_calendarChangesConnection = connect(store.get(), &calendarstore::CalendarStore::eventsChangedExternally, this,
                                          &LibraryDocumentLoanHelper::_calendarStoreEventsChanged);
}

void LibraryDocumentLoanHelper::stopObservingCalendarChanges()
{
    if (m_disableObserveCalendarChangesCount++ == 0)
        disconnect(m_calendarChangesConnection);
}

// MARK: - Reconciliation

void LibraryDocumentLoanHelper::setLastObservedDateStampToNow()
{
    if (LibraryDocument *document = libraryDocument())
        if (TWLibraryManagedObjectContext *context = document->libraryManagedObjectContext())
            context->setObjectForMetadataKey(QDateTime::currentDateTimeUtc(), loanCalendarLastObservedDateStampKey);
}

void LibraryDocumentLoanHelper::_syncWithCalendarStore()
{
    if (!m_isUsingCalendarStore)
        return;
    LibraryDocument *document = libraryDocument();
    TWLibraryManagedObjectContext *context = document ? document->libraryManagedObjectContext() : nullptr;
    if (!context)
        return;
    performWithoutObservingCalendarChanges([&] {
        // Read before the loop and renewed after it. With a last look at 10:00, an event stamped
        // 10:05 is copied into its loan and one stamped 9:55 is not. Without a valid stamp, as on
        // a first sync, every event in the loans calendar is copied.
        const QDateTime lastObserved = context->objectForMetadataKey(loanCalendarLastObservedDateStampKey).toDateTime();
        bool changed = false;
        for (const auto &loan : loans()) {
            if (loan->isDeleted())
                continue;
            const std::optional<calendarstore::Event> event = loan->event();
            // A loan that can't have an event (no due date, an item without title) stays as it is.
            if (!event || !m_isUsingCalendarStore)
                continue;
            const std::optional<calendarstore::Calendar> loansCalendar = calendar();
            if (!loansCalendar)
                break;
            if (event->calendarIdentifier != loansCalendar->identifier) {
                _removeLoan(*loan, QStringLiteral("its event was moved to another calendar"));
                changed = true;
            } else if (!lastObserved.isValid() || event->dateStamp > lastObserved) {
                _updateLoan(*loan);
                changed = true;
            }
        }
        setLastObservedDateStampToNow();
        if (changed)
            context->processPendingChanges();
    });
}

void LibraryDocumentLoanHelper::_calendarStoreEventsChanged(const calendarstore::EventChanges &changes)
{
    if (!m_isUsingCalendarStore)
        return;
    // Without a calendar, or without knowing which records changed, single loans can't be picked
    // out, so the whole set is reconciled.
    if (!_existingCalendar() || !changes.recordsKnown) {
        _syncWithCalendarStore();
        return;
    }
    LibraryDocument *document = libraryDocument();
    TWLibraryManagedObjectContext *context = document ? document->libraryManagedObjectContext() : nullptr;
    if (!context)
        return;
    performWithoutObservingCalendarChanges([&] {
        // Both passes use one list. Deletions go first and the second pass skips loans they
        // removed, so a record reported as both deleted and updated ends as a check-in.
        const QList<std::shared_ptr<TWManagedLoan>> all = loans();
        for (const auto &loan : all)
            if (!loan->isDeleted() && changes.deleted.contains(loan->calendarStoreUniqueIDString()))
                _removeLoan(*loan, QStringLiteral("its event was deleted from the calendar"));
        for (const auto &loan : all)
            if (!loan->isDeleted() && changes.updated.contains(loan->calendarStoreUniqueIDString()))
                _updateLoan(*loan);
        setLastObservedDateStampToNow();
        context->processPendingChanges();
    });
}

void LibraryDocumentLoanHelper::managedObjectContextObjectsDidChangeNotification(
    const foundation::Notification &notification)
{
    if (!m_isUsingCalendarStore)
        return;
    const auto loansUnder = [&notification](const QString &key) {
        QList<std::shared_ptr<TWManagedLoan>> found;
        for (const QVariant &value : foundation::collectionElements(notification.userInfo.value(key)))
            if (auto loan = std::dynamic_pointer_cast<TWManagedLoan>(
                    foundation::sharedObjectInValueAs<coredata::ManagedObject>(value)))
                found.append(loan);
        return found;
    };
    // A loan inserted and deleted before this notification gets no event, hence the second test.
    // Loans that merely changed aren't handled here.
    for (const auto &loan : loansUnder(coredata::DeletedObjectsKey))
        _removeEventForLoan(*loan);
    for (const auto &loan : loansUnder(coredata::InsertedObjectsKey))
        if (!loan->isDeleted())
            loan->event();
}

// MARK: - Per loan

void LibraryDocumentLoanHelper::_removeEventForLoan(TWManagedLoan &loan)
{
    // A deleted loan still holds its values until the next save.
    const QString identifier = loan.primitiveValueForKey(QStringLiteral("calendarStoreUniqueIDString")).toString();
    // An event that is already gone needs no removal and must not raise an alert, so it is looked
    // up first.
    const auto store = calendarstore::CalendarStore::shared();
    if (identifier.isEmpty() || !store || !store->eventWithIdentifier(identifier))
        return;
    bool removed = false;
    QString reason;
    performWithoutObservingCalendarChanges([&] { removed = store->removeEvent(identifier, &reason); });
    if (!removed)
        presentLocalizedCalendarFailure(foundation::localizedString(QStringLiteral("removing events")), reason);
}

void LibraryDocumentLoanHelper::_removeLoan(TWManagedLoan &loan, const QString &reason)
{
    // A check-in from the calendar can't be undone here, so it leaves a trace.
    qInfo().noquote() << "Checked in" << loanDescriptionForLog(loan) << "because" << reason;
    // Cleared before the deletion, so that the deletion's notification finds no identifier in
    // _removeEventForLoan. An event moved to another calendar thus stays there although its loan
    // is gone.
    loan.setCalendarStoreUniqueIDString({});
    if (coredata::ManagedObjectContext *context = loan.managedObjectContext())
        context->deleteObject(loan.shared_from_this());
}

void LibraryDocumentLoanHelper::_updateLoan(TWManagedLoan &loan)
{
    const std::optional<calendarstore::Event> event = loan.event();
    if (!event)
        return;
    loan.setDueDate(event->startDate);
    // Notes that are empty on both sides aren't written, so the loan isn't touched for them. If
    // only the event's are empty, the loan's are cleared to match.
    const QString notes = loan.notes();
    if (!(notes.isEmpty() && event->notes.isEmpty()))
        loan.setNotes(event->notes);
}

// MARK: - Failures

void LibraryDocumentLoanHelper::presentLocalizedCalendarFailure(const QString &failure, const QString &reason)
{
    const QString message = foundation::stringWithFormat(
        foundation::localizedString(QStringLiteral("Unable to sync loans with %@ calendar.")),
        {localizedCalendarName()});
    const QString explanation =
        reason.isEmpty() ? foundation::localizedString(QStringLiteral("The error was not explained.")) : reason;
    const QString informative = foundation::stringWithFormat(
        foundation::localizedString(QStringLiteral(
            "An error occured while %1$@. (%2$@) This may be a fluke, in which case calendar syncing will occur "
            "later. If you are seeing this message a lot, there may be something wrong with your account's calendar "
            "database. Try opening your calendar to make sure everything is OK. You can also permanently disable "
            "calendar syncing to supress this warning.")),
        {failure, explanation});
    const QPointer<LibraryDocumentLoanHelper> guard(this);
    const bool suppress =
        showFailureAlert(message, informative, foundation::localizedString(QStringLiteral("Disable calendar syncing")));
    // Only the preference is written here. Its change signal brings preferenceDidChange to switch
    // the mirror off, for each helper that listens to it.
    if (suppress)
        foundation::UserDefaults::standard().setBoolForKey(false, TWSyncWithCalendarStorePreference);
    Q_UNUSED(guard);
}
