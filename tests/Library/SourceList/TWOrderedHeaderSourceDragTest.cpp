/*
 * Drives the reordering of user shelves with mouse events in a shown library window and checks the
 * stored order values. The press is handed to the header, which starts the drag; the move and the
 * release then go to the outline's viewport, where the drag is followed and finished. The fixture
 * keeps the shelves in the order they were made, while the header's children change places, so an
 * order value can be matched to its shelf after any drop. A source list without row widgets cannot
 * be dragged in, and the tests are then skipped.
 */
#include "OpenLibraryDocumentFixture.h"

#include "StringWithFormat.h"
#include "TWDocumentWindowController.h"
#include "TWLibraryManagedObjectContext.h"
#include "TWLibraryWindow.h"
#include "TWManagedLibrary.h"
#include "TWManagedYourShelf.h"
#include "TWRootSource.h"
#include "TWSourceListOutlineModel.h"
#include "TWSourceListOutlineView.h"
#include "TWUserShelvesHeaderSource.h"
#include "UndoManager.h"

#include <QtGui/QMouseEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>

namespace {

// Five user shelves at orders 10000 … 50000 in the manual order, shown in the library window, dragged by their
// rows with real mouse events.
struct OrderedHeaderDrag : OpenLibraryDocumentFixture {
    // Taken from the document's root source instead of being built here, because the drag has to
    // act on the header that the outline shows.
    TWUserShelvesHeaderSource *header = nullptr;
    // Stays in creation order whatever the drags do: E, C, A, D, B.
    QList<std::shared_ptr<TWManagedYourShelf>> shelves;

    void SetUp() override
    {
        OpenLibraryDocumentFixture::SetUp();
        // The names are out of alphabetical order, so the manual order cannot be mistaken for the
        // order by title.
        const QStringList names{"E", "C", "A", "D", "B"};
        for (int index = 0; index < names.size(); ++index) {
            auto shelf = TWManagedShelf::insertNewShelfInRootShelf<TWManagedYourShelf>(document->library());
            shelf->setName(names.at(index));
            // Index 0 gives 10000 and index 4 gives 50000, which leaves room between neighbours
            // for a dropped shelf.
            shelf->setOrder(10000.0 * (index + 1));
            shelves.append(shelf);
        }
        document->libraryManagedObjectContext()->processPendingChanges();
        header = dynamic_cast<TWUserShelvesHeaderSource *>(document->rootSource()->userShelvesHeaderSource());
        ASSERT_TRUE(header);
        // A null arrangement means the manual order. Sorted by title, A would stand in row 0 and
        // not in row 2, where the tests pick it up.
        header->setChildSourceArrangement(nullptr);
        document->libraryManagedObjectContext()->processPendingChanges();
        document->makeWindowControllers();
        QWidget *window = document->windowController()->window();
        window->resize(1000, 700);
        window->show();
        // The drag works with row rectangles and global positions, so the window has to be on
        // screen and laid out first.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        QCoreApplication::processEvents();
        // Rows under a collapsed parent have no visible rectangle, so the shelves must be expanded
        // before they can be dragged.
        outline()->expandAll();
        QCoreApplication::processEvents();
        // Inserting and naming the shelves may have left undo steps, and the tests ask whether the
        // drag itself registered one.
        document->undoManager()->removeAllActions();
    }

