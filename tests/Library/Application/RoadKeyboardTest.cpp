/*
 * Drives the shown library window with the keyboard and checks where the focus lands, what the
 * arrows select and which menu commands can be highlighted. The two focus tests start with a click
 * in the search field and move on with press(), which sends a key to the widget in focus and
 * answers the name focusedArea() finds for the new one. The expectations are written in those
 * names, so a text changed in one place has to change in the other. A step starts from the focus
 * the step before has left, so the order of the presses matters.
 */
#include "LibraryWindowFixture.h"

#include "TWShelfSourceViewController.h"
#include "TWSourceListOutlineView.h"

#include <QtWidgets/QLineEdit>

namespace {

// The shown window with both side panes open and two items on the shelf, driven from the keyboard alone.
struct RoadKeyboard : LibraryWindow {
    void SetUp() override
    {
        LibraryWindow::SetUp();
        // An ASSERT that fails in the base SetUp leaves just that function, so without this check
        // the lines below would go on with a window that may not be there.
        if (HasFatalFailure())
            return;
        ownedItem(QStringLiteral("Middlemarch"), QStringLiteral("Book"));
        ownedItem(QStringLiteral("Persuasion"), QStringLiteral("Book"));
        QTest::keyClick(window(), Qt::Key_2, Qt::ControlModifier);                   // the shelf as a list
        QTest::keyClick(window(), Qt::Key_S, Qt::ControlModifier | Qt::AltModifier); // the shelves list
        QTest::keyClick(window(), Qt::Key_R, Qt::ControlModifier | Qt::AltModifier); // the right-hand pane
        QCoreApplication::processEvents();
        // The shortcuts report nothing themselves, so the state is read back: a pane still shut
        // would otherwise show up later as a puzzling order of areas.
        ASSERT_FALSE(document->sourceListCollapsed());
        ASSERT_FALSE(document->rightPaneCollapsed());
    }

    QLineEdit *searchField() const { return outlets().titlebarAccessoryViewController->searchField(); }

    // Which of the window's four areas holds the keyboard focus.
    QString focusedArea() const
    {
        const QWidget *focus = QApplication::focusWidget();
        // isAncestorOf() is false for the widget itself, hence the separate comparison: the search
        // field is both the area and the widget in focus. No area or no focus counts as not held.
        const auto holds = [focus](const QWidget *area) {
            return area && focus && (area == focus || area->isAncestorOf(focus));
        };
        if (holds(outlets().primarySplitLeftSubview))
            return QStringLiteral("shelves list");
        if (holds(outlets().sourceContentViewContainer))
            return QStringLiteral("shelf");
        if (holds(searchField()))
            return QStringLiteral("search field");
        if (holds(outlets().rightPaneViewContainer))
            return QStringLiteral("right pane");
        // Focus outside the four areas is answered by its class name, so that a failed comparison
        // says where it went.
        return focus ? QString::fromLatin1(focus->metaObject()->className()) : QStringLiteral("nothing");
    }

    // Presses the key and answers the area the focus lands in. Tab leaves the right-hand pane only after its own
    // controls, so it is pressed there until it does, as a user would.
    QString press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Taken before the key is sent, so that only a press that starts in the pane goes on
        // through its controls. Tab from the search field arrives there with this false and stops
        // after one press; F6 leaves the pane at once.
        const bool passingThePane = focusedArea() == QStringLiteral("right pane") && key != Qt::Key_F6;
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
        // The limit makes 21 presses at most. If the focus is still in the pane by then, "right
        // pane" is returned and the caller's comparison fails instead of the loop running on.
        for (int control = 0; control < 20 && passingThePane && focusedArea() == QStringLiteral("right pane");
             ++control)
            QTest::keyClick(QApplication::focusWidget(), key, modifiers);
        return focusedArea();
    }
};

