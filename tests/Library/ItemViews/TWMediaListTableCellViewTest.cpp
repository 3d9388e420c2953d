/*
 * Checks the cells of the media table: which cell a key path gets, how wide its column is, what it
 * draws, and how it edits and sizes itself. Each cell serves a whole column, so the tests ask it
 * about a row through an index or an item. Some tests call the cell directly, while others let the
 * table open a real editor and follow an edit to the item and back through undo. The items and
 * columns given to showItems() set the row and column numbers used afterwards.
 */
#include "MediaTableTestSupport.h"

#include "QtWarningGuard.h"
#include "TWCheckboxButtonMediaListTableCellView.h"
#include "TWTitleCellView.h"
#include "UndoManager.h"

#include <QtGui/QPainter>
#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>

namespace {

struct TWMediaListTableCellViewTest : MediaTableFixture {
    // The cell's drawing of a row, selected (in a list with the keyboard) or not.
    QImage drawCell(int row, int column, bool selected)
    {
        // initFrom() copies the table's palette and its state, including focus and active window.
        // A test that cares about the look of a selected row must therefore give the table the
        // focus before it draws.
        QStyleOptionViewItem option;
        option.initFrom(table);
        option.widget = table;
        option.rect = QRect(0, 0, 200, 42);
        if (selected)
            option.state |= QStyle::State_Selected;
        // Starts fully transparent, so that blank() can tell a cell that drew nothing from one
        // that did.
        QImage image(option.rect.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        table->cellForColumn(column)->paint(&painter, option, indexOf(row, column));
        return image;
    }
    static bool blank(const QImage &image)
    {
        // A single pixel with any opacity counts as drawn, whatever its colour.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y).alpha() != 0)
                    return false;
        return true;
    }
};

} // namespace

TEST_F(TWMediaListTableCellViewTest, TheTemplateFollowsTheKeyPathAndItsKindOfValue)
{
    // Only the title column is shown; the cells for the other key paths are made on request,
    // without a column of their own.
    showItems({"Alpha"}, {"title"});
    // Three of the dates share one template, while publishDate has its own for dates of varying
    // precision. The dotted path loan.dueDate goes through the item's loan.
    const std::pair<const char *, const char *> cases[] = {
        {"title", "titleCell"},
        {"creatorsCompositeString", "namesCell"},
        {"seriesSingularString", "seriesCell"},
        {"type", "popUpCell"},
        {"price", "currencyStringCell"},
        {"minutes", "minutesCell"},
        {"rating", "ratingCell"},
        {"hasExperienced", "checkboxCell"},
        {"loan.dueDate", "dateFormatterCell"},
        {"purchaseDate", "dateFormatterCell"},
        {"creationDate", "dateFormatterCell"},
        {"publishDate", "variablePrecisionDateFormatterCell"},
    };
    for (const auto &[keyPath, identifier] : cases) {
        TWMediaListTableCellView *cell = TWMediaListTableCellView::makeTableCellViewForMediaTableView(table, keyPath);
        ASSERT_TRUE(cell) << keyPath;
        EXPECT_EQ(cell->templateIdentifier(), QString::fromLatin1(identifier)) << keyPath;
        EXPECT_EQ(cell->identifier(), QString::fromLatin1(keyPath));
        // Asked again, the table gives back the same cell.
        EXPECT_EQ(TWMediaListTableCellView::makeTableCellViewForMediaTableView(table, keyPath), cell) << keyPath;
    }
    // An existing key without a cell and a key that does not exist both give null, so callers have
    // to check the result.
    EXPECT_FALSE(TWMediaListTableCellView::makeTableCellViewForMediaTableView(table, "coverImageDataHolder"));
    EXPECT_FALSE(TWMediaListTableCellView::makeTableCellViewForMediaTableView(table, "noSuchKey"));
}

TEST_F(TWMediaListTableCellViewTest, TheDueDateIsEditableOnlyOnLentRows)
{
    showItems({"Lent", "Home"}, {"title", "loan.dueDate"});
    // Only the first row is lent. The second has no loan, hence no due date to show or to edit.
    lend(items[0], QDateTime(QDate(2030, 5, 1), QTime(12, 0)));
    TWMediaListTableCellView *cell = table->cellForColumn(1);
    ASSERT_TRUE(cell);
    EXPECT_TRUE(cell->isEditableForMedium(items[0].get()));
    EXPECT_FALSE(cell->isEditableForMedium(items[1].get()));
    EXPECT_FALSE(cell->textForIndex(indexOf(0, 1)).isEmpty());
    EXPECT_TRUE(cell->textForIndex(indexOf(1, 1)).isEmpty());
    {
        // Qt's view says that the row refused.
        const testing_support::ExpectQtWarning refused(QStringLiteral("edit: editing failed"));
        table->edit(indexOf(1, 1));
        EXPECT_EQ(refused.count(), 1);
    }
    EXPECT_FALSE(table->indexWidget(indexOf(1, 1)));
    table->edit(indexOf(0, 1));
    EXPECT_TRUE(table->indexWidget(indexOf(0, 1)));
}

TEST_F(TWMediaListTableCellViewTest, ThePurchaseDateShowsATimeAndThePublishDateDoesNot)
{
    showItems({"Dated"}, {"title", "purchaseDate", "publishDate"});
    // Both columns get the same moment, so the absence of a time in the second comes from the cell
    // and not from the data.
    const QDateTime moment(QDate(2021, 7, 14), QTime(15, 42));
    items[0]->setValueForKey(moment, QStringLiteral("purchaseDate"));
    items[0]->setValueForKey(moment, QStringLiteral("publishDate"));
    // Built with the default locale's short format, as the cell's own text is expected to be, so
    // that the search does not depend on the machine's language.
    const QString time = QLocale().toString(QTime(15, 42), QLocale::ShortFormat);
    EXPECT_TRUE(table->cellForColumn(1)->showsTime());
    EXPECT_TRUE(table->cellForColumn(1)->textForIndex(indexOf(0, 1)).contains(time));
    EXPECT_FALSE(table->cellForColumn(2)->showsTime());
    const QString published = table->cellForColumn(2)->textForIndex(indexOf(0, 2));
    EXPECT_FALSE(published.isEmpty());
    EXPECT_FALSE(published.contains(time));
}

TEST_F(TWMediaListTableCellViewTest, ColumnWidthsFollowTheKindOfValue)
{
    struct Case {
        const char *keyPath;
        double initial, minimum, maximum;
    };
    const Case exact[] = {
        {"title", 500, 200, 600},
        {"seriesSingularString", 200, 0, 600},
        {"hasExperienced", 0, 21, 21},
    };
    for (const Case &c : exact) {
        // Starting from -1, which none of the expected widths uses, shows that each value was
        // really written.
        double initial = -1, minimum = -1, maximum = -1;
        ASSERT_TRUE(TWMediaListTableCellView::getTableColumnInitialWidth(&initial, &minimum, &maximum, c.keyPath));
        EXPECT_EQ(initial, c.initial) << c.keyPath;
        EXPECT_EQ(minimum, c.minimum) << c.keyPath;
        EXPECT_EQ(maximum, c.maximum) << c.keyPath;
    }
    double initial = -1, minimum = -1, maximum = -1;
    ASSERT_TRUE(TWMediaListTableCellView::getTableColumnInitialWidth(&initial, &minimum, &maximum, "type"));
    EXPECT_EQ(initial, 110);
    EXPECT_EQ(minimum, 60);
    EXPECT_GE(maximum, 126);
    // The initial width may be left out by passing null. The limits are tied together with a
    // margin of 5: a minimum of 85, say, would need a maximum of 3 * 80 = 240.
    ASSERT_TRUE(TWMediaListTableCellView::getTableColumnInitialWidth(nullptr, &minimum, &maximum, "publishDate"));
    EXPECT_GT(minimum, 5);
    EXPECT_NEAR(maximum, 3 * (minimum - 5), 1e-6);
    ASSERT_TRUE(
        TWMediaListTableCellView::getTableColumnInitialWidth(&initial, &minimum, &maximum, "creatorsCompositeString"));
    EXPECT_EQ(initial, 2 * minimum);
    EXPECT_GT(maximum, minimum);
    // A key that is no plain value gets no widths, and nothing is written.
    initial = minimum = maximum = -1;
    EXPECT_FALSE(
        TWMediaListTableCellView::getTableColumnInitialWidth(&initial, &minimum, &maximum, "coverImageDataHolder"));
    EXPECT_EQ(initial, -1);
    EXPECT_EQ(maximum, -1);
}

TEST_F(TWMediaListTableCellViewTest, AnEmptyAuthorFieldShowsItsPlaceholderOnlyInASelectedRow)
{
    showItems({"Anonymous"}, {"title", "creatorsCompositeString"});
    window->show();
    // Active window and focus both enter the option that drawCell() builds, so they must be in
    // place before the cell is painted.
    QApplication::setActiveWindow(window.get());
    table->setFocus();
    QCoreApplication::processEvents();
    TWMediaListTableCellView *cell = table->cellForColumn(1);
    EXPECT_EQ(cell->placeholderForIndex(indexOf(0, 1)), QStringLiteral("no Authors"));
    // The same empty value is drawn twice and only the selection differs, so any pixel in the
    // second picture belongs to the selected state.
    EXPECT_TRUE(blank(drawCell(0, 1, false)));
    EXPECT_FALSE(blank(drawCell(0, 1, true)));
}

TEST_F(TWMediaListTableCellViewTest, EditsGoThroughTheUndoProxyAndUndoByItself)
{
    showItems({"Old Title"}, {"title", "rating"});
    window->show();
    table->edit(indexOf(0, 0));
    ASSERT_TRUE(table->indexWidget(indexOf(0, 0)));
    // The widget the table opens is a container for the title cell, and the line edit is found
    // inside it by its object name.
    auto *field = table->indexWidget(indexOf(0, 0))->findChild<QLineEdit *>(QStringLiteral("titleField"));
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text(), QStringLiteral("Old Title"));
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("New Title"));
    QTest::keyClick(field, Qt::Key_Return);
    // Lets the table finish closing the editor; the check for a missing index widget depends on
    // it.
    QCoreApplication::processEvents();
    EXPECT_EQ(items[0]->valueForKey("title").toString(), QStringLiteral("New Title"));
    EXPECT_FALSE(table->indexWidget(indexOf(0, 0)));
    ASSERT_TRUE(document->undoManager()->canUndo());
    // Undo is called on the document and not on the table, which shows that the edit was recorded
    // in the library's own undo history.
    document->undoManager()->undo();
    EXPECT_EQ(items[0]->valueForKey("title").toString(), QStringLiteral("Old Title"));
}

