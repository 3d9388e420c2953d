/*
 * Puts owned items on user shelves through simulated mouse and key input, then reads the shelves
 * back from the document's source tree. The fixture's helpers find rows, menu items and shelves,
 * and those that send input run the event loop afterwards, so that posted work is done before the
 * next step. For the drag, DragCatcher copies the data as the drag object is deleted, and the test
 * then delivers that copy to the shelves list with drop events of its own. Media are compared by
 * object address.
 */
#include "LibraryWindowFixture.h"

#include "ArrayController.h"
#include "PaintedText.h"
#include "Popover.h"
#include "TWForceAnimationAndNoDeleteLastPredicateEditor.h"
#include "TWManagedYourShelf.h"
#include "TWMediaTableView.h"
#include "TWForceAnimationAndNoDeleteLastRuleEditor.h"
#include "TWOrderedHeaderSourceViewController.h"
#include "TWSourceListOutlineView.h"
#include "TWUserShelvesHeaderSource.h"
#include "TWYourShelfEditingPopoverViewController.h"

#include <QtCore/QMimeData>
#include <QtGui/QDrag>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolTip>

namespace {

// Keeps a copy of what the drags started from a widget carry. The system's drag ends at once without a display
// and the drag object goes with it; the copy is taken as it goes.
class DragCatcher : public QObject {
public:
    // Qt removes the filter by itself when the catcher is destroyed, so there is no matching
    // removal.
    explicit DragCatcher(QWidget *source) { source->installEventFilter(this); }

    // Stays null until a drag that has data is deleted, so a test must check it before use.
    std::unique_ptr<QMimeData> carried;
    // Set together with carried, and only meaningful once that is non-null.
    Qt::DropActions offered;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The drag is announced while it is being made, before it is known as one: every new child is watched.
        if (event->type() == QEvent::ChildAdded && !static_cast<QChildEvent *>(event)->child()->isWidgetType())
            static_cast<QChildEvent *>(event)->child()->installEventFilter(this);
        // A deferred delete passes the filters before the destructor runs, so the object can still
        // be cast to QDrag and its data can still be read.
        if (event->type() == QEvent::DeferredDelete)
            if (auto *drag = qobject_cast<QDrag *>(watched); drag && drag->mimeData()) {
                carried = std::make_unique<QMimeData>();
                // The drag owns its data and deletes it along with itself, so the bytes are copied
                // format by format instead of keeping the pointer.
                for (const QString &format : drag->mimeData()->formats())
                    carried->setData(format, drag->mimeData()->data(format));
                offered = drag->supportedActions();
            }
        // Nothing is swallowed: the widget still gets its events and the drag is still deleted.
        return false;
    }
};

// Items put on the user's own shelves from the list: by the Item menu, by dragging rows onto a shelf, and by a rule
// made in the new-shelf popover.
struct RoadUserShelves : LibraryWindow {
    // The trailing underscore keeps this apart from the inherited library(), which it calls.
    TWShelfSourceViewController *library_() const { return library()->allOwnedItemsSource(); }
    TWMediaTableView *table() const { return qobject_cast<TWMediaTableView *>(library_()->mediaTableView()); }
    TWSourceListOutlineView *sourceList() const { return outlets().sourceListOutlineView; }

    // Runs several turns of the event loop, because handling one event can post another that needs
    // a later turn.
    static void settle()
    {
        for (int turn = 0; turn < 3; ++turn)
            QCoreApplication::processEvents();
    }

