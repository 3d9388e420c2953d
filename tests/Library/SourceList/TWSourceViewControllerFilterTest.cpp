/*
 * Checks the media type filter of a source and the row of buttons, the matrix, that controls it.
 * The fixture puts a fake shelf with chosen media into an open document and makes it the displayed
 * source; tests then change the media, the filter or the buttons and compare the other sides. The
 * recurring rule is that a null filter means all types and is valid only while the matrix offers
 * that choice or there is no matrix. When the media change, the columns are rebuilt and a filter
 * that no longer fits is replaced.
 */
#include "FakeSources.h"

#include "KeyValueCoding.h"
#include "OpenLibraryDocumentFixture.h"
#include "Predicate.h"
#include "TWLibraryManagedObjectContext.h"
#include "TWManagedPhysicalMedium.h"

#include <QtWidgets/QAbstractButton>
#include <gtest/gtest.h>

using namespace fake_sources;

namespace {

// A shelf of the document shown in its window, over items of the given types.
struct DisplayedShelf : OpenLibraryDocumentFixture {
    std::shared_ptr<FakeShelfSource> shelf;

    std::shared_ptr<coredata::ManagedObject> insertMedium(const QString &type)
    {
        auto medium =
            document->libraryManagedObjectContext()->insertNewObjectForEntityForName(QStringLiteral("PhysicalMedium"));
        // An empty type leaves the attribute unset, which is how the tests make an item without a
        // type.
        if (!type.isEmpty())
            medium->setValueForKey(type, QStringLiteral("type"));
        return medium;
    }

    // May be called repeatedly in one test: each call makes a new shelf with new media and
    // displays it in place of the last, while media inserted earlier stay in the context.
    void display(const QStringList &types)
    {
        TWSourceViewController *header = document->rootSource()->libraryHeaderSource();
        shelf = std::make_shared<FakeShelfSource>(header, QStringLiteral("Shelf"));
        TWMediaList media;
        for (const QString &type : types)
            media.append(insertMedium(type));
        shelf->setMedia(media);
        document->setDisplayedSource(shelf);
    }

    // Removes the items of the type from the shelf, as deleting them does.
    void removeType(const QString &type)
    {
        // The kept media are gathered first and set once at the end, so the shelf sees one change
        // from the old list to the new one, however many items go.
        TWMediaList kept;
        for (const auto &medium : shelf->media())
            if (medium->valueForKey(QStringLiteral("type")).toString() != type)
                kept.append(medium);
            else
                document->libraryManagedObjectContext()->deleteObject(medium);
        shelf->setMedia(kept);
    }

    // The types the columns from 1 on stand for; empty strings for columns without one.
    QStringList columnTypes() const
    {
        // Looks buttons up by id from 0, which needs ids without gaps. The all-types column is
        // included as an empty first entry, so three types give four entries and a position in
        // this list is also a button id.
        QStringList types;
        QButtonGroup *matrix = shelf->matrix();
        for (int column = 0; column < matrix->buttons().size(); ++column)
            types.append(matrix->button(column)->property("representedObject").toString());
        return types;
    }
};

} // namespace

TEST_F(DisplayedShelf, ThreeTypesGiveAHouseColumnAndOneColumnPerTypeInNativeOrder)
{
    display({QStringLiteral("Music"), QStringLiteral("Book"), QStringLiteral("Movie")});
    QStringList expected{QStringLiteral("Book"), QStringLiteral("Movie"), QStringLiteral("Music")};
    const QStringList &native = TWManagedPhysicalMedium::bramblyLibraryNativeMediaTypes();
    // The expected order is derived from the native type list instead of written out, so the test
    // holds if that list is rearranged.
    std::sort(expected.begin(), expected.end(),
              [&](const QString &a, const QString &b) { return native.indexOf(a) < native.indexOf(b); });
    expected.prepend(QString());
    EXPECT_EQ(columnTypes(), expected);
    EXPECT_EQ(shelf->matrix()->button(0)->toolTip(), QStringLiteral("All item types"));
    for (QAbstractButton *button : shelf->matrix()->buttons()) {
        EXPECT_FALSE(button->icon().isNull()) << "every column has its image";
        EXPECT_TRUE(button->isCheckable());
    }
    EXPECT_EQ(shelf->matrix()->button(1)->toolTip().at(0).isUpper(), true) << "plural names, capitalised";
    EXPECT_FALSE(shelf->matrixView()->isHidden());
    EXPECT_TRUE(shelf->validateFilterMediaType(QString()));
    EXPECT_TRUE(shelf->validateFilterMediaType(QStringLiteral("Movie")));
    // Video is refused because no item on the shelf has that type.
    EXPECT_FALSE(shelf->validateFilterMediaType(QStringLiteral("Video")));
    EXPECT_EQ(shelf->mostInclusiveFilterMediaType(), QString());
}

