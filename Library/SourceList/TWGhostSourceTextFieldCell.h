#pragma once

#include "TWElidingTextFieldCell.h"

// The dimmed text of a ghost row ("Add Shelf…"): half-transparent black on a light background; on a selected row,
// whose background is dark, the label keeps its own colour. Owned by the ghost cell; main thread only.
class TWGhostSourceTextFieldCell : public TWElidingTextFieldCell {
    Q_OBJECT
public:
    enum class BackgroundStyle { Normal, Dark };

    explicit TWGhostSourceTextFieldCell(QWidget *parent = nullptr);

    BackgroundStyle interiorBackgroundStyle() const { return m_backgroundStyle; }
    void setInteriorBackgroundStyle(BackgroundStyle style);
    QColor effectiveTextColor() const override;

private:
    BackgroundStyle m_backgroundStyle = BackgroundStyle::Normal;
};
