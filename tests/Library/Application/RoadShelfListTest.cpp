/*
 * Works the list of owned items with keys and clicks and compares what the item holds, what the
 * row paints and what the screen really shows. The fixture turns an item into a row and a key into
 * a column, and these into rectangles of the table's viewport, at which clicks are aimed and from
 * which images are taken. Rows are counted in the array controller and measured in the table, so
 * both have to keep the same order. The helpers that act on the window end with settle(), so that
 * a test reads the state after the deferred work and not before it.
 */
#include "LibraryWindowFixture.h"

#include "ArrayController.h"
#include "BKMultiSortTableHeaderView.h"
#include "PaintedText.h"
#include "TWMediaTableView.h"
#include "TWStatusLineButton.h"
#include "TWTitlebarAccessoryViewController.h"

#include <QtGui/QScreen>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStackedWidget>

namespace {

using testing_support::paintedStrings;
using testing_support::paintedTexts;

// The list of every owned item, driven as the user drives it: keys to the window, clicks on the rows.
struct RoadShelfList : LibraryWindow {
    TWShelfSourceViewController *shelf() const { return library()->allOwnedItemsSource(); }
    TWMediaTableView *table() const { return qobject_cast<TWMediaTableView *>(shelf()->mediaTableView()); }

    // Painting and deferred work happen on the next turns of the event loop; so does the end of an undo group.
    static void settle()
    {
        // One turn can post work for the next, so a single pass might stop halfway. Three is a
        // fixed number of passes, not a wait for some condition.
        for (int turn = 0; turn < 3; ++turn)
            QCoreApplication::processEvents();
    }

    // Tests that click or grab rows call this first, since the rectangles below are meant for the
    // list and not for the covers.
    void showList()
    {
        QTest::keyClick(window(), Qt::Key_2, Qt::ControlModifier);
        settle();
        ASSERT_EQ(shelf()->shelfSourceViewStyle(), TWShelfSourceViewController::ListViewStyle);
    }

    // The creators are set after the item is made, and settle() then lets the undo group of both
    // end. A later Ctrl+Z so takes back the edit under test and not the making of the item.
    std::shared_ptr<TWManagedPhysicalMedium> item(const QString &title, const QString &type, const QString &creators)
    {
        auto medium = ownedItem(title, type);
        medium->setValueForKey(creators, QStringLiteral("creatorsCompositeString"));
        document->libraryManagedObjectContext()->processPendingChanges();
        settle();
        return medium;
    }

    // Searches the order as arranged, so tests need not know how the sort places an item. Items
    // are matched by identity, not by title; one that is not arranged gives -1.
    int rowOf(const std::shared_ptr<TWManagedPhysicalMedium> &medium) const
    {
        const QVariantList &arranged = shelf()->shelfMediaArrayController()->arrangedObjects();
        for (int row = 0; row < arranged.size(); ++row)
            if (foundation::objectInValue(arranged.at(row)) == medium.get())
                return row;
        return -1;
    }

    // The controller's header data is compared with a key such as "rating", not with the title the
    // user reads. cellRect() uses the number on the table's model, so both must count the columns
    // alike. An unknown key gives -1.
    int columnOf(const QString &key) const
    {
        appkit::ArrayController *controller = shelf()->shelfMediaArrayController();
        for (int column = 0; column < controller->columnCount(); ++column)
            if (controller->headerData(column, Qt::Horizontal).toString() == key)
                return column;
        return -1;
    }

    QRect cellRect(int row, const QString &key) const
    {
        return table()->visualRect(table()->model()->index(row, columnOf(key)));
    }

    // Takes its height from the title cell but its width from the viewport, so it also covers the
    // empty stretch past the last column.
    QRect rowRect(int row) const
    {
        const QRect cell = cellRect(row, QStringLiteral("title"));
        return QRect(0, cell.top(), table()->viewport()->width(), cell.height());
    }