TEST_F(DisplayedShelf, FilteredTypeThatDisappearsFallsBackToTheMostInclusiveFilter)
{
    struct Case {
        QStringList types;
        QString expectedAfterRemovingMovies;
    };
    // Removing the movies from three types leaves two, so the filter falls back to all types. From
    // two types it leaves only books, where all types is no longer a choice and Book is forced.
    for (const Case &c : {Case{{QStringLiteral("Book"), QStringLiteral("Movie"), QStringLiteral("Music")}, QString()},
                          Case{{QStringLiteral("Book"), QStringLiteral("Movie")}, QStringLiteral("Book")}}) {
        display(c.types);
        shelf->setFilterMediaType(QStringLiteral("Movie"));
        // Read after display, since the columns belong to the shelf just created.
        const int movieColumn = int(columnTypes().indexOf(QStringLiteral("Movie")));
        EXPECT_EQ(shelf->mediaFilterSelectedIndex(), movieColumn);
        EXPECT_TRUE(shelf->matrix()->button(movieColumn)->isChecked()) << "the matrix follows the filter";

        removeType(QStringLiteral("Movie"));
        EXPECT_EQ(shelf->filterMediaType(), c.expectedAfterRemovingMovies) << c.types.join(',').toStdString();
        // QString's comparison treats null and empty as equal, so the null state, which stands for
        // all types, is checked separately.
        EXPECT_TRUE(shelf->filterMediaType().isNull() == c.expectedAfterRemovingMovies.isNull());
    }
}

TEST_F(DisplayedShelf, AFilterThatStillHasItemsStaysWhenTypesChange)
{
    display({QStringLiteral("Book"), QStringLiteral("Movie"), QStringLiteral("Music")});
    shelf->setFilterMediaType(QStringLiteral("Book"));
    removeType(QStringLiteral("Music"));
    EXPECT_EQ(shelf->filterMediaType(), QStringLiteral("Book"));
    // The all-types column plus Book and Movie.
    EXPECT_EQ(shelf->matrix()->buttons().size(), 3);
}

TEST_F(DisplayedShelf, OneTypeHidesTheMatrixAndForcesThatType)
{
    // Two items of one type: columns count distinct types, not items, and with a single type the
    // all-types column is dropped as well.
    display({QStringLiteral("Book"), QStringLiteral("Book")});
    EXPECT_TRUE(shelf->matrixView()->isHidden());
    EXPECT_EQ(shelf->matrix()->buttons().size(), 1);
    EXPECT_EQ(shelf->mostInclusiveFilterMediaType(), QStringLiteral("Book"));
    EXPECT_FALSE(shelf->validateFilterMediaType(QString()));
    EXPECT_TRUE(shelf->validateFilterMediaType(QStringLiteral("Book")));
    // No filter was set by the test; displaying the shelf alone has moved it from all types to
    // Book.
    EXPECT_EQ(shelf->filterMediaType(), QStringLiteral("Book"));
    EXPECT_EQ(shelf->mediaFilterSelectedIndex(), 0) << "a single column";
}

TEST_F(DisplayedShelf, ClickingAColumnChoosesItsType)
{
    display({QStringLiteral("Book"), QStringLiteral("Movie")});
    const int movieColumn = int(columnTypes().indexOf(QStringLiteral("Movie")));
    shelf->matrix()->button(movieColumn)->click();
    EXPECT_EQ(shelf->filterMediaType(), QStringLiteral("Movie"));
    shelf->matrix()->button(0)->click();
    EXPECT_TRUE(shelf->filterMediaType().isNull());

    // Once the source is no longer shown, the matrix no longer speaks for it.
    shelf->viewDidResignVisible();
    // The button can still be clicked, but the shelf must ignore it, so the filter stays at all
    // types instead of becoming Movie.
    shelf->matrix()->button(movieColumn)->click();
    EXPECT_TRUE(shelf->filterMediaType().isNull());
}

