#include "OpenLibraryDocumentFixture.h"

#include "ICalendarFolderStore.h"
#include "InMemoryCalendarStore.h"
#include "LibraryDocumentLoanHelper.h"
#include "TWManagedFriend.h"
#include "TWManagedLoan.h"
#include "UndoManager.h"
#include "Uuid.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>

using calendarstore::Calendar;
using calendarstore::Event;

namespace {

// Generous: the folder watcher reports after a short delay, a loaded machine may take longer.
constexpr int signalWaitMilliseconds = 10000;

// The arguments of one alert, in the order in which the alert function receives them, as SetUp
// fills it by position.
struct FailureAlertCall {
    QString message;
    QString informativeText;
    QString suppressionTitle;
};

// The store type is a template parameter so that tests can call what only their own store offers,
// such as a file path or a simulated failure, without a cast.
template <class Store> struct LoanMirror : OpenLibraryDocumentFixture {
    // Also installed as the application's shared store, so the tests and the helper work on the
    // same object.
    std::shared_ptr<Store> store;
    QList<FailureAlertCall> alerts;
    // The answer the alert gives for its checkbox. It is read when an alert appears, so a test has
    // to set it before causing the failure.
    bool tickSuppression = false;

    // The preference, the store and the alert are in place before the base class sets up the
    // document, so its loan helper cannot start with the real ones. Syncing begins switched off,
    // which lets a test create loans first. makeStore() is called here and not in a constructor,
    // where the override of a derived class would not be reached.
    void SetUp() override
    {
        foundation::UserDefaults::standard().setBoolForKey(false, TWSyncWithCalendarStorePreference);
        store = makeStore();
        calendarstore::CalendarStore::setShared(store);
        LibraryDocumentLoanHelper::setFailureAlertForTesting(
            [this](const QString &message, const QString &informative, const QString &suppression) {
                alerts.append({message, informative, suppression});
                return tickSuppression;
            });
        OpenLibraryDocumentFixture::SetUp();
    }

    // The document goes first, while the store and the alert it may use are still there. The alert
    // function captures this fixture and must be taken out before the fixture is destroyed.
    void TearDown() override
    {
        OpenLibraryDocumentFixture::TearDown();
        foundation::UserDefaults::standard().removeObjectForKey(TWSyncWithCalendarStorePreference);
        LibraryDocumentLoanHelper::setFailureAlertForTesting(nullptr);
        calendarstore::CalendarStore::setShared(nullptr);
    }

    virtual std::shared_ptr<Store> makeStore() = 0;

    // Changing the preference is all it takes: the tests look at the calendars directly
    // afterwards, so the helper has to react within this call.
    void setSyncing(bool on)
    {
        foundation::UserDefaults::standard().setBoolForKey(on, TWSyncWithCalendarStorePreference);
    }
    LibraryDocumentLoanHelper &helper() { return *document->loanHelper(); }
    void process() { document->libraryManagedObjectContext()->processPendingChanges(); }

    // Makes an item, a borrower and the loan between them. The borrower gets a fresh UUID, so
    // several loans in one test go to different friends even though all are called Ann. Changes
    // are processed before returning, so a helper that is already syncing has had the chance to
    // create the event.
    std::shared_ptr<TWManagedLoan> lendNew(const QString &title, const QDate &due)
    {
        const auto item = ownedItem(title, QStringLiteral("Book"));
        auto borrower = std::dynamic_pointer_cast<TWManagedLibrary>(
            TWManagedFriend::classObject().insertManagedObjectWithAttributeDictionary(
                {{"uuidString", foundation::uuidString()}, {"firstName", QStringLiteral("Ann")}}, document, false));
        auto loan = TWManagedLoan::loanWithPhysicalMedium(item, borrower, false);
        loan->setDueDate(due.startOfDay());
        process();
        return loan;
    }

    // Returns all matches and not just the first, so that a test can tell one calendar from two
    // with the same name.
    QList<Calendar> calendarsNamed(const QString &title) const
    {
        QList<Calendar> found;
        for (const Calendar &calendar : store->calendars())
            if (calendar.title == title)
                found.append(calendar);
        return found;
    }

    qsizetype loanCount() { return helper().allLoans().size(); }
};

// The store works in a subfolder of a temporary folder, which is removed together with the
// fixture.
struct FolderLoanMirror : LoanMirror<calendarstore::ICalendarFolderStore> {
    QTemporaryDir folder;
    std::shared_ptr<calendarstore::ICalendarFolderStore> makeStore() override
    {
        return std::make_shared<calendarstore::ICalendarFolderStore>(folder.path() + QStringLiteral("/calendars"));
    }

