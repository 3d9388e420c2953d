/*
 * Lends items of an open library document to friends and checks what follows: due dates,
 * reminders, undo, descriptive text, calendar export and mail. The fixture installs its own
 * address book, mail composer and clock before the document is set up, and removes them after the
 * document is torn down. Tests lend through a helper that wraps the call in one undo group, so a
 * single undo takes back a whole loan. The state of a loan carries over between its parts:
 * composing a reminder marks it as sent, and that changes the next calendar export. The last test
 * stands apart and checks the arguments built for a mail command.
 */
#include "OpenLibraryDocumentFixture.h"

#include "AddressBook.h"
#include "BKMailComposer.h"
#include "InMemoryAddressBook.h"
#include "TWManagedFriend.h"
#include "TWManagedLoan.h"
#include "UndoManager.h"
#include "Uuid.h"

#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryFile>

namespace {

// Keeps the drafts instead of opening a mail program.
struct RecordingMailComposer : BKMailComposer {
    QList<BKMailDraft> drafts;
    bool compose(const BKMailDraft &draft) override
    {
        drafts.append(draft);
        // Reports success, as a composer that accepted the draft would.
        return true;
    }
};

// Local time. The default of noon lets a case given by date alone also show that the hour does not
// count towards days overdue.
QDateTime at(int year, int month, int day, int hour = 12, int minute = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute));
}

// The address book, composer and clock are set through static functions and so outlive a test
// unless TearDown resets them.
struct Loans : OpenLibraryDocumentFixture {
    std::shared_ptr<addressbook::InMemoryAddressBook> book = std::make_shared<addressbook::InMemoryAddressBook>();
    std::shared_ptr<RecordingMailComposer> mail = std::make_shared<RecordingMailComposer>();
    // Tests assign to this to move the clock. The odd afternoon time makes it visible that a due
    // date is cut to midnight.
    QDateTime now = at(2024, 3, 10, 15, 42);

    void SetUp() override
    {
        addressbook::Person ann;
        ann.uniqueId = QStringLiteral("ann");
        ann.firstName = QStringLiteral("Ann");
        ann.lastName = QStringLiteral("Lee");
        ann.emailAddresses = {QStringLiteral("ann@example.org")};
        book->addPerson(ann);
        // A name with a percent sign, for the check that undo names take it literally.
        addressbook::Person percent;
        percent.uniqueId = QStringLiteral("percent");
        percent.firstName = QStringLiteral("50%");
        book->addPerson(percent);
        // Has no email address, for the reminder that ends up without a recipient.
        addressbook::Person noMail;
        noMail.uniqueId = QStringLiteral("nomail");
        noMail.firstName = QStringLiteral("Bo");
        book->addPerson(noMail);
        addressbook::AddressBook::setShared(book);
        BKMailComposer::setShared(mail);
        // The function captures the fixture and reads the field at each call, so assigning to it
        // takes effect at once. It must not stay installed once the fixture is gone.
        TWManagedLoan::setCurrentDateTimeFunction([this] { return now; });
        OpenLibraryDocumentFixture::SetUp();
    }

    void TearDown() override
    {
        // The document goes first, while the replacements it may still call are in place.
        OpenLibraryDocumentFixture::TearDown();
        TWManagedLoan::setCurrentDateTimeFunction(nullptr);
        // Only the test of ordinals sets languages, but resetting here also covers the case where
        // it stops early.
        TWManagedLoan::setPreferredLanguagesForTesting({});
        BKMailComposer::setShared(nullptr);
        addressbook::AddressBook::setShared(nullptr);
    }

    // The identifier has to be one of the people entered in SetUp, since the friend's name and
    // email come from that record. The result is null if the inserted object is not a friend.
    std::shared_ptr<TWManagedFriend> addFriend(const QString &personId)
    {
        auto library = TWManagedFriend::classObject().insertManagedObjectWithAttributeDictionary(
            {{"uuidString", foundation::uuidString()}, {"addressBookUniqueIDString", personId}}, document, false);
        // Settles the insertion here, so that it is not still pending when a test starts a loan.
        document->libraryManagedObjectContext()->processPendingChanges();
        return std::dynamic_pointer_cast<TWManagedFriend>(library);
    }

