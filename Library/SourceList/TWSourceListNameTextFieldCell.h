#pragma once

#include "TWElidingTextFieldCell.h"

// The name of a source in its row, elided at the end. A disabled name is dimmed to 0.6 of its own colour's alpha;
// an empty one is left as it is. Owned by its cell view; main thread only.
class TWSourceListNameTextFieldCell : public TWElidingTextFieldCell {
    Q_OBJECT
public:
    explicit TWSourceListNameTextFieldCell(QWidget *parent = nullptr);

    QColor effectiveTextColor() const override;
};
