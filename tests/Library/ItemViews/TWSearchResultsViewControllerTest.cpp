/*
 * Checks the rules behind a search results list: which typed strings become compact product codes,
 * how high each kind of row is and whether it can be selected, how result counts read, and how
 * media types map to integer tags. These checks call static functions on fixed inputs, so they
 * need no controller. Row objects are built from dictionaries and compared by value. The last test
 * makes a controller with a null document and follows its rows before and after a query is set.
 */
#include "TWAmazonHeaderSearchResultTableCellView.h"
#include "TWManagedPhysicalMedium.h"
#include "TWSearchResultsTableRowObject.h"
#include "TWSearchResultsViewController.h"
#include "TWMediaSearchQuery.h"

#include <gtest/gtest.h>

TEST(TWSearchResultsViewControllerTest, TypedCodesWithSeparatorsAreSentCompact)
{
    struct Case {
        QString typed;
        QString sent;
    };
    // Separators are dropped only if what is left has the length and characters of a code. "0 306
    // 40615 2" leaves 10 digits and is sent compact, while "123-456-789-01" leaves 11 and must be
    // sent exactly as typed, dashes included.
    const QList<Case> cases{
        {"978-0-306-40615-7", "9780306406157"}, // EAN-13 / ISBN-13 with dashes
        {"0-8044-2957-X", "080442957X"},        // ISBN-10 with a final X
        {"0 306 40615 2", "0306406152"},        // spaces count as separators too
        {"0-12345-67890-5", "012345678905"},    // UPC-12
        {"12-34", "12-34"},                     // no code length
        {"123-456-789-01", "123-456-789-01"},   // 11 characters
        {"978-0-306-4061a-7", "978-0-306-4061a-7"}, // a letter other than x
        {"9780306406157", "9780306406157"},     // already compact
        {"the long road", "the long road"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TWSearchResultsViewController::amazonKeywordsForSearchString(c.typed), c.sent)
            << c.typed.toStdString();
}

TEST(TWSearchResultsViewControllerTest, RowsHaveTheirHeightsAndOnlyItemRowsCanBeSelected)
{
    struct Case {
        QString identifier;
        int height;
        bool selectable;
    };
    // The last entry fixes the fallback: an identifier that matches no known cell gets height 1,
    // not 0, and cannot be selected.
    for (const Case &c : QList<Case>{{"headerCell", 20, false},
                                     {"localMediumCell", 78, true},
                                     {"localProgressCell", 25, false},
                                     {"noLocalResultsCell", 25, false},
                                     {"amazonHeaderCell", 20, false},
                                     {"amazonDisambiguationCell", 78, true},
                                     {"amazonStatusCell", 25, false},
                                     {"somethingElse", 1, false}}) {
        EXPECT_EQ(TWSearchResultsViewController::heightOfRowWithCellIdentifier(c.identifier), c.height)
            << c.identifier.toStdString();
        EXPECT_EQ(TWSearchResultsViewController::rowWithCellIdentifierCanBeSelected(c.identifier), c.selectable)
            << c.identifier.toStdString();
    }
}

TEST(TWSearchResultsViewControllerTest, ResultCountsReadAsText)
{
    // Zero gives an empty text, not "0 results", and one is spelled out to avoid a wrong plural.
    EXPECT_EQ(TWSearchResultsViewController::displayStringForResultCount(0), "");
    EXPECT_EQ(TWSearchResultsViewController::displayStringForResultCount(1), "one result");
    EXPECT_EQ(TWSearchResultsViewController::displayStringForResultCount(12), "12 results");
}

TEST(TWSearchResultsViewControllerTest, MediaTypeTagsAreIndexesAmongTheNativeTypes)
{
    const QStringList &types = TWManagedPhysicalMedium::bramblyLibraryNativeMediaTypes();
    // With an empty list the loop below would run zero times and the test would pass without
    // checking a single type.
    ASSERT_FALSE(types.isEmpty());
    EXPECT_EQ(TWAmazonHeaderSearchResultTableCellView::tagForMediaType(QString()), -1);
    EXPECT_EQ(TWAmazonHeaderSearchResultTableCellView::mediaTypeForTag(-1), QString());
    for (int tag = 0; tag < types.size(); ++tag) {
        EXPECT_EQ(TWAmazonHeaderSearchResultTableCellView::tagForMediaType(types[tag]), tag);
        EXPECT_EQ(TWAmazonHeaderSearchResultTableCellView::mediaTypeForTag(tag), types[tag]);
    }
    // A name outside the list must not be confused with "no type", so it gets the largest int
    // where a null string gets -1.
    EXPECT_EQ(TWAmazonHeaderSearchResultTableCellView::tagForMediaType("NotAType"), std::numeric_limits<int>::max());
    // One past the last index has no type, so the lookup must stay in bounds and give an empty
    // string.
    EXPECT_EQ(TWAmazonHeaderSearchResultTableCellView::mediaTypeForTag(int(types.size())), QString());
}

TEST(TWSearchResultsViewControllerTest, RowObjectsAreEqualWhenTheirFieldsAre)
{
    const auto a = TWSearchResultsTableRowObject::rowObjectWithDictionary(
        {{"cellIdentifier", "headerCell"}, {"groupRow", true}, {"headerDisplayName", "Library"}, {"headerResultCount", 2}});
    const auto b = TWSearchResultsTableRowObject::rowObjectWithDictionary(
        {{"cellIdentifier", "headerCell"}, {"groupRow", true}, {"headerDisplayName", "Library"}, {"headerResultCount", 2}});
    // Differs from the other two only in the result count, 3 against 2, so the inequality below
    // can come from that field alone.
    const auto c = TWSearchResultsTableRowObject::rowObjectWithDictionary(
        {{"cellIdentifier", "headerCell"}, {"groupRow", true}, {"headerDisplayName", "Library"}, {"headerResultCount", 3}});
    EXPECT_EQ(*a, *b);
    EXPECT_EQ(a->hash(), b->hash());
    EXPECT_FALSE(*a == *c);
    EXPECT_TRUE(a->isGroupRow());
    EXPECT_EQ(a->headerResultCount(), 2u);
}

TEST(TWSearchResultsViewControllerTest, WithoutADocumentThereIsNothingToFetch)
{
    TWSearchResultsViewController controller(nullptr);
    EXPECT_EQ(controller.createOperationToFetchFirstAmazonSearchResults(), nullptr);
    EXPECT_EQ(controller.createOperationToFindMoreAmazonResults(), nullptr);
    EXPECT_TRUE(controller.shouldDeferAmazonSearchOperation()) << "no query, no online section";
    // Setting a query is enough to bring up the online section, even with a null document: row 0
    // is its header and row 1 the status line.
    controller.setMediaSearchQuery(TWMediaSearchQuery("dune"));
    EXPECT_EQ(controller.contentRowCount(), 2) << "the online header and its status line";
    EXPECT_EQ(controller.amazonStatusRowObjectIndex(), 1);
    EXPECT_EQ(controller.amazonStatusRowObject()->amazonStatusTabIdentifier(), "loading");
}
