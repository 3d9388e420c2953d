#pragma once

#include <QtCore/QStringList>

class TWCompletingTextField;

// What a completing text field asks of the object that completes it. The completion lists live with the catalogue,
// so the field only knows this interface. Main thread only.
class TWTextFieldDelegate {
public:
    virtual ~TWTextFieldDelegate() = default;

    // The user began editing the field (it took the keyboard focus).
    virtual void controlTextDidBeginEditing(TWCompletingTextField *field) { (void)field; }
    // The user changed the text (typing, pasting, deleting).
    virtual void controlTextDidChange(TWCompletingTextField *field) { (void)field; }
    // The candidates that may replace the partial word [partialWordStart, partialWordStart + partialWordLength) of
    // the field's text, best first; none by default. `indexOfSelectedItem` says which one to preselect (-1: none).
    virtual QStringList completions(TWCompletingTextField *field, int partialWordStart, int partialWordLength,
                                    int *indexOfSelectedItem)
    {
        (void)field;
        (void)partialWordStart;
        (void)partialWordLength;
        if (indexOfSelectedItem)
            *indexOfSelectedItem = -1;
        return {};
    }
};
