/*
 * Checks the values a medium derives from its stored attributes and related objects: plain text
 * description, display name, duration, loan details and keywords. A StoredMedium writes one item
 * to a new store, opens that store through the access class and fetches the item back, so the
 * values are read from disk and not from the object that was inserted. The tests then ask for them
 * by key, as strings, numbers or null.
 */
#include "TWSpotlightMedium.h"
#include "Error.h"
#include "SpotlightFixtures.h"
#include "TWSpotlightStoreAccess.h"

#include <gtest/gtest.h>

using namespace spotlight_fixtures;

namespace {

// Each item lives in a fresh store; the access keeps the item's context alive.
struct StoredMedium {
    // Declared before medium, so it is destroyed after it: members go in reverse order, and the
    // medium must not outlive the context it belongs to.
    TWSpotlightStoreAccess access;
    std::shared_ptr<TWSpotlightMedium> medium;
    explicit StoredMedium(const FixtureItem &item)
    {
        FixtureItem stored = item;
        // Works on a copy and replaces any UUID the caller gave, so the fetch below can rely on
        // number 7.
        stored.attributes.insert("uuidString", fixtureUUID(7));
        writeStore({stored});
        foundation::Error error;
        EXPECT_TRUE(access.open(TWSpotlightStoreAccess::spotlightModel(), TWSpotlightStoreAccess::storeURL(), &error));
        medium = access.fetchMediumWithUUID(fixtureUUID(7), &error);
        EXPECT_TRUE(medium);
    }
};

TEST(TWSpotlightMedium, TruncatedPlainTextDescription)
{
    // Exactly at the limit: 300 characters come back whole, while 301 are cut to 300 and followed
    // by three dots.
    const QString three = QString(300, QChar('x'));
    struct Case {
        QString html;
        QVariant expected;
    } cases[] = {
        {"<p>" + three + "</p>", three},
        {"<p>" + three + "y</p>", three + "..."},
        {"<p>  \n </p>&nbsp;<br/>", QString("")},
        {"<b>Bold</b> and <i>more</i>", QString("Bold and more")},
        {QString(), QVariant()},
    };
    for (const Case &c : cases) {
        StoredMedium stored({{}, {}, c.html});
        const QVariant value = stored.medium->valueForKey("truncatedPlainTextDescription");
        // Null and empty both turn into an empty string, so nullness is compared on its own.
        // Markup holding nothing but blanks must give an empty text, a missing synopsis must give
        // null.
        EXPECT_EQ(value.isNull(), c.expected.isNull()) << c.html.left(20).toStdString();
        EXPECT_EQ(value.toString(), c.expected.toString()) << c.html.left(20).toStdString();
    }
}

TEST(TWSpotlightMedium, DisplayNameJoinsTitleAndFirstCreator)
{
    struct Case {
        QString title, creators, expected;
    } cases[] = {
        {"Dune", "Frank Herbert\nBrian Herbert", "Dune – Frank Herbert"},
        {"", "Frank Herbert\nBrian Herbert", "Frank Herbert"},
        {"Dune", "", "Dune"},
        {"", "", "untitled"},
    };
    for (const Case &c : cases) {
        StoredMedium stored({{{"title", c.title}, {"creatorsCompositeString", c.creators}}});
        EXPECT_EQ(stored.medium->valueForKey("displayName").toString(), c.expected) << c.expected.toStdString();
    }
}

TEST(TWSpotlightMedium, DurationLoanAndBorrower)
{
    StoredMedium stored({{{"minutes", 90}}, {}, {}, "Ann", "Lee"});
    // 90 minutes times 60 gives 5400 seconds.
    EXPECT_DOUBLE_EQ(stored.medium->valueForKey("durationSeconds").toDouble(), 5400.0);
    EXPECT_TRUE(stored.medium->valueForKey("hasLoan").toBool());
    EXPECT_EQ(stored.medium->valueForKey("loanBorrowerName").toString(), "Ann Lee");

    // The default item has no borrower name, so writeStore adds no loan and the name falls back to
    // a question mark.
    StoredMedium unlent(FixtureItem{});
    EXPECT_FALSE(unlent.medium->valueForKey("hasLoan").toBool());
    EXPECT_EQ(unlent.medium->valueForKey("loanBorrowerName").toString(), "?");
}

TEST(TWSpotlightMedium, KeywordsComeFromTheTableForSetFlagsAndTheType)
{
    // One name is enough for writeStore to create the loan, which is why the last name may stay
    // empty.
    StoredMedium stored({{{"type", "Book"}, {"isSigned", true}, {"hasExperienced", true}}, {}, {}, "Ann", ""});
    QStringList keywords = stored.medium->keywords();
    // Sorted so that the test doesn't depend on the order in which keywords are gathered; the
    // expected list must therefore be alphabetical.
    keywords.sort();
    EXPECT_EQ(keywords, QStringList({"autographed", "experienced", "lent", "loaned", "read", "signed"}));
    EXPECT_EQ(stored.medium->localizedSpotlightKeywordsForKey("type"), QStringList({"book", "books"}));
    EXPECT_TRUE(stored.medium->localizedSpotlightKeywordsForKey("noSuchKey").isEmpty());

    StoredMedium formatted({{{"type", "Movie"}, {"formatSingularString", "DVD"}}});
    // Not sorted here, so the order counts: the format's names come before those of the type.
    EXPECT_EQ(formatted.medium->localizedTypeNames(), QStringList({"DVD", "DVDs", "movie", "movies", "film"}));
}

TEST(TWSpotlightMedium, UnknownKeyReadsAsNothing)
{
    StoredMedium stored({{{"title", "Dune"}}});
    // An unknown key yields an invalid QVariant, and a path that begins with one ends the same
    // way.
    EXPECT_FALSE(stored.medium->valueForKey("noSuchKey").isValid());
    EXPECT_FALSE(stored.medium->valueForKeyPath("noSuchKey.deeper").isValid());
}

} // namespace
