/*
 * Exercises the bug report window and the handling of uncaught exceptions: the texts and the mail
 * link it builds, the offer to send a recent crash report, and how a process ends after a throw or
 * a fatal signal. Static helpers are checked by comparing strings, while the window tests drive a
 * controller and read back its state. Crash offers depend on file ages and on a name kept in the
 * user defaults, so their fixture resets both. The tests of a dying process run it in a child and
 * then read the reports it left in a temporary folder.
 */
#include "BKBugReportWindowController.h"

#include "Exception.h"
#include "TWApplication.h"
#include "TWExceptionHandler.h"
#include "UserDefaults.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>
#include <QtWidgets/QDialog>

#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <stdexcept>
#include <thread>
#include <utime.h>

// Catches the mail links the window hands to the desktop.
class MailCatcher : public QObject {
    Q_OBJECT
public:
    // QDesktopServices finds the slot by its name, so open must remain a slot that takes a QUrl.
    // The registration lasts as long as this object, which therefore has to exist before a report
    // is sent.
    MailCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("mailto"), this, "open"); }
    ~MailCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("mailto")); }
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened.append(url); }
};

namespace {

TEST(BugReportTest, ProcessorLineRoundsClocksJustShortOfAFigureAndNamesWhatTheTablesKnow)
{
    using C = BKBugReportWindowController;
    struct Case {
        int processors;
        quint64 hertz;
        int type;
        quint32 family;
        bool is64;
        const char *expected;
    };
    // The first row is 1 Hz short of 2.6 GHz and must still read 2.60, where cutting off digits
    // would give 2.59; the last is 2 Hz short of 3 GHz. An unknown processor type keeps its
    // number, as in "Unknown CPU (99)", and an unknown family simply adds no quoted name.
    const Case cases[] = {
        {4, 2599999999, 0x1000007, 0x37fc219f, true, "4x 2.60 GHz Intel x86-64 ‘Skylake’ (64-bit)"},
        {4, 2600000000, 0x1000007, 0x37fc219f, true, "4x 2.60 GHz Intel x86-64 ‘Skylake’ (64-bit)"},
        {1, 1250000000, 18, 0x77c184ae, false, "1x 1.25 GHz 32-bit PowerPC ‘G4’"},
        {2, 3000000000, 99, 0x12345678, true, "2x 3.00 GHz Unknown CPU (99) (64-bit)"},
        {8, 2999999998, 12, 0, false, "8x 3.00 GHz ARM"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(C::processorDescription(c.processors, c.hertz, C::processorTypeName(c.type),
                                          C::processorFamilyName(c.family), c.is64),
                  QString::fromUtf8(c.expected));
}

TEST(BugReportTest, ReportTypesAndSubjectUseTheEnglishTitleInCapitals)
{
    const QVariantList types = BKBugReportWindowController::bugReportTypes();
    ASSERT_EQ(types.size(), 11);
    EXPECT_EQ(types.first().toMap().value(QStringLiteral("title")).toString(), u"Miscellaneous");
    EXPECT_EQ(types.at(7).toMap().value(QStringLiteral("title")).toString(), u"Lost/Wrong Data");
    EXPECT_EQ(types.last().toMap().value(QStringLiteral("title")).toString(), u"Negative Comment");
    // The subject is built from the version, the type's title in capitals and the user's own
    // title. The type is passed as a number, so the order of the types is part of what callers
    // rely on.
    EXPECT_EQ(
        BKBugReportWindowController::subjectForReport(QStringLiteral("3.2.1 (b)"), 2, QStringLiteral("Sort by colour")),
        u"3.2.1 (b) - FEATURE IDEA: Sort by colour");
}

TEST(BugReportTest, SystemInformationLinesComeInOrderAndTheProcessorLineIsAlwaysThere)
{
    // Reports 12 items of which 3 are in the music library; the text below splits them into 9 plus
    // 3.
    BKBugReportWindowController::setItemCounter(
        [] { return std::make_optional(std::make_pair(qint64(12), std::make_optional(qint64(3)))); });
    const QStringList lines =
        BKBugReportWindowController::systemInformationString().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The counter is static and outlives this test, so it is cleared at once. The last check below
    // also depends on there being none.
    BKBugReportWindowController::setItemCounter({});
    QStringList labels;
    for (const QString &line : lines)
        labels.append(line.section(QStringLiteral(": "), 0, 0));
    const QStringList order{QStringLiteral("Library Version"), QStringLiteral("Computer Model"),
                            QStringLiteral("OS Version"),      QStringLiteral("Processor"),
                            QStringLiteral("Memory"),          QStringLiteral("Preferred Language"),
                            QStringLiteral("Item Count")};
    // Lines may be missing, but those present must keep this order, so each label has to stand
    // further along the list than the one before. A label not in the list gives −1 and a repeated
    // one gives the same position again; both fail the strict comparison.
    qsizetype previous = -1;
    for (const QString &label : labels) {
        const qsizetype position = order.indexOf(label);
        EXPECT_GT(position, previous) << label.toStdString();
        previous = position;
    }
    EXPECT_TRUE(labels.contains(u"Processor"));
    EXPECT_TRUE(lines.first().endsWith(u" (unknown)")) << lines.first().toStdString();
    EXPECT_EQ(lines.last(), u"Item Count: 9 (plus 3 in the music library)");
    // Without a library the count reads −1.
    EXPECT_TRUE(BKBugReportWindowController::systemInformationString().endsWith(
        u"Item Count: -1 (plus 0 in the music library)\n"));
}

TEST(BugReportTest, SendingNeedsATitleAndOpensOneMailWithTheInformationFirst)
{
    MailCatcher mail;
    BKBugReportWindowController controller;
    controller.showWindow();
    // Without a title nothing may be sent: the call has to leave the desktop untouched, and the
    // button must show as disabled.
    controller.sendBugReport();
    EXPECT_FALSE(controller.sendButtonIsEnabled());
    EXPECT_TRUE(mail.opened.isEmpty());

    controller.setBugReportType(8);
    controller.setBugReportTitleString(QStringLiteral("Slow & steady?"));
    controller.setBugReportAttributedString(QStringLiteral("Scrolling stutters."));
    EXPECT_TRUE(controller.sendButtonIsEnabled());
    controller.sendBugReport();
    ASSERT_EQ(mail.opened.size(), 1);
    const QUrl url = mail.opened.first();
    EXPECT_EQ(url.scheme(), u"mailto");
    // Checked in its encoded form because a bare & in the title would begin a new field of the
    // link. It has to arrive as %26, just as the question mark arrives as %3F.
    const QString encoded = QString::fromLatin1(url.toEncoded());
    EXPECT_TRUE(encoded.contains(u"PERFORMANCE%20ISSUE%3A%20Slow%20%26%20steady%3F")) << encoded.toStdString();
    // The link is split before it is decoded. The title's own & is still %26 at this point, so
    // "&body=" can only be the real separator; decoding first could create a false one.
    const QString body = QUrl::fromPercentEncoding(encoded.section(QStringLiteral("&body="), 1).toLatin1());
    EXPECT_TRUE(body.startsWith(u"Library Version: "));
    EXPECT_TRUE(body.endsWith(u"\n\nScrolling stutters."));
    // Runs pending events first, so that a close which was posted rather than done at once also
    // counts.
    QCoreApplication::processEvents();
    EXPECT_FALSE(controller.isWindowVisible());
}

TEST(BugReportTest, LongReportsAreCutToFitIntoAMailLink)
{
    // The three bodies grow differently when encoded: an "a" takes one character, the euro sign
    // nine (%E2%82%AC) and the emoji twelve. A limit applied to the unencoded length would
    // therefore let the last two through far too long. The emoji is also two UTF-16 units, which a
    // cut must not separate.
    for (const QString &body :
         {QString(200000, QLatin1Char('a')), QString(40000, QChar(0x20AC)), QStringLiteral("😀").repeated(30000)}) {
        const QString url =
            BKBugReportWindowController::mailtoURLString(QStringLiteral("a@b.c"), QStringLiteral("s"), body);
        EXPECT_LE(url.size(), BKBugReportWindowController::maximumMailURLLength);
        const QString decoded = QUrl::fromPercentEncoding(url.toLatin1());
        EXPECT_TRUE(decoded.endsWith(u"cut to fit into a mail.]"));
        // A cut through the middle of a percent sequence or of a surrogate pair would show up here
        // as a replacement character.
        EXPECT_FALSE(decoded.contains(QChar::ReplacementCharacter));
    }
    const QString shortLink = BKBugReportWindowController::mailtoURLString(QStringLiteral("a@b.c"), QStringLiteral("s"),
                                                                           QStringLiteral("short"));
    // A body that fits gets no note about cutting, and the @ of the address is encoded like any
    // other reserved character.
    EXPECT_EQ(shortLink, u"mailto:a%40b.c?subject=s&body=short");
}

// Crash reports in the folder the handler writes to, with file times set as the test needs.
class CrashReportOfferTest : public ::testing::Test {
protected:
    // Leftovers would change the outcome: old files compete by name with those of the test, and a
    // remembered name keeps a report from being offered again.
    void SetUp() override
    {
        folder = BKBugReportWindowController::crashReportFolders().first();
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        foundation::UserDefaults::standard().removeObjectForKey(BKBugReportLastPresentedCrashReportFilename);
    }
    void TearDown() override { QDir(folder).removeRecursively(); }

    // The age comes from hoursAgo alone and need not agree with the date in the name, so a test
    // can vary the two separately. A relative path may lead into a subfolder, which is created
    // when needed.
    QString writeReport(const QString &relativePath, const QByteArray &text, int hoursAgo)
    {
        const QString path = QDir(folder).filePath(relativePath);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        file.close();
        // Set after the file is closed, since a later write would move its modification time back
        // to now. For 47 hours this is 169,200 seconds ago, just inside the 172,800 of two days.
        const time_t then = std::time(nullptr) - time_t(hoursAgo) * 3600;
        utimbuf times{then, then};
        EXPECT_EQ(utime(QFile::encodeName(path).constData(), &times), 0);
        return path;
    }

    static QString prefix() { return QCoreApplication::applicationName() + QLatin1Char('_'); }

    QString folder;
};

TEST_F(CrashReportOfferTest, ReportFromTheLastTwoDaysIsOfferedOncePrefilled)
{
    // The name carries a date of 2024, yet the report counts as recent: the limit is measured from
    // the file's time.
    writeReport(prefix() + QStringLiteral("2024-05-01-120000.crash"), "Thread 0 crashed", 47);
    BKBugReportWindowController controller;
    controller._checkForOldCrashReports();
    ASSERT_TRUE(controller.isWindowVisible());
    EXPECT_EQ(controller.bugReportType(), 1);
    EXPECT_EQ(controller.bugReportTitleString(), u"Crash when I was ____");
    const QString rule(50, QLatin1Char('-'));
    EXPECT_EQ(controller.bugReportAttributedString(),
              QStringLiteral("Last time I ran the app, it crashed. Before it crashed, I ____\n\n\n\n") + rule +
                  QStringLiteral("\nCRASH REPORT (DO NOT DELETE)\n") + rule + QStringLiteral("\n\nThread 0 crashed"));
    // The name is stored as soon as the report is presented, before anything is sent. Closing the
    // window unsent is therefore enough to prevent a second offer.
    EXPECT_EQ(foundation::UserDefaults::standard().stringForKey(BKBugReportLastPresentedCrashReportFilename),
              prefix() + QStringLiteral("2024-05-01-120000.crash"));

    controller.window()->close();
    // Stands for the next start of the program: it shares nothing with the first controller but
    // the files and the defaults.
    BKBugReportWindowController nextLaunch;
    nextLaunch._checkForOldCrashReports();
    EXPECT_FALSE(nextLaunch.isWindowVisible());
}

TEST_F(CrashReportOfferTest, ReportOlderThanTwoDaysIsNeverOffered)
{
    writeReport(prefix() + QStringLiteral("2024-05-01-120000.crash"), "old", 49);
    BKBugReportWindowController controller;
    controller._checkForOldCrashReports();
    EXPECT_FALSE(controller.isWindowVisible());
    // A report passed over for its age is not remembered as presented.
    EXPECT_TRUE(
        foundation::UserDefaults::standard().stringForKey(BKBugReportLastPresentedCrashReportFilename).isEmpty());
}

TEST_F(CrashReportOfferTest, OnlyTheReportWhoseNameSortsLastIsConsidered)
{
    // Four of these five files are there to mislead. The one in the subfolder counts as the newest
    // although it is 49 hours old. The others dated 2099 would sort after it, but they lie in a
    // hidden folder, carry another program's prefix or lack the .crash ending, so they are no
    // candidates.
    writeReport(prefix() + QStringLiteral("2024-05-02-080000.crash"), "newest", 1);
    writeReport(QStringLiteral("sub/") + prefix() + QStringLiteral("2024-05-03-080000.crash"), "in a subfolder", 49);
    writeReport(QStringLiteral(".hidden/") + prefix() + QStringLiteral("2099-01-01-000000.crash"), "hidden", 1);
    writeReport(QStringLiteral("OtherProgram_2099-01-01-000000.crash"), "other", 1);
    writeReport(prefix() + QStringLiteral("2099-01-01-000000.txt"), "not a report", 1);
    BKBugReportWindowController controller;
    // The newest name is too old, and nothing older is looked at.
    controller._checkForOldCrashReports();
    EXPECT_FALSE(controller.isWindowVisible());

    // With that file gone, the report of 05-02 has the last name and, being one hour old, is
    // offered. The same controller can check again, so the first pass left nothing behind that
    // blocks it.
    QFile::remove(QDir(folder).filePath(QStringLiteral("sub/") + prefix() + QStringLiteral("2024-05-03-080000.crash")));
    controller._checkForOldCrashReports();
    ASSERT_TRUE(controller.isWindowVisible());
    EXPECT_TRUE(controller.bugReportAttributedString().endsWith(u"newest"));
}

TEST(ExceptionHandlerTest, DelegateLetsOnlyAccessibilityExceptionsThroughAndHidesTwoFromTheLog)
{
    BKBugReportWindowController controller;
    // Nothing in this test registers a delegate; constructing the controller is what does it.
    EXPECT_EQ(TWExceptionHandler::delegate(), &controller);
    EXPECT_EQ(TWExceptionHandler::mask(), 255u);
    const foundation::Exception accessibility(QStringLiteral("NSAccessibilityException"), QStringLiteral("no element"));
    const foundation::Exception layout(QStringLiteral("NSInternalInconsistencyException"),
                                       QStringLiteral("layout constraints are not satisfiable."));
    const foundation::Exception other(QStringLiteral("NSRangeException"), QStringLiteral("index 3 beyond bounds"));
    EXPECT_FALSE(controller.exceptionHandlerShouldLogException(accessibility, 255));
    EXPECT_FALSE(controller.exceptionHandlerShouldLogException(layout, 255));
    EXPECT_TRUE(controller.exceptionHandlerShouldLogException(other, 255));
    // Handled means that the process carries on, which AccessibilityExceptionIsIgnored shows with
    // a real throw. Being kept out of the log is a separate decision, as the two methods are asked
    // separately.
    EXPECT_TRUE(controller.exceptionHandlerShouldHandleException(accessibility, 255));
}

// Throws from inside event delivery, as a broken event handler would.
class ThrowingObject : public QObject {
public:
    explicit ThrowingObject(std::function<void()> thrower) : m_thrower(std::move(thrower)) {}
    bool event(QEvent *event) override
    {
        // Limited to QEvent::User so that other events Qt may deliver to the object pass through
        // normally.
        if (event->type() == QEvent::User)
            m_thrower();
        return QObject::event(event);
    }

private:
    std::function<void()> m_thrower;
};

// sendEvent() delivers at once on the caller's stack, so no event loop is needed and both objects
// can be locals. If the exception is swallowed on the way, this function returns and the caller
// carries on.
void deliverThrowingEvent(std::function<void()> thrower)
{
    ThrowingObject object(std::move(thrower));
    QEvent event(QEvent::User);
    QCoreApplication::sendEvent(&object, &event);
}

class UncaughtExceptionTest : public ::testing::Test {
protected:
    // Runs in the forked child, which shares `reports` with the test.
    void installHandler() const
    {
        // The prefix begins the names of the report files, which is how reportTexts finds them.
        // Installing happens in the child alone, so the test process keeps its own handling of
        // signals and exceptions.
        TWExceptionHandler::install(reports.path(), QStringLiteral("ApplicationTests_"));
        // Never deleted, so that it remains the delegate until the child ends.
        static BKBugReportWindowController *controller = new BKBugReportWindowController;
        (void)controller;
    }

    // Meant for the parent once the child has ended. The fixture is made anew for each test, so
    // the folder starts empty and the number of texts is the number of reports this child wrote.
    QStringList reportTexts() const
    {
        QStringList texts;
        for (const QFileInfo &file : QDir(reports.path()).entryInfoList({QStringLiteral("ApplicationTests_*.crash")})) {
            QFile report(file.filePath());
            if (report.open(QIODevice::ReadOnly))
                texts.append(QString::fromUtf8(report.readAll()));
        }
        return texts;
    }

    QTemporaryDir reports;
};

TEST_F(UncaughtExceptionTest, ExceptionInAnEventHandlerEndsTheProcessWithACrashReport)
{
    // _Exit(0) is reached only if the throw did not end the process, and a normal exit then fails
    // the signal check. Asterisks in the expected output are escaped because it is a regular
    // expression.
    EXPECT_EXIT(
        {
            installHandler();
            deliverThrowingEvent(
                [] { throw foundation::Exception(QStringLiteral("TestException"), QStringLiteral("boom")); });
            std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGABRT),
        "Terminating app due to uncaught exception 'TestException', reason '\\*\\*\\* boom'");
    // The file has to repeat the message that went to the error output and add a backtrace to it.
    const QStringList texts = reportTexts();
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(
        texts.first().contains(u"*** Terminating app due to uncaught exception 'TestException', reason '*** boom'"));
    EXPECT_TRUE(texts.first().contains(u"Backtrace:"));
}

TEST_F(UncaughtExceptionTest, AnythingElseThrownIsLoggedAndEndsTheProcessAsThrown)
{
    EXPECT_EXIT(
        {
            installHandler();
            deliverThrowingEvent([] { throw std::runtime_error("oops"); });
            std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGABRT), "ERROR - uncaught throw\\(\\) \"oops\"");
    const QStringList texts = reportTexts();
    ASSERT_EQ(texts.size(), 1);
    // An exception of a foreign type has no name of its own to report, so it appears as "thrown",
    // with the text of what() as its reason.
    EXPECT_TRUE(texts.first().contains(u"uncaught exception 'thrown', reason '*** oops'"));
}

TEST_F(UncaughtExceptionTest, ExceptionEscapingAThreadEndsTheProcessThroughTheSameHandler)
{
    // An exception that leaves a thread's function leads straight to std::terminate, without
    // passing through event delivery, and must still produce the same kind of report. The join()
    // keeps the main thread waiting for that; otherwise _Exit(0) could end the child first.
    EXPECT_EXIT(
        {
            installHandler();
            std::thread worker(
                [] { throw foundation::Exception(QStringLiteral("WorkerException"), QStringLiteral("lost")); });
            worker.join();
            std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGABRT), "uncaught exception 'WorkerException', reason '\\*\\*\\* lost'");
    const QStringList texts = reportTexts();
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(texts.first().contains(u"uncaught exception 'WorkerException', reason '*** lost'"));
}

TEST_F(UncaughtExceptionTest, AccessibilityExceptionIsIgnored)
{
    // The child can end with code 7 only by running on past the throw, so the code itself proves
    // that the exception was absorbed.
    EXPECT_EXIT(
        {
            installHandler();
            deliverThrowingEvent([] {
                throw foundation::Exception(QStringLiteral("NSAccessibilityException"), QStringLiteral("gone"));
            });
            std::_Exit(7);
        },
        ::testing::ExitedWithCode(7), "");
    EXPECT_TRUE(reportTexts().isEmpty());
}

TEST_F(UncaughtExceptionTest, FatalSignalWritesOneReportAndKeepsItsDefaultEnd)
{
    // The parent must still see SIGSEGV as the cause of death: the handler may write its report
    // but must not turn the crash into an ordinary exit.
    EXPECT_EXIT(
        {
            installHandler();
            std::raise(SIGSEGV);
            std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    const QStringList texts = reportTexts();
    // Exactly one, so ending by the signal must not add a second report to the first.
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(texts.first().contains(u"Crashed with signal SIGSEGV"));
    EXPECT_TRUE(texts.first().contains(u"Process: ApplicationTests_"));
}

} // namespace

#include "BKBugReportWindowControllerTest.moc"
