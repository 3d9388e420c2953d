#pragma once

#include <memory>

class QString;
class TWManagedAbstractMedium;
namespace appkit {
class PasteboardItem;
}

// One item as the clipboard or a drag carries it: the item's writable types, those it does not promise written at
// once, the promised ones made from the item when a receiver first asks for them (the promises keep the item alive
// as long as the pasteboard holds them). Several go on a pasteboard as one appkit::PasteboardMimeData. Main thread,
// like the item.
class TWMediumPasteboardItem {
public:
    static appkit::PasteboardItem pasteboardItem(std::shared_ptr<TWManagedAbstractMedium> medium,
                                                 const QString &pasteboardName);
};
