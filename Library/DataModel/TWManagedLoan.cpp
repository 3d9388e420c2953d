/*
 * Creates, changes and ends the loan of a medium, and keeps its calendar event and reminder mail
 * in step. loanWithPhysicalMedium() is the way in: it replaces or ends an earlier loan, fills the
 * new one and registers the undo steps. Setting the due date or the notes, directly or by key,
 * stores the value and then passes it on to the event that event() finds or makes. Due dates are
 * kept as local midnight, and the overdue and reminder tests compare whole days against a clock
 * that can be replaced. composeReminder() drafts a mail with the loan attached as an iCalendar
 * file.
 */
#include "TWManagedLoan.h"

#include "AddressBook.h"
#include "BKMailComposer.h"
#include "BKSystemUser.h"
#include "ICalendarText.h"
#include "KeyValueCoding.h"
#include "KeyValuePropertyTable.h"
#include "LibraryDocumentInterface.h"
#include "LibraryDocumentMediumKeys.h"
#include "SortDescriptor.h"
#include "StringTable.h"
#include "StringWithFormat.h"
#include "TWLibraryManagedObjectContext.h"
#include "TWLoanCalendarMirror.h"
#include "TWManagedLibrary.h"
#include "TWManagedPhysicalMedium.h"
#include "TWStringWords.h"
#include "UndoManager.h"
#include "UserDefaults.h"

#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QLocale>
#include <QtCore/QSaveFile>
#include <QtCore/QStandardPaths>
#include <QtCore/QUuid>

#include <unistd.h>

