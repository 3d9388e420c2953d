#pragma once

// A table view adopts this to say that it floats its group rows over its top while scrolled. When it floats them
// and its delegate tells group rows apart, a floating group row covers the top of a clip view, so no shade is
// drawn there.
class TWGroupRowFloatingTable {
public:
    virtual ~TWGroupRowFloatingTable() = default;
    virtual bool floatsGroupRows() const = 0;
    // Whether the table's delegate answers which rows are group rows.
    virtual bool delegateTellsGroupRows() const = 0;
};
