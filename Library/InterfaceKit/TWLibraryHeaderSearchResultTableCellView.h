#pragma once

#include "TWConstrainedTableCellView.h"

// The cell of a source's header row in the search results: its title is the text field, drawn over the popover's
// translucent background.
class TWLibraryHeaderSearchResultTableCellView : public TWConstrainedTableCellView {
public:
    using TWConstrainedTableCellView::TWConstrainedTableCellView;

    bool allowsVibrancy() const { return true; }
};