namespace {

const QString dueDateKey = QStringLiteral("dueDate");
const QString notesKey = QStringLiteral("notes");
const QString remindBeforeDaysKey = QStringLiteral("remindBeforeDays");
const QString sentReminderKey = QStringLiteral("sentReminder");
const QString calendarStoreUniqueIDStringKey = QStringLiteral("calendarStoreUniqueIDString");
const QString additionalCalendarInfoKey = QStringLiteral("additionalCalendarInfo");
const QString physicalMediumKey = QStringLiteral("physicalMedium");
const QString borrowerKey = QStringLiteral("borrower");

// With isReminderDue() this means that a new loan due on the 10th asks for its reminder from the
// 8th on.
constexpr int newLoanRemindBeforeDays = 2;
// Due dates closer than this are the same date (a round trip through the calendar may shift them a little).
constexpr qint64 dueDateToleranceMilliseconds = 10 * 1000;

// Holds the replacement clock; an empty function means the system clock.
std::function<QDateTime()> &clockFunction()
{
    static std::function<QDateTime()> function;
    return function;
}

QStringList &preferredLanguagesOverride()
{
    static QStringList languages;
    return languages;
}

QString firstPreferredLanguage()
{
    // An empty override means none is set, so the system's list is used then.
    const QStringList languages =
        preferredLanguagesOverride().isEmpty() ? QLocale::system().uiLanguages() : preferredLanguagesOverride();
    return languages.isEmpty() ? QString() : languages.first();
}

// The loan time zone is the system's local zone, followed as it changes.
QDate localDate(const QDateTime &dateTime)
{
    // The conversion has to come before date(), which answers the day in the value's own zone:
    // 22:00 UTC on 9 May is already 10 May at UTC+2.
    return dateTime.toLocalTime().date();
}

// "%B %e" and "%A, %B %e" in the user's language.
QString monthAndDay(const QDate &date)
{
    return QLocale::system().standaloneMonthName(date.month()) + u' ' + QString::number(date.day());
}

QString weekdayMonthAndDay(const QDate &date)
{
    return QLocale::system().dayName(date.dayOfWeek()) + QStringLiteral(", ") + monthAndDay(date);
}

QString ordinalSuffix(int day)
{
    // Takes in 11, 12 and 13, which the last digit alone would turn into "11st", "12nd" and
    // "13rd". From 21 on the last digit decides: 22 gives "nd", 30 gives "th".
    if (day >= 4 && day <= 20)
        return QStringLiteral("th");
    switch (day % 10) {
    case 1:
        return QStringLiteral("st");
    case 2:
        return QStringLiteral("nd");
    case 3:
        return QStringLiteral("rd");
    default:
        return QStringLiteral("th");
    }
}

// The undo title: the name's "%" kept literal, the format's "%%@" becoming the item's capitalised type name.
QString undoTitle(const QString &key, const QString &defaultFormat, const QString &name,
                  const TWManagedPhysicalMedium &medium)
{
    // The text is formatted twice, here for the name and then for the type name. For the name
    // "50%" the first pass makes "Loan %@ to 50%%", which leaves the type's placeholder and a
    // still escaped percent sign for the second.
    QString escaped = name;
    escaped.replace(u'%', QStringLiteral("%%"));
    QString format = foundation::localizedString(key);
    // Getting the key itself back means the string table has no entry for it; the key is not a
    // usable format, so the default steps in.
    if (format == key)
        format = defaultFormat;
    const QString filled = foundation::stringWithFormat(format, {escaped});
    return TWManagedPhysicalMedium::localizedMenuAppropriateStringForMedium(medium, filled);
}

void setActionName(foundation::UndoManager *undoManager, const QString &name)
{
    // Code run by an undo or redo must not rename the action that is being undone or redone.
    if (undoManager && !undoManager->isUndoing() && !undoManager->isRedoing())
        undoManager->setActionName(name);
}

// Registers an undo step that builds the loan again from its attributes. It has to be called while
// the loan is still intact, before its deletion. Does nothing without an undo manager.
void registerReinsertion(foundation::UndoManager *undoManager, const TWManagedLoan &loan,
                         LibraryDocumentInterface *document)
{
    if (!undoManager)
        return;
    // The class object serves as the target because it lives as long as the program, while the
    // loan itself is about to be deleted.
    const TWLibraryDocumentManagedObjectClass *loanClass = &TWManagedLoan::classObject();
    const TWAttributeDictionary dictionary = loan.attributeDictionary();
    undoManager->registerUndoWithTarget(loanClass, [loanClass, dictionary, document] {
        loanClass->insertManagedObjectWithAttributeDictionary(dictionary, document, true);
    });
}

bool sameObject(const std::shared_ptr<TWManagedObject> &a, const std::shared_ptr<TWManagedObject> &b)
{
    // Two null objects do not count as the same, so a missing borrower never matches a missing
    // owner.
    return a && a == b;
}

QString yourPrimaryEmailAddress()
{
    // Null when there is no address book, no card of the user's own or no address on it.
    const auto book = addressbook::AddressBook::shared();
    const auto me = book ? book->me() : std::nullopt;
    return me ? me->preferredEmailAddress() : QString();
}

// A recipient as mail programs read it: the name quoted when it holds a character with a meaning there.
QString recipient(const QString &name, const QString &address)
{
    QString cleanName;
    // Control characters would break the header line, and quotes or backslashes would upset the
    // quoting below, so they are dropped instead of escaped.
    for (const QChar c : name)
        if (c.unicode() >= 0x20 && c != u'"' && c != u'\\')
            cleanName += c;
    cleanName = cleanName.trimmed();
    // A name with nothing left is omitted, and the bare address stands alone.
    if (cleanName.isEmpty())
        return address;
    static const QString specials = QStringLiteral("()<>[]:;@,.");
    // A name such as "Lee, Ann" has to be quoted, since a mail program would read its comma as the
    // end of one recipient.
    const bool needsQuotes =
        std::any_of(cleanName.cbegin(), cleanName.cend(), [](QChar c) { return specials.contains(c); });
    return (needsQuotes ? u'"' + cleanName + u'"' : cleanName) + QStringLiteral(" <") + address + u'>';
}

bool isPrivateFolder(const QString &path)
{
    const QFileInfo info(path);
    // isDir() follows symbolic links, so a link to a folder has to be ruled out separately. The
    // folder must also belong to the user running the program.
    return info.isDir() && !info.isSymLink() && info.ownerId() == ::getuid();
}

} // namespace

// MARK: - Class side

QList<foundation::SortDescriptor> TWManagedLoanClass::standardSortDescriptors() const
{
    // The earliest due date comes first; loans due on the same day go by borrower, and then by the
    // most recently created medium.
    static const QList<foundation::SortDescriptor> descriptors{
        sortDescriptorWithKey(dueDateKey, true), sortDescriptorWithKey(QStringLiteral("borrower.fullName"), true),
        sortDescriptorWithKey(QStringLiteral("physicalMedium.creationDate"), false)};
    return descriptors;
}

QString TWManagedLoanClass::pluralApplescriptContainerObjectiveCAttributeKey() const
{
    return QStringLiteral("loansForAppleScript");
}

int TWManagedLoanClass::valueTypeForKey(const QString &key) const
{
    // Computed from the due date, not stored, so its type is stated here.
    if (key == QLatin1String("daysOverdue"))
        return TWMediumValueTypeInteger;
    return TWLibraryDocumentManagedObjectClass::valueTypeForKey(key);
}

