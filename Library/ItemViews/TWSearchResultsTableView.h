#pragma once

#include "TWVisibleRowRangeTableView.h"

// The table of the search popover. Up-arrow on the top selectable row clears the selection and hands the key on to
// the popover's content view (which gives the focus back to the search field); the selection keeps its active look
// while the application is active, although the popover never has the keyboard focus of its own. Main thread only.
class TWSearchResultsTableView : public TWVisibleRowRangeTableView {
    Q_OBJECT
public:
    explicit TWSearchResultsTableView(QWidget *parent = nullptr);
    ~TWSearchResultsTableView() override;

    // The key as if the table had the focus (the search field forwards its arrow keys here).
    void keyDown(QKeyEvent *event);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void updateEmphasis();
};