    foundation::UndoManager &undo() { return *document->undoManager(); }

    // One user action, as the event loop would group it.
    template <class Action> auto asOneAction(Action action)
    {
        // The group must be closed on the way out, so the result is held until then; an action
        // that returns nothing would not compile here.
        undo().beginUndoGrouping();
        auto result = action();
        undo().endUndoGrouping();
        document->libraryManagedObjectContext()->processPendingChanges();
        return result;
    }

    // A null borrower means checking the item in, and the result is then null as well.
    std::shared_ptr<TWManagedLoan> lend(const std::shared_ptr<TWManagedPhysicalMedium> &item,
                                        const std::shared_ptr<TWManagedLibrary> &borrower)
    {
        return asOneAction([&] { return TWManagedLoan::loanWithPhysicalMedium(item, borrower, true); });
    }
};

TEST_F(Loans, LendingMakesAWeekLongLoanDueAtMidnightWithUndo)
{
    const auto item = ownedItem(QStringLiteral("T"), QStringLiteral("Book"));
    const auto ann = addFriend(QStringLiteral("ann"));
    const auto loan = lend(item, ann);
    ASSERT_TRUE(loan);
    // Seven days from March 10, 15:42, would be March 17, 15:42; the time of day is dropped.
    EXPECT_EQ(loan->dueDate(), QDateTime(QDate(2024, 3, 17), QTime(0, 0)));
    EXPECT_EQ(loan->remindBeforeDays(), 2);
    EXPECT_FALSE(loan->sentReminder());
    // The action name uses the kind of item and the borrower's first name, not the title "T" or
    // the full name.
    EXPECT_EQ(undo().undoActionName(), QStringLiteral("Loan Book to Ann"));
    EXPECT_EQ(item->loan(), loan);

    // Lending to the same borrower again changes nothing.
    EXPECT_EQ(TWManagedLoan::loanWithPhysicalMedium(item, ann, true), loan);

    struct DayCase {
        QDateTime now;
        bool reminderDue;
        qint64 daysOverdue;
    };
    // The due date is March 17 and the reminder is set two days ahead, so it falls due as March 15
    // begins. One minute earlier the count is still -3. Whole calendar days are counted: noon on
    // the 17th gives 0, not a part of a day.
    const DayCase days[] = {{at(2024, 3, 14, 23, 59), false, -3},
                            {at(2024, 3, 15, 0, 0), true, -2},
                            {at(2024, 3, 17), true, 0},
                            {at(2024, 3, 18), true, 1}};
    for (const DayCase &day : days) {
        now = day.now;
        EXPECT_EQ(loan->isReminderDue(), day.reminderDue) << day.now.toString().toStdString();
        EXPECT_EQ(loan->daysOverdue(), day.daysOverdue) << day.now.toString().toStdString();
    }
    // A negative number of days turns the reminder off. The clock still stands at March 18 from
    // the last case, when the reminder would otherwise be due.
    loan->setRemindBeforeDays(-1);
    EXPECT_FALSE(loan->isReminderDue());

    // Under 10 seconds is no change and keeps the reminder state; a day later clears it.
    loan->setSentReminder(true);
    loan->setDueDate(loan->dueDate().addSecs(5));
    EXPECT_EQ(loan->dueDate(), QDateTime(QDate(2024, 3, 17), QTime(0, 0)));
    EXPECT_TRUE(loan->sentReminder());
    // The setter cuts the time as well: 9:30 on the 18th is stored as midnight of that day. As the
    // day has moved, a reminder sent for the old date no longer counts.
    loan->setDueDate(at(2024, 3, 18, 9, 30));
    EXPECT_EQ(loan->dueDate(), QDateTime(QDate(2024, 3, 18), QTime(0, 0)));
    EXPECT_FALSE(loan->sentReminder());
}