QStringList TWManagedLoanClass::keyPathsForValuesAffectingValueForKey(const QString &key) const
{
    // The keys listed are the stored ones behind each computed value; a computed property that
    // comes to read another attribute needs that attribute added here, or its observers miss the
    // change.
    if (key == QLatin1String("calendarDueDate") || key == QLatin1String("daysOverdue"))
        return {dueDateKey};
    if (key == QLatin1String("isReminderDue"))
        return {dueDateKey, remindBeforeDaysKey};
    if (key == QLatin1String("descriptiveString"))
        return {borrowerKey, dueDateKey};
    return TWLibraryDocumentManagedObjectClass::keyPathsForValuesAffectingValueForKey(key);
}

const TWManagedLoanClass &TWManagedLoan::classObject()
{
    static const TWManagedLoanClass loanClass = [] {
        // Registered while the class object is built, so anyone who has called classObject() reads
        // seven days unless the user has chosen another period.
        foundation::UserDefaults::standard().registerDefaults({{TWLoanDefaultLoanPeriodDaysPreference, 7}});
        return TWManagedLoanClass(QStringLiteral("TWManagedLoan"), &TWLibraryDocumentManagedObject::classObject(),
                                  entityName());
    }();
    return loanClass;
}

// Lends the medium to the borrower, or ends its loan when the borrower is null or the medium's
// owner. Answers the loan now in force, so null also stands for a successful return and not only
// for failure. At most one loan is left for the medium, since an earlier one is deleted before the
// new one is made.
std::shared_ptr<TWManagedLoan>
TWManagedLoan::loanWithPhysicalMedium(const std::shared_ptr<TWManagedPhysicalMedium> &medium,
                                      const std::shared_ptr<TWManagedLibrary> &borrower, bool withUndo)
{
    if (!medium)
        return nullptr;
    classObject(); // registers the loan period
    const std::shared_ptr<TWManagedObject> owner = medium->rootShelf();
    std::shared_ptr<TWManagedObject> newBorrower = borrower;
    // No borrower is read as "back to the owner", which leads to the return branch below.
    if (!newBorrower)
        newBorrower = owner;
    auto current = std::dynamic_pointer_cast<TWManagedLoan>(medium->loan());
    // A loan already deleted may still hang on the medium's relationship; it counts as no loan, or
    // it would be answered as current or deleted twice.
    if (current && current->isDeleted())
        current = nullptr;
    // Lending again to the same borrower keeps the loan as it is, with its due date and notes, and
    // adds no undo step.
    if (current && sameObject(current->borrower(), newBorrower))
        return current;

    LibraryDocumentInterface *document = medium->libraryDocument();
    // Stays null when no undo is wanted or there is no document; the helpers that take it accept
    // null.
    foundation::UndoManager *undoManager = withUndo && document ? document->undoManager() : nullptr;

    // The medium goes back to its owner. A medium without a root shelf and without a given
    // borrower ends up here too.
    if (!newBorrower || sameObject(newBorrower, owner)) {
        if (!current)
            return nullptr;
        if (withUndo) {
            // For the user's own medium the title names the borrower it comes back from; for
            // someone else's it names the owner it goes back to.
            const bool checkIn = medium->isInUsersPersonalLibrary();
            const auto currentBorrower = current->borrower();
            const auto ownerLibrary = std::dynamic_pointer_cast<TWManagedLibrary>(owner);
            const QString name = checkIn ? (currentBorrower ? currentBorrower->shortName() : QString())
                                         : (ownerLibrary ? ownerLibrary->shortName() : QString());
            setActionName(undoManager, checkIn ? undoTitle(QStringLiteral("Check In from Singular"),
                                                           QStringLiteral("Check In %%@ from %@"), name, *medium)
                                               : undoTitle(QStringLiteral("Return to Singular"),
                                                           QStringLiteral("Return %%@ to %@"), name, *medium));
            // Has to come before the deletion below, which takes away the attributes and
            // relationships the undo step copies.
            registerReinsertion(undoManager, *current, document);
        }
        if (coredata::ManagedObjectContext *context = current->managedObjectContext())
            context->deleteObject(current);
        return nullptr;
    }

    coredata::ManagedObjectContext *context = medium->managedObjectContext();
    // Checked before the earlier loan is touched, so a medium without a context keeps the loan it
    // has.
    if (!context)
        return nullptr;
    // The previous loan goes at once (our store sweeps objects without an owner only when the library opens, and
    // until then the earlier borrower would still list it); undo brings it back.
    if (current) {
        // Registered ahead of the new loan's own undo step. An undo stack runs backwards, so the
        // new loan is removed first and the earlier one then returns to a free medium.
        if (withUndo)
            registerReinsertion(undoManager, *current, document);
        if (coredata::ManagedObjectContext *currentContext = current->managedObjectContext())
            currentContext->deleteObject(current);
    }
    auto loan = std::dynamic_pointer_cast<TWManagedLoan>(context->insertNewObjectForEntityForName(entityName()));
    if (!loan)
        return nullptr;
    const QDateTime now = currentDateTime();
    // The qualified calls go straight to the base implementation, past this class's override,
    // which has nothing to add for these three keys.
    loan->TWManagedObject::setValueForKey(now, QStringLiteral("loanDate"));
    loan->TWManagedObject::setValueForKey(foundation::objectValue(medium), physicalMediumKey);
    loan->TWManagedObject::setValueForKey(foundation::objectValue(newBorrower), borrowerKey);
    loan->setRemindBeforeDays(newLoanRemindBeforeDays);
    const qint64 days = foundation::UserDefaults::standard().integerForKey(TWLoanDefaultLoanPeriodDaysPreference);
    // Set last, because setDueDate() may make the calendar event at once and needs the medium,
    // with its title, in place by then. With a period of 7 days, a loan made on 3 May at 15:20
    // falls due on 10 May at 00:00.
    loan->setDueDate(now.addDays(days));
    if (withUndo) {
        if (undoManager) {
            const TWLibraryDocumentManagedObjectClass *loanClass = &classObject();
            // The undo step keeps the UUID and looks the loan up when it runs, so the undo stack
            // does not hold on to the object.
            const QString uuid = loan->uuidString();
            undoManager->registerUndoWithTarget(loanClass, [loanClass, uuid, document] {
                loanClass->deleteManagedObjectWithUUIDString(uuid, document, true);
            });
        }
        // When the document's own library is the borrower, the user is borrowing and the title
        // names the owner; otherwise it names the borrower.
        const bool borrowing = document && sameObject(document->library(), newBorrower);
        const auto ownerLibrary = std::dynamic_pointer_cast<TWManagedLibrary>(owner);
        if (borrowing)
            setActionName(undoManager,
                          undoTitle(QStringLiteral("Borrow from Singular"), QStringLiteral("Borrow %%@ from %@"),
                                    ownerLibrary ? ownerLibrary->shortName() : QString(), *medium));
        else
            setActionName(undoManager,
                          undoTitle(QStringLiteral("Loan to Singular"), QStringLiteral("Loan %%@ to %@"),
                                    loan->borrower() ? loan->borrower()->shortName() : QString(), *medium));
    }
    return loan;
}

