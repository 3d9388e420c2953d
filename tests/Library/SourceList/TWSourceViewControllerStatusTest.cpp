/*
 * Checks what a source reports about its state: the count shown as its status title, the time that
 * title last changed, the token it holds while busy, and its error popover. The token tests watch
 * a counter shared by the whole process, so they compare it with a baseline read at the start and
 * not with fixed numbers. They also run the main queue by hand, because an idle source gives up
 * its first token only on a later turn. The last test needs a real document, since changes are
 * stamped only once its window exists.
 */
#include "FakeSources.h"

#include "OpenLibraryDocumentFixture.h"
#include "Popover.h"
#include "ProcessTermination.h"
#include "TWPendingUserWorkToken.h"

#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <gtest/gtest.h>

using namespace fake_sources;

TEST(SourceStatus, StatusTitleIsTheCountAndNothingForZero)
{
    auto root = makeEmptyRoot();
    FakeShelfSource shelf(root.get(), QStringLiteral("S"));
    EXPECT_TRUE(shelf.statusButtonTitle().isNull());
    shelf.setCount(42);
    EXPECT_EQ(shelf.statusButtonTitle(), QStringLiteral("42"));
    // The epoch stands for "never changed", even though the count has just gone from nothing to
    // 42.
    EXPECT_EQ(shelf.statusButtonTitleLastChangedDate(), QDateTime::fromMSecsSinceEpoch(0))
        << "no document with a window yet: nothing flashes";
    EXPECT_EQ(shelf.normalizedProgress(), 1.0);
}

TEST(SourceStatus, BusySourceHoldsOneTokenUntilIdleAndTakesANewOneWhenBusyAgain)
{
    auto root = makeEmptyRoot();
    // Work already waiting is run before the baseline is read, so a release still queued cannot
    // shift the count in the middle of the test.
    fake_sources::runMainQueue();
    const int before = power::ProcessTermination::suddenTerminationDisabledCount();
    // The last argument starts the source at progress 0.5, so it is busy from the moment it is
    // made.
    auto shelf = std::make_shared<FakeShelfSource>(root.get(), QStringLiteral("S"), QString(), nullptr, 0.5);
    ASSERT_NE(shelf->pendingUserWorkToken(), nullptr);
    // Named while it is being made, before it has a title.
    EXPECT_TRUE(shelf->pendingUserWorkToken()->reason().endsWith(QStringLiteral("> is initializing")))
        << shelf->pendingUserWorkToken()->reason().toStdString();
    EXPECT_EQ(power::ProcessTermination::suddenTerminationDisabledCount(), before + 1);

    // This is the turn on which an idle source would drop its token. A busy one must keep it
    // without adding a second.
    fake_sources::runMainQueue();
    ASSERT_NE(shelf->pendingUserWorkToken(), nullptr);
    EXPECT_EQ(power::ProcessTermination::suddenTerminationDisabledCount(), before + 1) << "one token, not two";

    // Going from one busy value to another keeps the token. Only reaching 1.0 releases it.
    shelf->setProgress(0.7);
    EXPECT_EQ(power::ProcessTermination::suddenTerminationDisabledCount(), before + 1);
    shelf->setProgress(1.0);
    EXPECT_EQ(shelf->pendingUserWorkToken(), nullptr);
    EXPECT_EQ(power::ProcessTermination::suddenTerminationDisabledCount(), before);

    // Becoming busy again takes a fresh token. The source has its title by now, so the reason
    // names it.
    shelf->setProgress(0.1);
    ASSERT_NE(shelf->pendingUserWorkToken(), nullptr);
    EXPECT_TRUE(shelf->pendingUserWorkToken()->reason().endsWith(QStringLiteral(": S> has operations in progress")));
    EXPECT_EQ(power::ProcessTermination::suddenTerminationDisabledCount(), before + 1);
    // The source is dropped at progress 0.1, still busy, so its destruction has to bring the count
    // back to the baseline.
    shelf.reset();
    EXPECT_EQ(power::ProcessTermination::suddenTerminationDisabledCount(), before) << "a source that goes lets go";
}

