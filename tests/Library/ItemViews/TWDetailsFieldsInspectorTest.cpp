/*
 * Drives the fields section through the inspector around it, using key presses and focus changes,
 * and compares the text shown with the values stored in the item. Each test makes an item, shows
 * the inspector, selects the item and then finds cells by key path in the controller's current
 * list of rows. Rows can come and go with friends and edit mode, so look a cell up again after
 * such a change. The tests call settle after a step before they read its outcome.
 */
#include "TWDetailsInspectorTestSupport.h"

#include "ErrorPresentation.h"
#include "TWDetailsFieldsVerticallyFittingTextField.h"
#include "TWDetailsFieldsViewController.h"
#include "TWLibraryManagedObjectContext.h"
#include "TWManagedFriend.h"
#include "Uuid.h"

#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>

// The fields section as the inspector hosts it: the inspector resets it when friends come and go, and its text
// fields answer the keyboard through the inspector.
namespace {

struct DetailsFieldsInInspectorTest : DetailsInspectorFixture {
    TWDetailsFieldsViewController *fields() const
    {
        // Null when the inspector has no fields section or one of another class, so the first test
        // asserts on it.
        return qobject_cast<TWDetailsFieldsViewController *>(inspector->fieldsViewController());
    }

    QStringList shownKeyPaths() const
    {
        QStringList keyPaths;
        // Headings stand in the same list as the fields and are left out, so sizes and order here
        // concern fields only.
        for (const auto &row : fields()->fieldControlDictionaries())
            if (!row.isHeading())
                keyPaths.append(row.keyPath);
        return keyPaths;
    }

    QWidget *valueCell(const QString &keyPath) const
    {
        for (const auto &row : fields()->fieldControlDictionaries())
            if (row.keyPath == keyPath)
                return row.valueCell;
        // A key path without a row gives null; tests assert on that before using the cell.
        return nullptr;
    }

    QString keyPathOfFocus() const
    {
        QWidget *focus = QApplication::focusWidget();
        for (const auto &row : fields()->fieldControlDictionaries())
            if (!row.isHeading() && row.valueCell == focus)
                return row.keyPath;
        // Names the class of a foreign widget, so a failed comparison of tab stops says where the
        // focus went instead of just that it was lost.
        return focus ? QStringLiteral("<other: %1>").arg(QString::fromLatin1(focus->metaObject()->className()))
                     : QStringLiteral("<none>");
    }
};

} // namespace

TEST_F(DetailsFieldsInInspectorTest, TheInspectorHostsTheFieldsSection)
{
    const auto emma = ownedItem(QStringLiteral("Emma"), QStringLiteral("Book"));
    showInspector(QSize(360, 900));
    select({emma});
    ASSERT_NE(fields(), nullptr);
    EXPECT_TRUE(shownKeyPaths().contains(QStringLiteral("title")));
    auto *title = qobject_cast<TWDetailsFieldsVerticallyFittingTextField *>(valueCell(QStringLiteral("title")));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("Emma"));
    // The field's delegate must be the inspector itself and not the section, as that is how keys
    // typed in a field reach the inspector.
    EXPECT_EQ(TWDetailsViewController::textFieldDelegate(title), inspector);
}

TEST_F(DetailsFieldsInInspectorTest, InsertingTheFirstFriendShowsTheBorrowerRowWithoutReselecting)
{
    const auto emma = ownedItem(QStringLiteral("Emma"), QStringLiteral("Book"));
    showInspector(QSize(360, 900));
    select({emma});
    // Checked before the insert, so the row found later must have come with the friend.
    EXPECT_FALSE(shownKeyPaths().contains(QStringLiteral("loan.borrower.fullName")));

    TWManagedFriend::classObject().insertManagedObjectWithAttributeDictionary(
        {{"uuidString", foundation::uuidString()}, {"firstName", "Harriet"}, {"order", 10000.0}}, document, false);
    // Makes the context announce the insert. The item is not selected again, so the new row has to
    // come from the inspector's own response.
    document->libraryManagedObjectContext()->processPendingChanges();
    settle();
    EXPECT_TRUE(shownKeyPaths().contains(QStringLiteral("loan.borrower.fullName")));
    ASSERT_NE(fields()->loanToPopUpButton(), nullptr);
    // Asks for the button's own hidden flag, which does not depend on whether the widgets around
    // it are on screen.
    EXPECT_FALSE(fields()->loanToPopUpButton()->isHidden());
}