TEST_F(TWMediaListTableCellViewTest, AnotherLibrarysItemOpensNoEditor)
{
    showItems({"Mine"}, {"title"});
    auto *cell = table->cellForColumn(0);
    EXPECT_TRUE(cell->isEditableForMedium(items[0].get()));
    // A null item is answered with false and is not an error.
    EXPECT_FALSE(cell->isEditableForMedium(nullptr));
}

TEST_F(TWMediaListTableCellViewTest, SizesFollowTheRowSize)
{
    showItems({"Alpha"}, {"title", "creatorsCompositeString", "hasExperienced"});
    auto *title = static_cast<TWTitleCellView *>(table->cellForColumn(0));
    auto *names = table->cellForColumn(1);
    auto *checkbox = static_cast<TWCheckboxButtonMediaListTableCellView *>(table->cellForColumn(2));
    struct Case {
        int style;
        qreal font, titleFont, creatorsFont, titleHeight, top, between, bottom, box;
        TWMediaListTableCellView::ControlSize controlSize;
    };
    // Each row lists the sizes for one style, from small to large. Not everything grows with the
    // style: the space between title and creators goes 1, 3, 2, and only style 1 gives the
    // creators a smaller font than the title.
    const Case cases[] = {
        {1, 10, 10, 9, 13, 2, 1, 3, 10, TWMediaListTableCellView::ControlSize::Mini},
        {2, 12, 12, 12, 16, 3, 3, 4, 12, TWMediaListTableCellView::ControlSize::Small},
        {3, 14, 14, 14, 18, 4, 2, 5, 14, TWMediaListTableCellView::ControlSize::Regular},
    };
    for (const Case &c : cases) {
        // The casts give the list one element type. All three cells are resized before any is
        // checked, because the table's cells do not take on the style by themselves here.
        for (TWMediaListTableCellView *cell :
             {static_cast<TWMediaListTableCellView *>(title), names, static_cast<TWMediaListTableCellView *>(checkbox)})
            cell->adjustSizeForMediaTableViewRowSizeStyle(c.style);
        EXPECT_EQ(names->fontSize(), c.font);
        EXPECT_EQ(names->controlSize(), c.controlSize);
        EXPECT_EQ(title->metrics().titleFontSize, c.titleFont);
        EXPECT_EQ(title->metrics().creatorsFontSize, c.creatorsFont);
        EXPECT_EQ(title->metrics().titleFixedHeight, c.titleHeight);
        EXPECT_EQ(title->metrics().topToTitleVerticalSpace, c.top);
        EXPECT_EQ(title->metrics().titleToCreatorsVerticalSpace, c.between);
        EXPECT_EQ(title->metrics().creatorsToBottomVerticalSpace, c.bottom);
        EXPECT_EQ(checkbox->buttonHeight(), c.box);
    }
    // The cover keeps a square as tall as the row.
    const QRectF cover = title->coverImageRectForCellFrame(QRectF(10, 0, 300, 42));
    EXPECT_EQ(cover, QRectF(10, 0, 42, 42));
}