TEST_F(DisplayedShelf, EditingAnItemsTypeRebuildsTheMatrix)
{
    display({QStringLiteral("Book"), QStringLiteral("Movie")});
    auto movie = shelf->media().constLast();
    movie->setValueForKey(QStringLiteral("Music"), QStringLiteral("type"));
    // Change notices are otherwise held back until later; processing them now lets the checks
    // below see the rebuilt columns.
    document->libraryManagedObjectContext()->processPendingChanges();
    EXPECT_TRUE(columnTypes().contains(QStringLiteral("Music")));
    EXPECT_FALSE(columnTypes().contains(QStringLiteral("Movie")));
}

TEST_F(DisplayedShelf, ItemsWithoutATypePassEveryFilter)
{
    // These two items are never put on a shelf, since the predicate is evaluated on them directly.
    const auto untyped = insertMedium(QString());
    const auto book = insertMedium(QStringLiteral("Book"));
    for (const QString &type : {QStringLiteral("Book"), QStringLiteral("Movie")})
        EXPECT_TRUE(TWSourceViewController::filterPredicateForMediaType(type)->evaluateWithObject(
            foundation::objectValue(untyped)));
    EXPECT_FALSE(TWSourceViewController::filterPredicateForMediaType(QStringLiteral("Movie"))
                     ->evaluateWithObject(foundation::objectValue(book)));
    // Without a type there is no predicate at all, so code that uses the result has to treat null
    // as "no filtering".
    EXPECT_EQ(TWSourceViewController::filterPredicateForMediaType(QString()), nullptr);
    EXPECT_EQ(TWSourceViewController::filterPredicateForMediaType(QStringLiteral("")), nullptr);

    // The three columns are all types, Book and Movie.
    display({QStringLiteral("Book"), QString(), QStringLiteral("Movie")});
    EXPECT_EQ(shelf->matrix()->buttons().size(), 3) << "no column for items without a type";
}

TEST_F(DisplayedShelf, IncludingItemsWidensTheFilterOnlyForItemsItHides)
{
    display({QStringLiteral("Book"), QStringLiteral("Movie")});
    // Keeps the order given to display, so the first entry is the book and the last the movie.
    const TWMediaList media = shelf->media();
    shelf->setFilterMediaType(QStringLiteral("Book"));

    // This movie is in the document but not on the shelf, so widening the filter could not reveal
    // it.
    shelf->changeFilterMediaTypeToIncludeMedia({insertMedium(QStringLiteral("Movie"))});
    EXPECT_EQ(shelf->filterMediaType(), QStringLiteral("Book")) << "items not on the source change nothing";
    shelf->changeFilterMediaTypeToIncludeMedia({media.constFirst()});
    EXPECT_EQ(shelf->filterMediaType(), QStringLiteral("Book")) << "a book already shows";
    // The list holds both items and the Book filter hides one of them, which is enough to drop the
    // filter entirely.
    shelf->changeFilterMediaTypeToIncludeMedia(media);
    EXPECT_TRUE(shelf->filterMediaType().isNull()) << "the movie was hidden: all types";

    shelf->changeFilterMediaTypeToIncludeMedia(media);
    EXPECT_TRUE(shelf->filterMediaType().isNull()) << "no filter set: nothing changes";
}

TEST(SourceFilterWithoutMatrix, OnlyAllTypesIsValid)
{
    // A header here has no matrix, so the answers are the defaults: all types is the only valid
    // filter and the selected index is 0.
    auto root = makeEmptyRoot();
    FakeHeaderSource header(root.get(), QStringLiteral("H"));
    EXPECT_TRUE(header.validateFilterMediaType(QString()));
    EXPECT_FALSE(header.validateFilterMediaType(QStringLiteral("Book")));
    EXPECT_EQ(header.mostInclusiveFilterMediaType(), QString());
    EXPECT_EQ(header.mediaFilterSelectedIndex(), 0);
}