    void key(Qt::Key key, Qt::KeyboardModifiers modifiers)
    {
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window(), key, modifiers);
        settle();
    }

    // The list of every owned item, with the shelves list beside it.
    void showListAndShelves()
    {
        // Ctrl+2 switches to the list and Ctrl+Alt+S brings up the shelves list; the assertions
        // below confirm both, since the row helpers need a visible table.
        key(Qt::Key_2, Qt::ControlModifier);
        key(Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
        ASSERT_FALSE(document->sourceListCollapsed());
        ASSERT_EQ(library_()->shelfSourceViewStyle(), TWShelfSourceViewController::ListViewStyle);
    }

    // The row is the medium's place among the arranged objects, so it follows their current order
    // and must be asked for again after that changes. Gives -1 when the medium is not listed.
    int rowOf(const std::shared_ptr<TWManagedPhysicalMedium> &medium) const
    {
        const QVariantList &arranged = library_()->shelfMediaArrayController()->arrangedObjects();
        for (int row = 0; row < arranged.size(); ++row)
            if (foundation::objectInValue(arranged.at(row)) == medium.get())
                return row;
        return -1;
    }

    QPoint titleOfRow(int row) const
    {
        const QRect cell = table()->visualRect(table()->model()->index(row, 0));
        // Aims near the top of the first column's cell, not at its middle: a cell whose top is at
        // 100 gives a y of 108.
        return QPoint(cell.center().x(), cell.top() + 8);
    }

    void clickRow(const std::shared_ptr<TWManagedPhysicalMedium> &medium)
    {
        // visualRect() answers in viewport coordinates, so the click goes to the viewport and not
        // to the table itself.
        QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, titleOfRow(rowOf(medium)));
        settle();
    }

    // Opens a menu of the menu bar and clicks its item, as the mouse does.
    void chooseMenuItem(int menuTag, const QByteArray &action)
    {
        QMenuBar *bar = window()->menuBar();
        QMenu *menu = nullptr;
        // The menu is found by its tag, so its title plays no part.
        for (QAction *item : bar->actions())
            if (appkit::MenuValidation::tag(item) == menuTag)
                menu = item->menu();
        ASSERT_NE(menu, nullptr);
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
        // The menu opens as a popup window of its own, and a click sent before it is exposed could
        // miss it.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
        QAction *item = menuItem(action);
        ASSERT_NE(item, nullptr);
        // A click on a disabled item would trigger nothing, so that is reported here with the
        // action's name.
        ASSERT_TRUE(item->isEnabled()) << action.constData();
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
        settle();
    }

    // Walks the children of the user shelves header and keeps those whose managed object is a
    // TWManagedYourShelf; a child with another object, or with none, is left out.
    QList<std::shared_ptr<TWManagedYourShelf>> userShelves() const
    {
        QList<std::shared_ptr<TWManagedYourShelf>> shelves;
        for (const auto &source : document->rootSource()->userShelvesHeaderSource()->childSources())
            if (auto shelf = std::dynamic_pointer_cast<TWManagedYourShelf>(source->sourceManagedObject()))
                shelves.append(shelf);
        return shelves;
    }

    // Turns the list into a set of addresses, so comparisons ignore order and repeats. The
    // pointers are not owned; they only serve to tell objects apart.
    static QSet<const coredata::ManagedObject *> identities(const QList<std::shared_ptr<coredata::ManagedObject>> &list)
    {
        QSet<const coredata::ManagedObject *> set;
        for (const auto &object : list)
            set.insert(object.get());
        return set;
    }
};

TEST_F(RoadUserShelves, TheItemMenuPutsTheSelectedItemOnANewShelf)
{
    const auto dune = ownedItem(QStringLiteral("Dune"), QStringLiteral("Book"));
    // Emma is never selected, so the comparison at the end shows that the shelf takes the selected
    // item alone.
    ownedItem(QStringLiteral("Emma"), QStringLiteral("Book"));
    showListAndShelves();
    clickRow(dune);
    chooseMenuItem(66, "makeNewShelfFromSelectedMedia:");
    const auto shelves = userShelves();
    // Stops the test before first() is called on an empty list.
    ASSERT_EQ(shelves.size(), 1);
    EXPECT_EQ(identities(shelves.first()->includedMedia()), (QSet<const coredata::ManagedObject *>{dune.get()}));
    EXPECT_EQ(document->displayedSource()->sourceManagedObject(), shelves.first()) << "the new shelf shows";
}