    // Until the mirror has heard of the outside change and acted on it.
    template <class Condition> void waitFor(Condition condition)
    {
        // The condition is tested before waiting, so a change that has already arrived costs no
        // time. A signal for some other change merely starts the next round, up to five rounds or
        // 50 seconds in all. Changes are processed after each wait, because the loans may be
        // updated only then.
        QSignalSpy spy(store.get(), &calendarstore::CalendarStore::eventsChangedExternally);
        for (int round = 0; round < 5 && !condition(); ++round) {
            spy.wait(signalWaitMilliseconds);
            process();
        }
        // A failed ASSERT leaves this function only; the calling test goes on with its next line.
        ASSERT_TRUE(condition());
    }

    // Edits a file the way another program would, behind the store's back. The text to replace
    // must be present, so a change in the file format fails here at once and not later as a long
    // wait.
    static void replaceInFile(const QString &path, const QByteArray &from, const QByteArray &to)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QByteArray text = file.readAll();
        file.close();
        ASSERT_TRUE(text.contains(from));
        text.replace(from, to);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }
};

struct MemoryLoanMirror : LoanMirror<calendarstore::InMemoryCalendarStore> {
    std::shared_ptr<calendarstore::InMemoryCalendarStore> makeStore() override
    {
        return std::make_shared<calendarstore::InMemoryCalendarStore>();
    }
};

// The loans exist before syncing is switched on, so the first pass has to create events for all of
// them.
TEST_F(FolderLoanMirror, FollowsTheCalendarFolderBothWays)
{
    const auto first = lendNew(QStringLiteral("First"), QDate(2024, 3, 17));
    const auto second = lendNew(QStringLiteral("Second"), QDate(2024, 3, 18));
    const auto third = lendNew(QStringLiteral("Third"), QDate(2024, 3, 19));
    setSyncing(true);
    ASSERT_TRUE(helper().isUsingCalendarStore());
    // Zero means that outside changes are being listened to; every pause made during the first
    // pass must have been ended.
    EXPECT_EQ(helper().disableObserveCalendarChangesCount(), 0);

    const QList<Calendar> calendars = calendarsNamed(QStringLiteral("Library Loans"));
    ASSERT_EQ(calendars.size(), 1);
    EXPECT_EQ(calendars.first().color, QStringLiteral("#402400"));
    EXPECT_EQ(document->libraryManagedObjectContext()->objectForMetadataKey(QStringLiteral("loanCalendarUIDString")),
              calendars.first().identifier);
    const QList<Event> events = store->eventsInCalendar(calendars.first().identifier);
    ASSERT_EQ(events.size(), 3);
    for (const auto &loan : {first, second, third}) {
        const auto event = store->eventWithIdentifier(loan->calendarStoreUniqueIDString());
        ASSERT_TRUE(event);
        EXPECT_TRUE(event->allDay);
        EXPECT_EQ(event->startDate, loan->dueDate());
        // The end of an all-day event is exclusive: a loan due on 17 March starts that day at
        // midnight and ends at midnight on 18 March.
        EXPECT_EQ(event->endDate, loan->calendarDueDate().addDays(1).startOfDay());
        EXPECT_EQ(event->title, loan->physicalMedium()->title());
    }

    // Changes made here go to the calendar and do not come back as outside changes.
    second->setNotes(QStringLiteral("ask twice"));
    EXPECT_EQ(store->eventWithIdentifier(second->calendarStoreUniqueIDString())->notes, QStringLiteral("ask twice"));

    // Deleting an event file checks its loan in.
    const auto firstItem = first->physicalMedium();
    ASSERT_TRUE(QFile::remove(store->filePathOfEvent(first->calendarStoreUniqueIDString())));
    waitFor([&] { return firstItem->loan() == nullptr; });
    EXPECT_EQ(loanCount(), 2);

    // Moving an event moves the due date to the start of that day.
    replaceInFile(store->filePathOfEvent(third->calendarStoreUniqueIDString()), "DTSTART;VALUE=DATE:20240319",
                  "DTSTART;VALUE=DATE:20240401");
    waitFor([&] { return third->dueDate() == QDate(2024, 4, 1).startOfDay(); });
    // Reading the folder again for the other loan must not lose the notes written earlier.
    EXPECT_EQ(second->notes(), QStringLiteral("ask twice"));

    // Off removes the calendar we made; on builds it anew.
    setSyncing(false);
    EXPECT_TRUE(calendarsNamed(QStringLiteral("Library Loans")).isEmpty());
    setSyncing(true);
    const QList<Calendar> again = calendarsNamed(QStringLiteral("Library Loans"));
    ASSERT_EQ(again.size(), 1);
    // Two events and not three, as the first loan was checked in when its file was deleted.
    EXPECT_EQ(store->eventsInCalendar(again.first().identifier).size(), 2);
}