TEST(SourceStatus, IdleSourceReleasesItsInitialisingTokenOnTheNextTurn)
{
    auto root = makeEmptyRoot();
    fake_sources::runMainQueue();
    const int before = power::ProcessTermination::suddenTerminationDisabledCount();
    FakeShelfSource shelf(root.get(), QStringLiteral("S"));
    EXPECT_NE(shelf.pendingUserWorkToken(), nullptr);
    EXPECT_EQ(power::ProcessTermination::suddenTerminationDisabledCount(), before + 1);
    fake_sources::runMainQueue();
    EXPECT_EQ(shelf.pendingUserWorkToken(), nullptr);
    EXPECT_EQ(power::ProcessTermination::suddenTerminationDisabledCount(), before);

    // NaN compares unequal to every number, itself included, so it can never equal the 1.0 of an
    // idle source. The token therefore has to outlast the turn that releases it above.
    class NotANumber : public FakeShelfSource {
    public:
        using FakeShelfSource::FakeShelfSource;
        double normalizedProgress() const override { return std::nan(""); }
    };
    NotANumber odd(root.get(), QStringLiteral("Odd"));
    fake_sources::runMainQueue();
    EXPECT_NE(odd.pendingUserWorkToken(), nullptr) << "NaN is not idle";
}

TEST(SourceErrors, ErrorPopoverShowsTheTextAndClosesWhenTheErrorIsCleared)
{
    auto root = makeEmptyRoot();
    FakeShelfSource shelf(root.get(), QStringLiteral("S"));
    QWidget window;
    window.resize(300, 200);
    auto *anchor = new QWidget(&window);
    anchor->setGeometry(10, 10, 40, 20);
    window.show();
    // The popover is placed against the anchor, so the test waits until the anchor's window is
    // really on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    shelf.showErrorDisplayPopoverRelativeTo(anchor);
    EXPECT_EQ(shelf.errorDisplayPopover(), nullptr) << "no error, no popover";

    shelf.setLocalizedErrorString(QStringLiteral("The library of Jo could not be read."));
    shelf.showErrorDisplayPopoverRelativeTo(anchor);
    appkit::Popover *popover = shelf.errorDisplayPopover();
    ASSERT_NE(popover, nullptr);
    EXPECT_TRUE(popover->isShown());
    // The label is found by its object name. The same pointer is read again after the text
    // changes, which shows that the open popover is updated in place.
    auto *text = popover->contentWidget()->findChild<QLabel *>(QStringLiteral("errorText"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), QStringLiteral("The library of Jo could not be read."));
    shelf.setLocalizedErrorString(QStringLiteral("Still unreadable."));
    EXPECT_EQ(text->text(), QStringLiteral("Still unreadable.")) << "the popover shows the current text";

    // The popover and text pointers must not be used from here on, as the source has let go of the
    // popover.
    shelf.clearError();
    EXPECT_TRUE(shelf.localizedErrorString().isNull());
    EXPECT_EQ(shelf.errorDisplayPopover(), nullptr) << "closed and forgotten";

    shelf.setLocalizedErrorString(QStringLiteral("Again."));
    shelf.showErrorDisplayPopoverRelativeTo(anchor);
    ASSERT_NE(shelf.errorDisplayPopover(), nullptr) << "the next request makes a new one";
    EXPECT_TRUE(shelf.errorDisplayPopover()->isShown());
    // Setting a null text closes the popover just as clearError() does.
    shelf.setLocalizedErrorString(QString());
    EXPECT_EQ(shelf.errorDisplayPopover(), nullptr);
}

namespace {

struct SourceStatusInWindow : OpenLibraryDocumentFixture {};

} // namespace

TEST_F(SourceStatusInWindow, StatusChangesAreStampedOnlyAfterTheWindowIsMade)
{
    TWSourceViewController *header = document->rootSource()->libraryHeaderSource();
    auto shelf = addChild(header, std::make_shared<FakeShelfSource>(header, QStringLiteral("S")));
    shelf->setCount(3);
    EXPECT_EQ(shelf->statusButtonTitleLastChangedDate(), QDateTime::fromMSecsSinceEpoch(0)) << "start-up";

    document->makeWindowControllers();
    ASSERT_TRUE(document->hasLoadedNib());
    // Read before the change, so the stamp can be equal to it or later. Equality is allowed
    // because both may fall in the same millisecond.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    // The count was already 3, so the title stays "3" and nothing is stamped. Going to 4 changes
    // it.
    shelf->setCount(3);
    EXPECT_EQ(shelf->statusButtonTitleLastChangedDate(), QDateTime::fromMSecsSinceEpoch(0)) << "same title";
    shelf->setCount(4);
    EXPECT_GE(shelf->statusButtonTitleLastChangedDate(), before);

    // A change of the static visibility wish draws attention too.
    class Switchable : public FakeShelfSource {
    public:
        using FakeShelfSource::FakeShelfSource;
        bool canBeToggled() const override { return true; }
    };
    // No count is set on this source, so the number cannot be what stamps it.
    auto switchable = addChild(header, std::make_shared<Switchable>(header, QStringLiteral("T")));
    switchable->setToggledValue(true);
    EXPECT_GE(switchable->statusButtonTitleLastChangedDate(), before);
}
