#pragma once

#include "TWSourceListCellView.h"

class QLabel;

// The cell of a header's row (a group row): the header's title in small bold capitals. Owned by its row view; main
// thread only.
class TWSourceListGroupCellView : public TWSourceListCellView {
    Q_OBJECT
public:
    explicit TWSourceListGroupCellView(QWidget *parent = nullptr);

    QLabel *textField() const { return m_textField; }

protected:
    void objectValueDidChange() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateTitle();

    QLabel *m_textField;
};
