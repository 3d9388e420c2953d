/*
 * Tests the message a shelf shows in place of its items when it has none. A shelf subclass fills
 * in the message on request and counts the requests; the fixture builds it on the header's root
 * shelf and displays it through the document. The tests then add, delete or filter items, or
 * change a key the subclass names, and compare the message's visibility with what the shelf holds.
 * The placement tests put the shelf's view in a real window and measure the message there.
 */
#include "ShelfStylesTestSupport.h"

#include "ArrayController.h"
#include "Predicate.h"
#include "TWManagedRootShelf.h"
#include "TWWhyNoMediaView.h"

#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>

#include <gtest/gtest.h>

namespace {

using Shelf = TWShelfSourceViewController;

// A shelf of one media type whose message can be switched on and off, counting how often it was asked.
class MessageShelf : public TWShelfSourceViewController {
public:
    // The predicate limits the shelf to items whose type equals mediaType, so a library with items
    // of other types can still leave this shelf empty.
    MessageShelf(TWSourceViewController *parent, std::shared_ptr<TWManagedShelf> shelf, const QString &mediaType)
        : TWShelfSourceViewController(parent, std::move(shelf))
    {
        setMediaFetchPredicate(
            foundation::Predicate::predicateWithFormat(QStringLiteral("%K = %@"), {QStringLiteral("type"), mediaType}));
    }

    // The answer populateWhyNoMediaView gives. Changing it notifies nobody, so it takes effect the
    // next time the shelf asks.
    bool populates = true;
    int populateCalls = 0;

    QStringList shelfSourceKeyPathsAffectingWhyNoMediaView() const override
    {
        // Adds to the base class's keys instead of replacing them, so the changes the base already
        // reacts to still count.
        return TWShelfSourceViewController::shelfSourceKeyPathsAffectingWhyNoMediaView()
               << QStringLiteral("localizedErrorString");
    }

    bool populateWhyNoMediaView() override
    {
        // Counted before the early return, so a refusal is a request too; the notPopulated case
        // relies on this.
        ++populateCalls;
        if (!populates)
            return false;
        whyNoMediaView()->setMessageText(QStringLiteral("No toys yet"));
        whyNoMediaView()->setInformativeText(QStringLiteral("Scan a toy's barcode, or add one by hand, and it "
                                                            "will be shelved here with the others of its kind."));
        // Buttons are added, not replaced. Filling twice without emptying in between would leave
        // two, which the tests' button counts would reveal.
        whyNoMediaView()->addButtonWithTitle(QStringLiteral("Add Toy"), {});
        return true;
    }
};

struct WhyNoMedia : ShelfStylesFixture {
    std::shared_ptr<MessageShelf> shelf;

