/*
 * Checks the offer to delete the remaining sample items that follows when the user deletes one.
 * The deletion makes the document look, about a tenth of a second later, for owned sample items
 * that are left; if there are some, it shows a message box whose buttons delete them or leave them
 * alone. The tests drive that delay with the manual clock of foundation::Timer, which is shared
 * state and is switched back in TearDown. The document's prompt count rises with each such look,
 * even when no box appears.
 */
#include "OpenLibraryDocumentFixture.h"

#include "FetchRequest.h"
#include "TWLibraryManagedObjectContext.h"
#include "TWManagedMediaCreationReason.h"
#include "TWManagedPhysicalMedium.h"
#include "Timer.h"
#include "UndoManager.h"

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QMessageBox>

namespace {

using std::chrono::milliseconds;

struct SampleItems : OpenLibraryDocumentFixture {
    void SetUp() override
    {
        OpenLibraryDocumentFixture::SetUp();
        foundation::Timer::setManualClock(true);
    }
    void TearDown() override
    {
        // A test that stops early can leave the box open, so it is closed while the document still
        // exists.
        if (QMessageBox *alert = document ? document->deleteSampleItemsAlert() : nullptr)
            alert->close();
        foundation::Timer::setManualClock(false);
        OpenLibraryDocumentFixture::TearDown();
    }

    TWLibraryManagedObjectContext &context() const { return *document->libraryManagedObjectContext(); }
    foundation::UndoManager &undo() const { return *document->undoManager(); }