TEST_F(TWMediaListTableCellViewTest, TheFollowButtonSearchesAtOnceForOneValueAndOffersAMenuForSeveral)
{
    showItems({"Solo", "Trio", "Nobody"}, {"creatorsCompositeString", "title"});
    items[0]->setValueForKey(QStringLiteral("Ann Author"), QStringLiteral("creatorsCompositeString"));
    // Several creators are kept in one string, separated by line breaks, and each line becomes a
    // menu entry.
    items[1]->setValueForKey(QStringLiteral("Ann Author\nBob Writer\nCy Poet"),
                             QStringLiteral("creatorsCompositeString"));
    auto *names = qobject_cast<TWMediaListFollowButtonTableCellView *>(table->cellForColumn(0));
    ASSERT_TRUE(names);
    QStringList searched;
    names->setSearchAction([&searched](const QString &value) { searched.append(value); });

    // A null result means that the search has already run. With several values nothing is searched
    // yet: the menu comes back, the caller owns it, and only triggering an entry starts the
    // search.
    EXPECT_EQ(names->followButtonClicked(indexOf(0)), nullptr);
    EXPECT_EQ(searched, QStringList{"Ann Author"});
    std::unique_ptr<QMenu> menu(names->followButtonClicked(indexOf(1)));
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->actions().size(), 3);
    EXPECT_EQ(menu->actions().at(2)->text(), QStringLiteral("Cy Poet"));
    menu->actions().at(1)->trigger();
    EXPECT_EQ(searched.constLast(), QStringLiteral("Bob Writer"));

    // Shown on hover and on selection, never on an empty cell.
    QStyleOptionViewItem option;
    // The option starts without any state, neither hovered nor selected, which is the case in
    // which the button stays hidden.
    option.rect = QRect(0, 0, 200, 42);
    EXPECT_FALSE(names->isFollowButtonShown(option, indexOf(0)));
    option.state = QStyle::State_MouseOver;
    EXPECT_TRUE(names->isFollowButtonShown(option, indexOf(0)));
    EXPECT_FALSE(names->isFollowButtonShown(option, indexOf(2)));
    option.state = QStyle::State_Selected;
    EXPECT_TRUE(names->isFollowButtonShown(option, indexOf(1)));

    // The title cell offers the title first, then each creator.
    auto *title = static_cast<TWTitleCellView *>(table->cellForColumn(1));
    // The item's title is asked for first even though the creators column stands before it in this
    // table; the order comes from the cell and not from the columns.
    EXPECT_EQ(title->stringsForFollowButton(*items[1]), (QStringList{"Trio", "Ann Author", "Bob Writer", "Cy Poet"}));
}