TEST_F(DetailsFieldsInInspectorTest, KeyboardAloneMovesThroughTheFieldsRestoresAndCommits)
{
    const auto emma = ownedItem(QStringLiteral("Emma"), QStringLiteral("Book"));
    emma->setValueForKey(QStringLiteral("Hall"), QStringLiteral("locationSingularString"));
    showInspector(QSize(360, 1200));
    select({emma});
    // Qt reports a focus widget only in the active window, and keyPathOfFocus relies on it.
    QApplication::setActiveWindow(window.get());

    // Tab walks the editable fields in the order they are shown.
    QStringList expected;
    // The expected order is taken from the rows themselves, less those that are disabled or refuse
    // the focus, so the test need not be changed when a field is added.
    for (const auto &row : fields()->fieldControlDictionaries())
        if (!row.isHeading() && row.valueCell->isEnabled() && row.valueCell->focusPolicy() != Qt::NoFocus)
            expected.append(row.keyPath);
    // Keeps the walk from passing with hardly any fields to visit.
    ASSERT_GE(expected.size(), 5);
    valueCell(expected.first())->setFocus();
    settle();
    QStringList visited{keyPathOfFocus()};
    // The starting field is already in the list, so five fields need four Tabs. Each key goes to
    // whichever widget has the focus at that moment, as a real keyboard's would.
    for (qsizetype step = 1; step < expected.size(); ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        settle();
        visited.append(keyPathOfFocus());
    }
    EXPECT_EQ(visited, expected);

    // Escape gives the stored value back; Return writes what was typed.
    auto *location =
        qobject_cast<TWDetailsFieldsVerticallyFittingTextField *>(valueCell(QStringLiteral("locationSingularString")));
    ASSERT_NE(location, nullptr);
    location->setFocus();
    settle();
    // Selecting everything makes the typed text replace the old value instead of adding to it.
    location->selectAll();
    QTest::keyClicks(location, QStringLiteral("Attic"));
    QTest::keyClick(location, Qt::Key_Escape);
    settle();
    // Both sides are checked: the field must show the old text again, and the item must never have
    // received the new one.
    EXPECT_EQ(location->text(), QStringLiteral("Hall"));
    EXPECT_EQ(emma->locationSingularString(), QStringLiteral("Hall"));

    location->setFocus();
    settle();
    location->selectAll();
    QTest::keyClicks(location, QStringLiteral("Attic"));
    // The same typing as before, so the key that ends it is the only difference between restoring
    // and writing.
    QTest::keyClick(location, Qt::Key_Return);
    settle();
    EXPECT_EQ(emma->locationSingularString(), QStringLiteral("Attic"));
    EXPECT_EQ(location->text(), QStringLiteral("Attic"));
}

TEST_F(DetailsFieldsInInspectorTest, EditModeShowsEveryRowOfTheItemsTypes)
{
    const auto emma = ownedItem(QStringLiteral("Emma"), QStringLiteral("Book"));
    showInspector(QSize(360, 900));
    select({emma});
    // Kept to compare with the count at the end, which must return to it once edit mode is off.
    const qsizetype before = shownKeyPaths().size();
    EXPECT_FALSE(shownKeyPaths().contains(QStringLiteral("subtitle")));
    fields()->setEditingDetails(true);
    settle();
    const QStringList editing = shownKeyPaths();
    EXPECT_GT(editing.size(), before);
    // None of these was given a value here, so edit mode has to show rows for empty fields too.
    for (const QString &keyPath : {QStringLiteral("subtitle"), QStringLiteral("pages"), QStringLiteral("isbn")})
        EXPECT_TRUE(editing.contains(keyPath)) << keyPath.toStdString();
    // Never a movie's rows, and never the rows no one sees.
    EXPECT_FALSE(editing.contains(QStringLiteral("actorsCompositeString")));
    EXPECT_FALSE(editing.contains(QStringLiteral("coverImageColorsCompositeString")));
    fields()->setEditingDetails(false);
    settle();
    EXPECT_EQ(shownKeyPaths().size(), before);
}

