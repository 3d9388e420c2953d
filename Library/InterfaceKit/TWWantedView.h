#pragma once

#include "TWBadgeView.h"

// The "WANTED" stamp of wishlist items: a badge showing one faint text shared by every stamp. Main thread.
class TWWantedView : public TWBadgeView {
    Q_OBJECT
public:
    explicit TWWantedView(QWidget *parent = nullptr);

    // Built on first use: the localized "WANTED" in bold American Typewriter at 20 points (bold Courier, then the
    // bold system font where missing), expansion 0.2, kerning 1, the text colour at alpha 0.1.
    static const AttributedString &sharedAttributedString();
};
