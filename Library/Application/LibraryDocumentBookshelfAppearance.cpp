/*
 * Showing the bookshelf appearance window is left to one process-wide callback installed through
 * the setter; while none is installed, a request to show the window does nothing.
 */
#include "LibraryDocument.h"

namespace {

LibraryDocument::BookshelfAppearanceWindowShower &bookshelfAppearanceWindowShower()
{
    static LibraryDocument::BookshelfAppearanceWindowShower shower;
    return shower;
}

} // namespace

void LibraryDocument::setBookshelfAppearanceWindowShower(BookshelfAppearanceWindowShower shower)
{
    bookshelfAppearanceWindowShower() = std::move(shower);
}

void LibraryDocument::showBookshelfAppearanceWindow(QObject *)
{
    if (bookshelfAppearanceWindowShower())
        bookshelfAppearanceWindowShower()(this);
}
