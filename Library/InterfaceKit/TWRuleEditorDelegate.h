#pragma once

#include <QtCore/QVariant>

#include "TWRuleEditor.h"

// Supplies a rule editor's criteria and how they look, and hears of row changes. A row's criteria are a path down
// a tree whose top level depends on the row type: at every step the editor asks for the children of the criterion
// chosen so far (an invalid QVariant at the top). Not owned by the editor. Main thread only.
class TWRuleEditorDelegate {
public:
    virtual ~TWRuleEditorDelegate() = default;

    virtual int numberOfChildrenForCriterion(TWRuleEditor *editor, const QVariant &criterion,
                                             TWRuleEditor::RowType rowType) = 0;
    virtual QVariant child(TWRuleEditor *editor, int index, const QVariant &criterion,
                           TWRuleEditor::RowType rowType) = 0;
    // What the row shows for the criterion: a string (an item of a pop-up when the criterion has siblings, else a
    // label), a TWRuleEditor::MenuItem (a separator or a disabled heading in the pop-up), or a QWidget * made for
    // this row (an image, a combo box, a button), which the row then owns.
    virtual QVariant displayValueForCriterion(TWRuleEditor *editor, const QVariant &criterion, int row) = 0;
    // After the user added, removed or changed rows.
    virtual void ruleEditorRowsDidChange(TWRuleEditor *editor) { (void)editor; }
};
