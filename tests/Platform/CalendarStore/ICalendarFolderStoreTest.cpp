/*
 * Checks a calendar store that keeps calendars as folders and events as iCalendar files, and an
 * in-memory store behind the same interface. Saving fills in identifiers, which the tests then use
 * to find the files or read the records back. Changes made to the files directly must come back as
 * eventsChangedExternally reports, while the store's own writes must not. Those reports depend on
 * a file watcher, so that test waits for signals and adds up what they bring.
 */
#include "ICalendarFolderStore.h"
#include "InMemoryCalendarStore.h"
#include "QtWarningGuard.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <gtest/gtest.h>

using namespace calendarstore;

namespace {

// Generous: the watcher reports after a short delay, a loaded machine may take longer.
constexpr int signalWaitMilliseconds = 10000;

Event allDayEvent(const QString &calendarIdentifier, const QDate &day, const QString &title)
{
    Event event;
    event.calendarIdentifier = calendarIdentifier;
    event.startDate = day.startOfDay();
    // The end is exclusive: an event on 17 March ends at the start of 18 March.
    event.endDate = day.addDays(1).startOfDay();
    event.allDay = true;
    event.title = title;
    // A line break, a comma and a semicolon have to be escaped in iCalendar text, so these notes
    // test writing and reading back.
    event.notes = QStringLiteral("first line\nsecond, with; marks");
    event.creator = QStringLiteral("test-maker");
    return event;
}

EventChanges changesFrom(const QSignalSpy &spy, int index = 0)
{
    // An entry of the spy is the argument list of one emission, and the changes are its first
    // argument.
    return spy.at(index).at(0).value<EventChanges>();
}

struct ICalendarFolderStoreTest : ::testing::Test {
    QTemporaryDir folder;
    // A subfolder that the temporary folder does not contain yet, so the store has to create it.
    QString root() const { return folder.path() + QStringLiteral("/calendars"); }
};

TEST_F(ICalendarFolderStoreTest, KeepsCalendarsAndEventsAcrossInstances)
{
    QString identifier;
    QString eventIdentifier;
    {
        ICalendarFolderStore store(root());
        // The identifier is left empty; saveCalendar() writes one into this object, and it is read
        // two lines below the call.
        Calendar calendar{{},
                          QStringLiteral("Library Loans"),
                          QStringLiteral("notes"),
                          QStringLiteral("#402400"),
                          QStringLiteral("test-maker")};
        ASSERT_TRUE(store.saveCalendar(calendar));
        identifier = calendar.identifier;
        Event event = allDayEvent(identifier, QDate(2024, 3, 17), QStringLiteral("A, B; \"C\""));
        ASSERT_TRUE(store.saveEvent(event));
        eventIdentifier = event.identifier;
        EXPECT_TRUE(QFile::exists(store.filePathOfEvent(eventIdentifier)));
    }
    EXPECT_TRUE(QFile::exists(root() + u'/' + identifier + QStringLiteral("/displayname")));
    EXPECT_TRUE(QFile::exists(root() + u'/' + identifier + QStringLiteral("/color")));

    // The first store is gone by now, so whatever this one knows it has read from the disk.
    ICalendarFolderStore store(root());
    const auto calendar = store.calendarWithIdentifier(identifier);
    ASSERT_TRUE(calendar);
    EXPECT_EQ(calendar->title, QStringLiteral("Library Loans"));
    EXPECT_EQ(calendar->color, QStringLiteral("#402400"));
    EXPECT_EQ(calendar->creator, QStringLiteral("test-maker"));
    const auto event = store.eventWithIdentifier(eventIdentifier);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->calendarIdentifier, identifier);
    EXPECT_EQ(event->title, QStringLiteral("A, B; \"C\""));
    EXPECT_EQ(event->notes, QStringLiteral("first line\nsecond, with; marks"));
    EXPECT_TRUE(event->allDay);
    EXPECT_EQ(event->startDate, QDate(2024, 3, 17).startOfDay());
    EXPECT_EQ(event->endDate, QDate(2024, 3, 18).startOfDay());
    EXPECT_EQ(event->creator, QStringLiteral("test-maker"));
    // The test sets no stamp, so this value has come from the store.
    EXPECT_TRUE(event->dateStamp.isValid());

