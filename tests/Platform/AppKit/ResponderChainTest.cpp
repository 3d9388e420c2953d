/*
 * Checks how an action name such as newShelf: finds the object that carries it out, and how the
 * same search sets the text and enabled state of menu items. The fixture shows a real window with
 * a focused line edit and a menu; tests attach a controller, a document or a fixed target and then
 * open the menu, trigger an item or press its shortcut. Opening the menu or pressing the shortcut
 * runs the validation, so item state is read after one of them. The search starts at the focus
 * widget, so the window must be active and the field focused before a test body runs.
 */
#include "ResponderChain.h"
#include "Beeper.h"
#include "Document.h"
#include "DocumentController.h"
#include "MenuValidation.h"

#include <QtGui/QAction>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QVBoxLayout>
#include <gtest/gtest.h>

using appkit::Beeper;
using appkit::MenuValidation;
using appkit::ResponderChain;
using appkit::UserInterfaceItem;

namespace {

// Takes "newShelf" and validates it as the test says.
class ShelfTaker : public QObject, public appkit::UserInterfaceValidations {
    Q_OBJECT
public:
    bool enabled = true;
    QString title = QStringLiteral("New Shelf");
    int taken = 0;
    QObject *lastSender = nullptr;
    QByteArray validatedAction;

    // The item comes in by reference: the title written here ends up as the menu text, and the
    // return value as the enabled state.
    bool validateUserInterfaceItem(UserInterfaceItem &item) override
    {
        validatedAction = item.action;
        item.title = title;
        return enabled;
    }

public slots:
    // A slot, so that moc records it and it can be looked up by name at run time.
    void newShelf(QObject *sender)
    {
        ++taken;
        lastSender = sender;
    }
};

// A window controller that takes nothing itself and hands actions to its supplement.
class ForwardingController : public QObject {
    Q_OBJECT
public:
    QObject *supplement = nullptr;
    QByteArray askedFor;
    // Q_INVOKABLE puts the method in the meta-object. The class has no base but QObject, so its
    // name and signature are what it can be found by.
    Q_INVOKABLE QObject *supplementalTargetForAction(const QByteArray &action, QObject *)
    {
        askedFor = action;
        return supplement;
    }
};

// Counts beeps instead of sounding them.
struct BeepCounter {
    int beeps = 0;
    // Setting a handler returns the one it replaces, so installing and saving are one step. beeps
    // is declared first and is therefore 0 before the handler can count.
    std::function<void()> previous = Beeper::setBeepHandler([this] { ++beeps; });
    // The installed lambda holds this, so it must be replaced before the counter goes away.
    ~BeepCounter() { Beeper::setBeepHandler(previous); }
};

// A window whose focus is in a line edit, with a menu bar menu validated through the chain.
struct WindowFixture : ::testing::Test {
    // Declared first because the menu and the validation below are built from it.
    QMainWindow window;
    QLineEdit *field = new QLineEdit;
    QMenu *menu = window.menuBar()->addMenu(QStringLiteral("Library"));
    MenuValidation *validation = new MenuValidation(&window);
    QAction *newShelf = validation->addAction(menu, QStringLiteral("Shelf"), "newShelf:", QKeySequence("Ctrl+N"));

    void SetUp() override
    {
        auto *content = new QWidget;
        auto *layout = new QVBoxLayout(content);
        // The field was created without a parent; the layout hands it to content, which
        // setCentralWidget then hands to the window.
        layout->addWidget(field);
        window.setCentralWidget(content);
        window.show();
        window.activateWindow();
        // QApplication::focusWidget() stays null until one of the program's windows is active, so
        // this wait comes before the focus is set. A failed ASSERT here also keeps the test body
        // from running.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        field->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == field; }));
    }