// A calendar that already bears the name is used instead of a second one being made. Switching off
// then removes only the loans' events, and the folder stays because the user made it.
TEST_F(FolderLoanMirror, AdoptsTheUsersCalendarAndLeavesTheirEventsAlone)
{
    const QString userFolder = folder.path() + QStringLiteral("/calendars/personal");
    ASSERT_TRUE(QDir().mkpath(userFolder));
    QFile name(userFolder + QStringLiteral("/displayname"));
    ASSERT_TRUE(name.open(QIODevice::WriteOnly));
    name.write("Library Loans\n");
    name.close();
    const QByteArray userEvent = "BEGIN:VCALENDAR\nVERSION:2.0\nBEGIN:VEVENT\nUID:dentist\nDTSTART:20240320T090000Z\n"
                                 "SUMMARY:Dentist\nEND:VEVENT\nEND:VCALENDAR\n";
    QFile own(userFolder + QStringLiteral("/dentist.ics"));
    ASSERT_TRUE(own.open(QIODevice::WriteOnly));
    own.write(userEvent);
    own.close();

    lendNew(QStringLiteral("First"), QDate(2024, 3, 17));
    lendNew(QStringLiteral("Second"), QDate(2024, 3, 18));
    setSyncing(true);
    ASSERT_EQ(calendarsNamed(QStringLiteral("Library Loans")).size(), 1);
    // The dentist's appointment and the two loans.
    EXPECT_EQ(store->eventsInCalendar(QStringLiteral("personal")).size(), 3);
    // The user's own event is not a loan's: the reconciliation leaves it and the loans.
    EXPECT_EQ(loanCount(), 2);

    setSyncing(false);
    ASSERT_TRUE(QDir(userFolder).exists());
    // Compared byte for byte, so even a rewrite with the same meaning would fail.
    ASSERT_TRUE(own.open(QIODevice::ReadOnly));
    EXPECT_EQ(own.readAll(), userEvent);
    EXPECT_EQ(QDir(userFolder).entryList({QStringLiteral("*.ics")}, QDir::Files),
              QStringList{QStringLiteral("dentist.ics")});
}