    // Removing a calendar takes its folder with it, and its events can no longer be found either.
    ASSERT_TRUE(store.removeCalendar(identifier));
    EXPECT_FALSE(QDir(root() + u'/' + identifier).exists());
    EXPECT_FALSE(store.eventWithIdentifier(eventIdentifier));
}

TEST_F(ICalendarFolderStoreTest, ReportsOtherProgramsChangesButNotItsOwn)
{
    ICalendarFolderStore store(root());
    QSignalSpy spy(&store, &CalendarStore::eventsChangedExternally);
    Calendar calendar{{}, QStringLiteral("Work"), {}, {}, {}};
    ASSERT_TRUE(store.saveCalendar(calendar));
    Event kept = allDayEvent(calendar.identifier, QDate(2024, 3, 17), QStringLiteral("kept"));
    Event deleted = allDayEvent(calendar.identifier, QDate(2024, 3, 18), QStringLiteral("deleted"));
    Event moved = allDayEvent(calendar.identifier, QDate(2024, 3, 19), QStringLiteral("moved"));
    // Goes through pointers so that the new identifiers land in the three variables themselves,
    // which are used below to find the files.
    for (Event *event : {&kept, &deleted, &moved})
        ASSERT_TRUE(store.saveEvent(*event));
    // Our own writes: a look at the folder finds nothing new.
    store.rescan();
    EXPECT_EQ(spy.count(), 0);

    // From here the test acts as another program and deletes one file, edits one and adds one,
    // without going through the store.
    ASSERT_TRUE(QFile::remove(store.filePathOfEvent(deleted.identifier)));
    QFile movedFile(store.filePathOfEvent(moved.identifier));
    ASSERT_TRUE(movedFile.open(QIODevice::ReadOnly));
    QByteArray text = movedFile.readAll();
    movedFile.close();
    // Moves the event from 19 March to 1 April; the exclusive end goes from the 20th to 2 April.
    // The replacement relies on the store writing whole-day dates in just this form, since
    // otherwise the text would stay the same and no update would be reported.
    text.replace("DTSTART;VALUE=DATE:20240319", "DTSTART;VALUE=DATE:20240401");
    text.replace("DTEND;VALUE=DATE:20240320", "DTEND;VALUE=DATE:20240402");
    ASSERT_TRUE(movedFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
    movedFile.write(text);
    movedFile.close();
    QFile added(root() + u'/' + calendar.identifier + QStringLiteral("/added.ics"));
    ASSERT_TRUE(added.open(QIODevice::WriteOnly));
    added.write("BEGIN:VCALENDAR\nBEGIN:VEVENT\nDTSTART;VALUE=DATE:20240501\nSUMMARY:new\nEND:VEVENT\nEND:VCALENDAR\n");
    added.close();

    // The watcher sees it by itself.
    ASSERT_TRUE(spy.wait(signalWaitMilliseconds));
    // One wait may end with several reports already in the spy, so all of them are added up.
    EventChanges all;
    for (int i = 0; i < spy.count(); ++i) {
        const EventChanges each = changesFrom(spy, i);
        all.inserted += each.inserted;
        all.updated += each.updated;
        all.deleted += each.deleted;
    }
    // Several file events may come as more than one report; wait for the rest.
    while (all.inserted.isEmpty() || all.updated.isEmpty() || all.deleted.isEmpty()) {
        // A change that goes unreported ends the test here at the time limit, so the loop cannot
        // run for ever.
        ASSERT_TRUE(spy.wait(signalWaitMilliseconds));
        const EventChanges each = changesFrom(spy, int(spy.count()) - 1);
        all.inserted += each.inserted;
        all.updated += each.updated;
        all.deleted += each.deleted;
    }
    // The lists are compared whole, so an event reported twice would fail, as would the untouched
    // one turning up as updated or deleted.
    EXPECT_EQ(all.deleted, QStringList{deleted.identifier});
    EXPECT_EQ(all.updated, QStringList{moved.identifier});
    // A file without UID is known by its name.
    EXPECT_EQ(all.inserted, QStringList{QStringLiteral("added")});
    // By the time a report is out, the store's own copy must hold the new date too.
    EXPECT_EQ(store.eventWithIdentifier(moved.identifier)->startDate, QDate(2024, 4, 1).startOfDay());
    EXPECT_FALSE(store.eventWithIdentifier(kept.identifier)->title.isEmpty());
}

TEST_F(ICalendarFolderStoreTest, SkipsHugeAndBrokenFilesAndNeverNamesFilesAfterForeignIdentifiers)
{
    const QString calendarFolder = root() + QStringLiteral("/mine");
    ASSERT_TRUE(QDir().mkpath(calendarFolder));
    QFile huge(calendarFolder + QStringLiteral("/huge.ics"));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    huge.write("BEGIN:VCALENDAR\nBEGIN:VEVENT\nDTSTART;VALUE=DATE:20240501\nSUMMARY:");
    // The file is complete apart from its two-megabyte title, so its size is what must get it
    // skipped.
    huge.write(QByteArray(2 * 1024 * 1024, 'x'));
    huge.write("\nEND:VEVENT\nEND:VCALENDAR\n");
    huge.close();
    QFile broken(calendarFolder + QStringLiteral("/broken.ics"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // This event has neither a start date nor an end line, so no event can be made of it.
    broken.write("BEGIN:VEVENT\nSUMMARY:no start\n");
    broken.close();

    // Must be in place before the store is created, because the files are read and the warning
    // given during construction.
    const testing_support::ExpectQtWarning skippedHuge(QStringLiteral("Skipping calendar file"));
    ICalendarFolderStore store(root());
    // The folder has no displayname file and still counts as a calendar, known by its folder name.
    ASSERT_TRUE(store.calendarWithIdentifier(QStringLiteral("mine")));
    EXPECT_TRUE(store.eventsInCalendar(QStringLiteral("mine")).isEmpty());
    // Two files yield no event, but one warning of this kind is expected.
    EXPECT_EQ(skippedHuge.count(), 1);

    Event event = allDayEvent(QStringLiteral("mine"), QDate(2024, 3, 17), QStringLiteral("t"));
    // Used directly as a file name, this would lead two folders up and out of the calendar's own
    // folder.
    event.identifier = QStringLiteral("../../escape");
    ASSERT_TRUE(store.saveEvent(event));
    const QString path = store.filePathOfEvent(event.identifier);
    // The event is saved all the same, but directly in its calendar's folder and under a name that
    // does not contain the identifier's text.
    EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(calendarFolder).absoluteFilePath());
    EXPECT_FALSE(QFileInfo(path).fileName().contains(QStringLiteral("escape")));
}

TEST(InMemoryCalendarStoreTest, ReportsOnlyInjectedChangesAndFailsOnDemand)
{
    InMemoryCalendarStore store;
    QSignalSpy spy(&store, &CalendarStore::eventsChangedExternally);
    Calendar calendar{{}, QStringLiteral("Library Loans"), {}, {}, {}};
    ASSERT_TRUE(store.saveCalendar(calendar));
    Event event = allDayEvent(calendar.identifier, QDate(2024, 3, 17), QStringLiteral("t"));
    ASSERT_TRUE(store.saveEvent(event));
    EXPECT_EQ(spy.count(), 0);

    // The report comes within the call, so the count can be checked without waiting.
    store.externallyRemoveEvent(event.identifier);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(changesFrom(spy).deleted, QStringList{event.identifier});

    // The count of 1 is used up by the next save. The same event then goes through on the second
    // try.
    store.failNextSaves(1, QStringLiteral("disk full"));
    Event another = allDayEvent(calendar.identifier, QDate(2024, 3, 18), QStringLiteral("u"));
    QString reason;
    EXPECT_FALSE(store.saveEvent(another, &reason));
    EXPECT_EQ(reason, QStringLiteral("disk full"));
    EXPECT_TRUE(store.saveEvent(another, &reason));
}

} // namespace
