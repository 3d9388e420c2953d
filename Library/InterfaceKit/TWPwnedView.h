#pragma once

#include "TWBadgeView.h"

// The "OWNED" stamp: a badge showing one text shared by every stamp, outlined in light red. Main thread.
class TWPwnedView : public TWBadgeView {
    Q_OBJECT
public:
    explicit TWPwnedView(QWidget *parent = nullptr);

    // Built on first use: the localized "OWNED" in bold Courier at 30 points (the system font where that is
    // missing), kerning 1, red at alpha 0.15, outlined with a stroke of 8 percent.
    static const AttributedString &sharedAttributedString();
};