TEST_F(RoadKeyboard, TabShiftTabAndF6WalkTheFourAreasInTurn)
{
    QTest::mouseClick(searchField(), Qt::LeftButton);
    ASSERT_EQ(focusedArea().toStdString(), "search field");

    // The areas in the order forward presses reach them from the search field, which therefore
    // comes last: four presses make one full round.
    const QStringList order{QStringLiteral("right pane"), QStringLiteral("shelves list"), QStringLiteral("shelf"),
                            QStringLiteral("search field")};
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool forward;
    } ways[] = {{Qt::Key_Tab, Qt::NoModifier, true},
                {Qt::Key_Tab, Qt::ShiftModifier, false},
                {Qt::Key_F6, Qt::NoModifier, true},
                {Qt::Key_F6, Qt::ShiftModifier, false}};
    for (const auto &way : ways) {
        const QString name = QKeySequence(way.key | way.modifiers).toString();
        QStringList visited;
        for (int step = 0; step < order.size(); ++step)
            visited.append(press(way.key, way.modifiers));
        QStringList expected = order;
        if (!way.forward) {
            // Reversed, the order is search field, shelf, shelves list, right pane. Moving the
            // first entry to the end gives shelf, shelves list, right pane, search field, which
            // again closes the round at the start.
            std::reverse(expected.begin(), expected.end());
            expected = expected.mid(1) + expected.mid(0, 1); // from the search field backwards: the shelf first
        }
        EXPECT_EQ(visited.join(QStringLiteral(", ")).toStdString(), expected.join(QStringLiteral(", ")).toStdString())
            << name.toStdString();
        // Fatal, unlike the comparison above, because the next way starts from wherever this one
        // ended.
        ASSERT_EQ(focusedArea().toStdString(), "search field") << name.toStdString();
    }
}

TEST_F(RoadKeyboard, ArrowsMoveWithinTheShelvesListAndTheShelf)
{
    QTest::mouseClick(searchField(), Qt::LeftButton);
    ASSERT_EQ(press(Qt::Key_Tab, Qt::ShiftModifier).toStdString(), "shelf");
    // Home gives the arrows a known start, whichever row was current when the focus came in.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_EQ(focusedArea().toStdString(), "shelf");
    EXPECT_EQ(document->selectedMedia().size(), 1) << "the arrows move the selection among the items";

    ASSERT_EQ(press(Qt::Key_Tab, Qt::ShiftModifier).toStdString(), "shelves list");
    const auto before = document->displayedSource();
    // Past the entries that show nothing here, to the next shelf.
    for (int step = 0; step < 3 && document->displayedSource() == before; ++step) {
        // The events are run before the loop looks again, so that a change of shelf put off to the
        // event loop counts for this press and not the next.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(focusedArea().toStdString(), "shelves list");
    EXPECT_NE(document->displayedSource(), before) << "the arrows choose another shelf";
}

TEST_F(RoadKeyboard, EveryMenuCommandIsReachedFromTheKeyboard)
{
    for (QAction *menuItem : window()->menuBar()->actions()) {
        QMenu *menu = menuItem->menu();
        if (!menu)
            continue;
        const QString title = menuItem->text();
        const qsizetype mark = title.indexOf(u'&');
        ASSERT_GE(mark, 0) << title.toStdString() << " has no Alt key";
        // For a title "&File" the mark is at 0 and the key is the letter after it, sent as Alt+f.
        QTest::keyClick(window(), title.at(mark + 1).toLower().toLatin1(), Qt::AltModifier);
        ASSERT_EQ(QApplication::activePopupWidget(), menu) << title.toStdString();
        // The arrows go through every command that can be chosen now.
        QSet<QAction *> reached;
        // Twice the number of entries, separators included, leaves steps to spare for a full round
        // wherever the highlight starts.
        for (int step = 0; step < menu->actions().size() * 2; ++step) {
            QTest::keyClick(menu, Qt::Key_Down);
            reached.insert(menu->activeAction());
        }
        for (QAction *command : menu->actions())
            if (!command->isSeparator() && command->isVisible() && command->isEnabled())
                EXPECT_TRUE(reached.contains(command)) << title.toStdString() << " › " << command->text().toStdString();
        // One Escape for the menu and one for the bar, so that the next title's Alt key meets
        // neither an open popup nor a bar still holding the keyboard.
        QTest::keyClick(menu, Qt::Key_Escape);
        QTest::keyClick(window()->menuBar(), Qt::Key_Escape);
    }
}

} // namespace
