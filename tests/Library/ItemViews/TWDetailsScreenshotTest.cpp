/*
 * Draws the details inspector for a book, a movie and the two together, and compares each picture
 * with a stored reference image. The test builds the items and one synopsis for the book, opens
 * the inspector once, then for each case selects the items, scrolls to the top and draws. The
 * pictures can only match if nothing varies between runs, so the fonts, the cover cache and the
 * purchase dates are fixed before the inspector is shown.
 */
#include "TWDetailsInspectorTestSupport.h"

#include "ReferenceImage.h"
#include "TWCoverImageCache.h"
#include "TWManagedAbstractSynopsis.h"
#include "Uuid.h"

#include <QtCore/QDateTime>
#include <QtCore/QElapsedTimer>

namespace {

// The inspector as the user sees it for one selection. New rows of a section show up here by themselves: each case
// only names its items and the picture it is compared with.
struct TWDetailsScreenshotTest : DetailsInspectorFixture {
    // The first rendering is thrown away; cover work still pending after it is waited for, and the
    // second rendering is the one returned. The wait gives up after 5000 ms, so a load that never
    // ends leads to a picture comparison and not to a hang.
    QImage draw(const QSize &size)
    {
        testing_support::renderWidget(*window, size);
        QElapsedTimer clock;
        clock.start();
        while (TWCoverImageCache::shared().hasPendingWork() && clock.elapsed() < 5000)
            QTest::qWait(5);
        settle();
        return testing_support::renderWidget(*window, size);
    }
};

} // namespace

TEST_F(TWDetailsScreenshotTest, ABookAMovieAndBothTogether)
{
    testing_support::useReferenceFonts();
    TWCoverImageCache::shared().clear();
    const auto book = ownedItem("The Left Hand of Darkness", "Book");
    book->setValueForKey(QStringLiteral("Ursula K. Le Guin"), QStringLiteral("creatorsCompositeString"));
    auto synopsis = std::dynamic_pointer_cast<TWManagedSynopsis>(
        TWManagedSynopsis::classObject().insertManagedObjectWithAttributeDictionary(
            {{"uuidString", foundation::uuidString()},
             {"htmlString", QStringLiteral("<p>An envoy travels to a winter world whose people are neither man nor "
                                           "woman, and learns what it means to trust.</p>")},
             {"order", 1.0}},
            document, false));
    synopsis->setConceptualMedium(book);
    const auto movie = ownedItem("Alien", "Movie");
    movie->setValueForKey(QStringLiteral("Ridley Scott"), QStringLiteral("creatorsCompositeString"));
    // Bought apart: items made within one instant would share their purchase date.
    book->setValueForKey(QDateTime(QDate(2020, 3, 1), QTime(12, 0)), QStringLiteral("purchaseDate"));
    movie->setValueForKey(QDateTime(QDate(2021, 6, 1), QTime(12, 0)), QStringLiteral("purchaseDate"));
    document->libraryManagedObjectContext()->processPendingChanges();
    const QSize size(300, 360);
    showInspector(size);

    struct Case {
        const char *name;
        TWDetailsViewController::PhysicalMediaList items;
    };
    // The name fills the %1 of the file name, so the last case is compared with
    // TWDetailsViewController-book-and-movie.png in TEST_DATA_DIR.
    const Case cases[] = {{"book", {book}}, {"movie", {movie}}, {"book-and-movie", {book, movie}}};
    for (const Case &c : cases) {
        select(c.items);
        // One inspector serves all cases, so the scroll position of the case before must not carry
        // over into the picture.
        inspector->clipView()->scrollToPoint(QPointF(0, 0));
        settle();
        EXPECT_TRUE(testing_support::matchesReferenceImage(
            draw(size), QStringLiteral(TEST_DATA_DIR "/TWDetailsViewController-%1.png").arg(QLatin1String(c.name))))
            << c.name;
    }
}