TEST_F(RoadUserShelves, DraggingRowsOntoAShelfPutsThemOnIt)
{
    const auto dune = ownedItem(QStringLiteral("Dune"), QStringLiteral("Book"));
    const auto emma = ownedItem(QStringLiteral("Emma"), QStringLiteral("Book"));
    showListAndShelves();
    clickRow(dune);
    chooseMenuItem(66, "makeNewShelfFromSelectedMedia:");
    const auto shelves = userShelves();
    ASSERT_EQ(shelves.size(), 1);
    TWSourceViewController *shelfSource =
        document->rootSource()->userShelvesHeaderSource()->sourceForManagedObject(shelves.first());
    ASSERT_NE(shelfSource, nullptr);
    key(Qt::Key_4, Qt::ControlModifier); // back to every owned item
    // Making the shelf also displayed it, and Emma is not on it; her row can only be found once
    // the full list shows again.
    ASSERT_EQ(document->displayedSource().get(), library_());

    // The row is pressed and dragged: the list starts its drag with the item on the pasteboard.
    DragCatcher catcher(table());
    clickRow(emma);
    const QPoint from = titleOfRow(rowOf(emma));
    // Three times the start distance is clearly a drag: a distance of 10 gives a move of 30
    // pixels. Moving sideways keeps the pointer at the height of Emma's row.
    const QPoint to = from + QPoint(QApplication::startDragDistance() * 3, 0);
    QTest::mousePress(table()->viewport(), Qt::LeftButton, {}, from);
    // Moves arrive as the window system's, on the next turn: the first makes it a drag, the next starts it.
    QTest::mouseMove(table()->viewport(), from + QPoint(2, 0));
    settle();
    QTest::mouseMove(table()->viewport(), to);
    settle();
    QTest::mouseRelease(table()->viewport(), Qt::LeftButton, {}, to);
    settle();
    // Running the event loop may leave deferred deletes pending, so they are sent explicitly. The
    // drag's delete is the moment at which the catcher takes its copy.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_NE(catcher.carried, nullptr) << "the list started a drag";

    // Dropped on the shelf's row of the shelves list, through the list's own drop handling.
    QWidget *target = sourceList()->viewport();
    const QRect row = sourceList()->visualRect(sourceList()->indexForSource(shelfSource));
    // The rectangle is invalid when the shelf has no visible row, and the events below would then
    // point nowhere.
    ASSERT_TRUE(row.isValid());
    const Qt::DropActions offered = catcher.offered;
    QMimeData *carried = catcher.carried.get();
    // Enter, move and drop are sent in the order Qt uses for a real drag. The events only point at
    // the data, so the catcher has to outlive them.
    QDragEnterEvent enter(row.center(), offered, carried, Qt::LeftButton, {});
    QApplication::sendEvent(target, &enter);
    QDragMoveEvent move(row.center(), offered, carried, Qt::LeftButton, {});
    QApplication::sendEvent(target, &move);
    ASSERT_TRUE(move.isAccepted()) << "the shelf takes the item";
    QDropEvent drop(QPointF(row.center()), offered, carried, Qt::LeftButton, {});
    QApplication::sendEvent(target, &drop);
    settle();
    EXPECT_TRUE(drop.isAccepted());
    // Dune is still expected beside Emma: the drop adds to the shelf and does not replace what it
    // holds.
    EXPECT_EQ(identities(shelves.first()->includedMedia()),
              (QSet<const coredata::ManagedObject *>{dune.get(), emma.get()}));
}

