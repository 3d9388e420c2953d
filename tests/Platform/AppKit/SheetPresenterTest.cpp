/*
 * Checks that dialogs begun as sheets announce themselves before they appear, become window-modal
 * children of their window and report their result. A listener writes the notification and the
 * dialog's show event into one list, so comparing that list checks the order as well as the number
 * of events. The listener must exist before the sheet begins. The last test covers the case
 * without a window, where nothing is announced.
 */
#include "SheetPresenter.h"
#include "ErrorAlert.h"
#include "NotificationCenter.h"

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QMessageBox>
#include <gtest/gtest.h>

using appkit::SheetPresenter;
using foundation::NotificationCenter;

namespace {

// Records, in order, every will-begin notification and the showing of any dialog.
struct SheetListener : QObject {
    QWidget *window;
    QStringList events;
    NotificationCenter::Token token;

    explicit SheetListener(QWidget *window) : window(window)
    {
        token = NotificationCenter::defaultCenter().addObserver(
            appkit::WindowWillBeginSheetNotification, nullptr, [this](const foundation::Notification &) {
                // Looks for visible dialogs at the moment of the notification. One shown before it
                // became the window's child is not found here, but the event filter would have
                // recorded it as shown first.
                const QList<QDialog *> dialogs = this->window->findChildren<QDialog *>();
                const bool anyShown =
                    std::any_of(dialogs.begin(), dialogs.end(), [](QDialog *d) { return d->isVisible(); });
                events.append(anyShown ? QStringLiteral("will begin after a dialog showed")
                                       : QStringLiteral("will begin"));
            });
        // A filter on the application object sees the events of the program's widgets, so it
        // catches dialogs that do not exist yet.
        qApp->installEventFilter(this);
    }
    // The observer's lambda holds this and must not outlive the listener.
    ~SheetListener() override { NotificationCenter::defaultCenter().removeObserver(token); }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<QDialog *>(watched))
            events.append(QStringLiteral("shown"));
        // False lets the event go on to the dialog; true would swallow it.
        return false;
    }
};

struct SheetFixture : ::testing::Test {
    QWidget window;
    void SetUp() override
    {
        window.resize(400, 300);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
};

TEST_F(SheetFixture, EverySheetPostsWillBeginBeforeItsDialogShows)
{
    const std::function<QDialog *()> makers[] = {
        [] { return new QDialog; },
        [] { return new QMessageBox(QMessageBox::Warning, QStringLiteral("Delete?"), QStringLiteral("Really?")); },
        [] {
            auto *dialog = new QFileDialog;
            dialog->setOption(QFileDialog::DontUseNativeDialog);
            return dialog;
        },
    };
    for (const auto &make : makers) {
        SheetListener listener(&window);
        QDialog *dialog = make();
        // Neither Accepted (1) nor Rejected (0), so a callback that did not run cannot pass for a
        // result.
        int result = -1;
        SheetPresenter::beginSheet(dialog, &window, [&](int code) { result = code; });
        EXPECT_EQ(listener.events, (QStringList{QStringLiteral("will begin"), QStringLiteral("shown")}))
            << dialog->metaObject()->className();
        EXPECT_EQ(dialog->parentWidget(), &window);
        EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
        // done() ends the dialog within the call, so the result can be read on the next line.
        dialog->done(QDialog::Accepted);
        EXPECT_EQ(result, int(QDialog::Accepted));
        delete dialog;
    }
}

TEST_F(SheetFixture, AnErrorSheetGoesThroughThePresenter)
{
    SheetListener listener(&window);
    bool presented = false;
    appkit::beginErrorSheet(foundation::Error(QStringLiteral("TestDomain"), 1, {}), &window,
                            [&](bool) { presented = true; });
    EXPECT_EQ(listener.events, (QStringList{QStringLiteral("will begin"), QStringLiteral("shown")}));
    // The alert is created inside beginErrorSheet(), so the test reaches it as a child of the
    // window.
    auto *alert = window.findChild<QMessageBox *>();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
    alert->done(0);
    EXPECT_TRUE(presented);
}

TEST_F(SheetFixture, WithoutAWindowTheDialogIsApplicationModalAndNothingIsPosted)
{
    SheetListener listener(&window);
    QDialog dialog;
    SheetPresenter::beginSheet(&dialog, nullptr);
    EXPECT_EQ(listener.events, QStringList{QStringLiteral("shown")});
    EXPECT_EQ(dialog.windowModality(), Qt::ApplicationModal);
    // Closes the dialog before the local object is destroyed.
    dialog.reject();
}

} // namespace