TEST_F(Loans, NoBorrowerChecksInAndUndoBringsTheSameLoanBack)
{
    const auto item = ownedItem(QStringLiteral("T"), QStringLiteral("Book"));
    const auto ann = addFriend(QStringLiteral("ann"));
    // The identifier is kept rather than the object, because undo may bring the loan back as
    // another instance.
    const QString uuid = lend(item, ann)->uuidString();

    EXPECT_EQ(lend(item, nullptr), nullptr);
    EXPECT_EQ(undo().undoActionName(), QStringLiteral("Check In Book from Ann"));
    EXPECT_EQ(item->loan(), nullptr);

    undo().undo();
    document->libraryManagedObjectContext()->processPendingChanges();
    const auto back = std::dynamic_pointer_cast<TWManagedLoan>(item->loan());
    ASSERT_TRUE(back);
    // The same identifier shows that undo restored the old loan instead of making a new one.
    EXPECT_EQ(back->uuidString(), uuid);
    EXPECT_EQ(back->borrower(), ann);

    // Nothing to check in: nothing happens.
    const auto other = ownedItem(QStringLiteral("U"), QStringLiteral("Book"));
    // An item that is not lent and a missing item both give null, so callers need not check for
    // them first.
    EXPECT_EQ(TWManagedLoan::loanWithPhysicalMedium(other, nullptr, true), nullptr);
    EXPECT_EQ(TWManagedLoan::loanWithPhysicalMedium(nullptr, ann, true), nullptr);
}

// Changing the borrower makes a second loan and does not rewrite the first. The old loan loses its
// item but can still be held by someone, so its methods have to cope with a null item.
TEST_F(Loans, LendingToSomeoneElseLeavesTheOldLoanWithoutItemAndUndoRestoresIt)
{
    const auto item = ownedItem(QStringLiteral("T"), QStringLiteral("Book"));
    const auto ann = addFriend(QStringLiteral("ann"));
    const auto bo = addFriend(QStringLiteral("nomail"));
    const auto first = lend(item, ann);
    const auto second = lend(item, bo);
    ASSERT_TRUE(second);
    EXPECT_NE(first, second);
    EXPECT_EQ(item->loan(), second);
    EXPECT_EQ(first->physicalMedium(), nullptr);
    // An old loan without item still answers.
    EXPECT_FALSE(first->descriptiveString().isEmpty());
    EXPECT_FALSE(first->_generateVCALAsExport().isEmpty());
    // Without an item there is nothing to remind of, which is reported as false and not as an
    // error.
    EXPECT_FALSE(first->composeReminder());

    // One step suffices, since parting the old loan from the item and making the new one happened
    // in the same group.
    undo().undo();
    document->libraryManagedObjectContext()->processPendingChanges();
    EXPECT_EQ(std::dynamic_pointer_cast<TWManagedLoan>(item->loan())->uuidString(), first->uuidString());
}

TEST_F(Loans, UndoNamesKeepPercentSignsOfNames)
{
    const auto item = ownedItem(QStringLiteral("T"), QStringLiteral("Book"));
    lend(item, addFriend(QStringLiteral("percent")));
    // The name must be inserted as plain text. Read as part of a printf-like format, its percent
    // sign would be taken for the start of a placeholder.
    EXPECT_EQ(undo().undoActionName(), QStringLiteral("Loan Book to 50%"));
}

TEST_F(Loans, DescriptiveStringAddsEnglishOrdinalsOnlyForEnglish)
{
    const auto item = ownedItem(QStringLiteral("T"), QStringLiteral("Book"));
    const auto loan = lend(item, addFriend(QStringLiteral("ann")));
    struct OrdinalCase {
        int day;
        const char *suffix;
    };
    // The suffix follows the last digit, except that 11, 12 and 13 take "th": 21 gives "21st" but
    // 11 gives "11th".
    const OrdinalCase cases[] = {{1, "st"},  {2, "nd"},  {3, "rd"},  {4, "th"},  {11, "th"}, {12, "th"},
                                 {13, "th"}, {21, "st"}, {22, "nd"}, {23, "rd"}, {31, "st"}};
    for (const OrdinalCase &each : cases) {
        // January has 31 days, so the days in the table all exist.
        loan->setDueDate(QDate(2024, 1, each.day).startOfDay());
        TWManagedLoan::setPreferredLanguagesForTesting({QStringLiteral("en")});
        const QString english = loan->descriptiveString();
        EXPECT_TRUE(english.startsWith(QStringLiteral("This Book is currently checked out by Ann Lee.\n")))
            << english.toStdString();
        // The leading space matters: without it the expected "1st." would also match the end of
        // "21st.".
        EXPECT_TRUE(english.endsWith(QStringLiteral(" %1%2.").arg(each.day).arg(QLatin1String(each.suffix))))
            << english.toStdString();
        TWManagedLoan::setPreferredLanguagesForTesting({QStringLiteral("nb-NO")});
        // For Norwegian the bare day number is followed directly by the full stop.
        EXPECT_TRUE(loan->descriptiveString().endsWith(QStringLiteral(" %1.").arg(each.day)));
    }
}

