#pragma once

#include <QtCore/QList>

class QWidget;

namespace appkit {

// Renders the common characters in the fonts of `widgets` and of everything inside them off screen, as painting them
// in their window would: the first paint that shows text in those fonts then finds its glyphs rendered and its text
// shaping ready (for views shown on a keystroke, where that first paint is waited for). Main thread.
void renderCommonGlyphsAhead(const QList<QWidget *> &widgets);

} // namespace appkit