bool TWManagedLoan::isDeletableByUser() const
{
    return true;
}

bool TWManagedLoan::userRequestsDeleteWithUndo(bool withUndo)
{
    // Read before the deletion takes the relationships away.
    const auto medium = physicalMedium();
    const auto currentBorrower = borrower();
    foundation::UndoManager *undo = undoManager();
    // The undo title is set only after the parent has carried out the deletion, so a refused one
    // leaves the current title alone.
    if (!TWLibraryDocumentManagedObject::userRequestsDeleteWithUndo(withUndo))
        return false;
    if (withUndo) {
        const QString key = QStringLiteral("Check In %%@ from %@");
        QString name = currentBorrower ? currentBorrower->fullName() : QString();
        if (medium) {
            setActionName(undo, undoTitle(key, key, name, *medium));
        } else {
            name.replace(u'%', QStringLiteral("%%"));
            setActionName(undo, foundation::stringWithFormat(foundation::localizedString(key), {name}));
        }
    }
    return true;
}

// The parent class does the change and its undo; this adds a title such as "Loan Due Date Change"
// once the change has been accepted.
bool TWManagedLoan::setValue(const QVariant &value, const QString &key, bool withUndo)
{
    foundation::UndoManager *undo = undoManager();
    if (!TWLibraryDocumentManagedObject::setValue(value, key, withUndo))
        return false;
    if (withUndo) {
        // The raw key stands in when the document cannot supply a localized name. The lookup is
        // made from the medium's side, so "dueDate" is asked for as "loan.dueDate".
        QString keyName = key;
        if (const LibraryDocumentInterface *document = libraryDocument(); document && document->mediumKeys())
            keyName = document->mediumKeys()->localizedNameForKeyPath(QStringLiteral("loan.") + key);
        setActionName(undo, foundation::stringWithFormat(foundation::localizedString(QStringLiteral("Loan %@ Change")),
                                                         {TW::capitalizedString(keyName)}));
    }
    return true;
}

