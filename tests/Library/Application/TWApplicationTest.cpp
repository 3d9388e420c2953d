/*
 * Exercises the shared application object with real widgets and a running event loop: redirecting
 * events to a sink, presenting errors as alerts or sheets, cancelling a quit and building the
 * version string. The tests share one instance, so what a test installs on it, such as a sink, a
 * termination review or a registered document, must expire or be taken back before the test's
 * locals go.
 */
#include "TWApplication.h"

#include "Document.h"
#include "DocumentController.h"
#include "TWApplicationEventSink.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

struct CountingSink : TWApplicationEventSink {
    // The sink's answer for every event: true swallows it, false lets it go on to the widget.
    bool consume = true;
    int keyPresses = 0;
    bool handleRedirectedEvent(QEvent *event) override
    {
        // A key click is a press and a release, so counting presses alone gives one per click.
        if (event->type() == QEvent::KeyPress)
            ++keyPresses;
        return consume;
    }
};

TWApplication &app()
{
    return *TWApplication::sharedApplication();
}

TEST(TWApplication, SinkSwallowsKeysUntilItExpires)
{
    QLineEdit edit;
    edit.show();
    edit.activateWindow();
    edit.setFocus();
    auto sink = std::make_shared<CountingSink>();
    app().redirectEventsTo(sink, QDateTime::currentDateTimeUtc().addMSecs(300));
    QTest::keyClick(&edit, Qt::Key_A);
    EXPECT_EQ(edit.text(), QString());
    EXPECT_EQ(sink->keyPresses, 1);
    // Waits 350 ms against a deadline of 300 ms, so the next key comes after the expiry: it
    // reaches the field as "b" and the count stays at 1.
    QTest::qWait(350);
    QTest::keyClick(&edit, Qt::Key_B);
    EXPECT_EQ(edit.text(), QStringLiteral("b"));
    EXPECT_EQ(app().eventSink(), nullptr);
    EXPECT_EQ(sink->keyPresses, 1);
}

TEST(TWApplication, SinkThatDeclinesLetsEventsThrough)
{
    QLineEdit edit;
    edit.show();
    auto sink = std::make_shared<CountingSink>();
    sink->consume = false;
    app().redirectEventsTo(sink, QDateTime::currentDateTimeUtc().addSecs(10));
    QTest::keyClick(&edit, Qt::Key_C);
    EXPECT_EQ(edit.text(), QStringLiteral("c"));
    EXPECT_EQ(sink->keyPresses, 1);
    // A deadline already past leaves no sink. The valid call after it puts one back, so that the
    // null sink has something to remove.
    app().redirectEventsTo(sink, QDateTime::currentDateTimeUtc().addSecs(-1));
    EXPECT_EQ(app().eventSink(), nullptr);
    app().redirectEventsTo(sink, QDateTime::currentDateTimeUtc().addSecs(10));
    app().redirectEventsTo(nullptr, QDateTime::currentDateTimeUtc().addSecs(10));
    EXPECT_EQ(app().eventSink(), nullptr);
}

// Clicks the button titled `title` of the next application-modal alert.
void answerNextAlert(const QString &title, std::atomic<bool> &answered)
{
    // The alert holds up its caller until it is answered, so the click has to come from a timer
    // that looks for it every 10 ms.
    auto *poll = new QTimer(&app());
    QObject::connect(poll, &QTimer::timeout, poll, [poll, title, &answered] {
        auto *alert = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!alert)
            return;
        for (QAbstractButton *button : alert->buttons())
            if (button->text() == title) {
                // Both steps come before the click, which may close the alert and let the waiting
                // worker read the flag at once. The timer is deleted later because this runs
                // inside its own signal.
                poll->deleteLater();
                answered = true;
                button->click();
            }
    });
    poll->start(10);
}

