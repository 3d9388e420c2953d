// Searching the library as a user does in the shown window: typing into the search field, reading the results under
// it, and going to an item with the keyboard or the mouse.

#include "LibraryWindowFixture.h"

#include "LibraryDocumentSearchHelper.h"
#include "TWMediaSearchQuery.h"
#include "TWSearchResultsTableRowObject.h"
#include "TWSearchResultsTableView.h"
#include "TWSearchResultsViewController.h"
#include "TWTextLineView.h"

#include <QtWidgets/QLineEdit>

namespace {

struct RoadSearch : LibraryWindow {
    LibraryDocumentSearchHelper *helper() const { return document->searchHelper(); }
    TWSearchResultsViewController *results() const { return helper()->searchResultsViewController(); }
    QLineEdit *field() const { return outlets().titlebarAccessoryViewController->searchField(); }

    // Builds the index of the items made so far and waits until it answers.
    void buildIndex()
    {
        helper()->createMediaSearchIndexIfNecessary();
        ASSERT_TRUE(QTest::qWaitFor(
            [this] { return helper()->resultsForMediaSearchQuery(TWMediaSearchQuery("anything")).has_value(); },
            10000));
        QCoreApplication::processEvents();
    }

    // Clicks into the field, clears it and types.
    void typeSearch(const QString &text)
    {
        QTest::mouseClick(field(), Qt::LeftButton);
        QTest::keyClick(field(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(field(), Qt::Key_Backspace);
        QTest::keyClicks(field(), text);
        QCoreApplication::processEvents();
    }

    // The titles of the item rows, in order, as their cells show them.
    QStringList shownItemTitles() const
    {
        QStringList titles;
        TWSearchResultsTableView *table = results()->tableView();
        for (qsizetype row = 0; row < results()->contentRowCount(); ++row) {
            if (results()->cellIdentifierAtRow(row) != u"localMediumCell")
                continue;
            QWidget *cell = table->indexWidget(table->model()->index(int(row), 0));
            QStringList texts;
            if (cell)
                for (const TWTextLineView *line : cell->findChildren<TWTextLineView *>())
                    if (line->isVisibleTo(cell))
                        texts.append(line->text());
            const auto medium = results()->rowObjectAtRow(row)->abstractMedium();
            const QString title = medium ? medium->valueForKey(u"title"_qs).toString() : QString();
            titles.append(texts.contains(title) ? title : u"(not shown) "_qs + title);
        }
        return titles;
    }

    int rowOfTitle(const QString &title) const
    {
        for (qsizetype row = 0; row < results()->contentRowCount(); ++row)
            if (results()->cellIdentifierAtRow(row) == u"localMediumCell")
                if (const auto medium = results()->rowObjectAtRow(row)->abstractMedium();
                    medium && medium->valueForKey(u"title"_qs).toString() == title)
                    return int(row);
        return -1;
    }

    QStringList selectedTitles() const
    {
        QStringList titles;
        for (const auto &medium : document->selectedMedia())
            titles.append(medium->valueForKey(u"title"_qs).toString());
        return titles;
    }
};

TEST_F(RoadSearch, TypedWordsListTheMatchesAndReturnOrAClickGoesToTheItem)
{
    ownedItem(u"Dune"_qs, u"Book"_qs);
    ownedItem(u"Dune Messiah"_qs, u"Book"_qs);
    ownedItem(u"Emma"_qs, u"Book"_qs);
    buildIndex();

    typeSearch(u"dune"_qs);
    ASSERT_TRUE(QTest::qWaitFor([&] { return helper()->popoverIsVisible(); }, 5000));
    EXPECT_EQ(field()->text().toStdString(), "dune");
    EXPECT_TRUE(field()->hasFocus()) << "the results never take the keyboard from the field";
    QStringList titles = shownItemTitles();
    titles.removeDuplicates(); // an item is listed under each place that holds it
    titles.sort();
    EXPECT_EQ(titles.join(u", ").toStdString(), "Dune, Dune Messiah");

    // Down to the second match, Return: the shelf shows it selected and the results close.
    const int messiah = rowOfTitle(u"Dune Messiah"_qs);
    ASSERT_GE(messiah, 0);
    for (int step = 0; step < 10 && !results()->isRowSelected(messiah); ++step)
        QTest::keyClick(field(), Qt::Key_Down);
    ASSERT_TRUE(results()->isRowSelected(messiah));
    QTest::keyClick(field(), Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return selectedTitles() == QStringList{u"Dune Messiah"_qs}; }, 5000))
        << selectedTitles().join(u", ").toStdString();

    // A click on a row goes to its item as well.
    typeSearch(u"emma"_qs);
    ASSERT_TRUE(QTest::qWaitFor([&] { return helper()->popoverIsVisible() && rowOfTitle(u"Emma"_qs) >= 0; }, 5000));
    EXPECT_EQ(shownItemTitles().value(0).toStdString(), "Emma");
    TWSearchResultsTableView *table = results()->tableView();
    const QPoint centre = table->visualRect(table->model()->index(rowOfTitle(u"Emma"_qs), 0)).center();
    // The click lands on what is drawn there, the row's cell, as the user's would.
    QWidget *target = table->viewport()->childAt(centre);
    if (!target)
        target = table->viewport();
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(table->viewport(), centre));
    EXPECT_TRUE(QTest::qWaitFor([&] { return selectedTitles() == QStringList{u"Emma"_qs}; }, 5000))
        << selectedTitles().join(u", ").toStdString();
}

} // namespace
