#pragma once

#include "TWMediumPasteboardTypes.h"

#include <QtCore/QList>
#include <QtCore/QRectF>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtCore/QVariantMap>
#include <QtGui/QImage>

#include <functional>
#include <memory>
#include <optional>

class LibraryDocumentInterface;
class QTextDocument;
class TWManagedAbstractMedium;
class TWManagedConceptualMedium;
class TWManagedObject;
class TWManagedPhysicalMedium;
namespace appkit {
class PasteboardItem;
}

// One piece of a drag image, as a drop target draws the items it is about to receive.
struct TWDraggingImageComponent {
    static inline const QString iconKey = QStringLiteral("icon");
    QString key;
    QImage contents;
    QRectF frame;
};

// One item read from a dropped or pasted pasteboard item: the library object it names, or only the attribute
// dictionary it carries (an item of another library, an online-store link found in a URL, web page or rich text),
// with the image a browser offered beside a dropped link. Every drop target and paste handler works with these;
// the document makes them (LibraryDocument::mediumAttributesPasteboardProxiesWithPasteboardItem). The proxy writes
// itself back as its attribute dictionary. A plain value; main thread, like the objects and document it refers to.
class TWMediumAttributesPasteboardProxy {
public:
    // Refers to an item of the library (any abstract medium, whatever class implements its entity).
    explicit TWMediumAttributesPasteboardProxy(std::shared_ptr<TWManagedObject> referencedAbstractMedium);
    // Carries attributes only.
    explicit TWMediumAttributesPasteboardProxy(QVariantMap attributeDictionary);

    // The types a drop target registers to receive items, in order of preference.
    static const QStringList &handledPasteboardTypes();

    // Reads one pasteboard item; none when it describes no item (a UUID this library lacks without a dictionary,
    // a link that is no store product page, a web page or rich text, which the embedded links cover).
    static std::optional<TWMediumAttributesPasteboardProxy> initWithPasteboardItem(const appkit::PasteboardItem &item,
                                                                                   LibraryDocumentInterface *document);
    // None without a document, or without both a dictionary and a referenced item.
    static std::optional<TWMediumAttributesPasteboardProxy>
    initWithAttributeDictionary(const QVariantMap &attributeDictionary, const QImage &dragImage,
                                std::shared_ptr<TWManagedObject> referencedMedium, LibraryDocumentInterface *document);

    // One proxy per distinct store product linked from the item's web page (else its rich text), in order of first
    // appearance; none when the item offers neither; empty when they hold no product link or do not parse.
    static std::optional<QList<TWMediumAttributesPasteboardProxy>>
    pasteboardProxiesWithEmbeddedURLsInPasteboardItem(const appkit::PasteboardItem &item,
                                                      LibraryDocumentInterface *document);
    // The same for text already read (its anchors are the links).
    static QList<TWMediumAttributesPasteboardProxy>
    _pasteboardProxiesWithEmbeddedURLsInAttributedString(const QTextDocument &attributedString,
                                                         LibraryDocumentInterface *document);
    // {"asin", "countryCode"} of a store product link ("countryCode" absent for a host that names no known
    // marketplace); empty for any other URL.
    static QVariantMap primordialAttributesDictionaryFromAmazonURL(const QUrl &url);

    // The library the proxy was read for; null only for proxies made without one.
    LibraryDocumentInterface *libraryDocument() const { return m_libraryDocument; }
    // Null when the proxy carries only attributes.
    const std::shared_ptr<TWManagedObject> &referencedAbstractMedium() const { return m_referencedAbstractMedium; }
    // The referenced object when it is a conceptual (physical) medium, else null.
    std::shared_ptr<TWManagedConceptualMedium> referencedConceptualMedium() const;
    std::shared_ptr<TWManagedPhysicalMedium> referencedPhysicalMedium() const;
    // The carried dictionary, else the referenced object's attribute dictionary.
    QVariantMap attributeDictionary() const;
    // The image offered beside a dropped link; null without one.
    const QImage &dragImage() const { return m_dragImage; }

    // Writing: the proxy offers only its attribute dictionary, promised.
    QStringList writableTypesForPasteboard(const QString &pasteboardName) const;
    TWPasteboardWritingOptions writingOptionsForType(const QString &type, const QString &pasteboardName) const;
    QVariant pasteboardPropertyListForType(const QString &type) const;

    // Makes the drag image's component at a size: the image scaled so its longer side equals the size's shorter
    // side. Null without a drag image.
    using ImageComponentsProvider = std::function<QList<TWDraggingImageComponent>()>;
    ImageComponentsProvider imageComponentsProviderForSize(const QSizeF &size) const;

    // Delivers every promised value of the pasteboard items that carry the medium's UUID, so that what was copied
    // stays readable after the medium is deleted. The medium calls it as it is being deleted.
    static void keepPasteboardDataAliveForMedium(const TWManagedAbstractMedium &medium);

private:
    TWMediumAttributesPasteboardProxy() = default;

    LibraryDocumentInterface *m_libraryDocument = nullptr;
    std::shared_ptr<TWManagedObject> m_referencedAbstractMedium;
    QVariantMap m_attributeDictionary;
    QImage m_dragImage;
};
