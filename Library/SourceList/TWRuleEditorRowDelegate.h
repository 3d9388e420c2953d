#pragma once

class TWRuleEditorRow;

// Hears that a row of an item editor got new subrows. The root row's last criterion is its delegate. Main thread.
class TWRuleEditorRowDelegate {
public:
    virtual ~TWRuleEditorRowDelegate() = default;
    virtual void ruleEditorRowDidChangeSubrows(TWRuleEditorRow *row) = 0;
};
