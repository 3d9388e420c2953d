#pragma once

#include "LibraryDocumentHelper.h"
#include "NotificationCenter.h"
#include "TWLoanCalendarMirror.h"

#include <QtCore/QList>
#include <QtCore/QMetaObject>

#include <functional>
#include <memory>

class TWManagedLoan;

namespace coredata {
class ManagedObject;
}

// The document's loan helper: the library's loans and their mirror in the user's calendar. While the preference
// TWSyncWithCalendarStorePreference is on, every loan has an all-day event on its due day in the "Library Loans"
// calendar, and the two sides follow each other: the application writes its changes at once, and events the user
// deletes or moves in a calendar program check in or move their loans. It never removes what it did not make:
// switching off removes the calendar only when it made it, else only its own events. Created second of the six
// helpers, invalidated second. Main thread only.
class LibraryDocumentLoanHelper : public LibraryDocumentHelper, public TWLoanCalendarMirror {
    Q_OBJECT
public:
    explicit LibraryDocumentLoanHelper(LibraryDocument *libraryDocument = nullptr);
    ~LibraryDocumentLoanHelper() override;

    // Starts following the preference; its current value switches the mirror on at once. The constructor runs it.
    void awakeFromNib();
    void invalidate() override;

    // Every loan of the library.
    QList<std::shared_ptr<coredata::ManagedObject>> allLoans() const;

    std::optional<calendarstore::Calendar> calendar() override;
    void performWithoutObservingCalendarChanges(const std::function<void()> &block) override;
    void startObservingCalendarChanges();
    void stopObservingCalendarChanges();
    void presentLocalizedCalendarFailure(const QString &failure, const QString &reason) override;

    // "Library Loans"
    static QString localizedCalendarName();
    bool isUsingCalendarStore() const { return m_isUsingCalendarStore; }
    qint64 disableObserveCalendarChangesCount() const { return m_disableObserveCalendarChangesCount; }

    // Shows the failure alert and answers whether its "disable" box was ticked. Tests put their own in place of
    // the modal message box; null restores it.
    using FailureAlert =
        std::function<bool(const QString &message, const QString &informativeText, const QString &suppressionTitle)>;
    static void setFailureAlertForTesting(FailureAlert alert);

private:
    void preferenceDidChange();
    void _useCalendarStore();
    void _stopUsingCalendarStore();
    void _syncWithCalendarStore();
    std::optional<calendarstore::Calendar> _existingCalendar();
    void _calendarStoreEventsChanged(const calendarstore::EventChanges &changes);
    void _removeEventForLoan(TWManagedLoan &loan);
    void _removeLoan(TWManagedLoan &loan, const QString &reason);
    void _updateLoan(TWManagedLoan &loan);
    void managedObjectContextObjectsDidChangeNotification(const foundation::Notification &notification);
    QList<std::shared_ptr<TWManagedLoan>> loans() const;
    void setLastObservedDateStampToNow();

    bool m_isUsingCalendarStore = false;
    bool m_observingUserDefaults = false;
    qint64 m_disableObserveCalendarChangesCount = 1;
    foundation::NotificationCenter::Token m_contextObserver = 0;
    QMetaObject::Connection m_userDefaultsConnection;
    QMetaObject::Connection m_calendarChangesConnection;
    const LibraryDocumentInterface *m_registeredDocument = nullptr;
};