TEST_F(RoadUserShelves, ARuleMadeInTheNewShelfPopoverMakesASmartShelf)
{
    // Items of no type: no shelf of a type lists above the "New Shelf" entry, which stays near the menus.
    const auto dune = ownedItem(QStringLiteral("Dune"), QString());
    // Emma neither matches the rule nor is added by hand, so she must be missing from the finished
    // shelf.
    ownedItem(QStringLiteral("Emma"), QString());
    ownedItem(QStringLiteral("The Hitchhiker's Guide to the Galaxy: The Complete Trilogy in Five Parts, Illustrated"),
              QString());
    // Shelf ▸ New Shelf: the "New Shelf" entry shows its popover.
    key(Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    TWYourShelfEditingPopoverViewController *popover = nullptr;
    // The popover appears some time after the key press. It is looked up afresh at each poll, and
    // a source without such a popover simply counts as not ready.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const auto displayed = document->displayedSource();
        popover = displayed ? dynamic_cast<TWYourShelfEditingPopoverViewController *>(
                                  displayed->editingPopoverViewController())
                            : nullptr;
        return popover && popover->view()->isVisible();
    }));
    QWidget *frame = popover->view()->parentWidget();
    // Both this and the frame's position below are in window coordinates, so they can be compared
    // directly.
    const int menuBarBottom = window()->menuBar()->geometry().bottom();

    QPushButton *rules = popover->showRulesButton();
    EXPECT_EQ(rules->text(), QStringLiteral("Add Rules"));
    QTest::mouseClick(rules, Qt::LeftButton);
    settle();
    EXPECT_EQ(rules->text(), QStringLiteral("Hide Rules")) << "the button now hides the rules";
    EXPECT_GT(frame->mapTo(window(), QPoint(0, 0)).y(), menuBarBottom) << "the grown popover leaves the menus alone";

    // The first rule's value: title contains "dune".
    QLineEdit *value = nullptr;
    // findChildren() does not promise the order on screen, so the topmost visible field is picked
    // by its y: of fields at 210 and 180, the one at 180 wins.
    for (QLineEdit *field : popover->predicateEditor()->findChildren<QLineEdit *>())
        if (field->isVisible() && (!value || field->mapTo(window(), QPoint()).y() < value->mapTo(window(), QPoint()).y()))
            value = field;
    ASSERT_NE(value, nullptr);
    QTest::mouseClick(value, Qt::LeftButton);
    QTest::keyClicks(value, QStringLiteral("dune"));
    // Tab moves the focus on, which ends the edit as it would for a user.
    QTest::keyClick(value, Qt::Key_Tab);
    settle();

    // An item row ("+" of the added items) with a long title reads to an ellipsis, whole in its tooltip.
    QAbstractButton *add = nullptr;
    for (QAbstractButton *button : popover->addedItemsRuleEditor()->findChildren<QAbstractButton *>())
        if (button->isVisible() && button->accessibleName() == QStringLiteral("Add row"))
            add = button;
    ASSERT_NE(add, nullptr);
    QTest::mouseClick(add, Qt::LeftButton);
    settle();
    const QList<QComboBox *> boxes = popover->addedItemsRuleEditor()->findChildren<QComboBox *>();
    // One click on the button is expected to add one row, and with it one box.
    ASSERT_EQ(boxes.size(), 1);
    QComboBox *item = boxes.first();
    // The full title is read from the box's own entries, so the text typed below matches an entry
    // exactly.
    const QString longTitle = item->itemText(item->findText(QStringLiteral("The Hitchhiker"), Qt::MatchStartsWith));
    QTest::mouseClick(item->lineEdit(), Qt::LeftButton);
    QTest::keyClicks(item->lineEdit(), longTitle);
    QTest::keyClick(item->lineEdit(), Qt::Key_Tab);
    settle();
    // Reads what the field draws, not its text(), because only the painted form is shortened.
    const QStringList shown = testing_support::paintedStrings(item->lineEdit());
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown.first().endsWith(QChar(0x2026))) << shown.first().toStdString();
    // The tooltip is requested directly instead of waiting for the pointer to rest. The event
    // takes the same point twice, in the field's coordinates and on the screen.
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), item->lineEdit()->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(item->lineEdit(), &help);
    EXPECT_EQ(QToolTip::text(), longTitle);
    // Tooltip text is shared by the whole application, so it is cleared before the test goes on.
    QToolTip::hideText();

    QLineEdit *name = nullptr;
    for (QLineEdit *field : popover->view()->findChildren<QLineEdit *>())
        if (field->accessibleName() == QStringLiteral("Shelf name"))
            name = field;
    ASSERT_NE(name, nullptr);
    QTest::mouseClick(name, Qt::LeftButton);
    QTest::keyClicks(name, QStringLiteral("Spice"));
    QTest::mouseClick(popover->okButton(), Qt::LeftButton);
    settle();

    const auto shelves = userShelves();
    ASSERT_EQ(shelves.size(), 1);
    EXPECT_EQ(shelves.first()->valueForKey(QStringLiteral("name")).toString(), QStringLiteral("Spice"));
    auto *shelf = qobject_cast<TWShelfSourceViewController *>(
        document->rootSource()->userShelvesHeaderSource()->sourceForManagedObject(shelves.first()));
    ASSERT_NE(shelf, nullptr);
    // media() is read here because the count must cover items taken by the rule as well as those
    // added by hand.
    QSet<const coredata::ManagedObject *> onShelf;
    for (const auto &medium : shelf->media())
        onShelf.insert(medium.get());
    EXPECT_TRUE(onShelf.contains(dune.get())) << "the rule takes Dune";
    EXPECT_EQ(onShelf.size(), 2) << "Dune by its rule, the long title by hand";
}

} // namespace