TEST(TWApplication, ErrorFromWorkerIsPresentedOnTheMainThreadAndAnsweredAfterTheAlertCloses)
{
    // Static because a message handler is a plain function pointer, so its lambda can't capture a
    // local.
    static QStringList logged;
    logged.clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
        logged.append(text);
    });
    std::atomic<bool> answered = false;
    std::atomic<bool> blockRanOnMain = false;
    std::atomic<bool> answeredBeforeReturn = false;
    std::atomic<bool> workerDone = false;
    bool result = false;
    // Options and blocks pair up by position: "Repair" is second, so the second block runs and its
    // true becomes the result. The first returns false, so a mix-up would show.
    const foundation::Error error(
        QStringLiteral("TWErrorDomain"), 1,
        {{foundation::LocalizedDescriptionKey, QStringLiteral("Something failed.")},
         {foundation::LocalizedRecoveryOptionsErrorKey, QStringList{QStringLiteral("Try Again"), QStringLiteral("Repair")}},
         {foundation::RecoveryBlocksErrorKey,
          QVariant::fromValue(foundation::RecoveryBlocks{[] { return false; }, [&] {
                                                              blockRanOnMain = QThread::currentThread() == app().thread();
                                                              return true;
                                                          }})}});
    answerNextAlert(QStringLiteral("Repair"), answered);
    std::thread worker([&] {
        result = app().presentError(error);
        answeredBeforeReturn = answered.load();
        workerDone = true;
    });
    QElapsedTimer clock;
    clock.start();
    // The alert needs this thread's event loop, so joining the worker straight away would leave
    // both threads waiting for each other.
    while (!workerDone && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    worker.join();
    qInstallMessageHandler(previous);
    EXPECT_TRUE(result);
    EXPECT_TRUE(blockRanOnMain);
    EXPECT_TRUE(answeredBeforeReturn);
    ASSERT_FALSE(logged.isEmpty());
    EXPECT_TRUE(logged.first().startsWith(QStringLiteral("Presenting error: ")));
    EXPECT_TRUE(logged.first().contains(QStringLiteral("\nuserInfo: ")));
}

TEST(TWApplication, SheetAimedAtAChildWindowGoesToTheDocumentsWindow)
{
    QWidget libraryWindow;
    libraryWindow.show();
    appkit::Document document;
    document.addWindow(&libraryWindow);
    appkit::DocumentController::shared().addDocument(&document);
    // The panel is a child of the document's window but isn't registered with the document itself.
    QDialog panel(&libraryWindow);
    panel.show();

    app().presentErrorModalForWindow(foundation::Error(QStringLiteral("D"), 1), &panel);
    auto *sheet = libraryWindow.findChild<QMessageBox *>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    // The search above covers all descendants, the panel's included, so only this check proves
    // that the sheet doesn't belong to the panel.
    EXPECT_EQ(panel.findChild<QMessageBox *>(), nullptr);
    sheet->close();

    // A window that belongs to no document gets the sheet itself.
    QWidget stray;
    stray.show();
    app().presentErrorModalForWindow(foundation::Error(QStringLiteral("D"), 2), &stray);
    EXPECT_NE(stray.findChild<QMessageBox *>(), nullptr);
    // The controller outlives this test while the document is a local, so it must be taken out
    // before it is destroyed.
    appkit::DocumentController::shared().removeDocument(&document);
}

TEST(TWApplication, CancelledQuitClearsTheTerminatingFlag)
{
    bool terminatingDuringReview = false;
    // Returning false cancels the quit, so terminate() comes back here. The flag is recorded
    // inside the review, since it is cleared again afterwards.
    app().setTerminationReview([&] {
        terminatingDuringReview = app().isTerminating();
        return false;
    });
    app().terminate();
    // The review refers to a local of this test and must not stay installed beyond it.
    app().setTerminationReview({});
    EXPECT_TRUE(terminatingDuringReview);
    EXPECT_FALSE(app().isTerminating());
}

TEST(TWApplication, VersionStringAddsANonEmptyVariant)
{
    const auto version = [](const QVariantMap &info) { return TWApplication::versionNumberStringFromInfoDictionary(info); };
    const QString key = QStringLiteral("BKComparableVersionDescription");
    const QString variant = QStringLiteral("BKBuildVariant");
    EXPECT_EQ(version({{key, QStringLiteral("3.2.1")}}), QStringLiteral("3.2.1"));
    // An empty variant adds nothing, not even a trailing space, while "beta 2" is joined to
    // "3.2.1" by one space. Without a version the result is null, even if a variant is given.
    EXPECT_EQ(version({{key, QStringLiteral("3.2.1")}, {variant, QString()}}), QStringLiteral("3.2.1"));
    EXPECT_EQ(version({{key, QStringLiteral("3.2.1")}, {variant, QStringLiteral("beta 2")}}), QStringLiteral("3.2.1 beta 2"));
    EXPECT_TRUE(version({{variant, QStringLiteral("beta 2")}}).isNull());
}

TEST(TWApplication, AcknowledgmentsAreAResource)
{
    EXPECT_TRUE(app().acknowledgmentsFilePath().endsWith(QStringLiteral("/Acknowledgments.txt")));
}

} // namespace