void TWManagedLoan::setValueForKey(const QVariant &value, const QString &key)
{
    // Due date and notes take their setters' way even when set by key, so that the calendar event
    // follows and a new due date clears the reminder mark. Nil becomes an invalid date or a null
    // string, which the setters store as no value.
    if (key == dueDateKey)
        setDueDate(foundation::isNil(value) ? QDateTime() : value.toDateTime());
    else if (key == notesKey)
        setNotes(foundation::isNil(value) ? QString() : value.toString());
    else
        TWLibraryDocumentManagedObject::setValueForKey(value, key);
}

// MARK: - Stored values

QDateTime TWManagedLoan::dueDate() const
{
    return valueForKey(dueDateKey).toDateTime();
}

// Stores the local midnight of the date, or no value for an invalid one, clears the reminder mark
// and moves the calendar event.
void TWManagedLoan::setDueDate(const QDateTime &date)
{
    const QDateTime startOfDay = date.isValid() ? localDate(date).startOfDay() : QDateTime();
    const QDateTime stored = dueDate();
    // Unchanged when both dates are missing, or both are there and nearly equal. With 10 May 00:00
    // stored, 10 May 15:30 is first cut to midnight and then differs by 0 ms, so neither the
    // reminder mark nor the event is touched.
    if (startOfDay.isValid() == stored.isValid() &&
        (!stored.isValid() || std::abs(startOfDay.msecsTo(stored)) < dueDateToleranceMilliseconds))
        return;
    // Calls the parent's version by name; this class's own setValueForKey() would lead back into
    // setDueDate() without end.
    TWLibraryDocumentManagedObject::setValueForKey(startOfDay.isValid() ? QVariant(startOfDay) : QVariant(),
                                                   dueDateKey);
    // A reminder sent for the old date says nothing about the new one, so the loan may be reminded
    // of again.
    setSentReminder(false);

    // Asked only after the new date is stored: if event() has to make the event, it already takes
    // that date, and the comparison below saves a second write.
    std::optional<calendarstore::Event> loanEvent = event();
    if (!loanEvent || (startOfDay.isValid() && loanEvent->startDate == startOfDay))
        return;
    // A loan without due date keeps its event where it was; the calendar has no date-less events.
    if (!startOfDay.isValid())
        return;
    loanEvent->startDate = startOfDay;
    // The end of an all-day event is the following midnight. Counting on the date and not adding
    // 24 hours keeps this right on days when the clocks change.
    loanEvent->endDate = localDate(startOfDay).addDays(1).startOfDay();
    loanEvent->allDay = true;
    saveEvent(*loanEvent, foundation::localizedString(QStringLiteral("saving due dates")));
}

QString TWManagedLoan::notes() const
{
    return valueForKey(notesKey).toString();
}

void TWManagedLoan::setNotes(const QString &notes)
{
    // A null string clears the attribute, while an empty one is stored as it is. The parent is
    // called by name for the same reason as in setDueDate().
    TWLibraryDocumentManagedObject::setValueForKey(notes.isNull() ? QVariant() : QVariant(notes), notesKey);
    std::optional<calendarstore::Event> loanEvent = event();
    // An event just made by event() already carries the new notes, so there is nothing left to
    // save.
    if (!loanEvent || loanEvent->notes == notes)
        return;
    loanEvent->notes = notes;
    saveEvent(*loanEvent, foundation::localizedString(QStringLiteral("saving notes")));
}

int TWManagedLoan::remindBeforeDays() const
{
    return valueForKey(remindBeforeDaysKey).toInt();
}

void TWManagedLoan::setRemindBeforeDays(int days)
{
    TWLibraryDocumentManagedObject::setValueForKey(days, remindBeforeDaysKey);
}

bool TWManagedLoan::sentReminder() const
{
    return valueForKey(sentReminderKey).toBool();
}

void TWManagedLoan::setSentReminder(bool sent)
{
    // Writes only a real change, so the object is not marked as changed for nothing. An attribute
    // without a value reads as false too, and is then written once to make the false explicit.
    if (sentReminder() != sent || foundation::isNil(valueForKey(sentReminderKey)))
        TWLibraryDocumentManagedObject::setValueForKey(sent, sentReminderKey);
}

QString TWManagedLoan::calendarStoreUniqueIDString() const
{
    return valueForKey(calendarStoreUniqueIDStringKey).toString();
}

void TWManagedLoan::setCalendarStoreUniqueIDString(const QString &identifier)
{
    // An empty identifier is stored as no value; event() takes either to mean that the loan has no
    // event yet.
    TWLibraryDocumentManagedObject::setValueForKey(identifier.isEmpty() ? QVariant() : QVariant(identifier),
                                                   calendarStoreUniqueIDStringKey);
}