    TWSourceListOutlineView *outline() const { return document->rootSource()->sourceListOutlineView(); }
    QModelIndex indexOf(const TWSourceViewController *source) const
    {
        return document->rootSource()->outlineModel()->indexForSource(source);
    }
    QRect rowRect(int child) const
    {
        // The index is looked up on each call, since a child's row can change after a drop. The
        // rectangle is in viewport coordinates, as sendMouse() expects.
        return outline()->visualRect(indexOf(header->childSourcesBackedByManagedObjects().at(child).get()));
    }
    QList<double> orders() const
    {
        QList<double> values;
        // The position in the result identifies the shelf, not its place on screen: the third
        // value belongs to A in each test.
        for (const auto &shelf : shelves)
            values.append(shelf->order());
        return values;
    }
    void sendMouse(QEvent::Type type, const QPoint &viewportPoint, Qt::MouseButtons buttons)
    {
        QWidget *viewport = outline()->viewport();
        // Qt reports no causing button for a move; the button held down shows only in the button
        // state. A release names the left button as its cause.
        QMouseEvent event(type, QPointF(viewportPoint), QPointF(viewport->mapToGlobal(viewportPoint)),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
        // The event is handled before this call returns, so an event on the stack is enough.
        QApplication::sendEvent(viewport, &event);
    }
    // Presses on the child's row, moves to the middle of the target row and releases there.
    bool dragChild(int child, int targetRow)
    {
        // Taken before the drag, because the same index can lead to another child afterwards, and
        // the closing checks need the one that was dragged.
        TWSourceViewController *source = header->childSourcesBackedByManagedObjects().at(child).get();
        QWidget *row = outline()->indexWidget(indexOf(source));
        if (!row)
            return false;
        const QPoint inRow(6, row->height() / 2);
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(inRow), QPointF(row->mapToGlobal(inRow)), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        // The press goes straight to the header, with its position in the coordinates of the row
        // widget. The later events use viewport coordinates instead.
        header->beginDragToReorderChildSource(source, press);
        if (!header->isDraggingToReorderChild())
            return false;
        EXPECT_TRUE(source->isDraggingToReorder());
        // The dragged row is represented by a label that is found by its object name, so renaming
        // it would break this check.
        EXPECT_TRUE(outline()->viewport()->findChild<QLabel *>(QStringLiteral("reorderGhost")));
        const QPoint target(6, rowRect(targetRow).center().y());
        // One jump to the target is enough; the release then happens at the same point with no
        // button held.
        sendMouse(QEvent::MouseMove, target, Qt::LeftButton);
        sendMouse(QEvent::MouseButtonRelease, target, Qt::NoButton);
        QCoreApplication::processEvents();
        // The dragging flag and the forced order belong to the drag alone and must be gone once it
        // has ended.
        EXPECT_FALSE(source->isDraggingToReorder());
        EXPECT_TRUE(header->forcedVisibleChildSourceOrderDuringDrag().isEmpty());
        return true;
    }
};

TEST_F(OrderedHeaderDrag, ThirdOfFiveDraggedToTheTopThenUndone)
{
    // Index 2 is A in the manual order E, C, A, D, B.
    if (!outline() || !outline()->indexWidget(indexOf(header->childSourcesBackedByManagedObjects().at(2).get())))
        GTEST_SKIP() << "the source list shows no row widgets";
    ASSERT_TRUE(dragChild(2, 0));
    // Only A gets a new value: 0 puts it ahead of E at 10000, and the other four keep theirs.
    EXPECT_EQ(orders(), (QList<double>{10000, 20000, 0, 40000, 50000}));
    EXPECT_EQ(header->childSourcesBackedByManagedObjects().first()->title(), QStringLiteral("A"));
    EXPECT_FALSE(outline()->viewport()->findChild<QLabel *>(QStringLiteral("reorderGhost")));
    foundation::UndoManager &undo = *document->undoManager();
    EXPECT_EQ(undo.undoActionName(), foundation::stringWithFormat(
                                         QStringLiteral("Move %@"),
                                         header->childSourcesBackedByManagedObjects().first()->titleForMenusAndUndo()));
    undo.undo();
    document->libraryManagedObjectContext()->processPendingChanges();
    EXPECT_EQ(orders(), (QList<double>{10000, 20000, 30000, 40000, 50000}));
}

TEST_F(OrderedHeaderDrag, ThirdOfFiveDraggedToTheBottomRenumbersAll)
{
    if (!outline() || !outline()->indexWidget(indexOf(header->childSourcesBackedByManagedObjects().at(2).get())))
        GTEST_SKIP() << "the source list shows no row widgets";
    ASSERT_TRUE(dragChild(2, 4));
    // The new sequence E, C, D, B, A is numbered from 10000 to 50000 again. D goes from 40000 to
    // 30000, B from 50000 to 40000, and A takes 50000.
    EXPECT_EQ(orders(), (QList<double>{10000, 20000, 50000, 30000, 40000}));
}

TEST_F(OrderedHeaderDrag, DroppingWhereItWasRegistersNothing)
{
    if (!outline() || !outline()->indexWidget(indexOf(header->childSourcesBackedByManagedObjects().at(2).get())))
        GTEST_SKIP() << "the source list shows no row widgets";
    // The move and release are still sent, so the drag runs to its end with the order unchanged.
    ASSERT_TRUE(dragChild(2, 2));
    EXPECT_EQ(orders(), (QList<double>{10000, 20000, 30000, 40000, 50000}));
    QCoreApplication::processEvents();
    EXPECT_FALSE(document->undoManager()->canUndo());
}

TEST_F(OrderedHeaderDrag, AShelfAppearingDuringTheDragAbortsIt)
{
    TWSourceViewController *source = header->childSourcesBackedByManagedObjects().at(2).get();
    QWidget *row = outline() ? outline()->indexWidget(indexOf(source)) : nullptr;
    if (!row)
        GTEST_SKIP() << "the source list shows no row widgets";
    // The steps of dragChild() are spelled out here because the new shelf has to appear between
    // the press and the move.
    const QPoint inRow(6, row->height() / 2);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(inRow), QPointF(row->mapToGlobal(inRow)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    header->beginDragToReorderChildSource(source, press);
    ASSERT_TRUE(header->isDraggingToReorderChild());
    auto added = TWManagedShelf::insertNewShelfInRootShelf<TWManagedYourShelf>(document->library());
    added->setName(QStringLiteral("F"));
    // At 60000 the shelf comes last, so the five others keep their places and only the change in
    // the set of children can end the drag.
    added->setOrder(60000);
    document->libraryManagedObjectContext()->processPendingChanges();
    // If the drag were still alive, this move would carry A to the top. No release follows, since
    // the drag must already be over.
    sendMouse(QEvent::MouseMove, QPoint(6, rowRect(0).center().y()), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_FALSE(header->isDraggingToReorderChild());
    EXPECT_FALSE(source->isDraggingToReorder());
    EXPECT_TRUE(header->forcedVisibleChildSourceOrderDuringDrag().isEmpty());
    EXPECT_FALSE(outline()->viewport()->findChild<QLabel *>(QStringLiteral("reorderGhost")));
    // F is not in the list of the fixture, so five values are compared, and they must be the ones
    // from set-up.
    EXPECT_EQ(orders(), (QList<double>{10000, 20000, 30000, 40000, 50000}));
}

} // namespace