// The store in memory reports outside changes directly, so processing the context once is enough
// and no waiting is needed.
TEST_F(MemoryLoanMirror, OutsideChangesCheckInOrMoveLoansAndOwnChangesDoNotBounce)
{
    const auto kept = lendNew(QStringLiteral("Kept"), QDate(2024, 3, 17));
    const auto gone = lendNew(QStringLiteral("Gone"), QDate(2024, 3, 18));
    setSyncing(true);
    ASSERT_TRUE(kept->event());

    const int writesBefore = store->ownEventWrites();
    kept->setDueDate(QDate(2024, 3, 20).startOfDay());
    // Exactly one write: a change that bounced back from the store would cause another.
    EXPECT_EQ(store->ownEventWrites(), writesBefore + 1);
    EXPECT_EQ(kept->event()->startDate, QDate(2024, 3, 20).startOfDay());

    Event moved = *kept->event();
    // The time of day is dropped: 2 April at 15:30 becomes a due date of 2 April at midnight.
    moved.startDate = QDateTime(QDate(2024, 4, 2), QTime(15, 30));
    moved.endDate = moved.startDate.addSecs(3600);
    moved.notes = QStringLiteral("from the calendar");
    store->externallySaveEvent(moved);
    process();
    EXPECT_EQ(kept->dueDate(), QDate(2024, 4, 2).startOfDay());
    EXPECT_EQ(kept->notes(), QStringLiteral("from the calendar"));

    const auto goneItem = gone->physicalMedium();
    // Empties the stack of what lendNew left on it, so that canUndo() below speaks only of the
    // check-in.
    document->undoManager()->removeAllActions();
    store->externallyRemoveEvent(gone->calendarStoreUniqueIDString());
    process();
    EXPECT_EQ(goneItem->loan(), nullptr);
    // Not undoable here: the calendar made the change.
    EXPECT_FALSE(document->undoManager()->canUndo());

    // The loans calendar deleted outside, then any change: everything is made again.
    const QString calendarIdentifier = helper().calendar()->identifier;
    store->externallyRemoveCalendar(calendarIdentifier, false);
    // The report lists no changes, so the rebuild has to come from noticing that the calendar is
    // gone and not from an identifier in the report.
    store->reportExternalChanges({{}, {}, {}, false});
    const auto rebuilt = calendarsNamed(QStringLiteral("Library Loans"));
    ASSERT_EQ(rebuilt.size(), 1);
    EXPECT_NE(rebuilt.first().identifier, calendarIdentifier);
    // Only the kept loan is left to be written into the new calendar.
    EXPECT_EQ(store->eventsInCalendar(rebuilt.first().identifier).size(), 1);
    EXPECT_EQ(loanCount(), 1);
}

// The first save is that of the new calendar, so the failure hits before any event exists. With
// the box ticked, syncing ends and the preference is cleared.
TEST_F(MemoryLoanMirror, FailuresShowTheAlertAndItsBoxSwitchesSyncingOff)
{
    lendNew(QStringLiteral("First"), QDate(2024, 3, 17));
    store->failNextSaves(1, QStringLiteral("disk full"));
    tickSuppression = true;
    setSyncing(true);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.first().message, QStringLiteral("Unable to sync loans with Library Loans calendar."));
    // Only the beginning is compared, as more text follows the reason in brackets.
    EXPECT_TRUE(alerts.first().informativeText.startsWith(
        QStringLiteral("An error occured while saving a new calendar. (disk full) ")));
    EXPECT_EQ(alerts.first().suppressionTitle, QStringLiteral("Disable calendar syncing"));
    EXPECT_FALSE(helper().isUsingCalendarStore());
    EXPECT_FALSE(foundation::UserDefaults::standard().boolForKey(TWSyncWithCalendarStorePreference));
    // One pause is in force while syncing is off, against zero while it is on.
    EXPECT_EQ(helper().disableObserveCalendarChangesCount(), 1);

    // A failed event save names the step and keeps the loan's new value.
    tickSuppression = false;
    // The single failure has been used up, so this time the calendar and the event are saved.
    setSyncing(true);
    const auto loan = lendNew(QStringLiteral("Second"), QDate(2024, 3, 18));
    ASSERT_TRUE(loan->event());
    // With an empty error text the alert falls back to a fixed phrase in the brackets.
    store->failNextSaves(1, {});
    loan->setNotes(QStringLiteral("new"));
    ASSERT_EQ(alerts.size(), 2);
    EXPECT_TRUE(alerts.last().informativeText.startsWith(
        QStringLiteral("An error occured while saving notes. (The error was not explained.) ")));
    EXPECT_EQ(loan->notes(), QStringLiteral("new"));
    // The box was not ticked, so one failed save leaves syncing switched on.
    EXPECT_TRUE(foundation::UserDefaults::standard().boolForKey(TWSyncWithCalendarStorePreference));
}

} // namespace