    // The creation reason, not the title, decides whether the item counts as a sample.
    std::shared_ptr<TWManagedPhysicalMedium> insertItem(const QString &title, const QString &reasonType)
    {
        return document->createPhysicalMediumWithAttributeDictionary(
            {{"type", "Book"}, {"title", title}}, {},
            TWManagedMediaCreationReason::fetchOrInsertReasonWithType(reasonType, {}, context()));
    }
    qint64 sampleItemsLeft() const
    {
        foundation::Error error;
        return context().countForFetchRequest(LibraryDocument::sampleItemsFetchRequest(), &error);
    }
    // The explicit group makes the deletion a single undo step, as it would be for one user
    // action.
    void deleteAsOneUserAction(const std::shared_ptr<TWManagedPhysicalMedium> &item)
    {
        undo().beginUndoGrouping();
        item->userRequestsDeleteWithUndo(true);
        undo().endUndoGrouping();
    }
    // Finds the button by its visible text and returns null when none matches.
    static QAbstractButton *button(QMessageBox *alert, const QString &title)
    {
        for (QAbstractButton *candidate : alert->buttons())
            if (candidate->text() == title)
                return candidate;
        return nullptr;
    }
};

TEST_F(SampleItems, FetchRequestFindsOnlyOwnedSampleItems)
{
    insertItem(QStringLiteral("Sample 1"), TWCreationReasonTypeSampleItem);
    insertItem(QStringLiteral("Sample 2"), TWCreationReasonTypeSampleItem);
    insertItem(QStringLiteral("Scanned"), TWCreationReasonTypeUSBScanner);
    foundation::Error error;
    const auto found = context().executeFetchRequest(LibraryDocument::sampleItemsFetchRequest(), &error);
    QStringList titles;
    for (const auto &object : found)
        titles.append(std::dynamic_pointer_cast<TWManagedPhysicalMedium>(object)->title());
    // The request is not relied on for an order, so the titles are sorted before comparing.
    titles.sort();
    EXPECT_EQ(titles, (QStringList{"Sample 1", "Sample 2"}));
}

TEST_F(SampleItems, DeletingOneOffersToDeleteTheOthersInOneUndoableStep)
{
    undo().beginUndoGrouping();
    const auto first = insertItem(QStringLiteral("Sample 1"), TWCreationReasonTypeSampleItem);
    insertItem(QStringLiteral("Sample 2"), TWCreationReasonTypeSampleItem);
    insertItem(QStringLiteral("Sample 3"), TWCreationReasonTypeSampleItem);
    const auto own = insertItem(QStringLiteral("Mine"), TWCreationReasonTypeUSBScanner);
    undo().endUndoGrouping();
    // Forgets the insertions, leaving only the deletions below for undo to reach.
    undo().removeAllActions();

    deleteAsOneUserAction(first);
    // 90 ms is too early; the next 20 ms bring the total to 110 and the box is there.
    foundation::Timer::advanceManualClock(milliseconds(90));
    EXPECT_FALSE(document->deleteSampleItemsAlert());
    foundation::Timer::advanceManualClock(milliseconds(20));
    QMessageBox *alert = document->deleteSampleItemsAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(document->promptsToDeleteOtherSampleItems(), 1);
    EXPECT_EQ(alert->text(), QStringLiteral("Would you like to delete all sample items?"));
    EXPECT_EQ(alert->informativeText(),
              QStringLiteral("The item you just deleted was one of Brambly Library\u2019s sample items."));
    EXPECT_EQ(alert->icon(), QMessageBox::Information);
    EXPECT_EQ(alert->buttons().size(), 2);
    ASSERT_TRUE(button(alert, QStringLiteral("Decide Later")));
    QAbstractButton *deleteOthers = button(alert, QStringLiteral("Delete Other Sample Items"));
    ASSERT_TRUE(deleteOthers);

    // Everything the click deletes lands in one group, which is why a single undo later restores
    // both items.
    undo().beginUndoGrouping();
    deleteOthers->click();
    undo().endUndoGrouping();
    EXPECT_FALSE(document->deleteSampleItemsAlert());
    EXPECT_EQ(sampleItemsLeft(), 0);
    EXPECT_FALSE(own->isDeleted());
    EXPECT_EQ(undo().undoActionName(), QStringLiteral("Delete Sample Items"));

    // Those deletions ask again, but no sample item is left to offer.
    foundation::Timer::advanceManualClock(milliseconds(200));
    // Two items were deleted by the click, yet the count rises only from 1 to 2, so deletions
    // close together share one look.
    EXPECT_EQ(document->promptsToDeleteOtherSampleItems(), 2);
    EXPECT_FALSE(document->deleteSampleItemsAlert());

    undo().undo();
    // The first item was deleted in an earlier undo step, which this undo does not touch.
    EXPECT_EQ(sampleItemsLeft(), 2) << "one undo brings back the two, not the one the user deleted";
    // Gives the delay time to pass again: bringing items back must not raise the offer.
    foundation::Timer::advanceManualClock(milliseconds(200));
    EXPECT_FALSE(document->deleteSampleItemsAlert());
}

TEST_F(SampleItems, DecideLaterDeletesNothing)
{
    const auto first = insertItem(QStringLiteral("Sample 1"), TWCreationReasonTypeSampleItem);
    insertItem(QStringLiteral("Sample 2"), TWCreationReasonTypeSampleItem);
    deleteAsOneUserAction(first);
    foundation::Timer::advanceManualClock(milliseconds(150));
    QMessageBox *alert = document->deleteSampleItemsAlert();
    ASSERT_TRUE(alert);
    button(alert, QStringLiteral("Decide Later"))->click();
    EXPECT_FALSE(document->deleteSampleItemsAlert());
    // Of the two samples, only the one the user deleted is gone.
    EXPECT_EQ(sampleItemsLeft(), 1);
}

TEST_F(SampleItems, DeletingTheLastSampleItemAsksNothing)
{
    const auto only = insertItem(QStringLiteral("Sample"), TWCreationReasonTypeSampleItem);
    deleteAsOneUserAction(only);
    foundation::Timer::advanceManualClock(milliseconds(150));
    // The look took place but found nothing left to offer, hence a count without a box.
    EXPECT_EQ(document->promptsToDeleteOtherSampleItems(), 1);
    EXPECT_FALSE(document->deleteSampleItemsAlert());
}

} // namespace