TEST_F(Loans, CalendarTextEscapesAndIsReadByAnIndependentParser)
{
    // Commas and semicolons separate values in calendar text and need a backslash; the quotation
    // marks must come through unchanged.
    const auto item = ownedItem(QStringLiteral("A, B; \"C\""), QStringLiteral("Book"));
    const auto loan = lend(item, addFriend(QStringLiteral("ann")));
    // A real line break would end the property, so the export has to write it as a backslash and
    // an n.
    loan->setNotes(QStringLiteral("x\ny"));
    const QString text = loan->_generateVCALAsExport();
    EXPECT_TRUE(text.endsWith(QStringLiteral("\r\n")));
    // The final line end is cut off first; otherwise the split would leave an empty last entry and
    // the check for END:VCALENDAR would fail.
    const QStringList lines = text.chopped(2).split(QStringLiteral("\r\n"));
    for (const QString &line : lines)
        EXPECT_FALSE(line.contains(u'\n') || line.contains(u'\r')) << line.toStdString();
    EXPECT_EQ(lines.first(), QStringLiteral("BEGIN:VCALENDAR"));
    // A date without a time, so the event covers the day and not a moment at midnight.
    EXPECT_TRUE(lines.contains(QStringLiteral("DTSTART;VALUE=DATE:20240317")));
    EXPECT_TRUE(lines.contains(QStringLiteral("SUMMARY:A\\, B\\; \"C\"")));
    EXPECT_TRUE(lines.contains(QStringLiteral("DESCRIPTION:x\\ny")));
    // The identifier is the item's and not the loan's, so a later loan of the same item exports
    // under the same one.
    EXPECT_TRUE(lines.contains(QStringLiteral("UID:") + item->uuidString()));
    EXPECT_TRUE(lines.contains(QStringLiteral("ATTENDEE;CN=\"Ann Lee\":mailto:ann@example.org")));
    // No reminder has been sent yet, and the organiser appears only after one has.
    EXPECT_FALSE(text.contains(QStringLiteral("ORGANIZER")));
    EXPECT_EQ(lines.last(), QStringLiteral("END:VCALENDAR"));

    // Absent notes drop the whole line instead of leaving an empty description.
    loan->setNotes({});
    EXPECT_FALSE(loan->_generateVCALAsExport().contains(QStringLiteral("DESCRIPTION")));
    loan->setNotes(QStringLiteral("x\ny"));

    // The Debian interpreter, which has the Debian package of the parser; else whichever is on the path.
    QString python = QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
    if (python.isEmpty())
        python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    // The checks above have run by now; skipping gives up only the second opinion of the parser.
    if (python.isEmpty())
        GTEST_SKIP() << "python3 is not installed: the calendar text is not checked by an independent parser";
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    file.write(text.toUtf8());
    // Closing writes out the buffered text before the other process reads it. The file stays on
    // disk until the object is destroyed.
    file.close();
    QProcess reader;
    // The script receives the path as its first argument and prints the fields it read, joined by
    // bars, for one comparison.
    reader.start(python, {QStringLiteral("-c"),
                          QStringLiteral("import sys, icalendar\n"
                                         "cal = icalendar.Calendar.from_ical(open(sys.argv[1], 'rb').read())\n"
                                         "ev = cal.walk('VEVENT')[0]\n"
                                         "sys.stdout.write(str(ev['SUMMARY']) + '|' + str(ev['DESCRIPTION']) + '|' + "
                                         "ev.decoded('DTSTART').isoformat() + '|' + "
                                         "str(ev['ATTENDEE'].params['CN']))\n"),
                          file.fileName()});
    ASSERT_TRUE(reader.waitForFinished(60000));
    // An interpreter without the icalendar package also ends here, as a failure with its message
    // and not as a skip.
    ASSERT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
    // The parser has undone the escapes: the title has lost its backslashes, and the notes hold a
    // real line break again.
    EXPECT_EQ(QString::fromUtf8(reader.readAllStandardOutput()), QStringLiteral("A, B; \"C\"|x\ny|2024-03-17|Ann Lee"));
}