    // Shows the menu as a user would, which validates it, and closes it again.
    void openMenu()
    {
        // popup() returns at once, unlike exec(), so the menu can be closed on the next line
        // without a user.
        menu->popup(window.mapToGlobal(QPoint(10, 10)));
        menu->close();
    }
};

TEST_F(WindowFixture, TheControllersValidationDecidesAnItemWhileFocusIsInAField)
{
    ShelfTaker controller;
    ResponderChain::setWindowController(&window, &controller);
    controller.title = QStringLiteral("New Smart Shelf");
    openMenu();
    EXPECT_TRUE(newShelf->isEnabled());
    EXPECT_EQ(newShelf->text(), QStringLiteral("New Smart Shelf"));
    EXPECT_EQ(controller.validatedAction, QByteArray("newShelf")) << "validators see the method name";

    controller.enabled = false;
    controller.title = QStringLiteral("New Shelf");
    openMenu();
    EXPECT_FALSE(newShelf->isEnabled());
    EXPECT_EQ(newShelf->text(), QStringLiteral("New Shelf"));

    // trigger() does nothing on a disabled action, so the menu is opened again to enable the item
    // before it is triggered.
    controller.enabled = true;
    openMenu();
    newShelf->trigger();
    EXPECT_EQ(controller.taken, 1);
    EXPECT_EQ(controller.lastSender, newShelf);
}

TEST_F(WindowFixture, AControllersSupplementalTargetValidatesAndTakesTheAction)
{
    ForwardingController controller;
    ShelfTaker supplement;
    supplement.title = QStringLiteral("New Shelf from Supplement");
    controller.supplement = &supplement;
    ResponderChain::setWindowController(&window, &controller);
    openMenu();
    EXPECT_EQ(controller.askedFor, QByteArray("newShelf"));
    EXPECT_TRUE(newShelf->isEnabled());
    EXPECT_EQ(newShelf->text(), QStringLiteral("New Shelf from Supplement"));

    supplement.enabled = false;
    openMenu();
    EXPECT_FALSE(newShelf->isEnabled());

    // A supplement that hands the action back to the controller ends the search instead of looping.
    ForwardingController loop;
    // The search now runs from controller to loop and back to controller. Neither has a newShelf
    // method, so the item must end up disabled, and openMenu() must return at all.
    loop.supplement = &controller;
    controller.supplement = &loop;
    openMenu();
    EXPECT_FALSE(newShelf->isEnabled());
}

TEST_F(WindowFixture, AnActionNobodyTakesBeepsOnceAndItsItemIsDisabled)
{
    BeepCounter counter;
    newShelf->trigger(); // never validated yet, so still enabled
    EXPECT_EQ(counter.beeps, 1);
    // A failed send both returns false and beeps, which takes the count from 1 to 2. The null
    // sender is no obstacle to the search.
    EXPECT_FALSE(ResponderChain::sendAction("noSuchAction:", &window, nullptr));
    EXPECT_EQ(counter.beeps, 2);
    openMenu();
    EXPECT_FALSE(newShelf->isEnabled());
    EXPECT_EQ(counter.beeps, 2) << "validation never beeps";
}

TEST_F(WindowFixture, TheChainRunsFromTheFocusWidgetToTheApplication)
{
    ShelfTaker controller;
    ResponderChain::setWindowController(&window, &controller);
    appkit::Document document;
    document.addWindow(&window);
    appkit::DocumentController::shared().addDocument(&document);
    const QList<QObject *> chain = ResponderChain::chain(&window);
    // The document is a local object, so it leaves the shared controller before the comparison and
    // no later test can meet it there.
    appkit::DocumentController::shared().removeDocument(&document);
    // The order is the focus widget, its parents up to the window, the window's controller, the
    // document that has the window, and last the application.
    const QList<QObject *> expected{field, window.centralWidget(), &window, &controller, &document, qApp};
    EXPECT_EQ(chain, expected);
}

TEST_F(WindowFixture, TheFocusWidgetTakesAnActionItHas)
{
    field->setText(QStringLiteral("words"));
    // QLineEdit::selectAll() has no parameter, while newShelf() takes the sender; both forms count
    // as taking an action.
    EXPECT_EQ(ResponderChain::targetForAction("selectAll:", &window, nullptr), field);
    EXPECT_TRUE(ResponderChain::sendAction("selectAll:", &window, nullptr));
    EXPECT_EQ(field->selectedText(), QStringLiteral("words"));
}

TEST_F(WindowFixture, AShortcutIsValidatedRightBeforeItFires)
{
    ShelfTaker controller;
    ResponderChain::setWindowController(&window, &controller);
    controller.enabled = false;
    openMenu();
    ASSERT_FALSE(newShelf->isEnabled());

    // The stale disabled state does not stop the shortcut once the controller allows it again.
    controller.enabled = true;
    // Qt does not fire the shortcut of a disabled action by itself, so the item must be validated
    // between the key press and the trigger.
    QTest::keyClick(field, Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(controller.taken, 1);
    EXPECT_TRUE(newShelf->isEnabled());

    // Now the other way round: the item still shows enabled from the last key press, yet the fresh
    // validation must hold the action back, so taken stays at 1.
    controller.enabled = false;
    QTest::keyClick(field, Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(controller.taken, 1);
}

// Takes "undo" for the window, as a document does.
class UndoTaker : public QObject {
    Q_OBJECT
public:
    int undone = 0;

public slots:
    void undo(QObject *) { ++undone; }
};

TEST_F(WindowFixture, UndoInAFieldWithNothingToUndoReachesTheWindowsUndo)
{
    UndoTaker controller;
    ResponderChain::setWindowController(&window, &controller);
    QAction *undo = validation->addAction(menu, QStringLiteral("Undo"), "undo:", QKeySequence::Undo);
    // A platform may bind several key sequences to Undo. The test presses the first, so it makes
    // sure that the item's shortcut matches that one.
    ASSERT_TRUE(undo->shortcut().matches(QKeySequence::keyBindings(QKeySequence::Undo).value(0)));
    const QKeyCombination undoKeys = QKeySequence::keyBindings(QKeySequence::Undo).value(0)[0];

    QTest::keyClick(field, undoKeys.key(), undoKeys.keyboardModifiers());
    EXPECT_EQ(controller.undone, 1) << "an untouched field leaves Undo to the window";

    // Typing gives the field something to undo. It now takes the action before the search gets to
    // the controller, and one undo removes all three letters.
    QTest::keyClicks(field, QStringLiteral("abc"));
    QTest::keyClick(field, undoKeys.key(), undoKeys.keyboardModifiers());
    EXPECT_EQ(controller.undone, 1) << "a field undoes its own typing first";
    EXPECT_TRUE(field->text().isEmpty());
}

TEST_F(WindowFixture, AnItemWithAFixedTargetAsksOnlyThatTarget)
{
    ShelfTaker controller;
    ResponderChain::setWindowController(&window, &controller);
    // Held by a pointer so that the target can be destroyed halfway through the test, while the
    // item still refers to it.
    auto fixed = std::make_unique<ShelfTaker>();
    fixed->title = QStringLiteral("Fixed");
    QAction *copy = menu->addAction(QStringLiteral("Copy of item"));
    // The window's controller has a newShelf too, so its count of 0 below shows that the chain was
    // not asked.
    validation->setAction(copy, "newShelf:", fixed.get());
    openMenu();
    EXPECT_EQ(copy->text(), QStringLiteral("Fixed"));
    copy->trigger();
    EXPECT_EQ(fixed->taken, 1);
    EXPECT_EQ(controller.taken, 0);

    fixed.reset();
    openMenu();
    EXPECT_FALSE(copy->isEnabled()) << "a target that is gone is not replaced by the chain";
}

TEST(MenuValidationTest, ItemsAreFoundByTag)
{
    QMenu menu;
    QAction *edit = menu.addAction(QStringLiteral("Edit"));
    QAction *share = menu.addAction(QStringLiteral("Share"));
    MenuValidation::setTag(edit, 33);
    MenuValidation::setTag(share, 68);
    EXPECT_EQ(MenuValidation::itemWithTag(&menu, 68), share);
    EXPECT_EQ(MenuValidation::itemWithTag(&menu, 33), edit);
    EXPECT_EQ(MenuValidation::itemWithTag(&menu, 0), nullptr) << "an item without a tag is not tag 0";
}

TEST(ResponderChainTest, ActionsNameMethodsWithOrWithoutTheSelectorsColon)
{
    ShelfTaker taker;
    // The method name ends at the first colon, so newShelf:withName: also means newShelf.
    for (const char *action : {"newShelf", "newShelf:", "newShelf:withName:"})
        EXPECT_TRUE(ResponderChain::respondsToAction(&taker, action)) << action;
    EXPECT_FALSE(ResponderChain::respondsToAction(&taker, "destroyed")) << "signals take no actions";
    // Nothing stands before the colon, and an empty name matches no method.
    EXPECT_FALSE(ResponderChain::respondsToAction(&taker, ":"));
}

} // namespace

#include "ResponderChainTest.moc"