QString TWManagedLoan::additionalCalendarInfo() const
{
    return valueForKey(additionalCalendarInfoKey).toString();
}

void TWManagedLoan::setAdditionalCalendarInfo(const QString &info)
{
    TWLibraryDocumentManagedObject::setValueForKey(info, additionalCalendarInfoKey);
}

std::shared_ptr<TWManagedPhysicalMedium> TWManagedLoan::physicalMedium() const
{
    // Null when the relationship is empty or leads to an object of another class.
    return std::dynamic_pointer_cast<TWManagedPhysicalMedium>(objectForRelationship(physicalMediumKey));
}

std::shared_ptr<TWManagedLibrary> TWManagedLoan::borrower() const
{
    return std::dynamic_pointer_cast<TWManagedLibrary>(objectForRelationship(borrowerKey));
}

// MARK: - Derived values

QDate TWManagedLoan::calendarDueDate() const
{
    const QDateTime date = dueDate();
    return date.isValid() ? localDate(date) : QDate();
}

qint64 TWManagedLoan::daysOverdue() const
{
    // Works on calendar days, not hours. With a due date of 10 May the answer is 3 on 13 May, 0 on
    // the day itself and -2 on 8 May. A loan without a due date also gives 0.
    const QDate due = calendarDueDate();
    if (!due.isValid())
        return 0;
    return localDate(currentDateTime()).toJulianDay() - due.toJulianDay();
}

bool TWManagedLoan::isReminderDue() const
{
    const int days = remindBeforeDays();
    const QDate due = calendarDueDate();
    // A negative number of days switches the reminder off, and a loan without a due date has none.
    if (days < 0 || !due.isValid())
        return false;
    // Stays true after the due date has passed. Whether a reminder was already sent is not looked
    // at here; sentReminder() has to be asked separately.
    return localDate(currentDateTime()).toJulianDay() >= due.toJulianDay() - days;
}

QString TWManagedLoan::descriptiveString() const
{
    const auto medium = physicalMedium();
    const auto currentBorrower = borrower();
    const QDate due = calendarDueDate();
    const QString typeName = medium ? TWManagedPhysicalMedium::localizedNameForMediaType(medium->type()) : QString();
    const QString language = firstPreferredLanguage();
    // Cuts the language code at either separator, so "en-US" and "en_GB" both count as English.
    const bool english = language.section(u'-', 0, 0).section(u'_', 0, 0) == QLatin1String("en");
    // Other languages get an empty suffix, not one argument fewer, since the format has a fourth
    // placeholder to fill: "May 10" and "th" in English, "May 10" and nothing otherwise.
    const QString suffix = english && due.isValid() ? ordinalSuffix(due.day()) : QString();
    return foundation::stringWithFormat(
        foundation::localizedString(QStringLiteral("This %@ is currently checked out by %@.\nIt is due back on %@%@.")),
        {typeName, currentBorrower ? currentBorrower->fullName() : QString(),
         due.isValid() ? monthAndDay(due) : QString(), suffix});
}

// MARK: - Calendar event

std::optional<calendarstore::Event> TWManagedLoan::event()
{
    // Finds the loan's calendar event or makes, saves and remembers a new one, so a call can write
    // to the calendar and to the loan. Answers nothing when syncing is off, when there is no
    // calendar to use, or when the loan lacks what a new event needs.
    if (!foundation::UserDefaults::standard().boolForKey(TWSyncWithCalendarStorePreference))
        return std::nullopt;
    const auto store = calendarstore::CalendarStore::shared();
    if (!store)
        return std::nullopt;
    // Tried before the due date and title are checked, so a loan whose due date was cleared still
    // finds its event. An identifier the store no longer knows falls through, and a new event is
    // made in its place.
    if (const QString identifier = calendarStoreUniqueIDString(); !identifier.isEmpty())
        if (auto found = store->eventWithIdentifier(identifier))
            return found;
    const auto medium = physicalMedium();
    const QDateTime due = dueDate();
    // A new event needs a day and a title; without either, none is made.
    if (!due.isValid() || !medium || medium->title().isEmpty())
        return std::nullopt;
    TWLoanCalendarMirror *mirror = TWLoanCalendarMirror::forDocument(libraryDocument());
    if (!mirror)
        return std::nullopt;
    const std::optional<calendarstore::Calendar> calendar = mirror->calendar();
    if (!calendar)
        return std::nullopt;
    // Making the calendar asks every loan for its event, this one among them.
    if (const QString identifier = calendarStoreUniqueIDString(); !identifier.isEmpty())
        if (auto found = store->eventWithIdentifier(identifier))
            return found;
    calendarstore::Event newEvent;
    // The identifier is chosen here, so the loan can record it and find the event again next time.
    newEvent.identifier = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    newEvent.calendarIdentifier = calendar->identifier;
    newEvent.startDate = due;
    // All-day events end at the midnight after their last day, so one due on 10 May ends on 11 May
    // at 00:00.
    newEvent.endDate = calendarDueDate().addDays(1).startOfDay();
    newEvent.allDay = true;
    newEvent.title = medium->title();
    newEvent.notes = notes();
    newEvent.creator = TWLoanCalendarCreatorMark;
    saveEvent(newEvent, foundation::localizedString(QStringLiteral("saving events")));
    setCalendarStoreUniqueIDString(newEvent.identifier);
    return newEvent;
}