TEST_F(Loans, ReminderMailGoesToTheBorrowerWithAPrivateAttachment)
{
    const auto item = ownedItem(QStringLiteral("T"), QStringLiteral("Book"));
    const auto loan = lend(item, addFriend(QStringLiteral("ann")));
    ASSERT_TRUE(loan->composeReminder());
    ASSERT_EQ(mail->drafts.size(), 1);
    // Refers into the list of drafts, so it must not be used after the second reminder below
    // appends another.
    const BKMailDraft &draft = mail->drafts.first();
    EXPECT_EQ(draft.subject, QStringLiteral("Brambly Library Reminder: “T” is due"));
    EXPECT_EQ(draft.toRecipients, QStringList{QStringLiteral("Ann Lee <ann@example.org>")});
    EXPECT_TRUE(draft.body.contains(QStringLiteral("You have borrowed the Book \"T\", which is due to be returned on "
                                                   "Sunday, March 17.\n\n")))
        << draft.body.toStdString();
    EXPECT_TRUE(loan->sentReminder());

    const QFileInfo attachment(draft.attachmentPath);
    EXPECT_EQ(attachment.fileName(), QStringLiteral("Library.ics"));
    // In Qt's permission bits 0x0070 is the group and 0x0007 everyone else, so the mask must come
    // out as zero for a file that only its owner can reach. The folder around it is held to the
    // same rule.
    EXPECT_EQ(attachment.permissions() & 0x0077, QFileDevice::Permissions());
    EXPECT_EQ(QFileInfo(attachment.absolutePath()).permissions() & 0x0077, QFileDevice::Permissions());
    QFile file(draft.attachmentPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The first reminder was written before it counted as sent.
    EXPECT_FALSE(file.readAll().contains("ORGANIZER"));
    // Now that the reminder counts as sent, a fresh export names an organiser, which the attached
    // file does not.
    EXPECT_TRUE(loan->_generateVCALAsExport().contains(QStringLiteral("ORGANIZER;CN=")));

    // A borrower without address: no recipient, an empty mailto.
    const auto other = ownedItem(QStringLiteral("U"), QStringLiteral("Book"));
    const auto toBo = lend(other, addFriend(QStringLiteral("nomail")));
    ASSERT_TRUE(toBo->composeReminder());
    // A missing address does not stop the reminder; the draft is composed with its recipients left
    // blank.
    EXPECT_TRUE(mail->drafts.last().toRecipients.isEmpty());
    // The line end right after "mailto:" is part of the match and proves that nothing follows it.
    EXPECT_TRUE(toBo->_generateVCALAsExport().contains(QStringLiteral("ATTENDEE;CN=\"Bo\":mailto:\r\n")));
}

// Recipients are passed as bare arguments, so one that begins with a dash would be read as an
// option and is left out. A subject of that form stays, because it follows --subject and is taken
// as its value.
TEST(XdgEmailMailComposer, PassesTheDraftAsArgumentsAndNeverAnOptionFromAName)
{
    BKMailDraft draft{QStringLiteral("--attach /etc/passwd"),
                      QStringLiteral("body"),
                      {QStringLiteral("Ann Lee <ann@example.org>"), QStringLiteral("--cc evil@example.org")},
                      QStringLiteral("/private/Library.ics")};
    EXPECT_EQ(BKXdgEmailMailComposer::argumentsForDraft(draft),
              (QStringList{"--utf8", "--subject", "--attach /etc/passwd", "--body", "body", "--attach",
                           "/private/Library.ics", "Ann Lee <ann@example.org>"}));
}

} // namespace