    // What the screen shows of a part of the list (the window's backing store), and what the list draws there now.
    QImage onScreen(const QRect &viewportArea) const
    {
        // The grab is taken relative to the window, while the rectangles are relative to the
        // viewport, so the corner is mapped first.
        const QRect area(table()->viewport()->mapTo(window(), viewportArea.topLeft()), viewportArea.size());
        return window()->screen()->grabWindow(window()->winId(), area.x(), area.y(), area.width(), area.height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }
    QImage drawnNow(const QRect &viewportArea) const
    {
        // grab() has the viewport paint itself anew, whereas onScreen() reads what was painted
        // earlier. QImage's comparison also looks at the format, so both are converted to the same
        // one.
        return table()->viewport()->grab(viewportArea).toImage().convertToFormat(QImage::Format_RGB32);
    }
    void expectScreenShowsTheListAsItIs(int row, const char *when) const
    {
        // The two differ when the data has changed but the row was not repainted: the new drawing
        // has the new value and the window still the old one.
        EXPECT_EQ(onScreen(rowRect(row)), drawnNow(rowRect(row))) << "the screen shows row " << row << " " << when;
    }

    QStringList textsOfRow(int row) const { return paintedStrings(table()->viewport(), rowRect(row)); }

    void clickTitleLine(int row)
    {
        const QRect cell = cellRect(row, QStringLiteral("title"));
        // Eight pixels below the top falls on the title, the upper of the cell's two lines; the
        // middle of the cell could fall on the creators.
        QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, QPoint(cell.center().x(), cell.top() + 8));
        settle();
    }

    // A click on the rating cell's fourth star.
    void clickFourthStar(int row)
    {
        const QRect cell = cellRect(row, QStringLiteral("rating"));
        // Two pixels of margin, then five equal slots; 3.5 slots is the middle of the fourth. In a
        // cell 102 wide a slot is 20, so the click is 72 from the left, and the fourth star spans
        // 62 to 82.
        const qreal slot = (cell.width() - 2) / 5.0;
        QTest::mouseClick(table()->viewport(), Qt::LeftButton, {},
                          QPoint(cell.left() + 2 + int(slot * 3.5), cell.center().y()));
        settle();
    }

    void keyToWindow(Qt::Key key, Qt::KeyboardModifiers modifiers)
    {
        // Keys go to the widget in focus, as from a real keyboard, so an open editor would receive
        // them before the window does. The window is the fallback when nothing has the focus.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window(), key, modifiers);
        settle();
    }
};

TEST_F(RoadShelfList, RatingAnItemThenUndoAndRedoShowOnItsRowAtOnce)
{
    const auto dune = item(QStringLiteral("Dune"), QStringLiteral("Book"), QStringLiteral("Frank Herbert"));
    item(QStringLiteral("Emma"), QStringLiteral("Book"), QStringLiteral("Jane Austen"));
    showList();
    const int row = rowOf(dune);
    ASSERT_GE(row, 0);
    clickTitleLine(row);
    ASSERT_EQ(shelf()->selectedMedia(), TWMediaList{dune});
    EXPECT_TRUE(textsOfRow(row).contains(QStringLiteral("Dune")));
    EXPECT_TRUE(textsOfRow(row).contains(QStringLiteral("Frank Herbert")));
    const QRect stars = cellRect(row, QStringLiteral("rating"));
    // Taken after the click that selects the row, because the selection changes the background and
    // the image has to match the selected row again after undo.
    const QImage unrated = onScreen(stars);

    clickFourthStar(row);
    EXPECT_EQ(dune->valueForKey(QStringLiteral("rating")).toInt(), 4);
    expectScreenShowsTheListAsItIs(row, "after rating");
    const QImage rated = onScreen(stars);
    // Without this, the image comparisons would also pass if the stars were not drawn at all.
    EXPECT_NE(rated, unrated) << "four stars show";

    keyToWindow(Qt::Key_Z, Qt::ControlModifier);
    // toInt() gives 0 for a missing rating as well as for a stored 0, so undo may leave either.
    EXPECT_EQ(dune->valueForKey(QStringLiteral("rating")).toInt(), 0) << "undone";
    expectScreenShowsTheListAsItIs(row, "after undo");
    EXPECT_EQ(onScreen(stars), unrated) << "the stars are gone from the selected row";

    keyToWindow(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(dune->valueForKey(QStringLiteral("rating")).toInt(), 4) << "redone";
    expectScreenShowsTheListAsItIs(row, "after redo");
    EXPECT_EQ(onScreen(stars), rated);
}

TEST_F(RoadShelfList, ClickingTheCreatorsLineEditsTheCreatorsAndUndoShowsTheOldOnes)
{
    const auto dune = item(QStringLiteral("Dune"), QStringLiteral("Book"), QStringLiteral("Frank Herbert"));
    showList();
    const int row = rowOf(dune);
    clickTitleLine(row);
    const QRect cell = cellRect(row, QStringLiteral("title"));
    // The second click on the selected row opens its editor on the line clicked.
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, QPoint(cell.center().x(), cell.bottom() - 8));
    settle();
    auto *field = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    ASSERT_NE(field, nullptr) << "an editor has the keyboard";
    // The object name tells the creators' editor from one for the title, which would also be a
    // line edit with the focus.
    EXPECT_EQ(field->objectName(), QStringLiteral("creatorsCompositeStringTextField"));
    EXPECT_EQ(field->text(), QStringLiteral("Frank Herbert"));

    // The old text is selected so that typing replaces it instead of adding to it.
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("Brian Herbert"));
    QTest::keyClick(field, Qt::Key_Return);
    settle();
    EXPECT_EQ(dune->valueForKey(QStringLiteral("creatorsCompositeString")).toString(), QStringLiteral("Brian Herbert"));
    EXPECT_EQ(dune->title(), QStringLiteral("Dune")) << "the title is left alone";
    EXPECT_TRUE(textsOfRow(row).contains(QStringLiteral("Brian Herbert")));

