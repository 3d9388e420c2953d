#pragma once

#include "TWSourceListCellView.h"

class TWGhostSourceTextFieldCell;

// The cell of a ghost row ("Add Shelf…"): the dimmed title, centred over the row's dashed box. Owned by its row
// view; main thread only.
class TWSourceListGhostCellView : public TWSourceListCellView {
    Q_OBJECT
public:
    explicit TWSourceListGhostCellView(QWidget *parent = nullptr);

    TWGhostSourceTextFieldCell *textField() const { return m_textField; }
    void setDarkBackground(bool dark) override;

protected:
    void objectValueDidChange() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateTitle();

    TWGhostSourceTextFieldCell *m_textField;
};
