#pragma once

#include <QtCore/QByteArray>

class QWidget;
class TWMediaTableTextFieldCell;

// What the owner of a list may implement to follow the editing of its text cells: when a cell's editor opens and
// closes (the shelf lets the row of a wrapping cell grow while it is edited), each change of its text, and the
// editing commands of its keys before the cell acts on them (Tab, back-tab, Return, the vertical arrows, Escape).
// `textField` is the text widget the user types in; `editor` is what the cell opened for the row (the same widget,
// or the widget holding the title cell's two fields).
class TWMediaTableTextFieldEarlyEditNotification {
public:
    virtual ~TWMediaTableTextFieldEarlyEditNotification() = default;
    virtual void textFieldDidShowFieldEditor(QWidget *textField, TWMediaTableTextFieldCell *cell, QWidget *editor)
    {
        (void)textField;
        (void)cell;
        (void)editor;
    }
    virtual void textFieldDidHideFieldEditor(QWidget *textField, TWMediaTableTextFieldCell *cell, QWidget *editor)
    {
        (void)textField;
        (void)cell;
        (void)editor;
    }
    // A command of the text field ("insertNewline:", "insertTab:", "insertBacktab:", "moveUp:", "moveDown:",
    // "cancelOperation:"); true when the owner performed it and the cell must leave the key alone.
    virtual bool controlTextViewDoCommandBySelector(QWidget *textField, TWMediaTableTextFieldCell *cell,
                                                    const QByteArray &command)
    {
        (void)textField;
        (void)cell;
        (void)command;
        return false;
    }
};