TEST_F(DetailsFieldsInInspectorTest, LabelMenuItemsTakeTheirTitlesFromTheItemCommands)
{
    const auto emma = ownedItem(QStringLiteral("Emma"), QStringLiteral("Book"));
    emma->setValueForKey(QStringLiteral("B000TEST01"), QStringLiteral("asin"));
    emma->setValueForKey(QStringLiteral("https://example.org/emma"), QStringLiteral("associatedURL"));
    showInspector(QSize(360, 1200));
    select({emma});
    const auto titlesOf = [this](const QString &keyPath) {
        // An unknown key path gives a default row without a button, and so an empty list of
        // titles.
        const auto row = fields()->keyPathsToFieldControlDictionaries().value(keyPath);
        QStringList titles;
        if (!row.actionPopUpButton)
            return titles;
        QMenu *menu = row.actionPopUpButton->menu();
        // Sent by hand so that whatever prepares the menu on opening runs without a popup
        // appearing on screen.
        emit menu->aboutToShow();
        for (QAction *item : menu->actions())
            if (!item->isSeparator() && item->isVisible())
                titles.append(item->text());
        return titles;
    };
    const QStringList asin = titlesOf(QStringLiteral("asin"));
    // Must hold before the titles are read by position, since reading past the end of a list is
    // not allowed.
    ASSERT_GE(asin.size(), 2);
    EXPECT_EQ(asin.at(0), QStringLiteral("Refresh Details from Internet"));
    EXPECT_EQ(asin.at(1), QStringLiteral("Revert All Details from Internet"));
    const QStringList link = titlesOf(QStringLiteral("associatedURL"));
    ASSERT_FALSE(link.isEmpty());
    EXPECT_TRUE(link.last().startsWith(QStringLiteral("Choose File"))) << link.last().toStdString();
}

TEST_F(DetailsFieldsInInspectorTest, TextTheFormatterCannotReadIsExplainedOnceAndKept)
{
    const auto emma = ownedItem(QStringLiteral("Emma"), QStringLiteral("Book"));
    // A stored number to fall back on, so the test can tell unreadable text from a value that was
    // never there.
    emma->setValueForKey(320, QStringLiteral("pages"));
    showInspector(QSize(360, 1200));
    select({emma});
    QApplication::setActiveWindow(window.get());
    // Shared, so that the presenter stays safe to call should the test end early.
    const auto presented = std::make_shared<int>(0);
    foundation::setApplicationErrorPresenter([presented](const foundation::Error &) {
        ++*presented;
        // Counts the error and reports it as not recovered, with no dialog to hold up the test.
        return false;
    });
    auto *pages = qobject_cast<TWDetailsFieldsVerticallyFittingTextField *>(valueCell(QStringLiteral("pages")));
    ASSERT_NE(pages, nullptr);
    // Two different texts, so the second is a fresh mistake and not a repeat of the same entry,
    // yet it must not be explained again.
    for (const QString &typed : {QStringLiteral("many"), QStringLiteral("lots")}) {
        pages->setFocus();
        settle();
        pages->selectAll();
        QTest::keyClicks(pages, typed);
        QTest::keyClick(pages, Qt::Key_Return);
        settle();
        // What was typed stays in the field for the user to correct, while the item keeps its 320
        // pages.
        EXPECT_EQ(pages->text(), typed);
        EXPECT_EQ(emma->valueForKey(QStringLiteral("pages")).toInt(), 320);
    }
    EXPECT_EQ(*presented, 1);
    // The presenter serves the whole application, so it is taken out again for the tests that
    // follow.
    foundation::setApplicationErrorPresenter(nullptr);
}

TEST_F(DetailsFieldsInInspectorTest, AFieldTakingTheFocusIsScrolledIntoView)
{
    const auto emma = ownedItem(QStringLiteral("Emma"), QStringLiteral("Book"));
    // Only 260 high, so that the notes row starts outside the visible part.
    showInspector(QSize(300, 260));
    select({emma});
    QApplication::setActiveWindow(window.get());
    QWidget *notes = valueCell(QStringLiteral("notes"));
    ASSERT_NE(notes, nullptr);
    QWidget *clip = inspector->clipView();
    ASSERT_NE(clip, nullptr);
    const auto visibleInClip = [&] {
        // The cell's frame is mapped into the clip's coordinates, and contains asks for the whole
        // frame, so a row that is only partly showing does not count.
        const QRect frame(notes->mapTo(clip, QPoint(0, 0)), notes->size());
        return clip->rect().contains(frame);
    };
    // If the row were visible from the start, the last check would pass without any scrolling.
    ASSERT_FALSE(visibleInClip()) << "the window is too tall for the test";
    // The reason given is Tab, so the field takes the focus as it would from the keyboard.
    notes->setFocus(Qt::TabFocusReason);
    settle();
    EXPECT_TRUE(visibleInClip());
}
