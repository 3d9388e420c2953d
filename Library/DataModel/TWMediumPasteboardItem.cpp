/*
 * Builds a pasteboard item by asking the medium for its types and storing each as a provider or a
 * finished value; a null medium gives an empty item.
 */
#include "TWMediumPasteboardItem.h"

#include "KeyValueCoding.h"
#include "PasteboardItem.h"
#include "TWManagedAbstractMedium.h"

appkit::PasteboardItem TWMediumPasteboardItem::pasteboardItem(std::shared_ptr<TWManagedAbstractMedium> medium,
                                                              const QString &pasteboardName)
{
    appkit::PasteboardItem item;
    if (!medium)
        return item;
    for (const QString &type : medium->writableTypesForPasteboard(pasteboardName)) {
        if (medium->writingOptionsForType(type, pasteboardName) == TWPasteboardWritingOptions::Promised) {
            item.setProvider(type, [medium, type] {
                const QVariant content = medium->pasteboardPropertyListForType(type);
                return foundation::isNil(content) ? QVariant() : content;
            });
        } else if (const QVariant content = medium->pasteboardPropertyListForType(type); !foundation::isNil(content)) {
            // A nil value leaves its type out of the item, whereas a promised type is registered
            // before its content is known.
            item.setValue(type, content);
        }
    }
    return item;
}