    void makeShelf(bool populates)
    {
        shelf = std::make_shared<MessageShelf>(header(), header()->rootShelfManagedObject(), QStringLiteral("Toy"));
        shelf->populates = populates;
    }
    void TearDown() override
    {
        // display() was given a raw pointer to the shelf, so the document lets go of it before the
        // fixture drops its reference. The base TearDown runs last because the document is still
        // needed here.
        if (document)
            document->setDisplayedSource(nullptr);
        shelf.reset();
        ShelfStylesFixture::TearDown();
    }
    // isHidden looks at the widget's own state, so this works without a shown window; isVisible
    // would be false until the ancestors are shown.
    bool messageShown() const { return !shelf->whyNoMediaView()->isHidden(); }
};

TEST_F(WhyNoMedia, TheMessageIsHiddenUntilTheShelfIsKnownToBeEmpty)
{
    makeShelf(true);
    // Inserted before the shelf is displayed, so the first display already finds an item.
    ownedItem(QStringLiteral("Kite"), QStringLiteral("Toy"));
    display(shelf.get());
    ASSERT_NE(shelf->whyNoMediaView(), nullptr);
    EXPECT_FALSE(messageShown());
    EXPECT_LE(shelf->whyNoMediaView()->maximumWidth(), 500);
}

struct PopulateCase {
    const char *name;
    bool populates;
};

struct WhyNoMediaForEmptyShelf : WhyNoMedia, ::testing::WithParamInterface<PopulateCase> {};

TEST_P(WhyNoMediaForEmptyShelf, ShowsExactlyWhenTheShelfHasSomethingToSay)
{
    makeShelf(GetParam().populates);
    display(shelf.get());
    EXPECT_GE(shelf->populateCalls, 1);
    EXPECT_EQ(messageShown(), GetParam().populates);
    EXPECT_TRUE(shelf->media().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Populating, WhyNoMediaForEmptyShelf,
                         ::testing::Values(PopulateCase{"populated", true}, PopulateCase{"notPopulated", false}),
                         [](const ::testing::TestParamInfo<PopulateCase> &info) { return info.param.name; });

TEST_F(WhyNoMedia, TheFirstItemHidesAndEmptiesTheMessageAndTheLastOneBringsItBack)
{
    makeShelf(true);
    display(shelf.get());
    ASSERT_TRUE(messageShown());
    ASSERT_EQ(shelf->whyNoMediaView()->buttons().size(), 1);

    auto kite = ownedItem(QStringLiteral("Kite"), QStringLiteral("Toy"));
    ASSERT_EQ(shelf->media().size(), 1);
    EXPECT_FALSE(messageShown());
    EXPECT_TRUE(shelf->whyNoMediaView()->messageText().isEmpty());
    EXPECT_TRUE(shelf->whyNoMediaView()->informativeText().isEmpty());
    EXPECT_TRUE(shelf->whyNoMediaView()->buttons().isEmpty());

    // The deletion is followed by processPendingChanges so that the shelf has heard of it before
    // its media are read.
    context().deleteObject(kite);
    context().processPendingChanges();
    ASSERT_TRUE(shelf->media().isEmpty());
    EXPECT_TRUE(messageShown());
    EXPECT_EQ(shelf->whyNoMediaView()->messageText(), QStringLiteral("No toys yet"));
    EXPECT_EQ(shelf->whyNoMediaView()->buttons().size(), 1) << "filled once, not twice";
}

TEST_F(WhyNoMedia, ItemsHiddenByTheFilterShowAnEmptyListNotTheMessage)
{
    makeShelf(true);
    ownedItem(QStringLiteral("Kite"), QStringLiteral("Toy"));
    display(shelf.get());
    shelf->setShelfSourceViewStyle(Shelf::ListViewStyle);
    const int callsBefore = shelf->populateCalls;
    // No toy passes a Book filter, so the arranged list drops to 0 rows, yet the shelf itself
    // still holds the kite and the message stays hidden.
    shelf->setFilterMediaType(QStringLiteral("Book"));
    ASSERT_EQ(shelf->shelfMediaArrayController()->arrangedObjects().size(), 0);
    EXPECT_EQ(shelf->mediaTableView()->model()->rowCount(), 0) << "an empty list";
    EXPECT_FALSE(messageShown());
    EXPECT_EQ(shelf->populateCalls, callsBefore) << "a shelf with items is never asked for the message";
}

TEST_F(WhyNoMedia, ASubclassesKeyPathsAlsoDecideTheMessage)
{
    makeShelf(false);
    display(shelf.get());
    ASSERT_FALSE(messageShown());
    shelf->populates = true;
    // The flag alone triggers nothing. This key, named in the subclass's list, is what makes the
    // shelf ask again and get true.
    shelf->setLocalizedErrorString(QStringLiteral("Something happened"));
    EXPECT_TRUE(messageShown());
}

struct PlacementCase {
    int shelfWidth;
};

struct WhyNoMediaPlacement : WhyNoMedia, ::testing::WithParamInterface<PlacementCase> {};

TEST_P(WhyNoMediaPlacement, SitsInTheShownPageCentredOnTheShelfAndNarrowerThanIt)
{
    makeShelf(true);
    display(shelf.get());
    ShelfWindow window(shelf->view(), QSize(GetParam().shelfWidth, 480));
    window.window.show();
    // The new size arrives through the event loop, so nothing is measured until the view has the
    // requested width.
    ASSERT_TRUE(processEventsUntil([&] { return shelf->view()->width() == GetParam().shelfWidth; }));
    ASSERT_TRUE(messageShown());

    for (int style : {Shelf::ListViewStyle, Shelf::CoversViewStyle, Shelf::ChartsViewStyle}) {
        shelf->setShelfSourceViewStyle(style);
        QWidget *shelfView = shelf->view();
        TWWhyNoMediaView *message = shelf->whyNoMediaView();
        EXPECT_EQ(message->parentWidget(), shelf->tabView()->currentWidget()) << "in the page of style " << style;
        EXPECT_TRUE(message->isVisible());
        EXPECT_LE(message->width(), 500);
        // Together with the 500 limit this gives at most 500 at width 1200, 408 at 420 and 248 at
        // 260.
        EXPECT_LE(message->width(), shelfView->width() - 12);
        EXPECT_GT(message->width(), 0);
        // The message's parent is the page, so its centre is mapped into the shelf view's
        // coordinates before comparing. One pixel of tolerance covers integer rounding of the
        // centres.
        const QPoint centre = message->mapTo(shelfView, message->rect().center());
        EXPECT_NEAR(centre.x(), shelfView->rect().center().x(), 1);
        EXPECT_NEAR(centre.y(), shelfView->rect().center().y(), 1);
    }

    // It follows the shelf's size.
    window.window.resize(GetParam().shelfWidth / 2 + 20, 300);
    // Widths 1200, 420 and 260 become 620, 230 and 150, so the message may then be at most 608,
    // 218 and 138 wide.
    ASSERT_TRUE(processEventsUntil([&] { return shelf->view()->width() == GetParam().shelfWidth / 2 + 20; }));
    TWWhyNoMediaView *message = shelf->whyNoMediaView();
    EXPECT_LE(message->width(), shelf->view()->width() - 12);
    EXPECT_NEAR(message->mapTo(shelf->view(), message->rect().center()).y(), shelf->view()->rect().center().y(), 1);
}

INSTANTIATE_TEST_SUITE_P(Widths, WhyNoMediaPlacement,
                         ::testing::Values(PlacementCase{1200}, PlacementCase{420}, PlacementCase{260}));

} // namespace