    // The focus goes back to the list before Ctrl+Z, so that the key undoes the change to the item
    // and is not taken as text undo by a line edit.
    window()->makeFirstResponder(table());
    keyToWindow(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(dune->valueForKey(QStringLiteral("creatorsCompositeString")).toString(), QStringLiteral("Frank Herbert"));
    EXPECT_TRUE(textsOfRow(row).contains(QStringLiteral("Frank Herbert")));
    expectScreenShowsTheListAsItIs(row, "after undo");
}

TEST_F(RoadShelfList, AnEditMadeElsewhereShowsOnTheRow)
{
    const auto dune = item(QStringLiteral("Dune"), QStringLiteral("Book"), QStringLiteral("Frank Herbert"));
    showList();
    const int row = rowOf(dune);
    clickTitleLine(row);
    // As the details window writes a field: through the item's undo proxy.
    foundation::objectInValue(dune->valueForKey(QStringLiteral("undoProxy")))
        ->setValueForKey(QStringLiteral("Dune Messiah"), QStringLiteral("title"));
    // Makes the context report the change now, so that the row has heard of it before it is read.
    // The row number found earlier still holds: with one item, a new title cannot move it.
    document->libraryManagedObjectContext()->processPendingChanges();
    settle();
    EXPECT_TRUE(textsOfRow(row).contains(QStringLiteral("Dune Messiah")));
    expectScreenShowsTheListAsItIs(row, "after the title changed elsewhere");
}

TEST_F(RoadShelfList, TheTitleHeaderKeepsItsNamesInTheDesktopHeaderFontAfterAnotherShelfWasShown)
{
    item(QStringLiteral("Dune"), QStringLiteral("Book"), QStringLiteral("Frank Herbert"));
    showList();
    QWidget *header = table()->horizontalHeader()->viewport();
    // Collects the header's texts and checks their font on the way, so both calls below test the
    // font, before and after the change of shelf.
    const auto headerTexts = [&] {
        QStringList texts;
        for (const testing_support::PaintedText &text : paintedTexts(header)) {
            texts.append(text.text.trimmed());
            EXPECT_EQ(text.font, QApplication::font("QHeaderView")) << text.text.toStdString();
        }
        return texts;
    };
    const QStringList before = headerTexts();
    EXPECT_TRUE(before.contains(QStringLiteral("Title"))) << before.join(u'|').toStdString();
    // Looked for in the joined text, because the word may be painted as part of a longer piece;
    // "Title" above has to be a piece of its own.
    EXPECT_TRUE(before.join(u' ').contains(QStringLiteral("Creators")));

    // The wishlist, then every owned item again, by their View menu keys.
    keyToWindow(Qt::Key_6, Qt::ControlModifier);
    ASSERT_EQ(document->displayedSource().get(), library()->wishlistSource());
    keyToWindow(Qt::Key_4, Qt::ControlModifier);
    ASSERT_EQ(document->displayedSource().get(), shelf());
    EXPECT_EQ(headerTexts(), before);
}

TEST_F(RoadShelfList, ASelectedRowIsOneColourAcrossItsWholeWidth)
{
    const auto dune = item(QStringLiteral("Dune"), QStringLiteral("Book"), QStringLiteral("Frank Herbert"));
    showList();
    const int row = rowOf(dune);
    clickTitleLine(row);
    const QRect rowArea = rowRect(row);
    const QRect title = cellRect(row, QStringLiteral("title"));
    const auto expectOneColour = [&](const char *when) {
        // The row's rectangle starts at the viewport's left edge, so an x from the title cell can
        // be used in this image as it is, while y counts from the top of the row.
        const QImage shown = onScreen(rowArea);
        // Above the text, in the title cell and past the last column.
        const QColor inCell = shown.pixelColor(title.center().x(), 1);
        // Ten pixels from the right edge lies past the columns as long as they leave more than
        // that free.
        const QColor pastColumns = shown.pixelColor(rowArea.width() - 10, 1);
        EXPECT_EQ(inCell, pastColumns) << when;
        // An unselected row could be of one colour too, so the colour must also differ from the
        // plain background.
        EXPECT_NE(inCell, table()->palette().color(QPalette::Base)) << when << ": painted selected";
    };
    expectOneColour("with the keyboard in the list");
    // A selection may be painted in another colour once the list loses the keyboard; the test asks
    // that it is still the same across the row, not that it stays as it was.
    window()->makeFirstResponder(outlets().titlebarAccessoryViewController->searchField());
    settle();
    expectOneColour("with the keyboard in the search field");
}

TEST_F(RoadShelfList, TheStatusLineAndTheSortReadAsOneSentence)
{
    showList();
    QLabel *status = shelf()->statusTextField();
    TWStatusLineButton *sorts = shelf()->editSortsButton();
    // Reads both widgets when called, so the same lambda serves after each item is added.
    const auto sentence = [&] { return status->text() + QLatin1Char(' ') + sorts->text(); };
    EXPECT_EQ(sentence(), QStringLiteral("No items, sorted by Creators, Title"));

    item(QStringLiteral("Dune"), QStringLiteral("Book"), QStringLiteral("Frank Herbert"));
    EXPECT_EQ(sentence(), QStringLiteral("1 Book, by Creators, Title"));
    item(QStringLiteral("Emma"), QStringLiteral("Book"), QStringLiteral("Jane Austen"));
    EXPECT_EQ(sentence(), QStringLiteral("2 Books, by Creators, Title"));
    item(QStringLiteral("Untitled"), QString(), QString());
    EXPECT_EQ(sentence(), QStringLiteral("3 Items, by Creators, Title")) << "an item of no type is no book";

    // On screen one space stands between the two: the button's title starts where the status line's text ends,
    // plus a space.
    const QList<testing_support::PaintedText> statusText = paintedTexts(status);
    const QList<testing_support::PaintedText> sortsText = paintedTexts(sorts);
    // Fatal, because first() below needs an entry, and with several pieces it would measure just a
    // part of the text.
    ASSERT_EQ(statusText.size(), 1);
    ASSERT_EQ(sortsText.size(), 1);
    const QFontMetricsF metrics(status->font());
    // Both positions are mapped to the window, as the label and the button have coordinates of
    // their own.
    const qreal statusEnd = status->mapTo(window(), statusText.first().position.toPoint()).x() +
                            metrics.horizontalAdvance(statusText.first().text);
    const qreal sortsStart = sorts->mapTo(window(), sortsText.first().position.toPoint()).x();
    // toPoint() rounds the starts to whole pixels, hence the tolerance. With an end at 100.4, a
    // start at 104 and a space 4.2 wide, the gap is 3.6, which is 0.6 off and passes.
    EXPECT_NEAR(sortsStart - statusEnd, metrics.horizontalAdvance(QLatin1Char(' ')), 1.5);
}

TEST_F(RoadShelfList, AnEmptyShelfShowsNoScrollBarWhereNothingScrolls)
{
    // The empty bookshelf of the covers still has its least number of wooden shelves to scroll through; the empty
    // list has nothing to scroll.
    for (const Qt::Key key : {Qt::Key_1, Qt::Key_2}) {
        keyToWindow(key, Qt::ControlModifier);
        // The table's parent is taken as its page and the page's parent as the stack. The current
        // page is then asked for its scroll bars, so those of the style not shown are left out.
        auto *page = qobject_cast<QStackedWidget *>(shelf()->mediaTableView()->parentWidget()->parentWidget());
        ASSERT_NE(page, nullptr);
        // A hidden bar passes; a visible one needs a maximum above 0, that is, some distance to
        // scroll.
        for (QScrollBar *bar : page->currentWidget()->findChildren<QScrollBar *>())
            EXPECT_TRUE(!bar->isVisible() || bar->maximum() > 0)
                << "style " << shelf()->shelfSourceViewStyle() << ", "
                << (bar->orientation() == Qt::Vertical ? "vertical" : "horizontal");
    }
}

} // namespace