// Writes the event to the store. The failure text says what was being attempted and is shown
// together with the store's own reason.
void TWManagedLoan::saveEvent(calendarstore::Event &event, const QString &failure)
{
    TWLoanCalendarMirror *mirror = TWLoanCalendarMirror::forDocument(libraryDocument());
    const auto store = calendarstore::CalendarStore::shared();
    if (!store)
        return;
    bool saved = false;
    QString reason;
    const auto save = [&] { saved = store->saveEvent(event, &reason); };
    // The mirror watches the calendar for changes; writing through it keeps the loan's own write
    // from coming back as a change made elsewhere.
    if (mirror)
        mirror->performWithoutObservingCalendarChanges(save);
    else
        save();
    if (!saved && mirror)
        mirror->presentLocalizedCalendarFailure(failure, reason);
}

// MARK: - Reminder

QString TWManagedLoan::reminderAttachmentFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/Reminder");
}

// Drafts the reminder mail, attaches the loan as a calendar file and hands the draft to the mail
// program. Answers whether the draft was taken; the loan is marked as reminded only then.
bool TWManagedLoan::composeReminder()
{
    const auto composer = BKMailComposer::shared();
    const auto medium = physicalMedium();
    if (!composer || !medium)
        return false;
    const QString title = medium->title();
    const QString fullUserName = BK::fullUserName();
    BKMailDraft draft;
    draft.subject = foundation::stringWithFormat(
        foundation::localizedString(QStringLiteral("Brambly Library Reminder: “%@” is due")), {title});
    draft.body = foundation::stringWithFormat(
        foundation::localizedString(QStringLiteral("This is a reminder from %@'s Brambly Library: You have borrowed "
                                                   "the %@ \"%@\", which is due to be returned on %@.\n\n")),
        {fullUserName, TWManagedPhysicalMedium::localizedNameForMediaType(medium->type()), title,
         weekdayMonthAndDay(calendarDueDate())});
    // Without a borrower or an address the draft is still opened, with the recipient left for the
    // user to fill in.
    if (const auto currentBorrower = borrower()) {
        const QString address = currentBorrower->preferredEmailAddress();
        if (!address.isEmpty())
            draft.toRecipients.append(recipient(currentBorrower->fullName(), address));
    }

    // The file stays until the next reminder replaces it: the mail program reads it after we are done here.
    const QString folder = reminderAttachmentFolder();
    // The conditions build on one another: the folder is made, then checked to be a real folder of
    // this user, and only then closed to others. If one fails, the reminder goes out without an
    // attachment.
    if (QDir().mkpath(folder) && isPrivateFolder(folder) &&
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
        const QString path = folder + QStringLiteral("/Library.ics");
        // The content goes to a temporary file that takes the final name on commit(), so a mail
        // program still reading the previous attachment never sees half a file.
        QSaveFile file(path);
        const QByteArray data = _generateVCALAsExport().toUtf8();
        // The path enters the draft only when the whole text was written, committed and made
        // readable by the owner alone; a short write counts as a failure.
        if (file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.commit() &&
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            draft.attachmentPath = path;
    }

    if (!composer->compose(draft)) {
        qWarning().noquote() << QStringLiteral("Can't send reminder, %1").arg(QStringLiteral("no mail program"));
        return false;
    }
    // Set once the mail program has the draft, which does not mean that the mail was sent.
    // Changing the due date clears it again.
    setSentReminder(true);
    return true;
}

// Builds a complete iCalendar document around the single event of this loan.
QString TWManagedLoan::_generateVCALAsExport() const
{
    const QString fullUserName = BK::fullUserName();
    QString text;
    const auto append = [&text](const QString &line) {
        // Lines are folded as UTF-8 bytes, because iCalendar limits them by octets and not by
        // characters. No line break is added here, so each line relies on foldedLine() for its
        // ending.
        text += QString::fromUtf8(calendarstore::ical::foldedLine(line));
    };
    append(QStringLiteral("BEGIN:VCALENDAR"));
    append(QStringLiteral("VERSION:2.0"));
    append(QStringLiteral("METHOD:PUBLISH"));
    // Only the value is escaped; the property name and its colon are syntax and have to stay as
    // they are.
    append(QStringLiteral("X-WR-CALNAME:") +
           calendarstore::ical::escapeText(fullUserName + QStringLiteral("'s Library")));
    append(QStringLiteral("PRODID:-//Brambly Kestrane//Brambly Library 1.0//EN"));
    append(QStringLiteral("X-WR-CALDESC:") +
           calendarstore::ical::escapeText(QStringLiteral("Loans from the Brambly Library of ") + fullUserName));
    append(QStringLiteral("CALSCALE:GREGORIAN"));
    _appendVCalEventToString(text);
    append(QStringLiteral("END:VCALENDAR"));
    return text;
}

// Appends the event block to the text, which must already hold the opening of the calendar.
// Missing medium or borrower data becomes empty values, so the structure stays the same.
void TWManagedLoan::_appendVCalEventToString(QString &string) const
{
    using namespace calendarstore;
    const auto append = [&string](const QString &line) { string += QString::fromUtf8(ical::foldedLine(line)); };
    const auto medium = physicalMedium();
    const auto currentBorrower = borrower();
    append(QStringLiteral("BEGIN:VEVENT"));
    // A date without a time and without an end means an event of that one day.
    append(QStringLiteral("DTSTART;VALUE=DATE:") + ical::dateValue(calendarDueDate()));
    append(QStringLiteral("SUMMARY:") + ical::escapeText(medium ? medium->title() : QString()));
    // This is the medium's identifier, not the loan's, so each loan of the same medium exports
    // under the same UID.
    append(QStringLiteral("UID:") + (medium ? medium->uuidString() : QString()));
    if (const QString loanNotes = notes(); !loanNotes.isEmpty())
        append(QStringLiteral("DESCRIPTION:") + ical::escapeText(loanNotes));
    // Each part needs its own encoding: the name is a quoted parameter, the address part of a URI,
    // whereas the summary and notes above are escaped text.
    append(QStringLiteral("ATTENDEE;CN=") +
           ical::quotedParameterValue(currentBorrower ? currentBorrower->fullName() : QString()) +
           QStringLiteral(":mailto:") +
           ical::uriValue(currentBorrower ? currentBorrower->preferredEmailAddress() : QString()));
    // Taken from the replaceable clock, so a fixed clock also gives a fixed time stamp.
    append(QStringLiteral("DTSTAMP:") + ical::utcDateTimeValue(currentDateTime()));
    append(QStringLiteral("SEQUENCE:1"));
    // The organizer appears only for a loan already marked as reminded.
    if (sentReminder())
        append(QStringLiteral("ORGANIZER;CN=") + ical::quotedParameterValue(BK::fullUserName()) +
               QStringLiteral(":mailto:") + ical::uriValue(yourPrimaryEmailAddress()));
    append(QStringLiteral("END:VEVENT"));
}

// MARK: - Time

void TWManagedLoan::setCurrentDateTimeFunction(std::function<QDateTime()> function)
{
    // Passing an empty function brings back the system clock.
    clockFunction() = std::move(function);
}

QDateTime TWManagedLoan::currentDateTime()
{
    // The loan's day counts, new due dates and export stamps all read the time here, so a replaced
    // clock moves them together.
    return clockFunction() ? clockFunction()() : QDateTime::currentDateTime();
}

void TWManagedLoan::setPreferredLanguagesForTesting(const QStringList &languages)
{
    // Changes only the choice of the ordinal suffix; month and day names still follow the system
    // locale. An empty list ends the override.
    preferredLanguagesOverride() = languages;
}

// MARK: - Key-value coding

const foundation::KeyValuePropertyTable *TWManagedLoan::keyValueProperties() const
{
    // Extends a copy of the parent's table with the computed values, so they can be read by key
    // like stored attributes. They are read-only here, with getters and no setters.
    static const foundation::KeyValuePropertyTable table =
        foundation::KeyValuePropertyTable(TWLibraryDocumentManagedObject::keyValueProperties())
            .property(QStringLiteral("calendarDueDate"), &TWManagedLoan::calendarDueDate)
            .property(QStringLiteral("daysOverdue"), &TWManagedLoan::daysOverdue)
            .property(QStringLiteral("isReminderDue"), &TWManagedLoan::isReminderDue)
            .property(QStringLiteral("descriptiveString"), &TWManagedLoan::descriptiveString);
    return &table;
}
