/*
 * Checks which editing command the cell's static key lookup names for a key press, from a table of
 * keys and modifiers. No cell is created, and a key without a command must give an empty name.
 */
#include "TWMediaTableTextFieldCell.h"

#include <QtGui/QKeyEvent>

#include <gtest/gtest.h>

namespace {

struct CommandCase {
    int key;
    Qt::KeyboardModifiers modifiers;
    const char *command;
};

TEST(TWMediaTableTextFieldCell, KeysBecomeTheEditingCommandsTheListsOwnerMayTakeOver)
{
    // Enter on the keypad carries KeypadModifier, which must not cancel the command as Shift does
    // for Return. A backward tab may arrive as Tab with Shift or as Backtab, and both must give
    // the same name.
    const CommandCase cases[] = {
        {Qt::Key_Return, Qt::NoModifier, "insertNewline:"},
        {Qt::Key_Enter, Qt::KeypadModifier, "insertNewline:"},
        {Qt::Key_Return, Qt::ShiftModifier, ""},
        {Qt::Key_Tab, Qt::NoModifier, "insertTab:"},
        {Qt::Key_Tab, Qt::ShiftModifier, "insertBacktab:"},
        {Qt::Key_Backtab, Qt::ShiftModifier, "insertBacktab:"},
        {Qt::Key_Up, Qt::NoModifier, "moveUp:"},
        {Qt::Key_Down, Qt::NoModifier, "moveDown:"},
        {Qt::Key_Down, Qt::ShiftModifier, ""},
        {Qt::Key_Escape, Qt::NoModifier, "cancelOperation:"},
        {Qt::Key_Left, Qt::NoModifier, ""},
        {Qt::Key_A, Qt::NoModifier, ""},
    };
    for (const CommandCase &test : cases) {
        const QKeyEvent event(QEvent::KeyPress, test.key, test.modifiers);
        EXPECT_EQ(TWMediaTableTextFieldCell::textFieldCommandForKey(event), QByteArray(test.command))
            << test.key << " " << int(test.modifiers);
    }
}

} // namespace
