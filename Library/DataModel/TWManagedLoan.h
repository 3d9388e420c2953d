#pragma once

#include "CalendarStore.h"
#include "TWLibraryDocumentManagedObject.h"

#include <QtCore/QDate>
#include <QtCore/QDateTime>

#include <functional>
#include <optional>

class TWManagedLibrary;
class TWManagedPhysicalMedium;

// Name of the preference holding the number of days a new loan runs.
inline const QString TWLoanDefaultLoanPeriodDaysPreference = QStringLiteral("TWLoanDefaultLoanPeriodDaysPreference");

// The class side of loans: their standard order, scripting element key, and the value kinds and dependencies of
// the derived keys.
class TWManagedLoanClass : public TWLibraryDocumentManagedObjectClass {
public:
    using TWLibraryDocumentManagedObjectClass::TWLibraryDocumentManagedObjectClass;
    // Soonest due first, then by borrower, then newest item first; built once.
    QList<foundation::SortDescriptor> standardSortDescriptors() const override;
    QString pluralApplescriptContainerObjectiveCAttributeKey() const override;
    int valueTypeForKey(const QString &key) const override;
    QStringList keyPathsForValuesAffectingValueForKey(const QString &key) const override;
};

// One item out with a person: an item of the user's lent to a friend, or a friend's item the user borrowed (the
// borrower is then the user's own library). Keeps the due date (the start of a day in local time), notes and the
// reminder state, keeps its event in the loans calendar in step while the calendar mirror is on, and composes
// the reminder mail. After the item was lent again an old loan may have no item until the sweep removes it.
// Made by the library context; main thread.
class TWManagedLoan : public TWLibraryDocumentManagedObject {
public:
    static const TWManagedLoanClass &classObject();
    static QString entityName() { return QStringLiteral("Loan"); }

    // Lends, borrows, moves the loan to another borrower or (borrower null or the item's owner) ends it. Answers
    // the item's loan after the change, null when it has none. With undo the change is undoable and named.
    static std::shared_ptr<TWManagedLoan> loanWithPhysicalMedium(const std::shared_ptr<TWManagedPhysicalMedium> &medium,
                                                                 const std::shared_ptr<TWManagedLibrary> &borrower,
                                                                 bool withUndo);

    bool isDeletableByUser() const override;
    // Checks the item in.
    bool userRequestsDeleteWithUndo(bool withUndo) override;
    bool setValue(const QVariant &value, const QString &key, bool withUndo) override;
    // "dueDate" and "notes" go through their setters, whoever sets them.
    void setValueForKey(const QVariant &value, const QString &key) override;

    // Scripting class "loan", code 'LOAN'.
    QString className() const { return QStringLiteral("loan"); }
    quint32 classCode() const { return 0x4c4f414e; }

    // ---- Stored values ---------------------------------------------------------------------------------------

    QDateTime dueDate() const;
    // Keeps the start of the date's day; a change under 10 seconds is none. A change clears sentReminder and
    // moves the calendar event.
    void setDueDate(const QDateTime &date);
    QString notes() const;
    void setNotes(const QString &notes);
    int remindBeforeDays() const;
    void setRemindBeforeDays(int days);
    bool sentReminder() const;
    void setSentReminder(bool sent);
    QString calendarStoreUniqueIDString() const;
    void setCalendarStoreUniqueIDString(const QString &identifier);
    QString additionalCalendarInfo() const;
    void setAdditionalCalendarInfo(const QString &info);
    // Null for an old loan whose item was lent again.
    std::shared_ptr<TWManagedPhysicalMedium> physicalMedium() const;
    std::shared_ptr<TWManagedLibrary> borrower() const;

    // ---- Derived values --------------------------------------------------------------------------------------

    QDate calendarDueDate() const;
    // Days since the due day: positive when late, 0 on the due day.
    qint64 daysOverdue() const;
    bool isReminderDue() const;
    // "This Book is currently checked out by Ann Lee.\nIt is due back on March 17th."
    QString descriptiveString() const;

    // The loan's event in the loans calendar, made when it has none yet; none while the mirror is off, or for a
    // loan without due date or item title.
    std::optional<calendarstore::Event> event();

    // ---- Reminder --------------------------------------------------------------------------------------------

    // Opens a reminder mail to the borrower in the user's mail program, with the loan as the calendar file
    // "Library.ics"; false (sentReminder unchanged) when none could be opened.
    bool composeReminder();
    // The loan as calendar text (CR LF lines).
    QString _generateVCALAsExport() const;
    void _appendVCalEventToString(QString &string) const;
    // The private folder the reminder's attachment is written to.
    static QString reminderAttachmentFolder();

    // ---- Time ------------------------------------------------------------------------------------------------

    // The clock loans read; tests set one, null restores the system clock.
    static void setCurrentDateTimeFunction(std::function<QDateTime()> function);
    static QDateTime currentDateTime();
    // The user's preferred languages, first first; tests set them, an empty list restores the system's.
    static void setPreferredLanguagesForTesting(const QStringList &languages);

protected:
    const foundation::KeyValuePropertyTable *keyValueProperties() const override;

private:
    void saveEvent(calendarstore::Event &event, const QString &failure);
};

using TWManagedLoanPtr = std::shared_ptr<TWManagedLoan>;
