/*
 * Carries a medium over the pasteboard and through drags as a proxy that holds an attribute
 * dictionary, a referenced library medium, or both. Reading starts in initWithPasteboardItem,
 * which takes a whole item as one medium; pasteboardProxiesWithEmbeddedURLsInPasteboardItem
 * instead collects the links inside HTML or rich text and can give several. Web links on both
 * paths pass through primordialAttributesDictionaryFromAmazonURL, and both paths build their
 * proxies in initWithAttributeDictionary, which refuses unusable input. Writing offers one type
 * only, the attribute dictionary, taken from the proxy or from its medium.
 */
#include "TWMediumAttributesPasteboardProxy.h"

#include "AmazonMarketplaceInformation.h"
#include "LibraryDocumentInterface.h"
#include "PasteboardItem.h"
#include "PasteboardMimeData.h"
#include "PasteboardTypes.h"
#include "TWAmazonFetchOperation.h"
#include "TWLibraryManagedObjectContext.h"
#include "TWManagedPhysicalMedium.h"
#include "UniformType.h"

#include <QtCore/QRegularExpression>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>

namespace {

// Web pages and rich text larger than this are not searched for links: they come from other programs.
constexpr qsizetype maximumEmbeddingTextSize = 8 * 1024 * 1024;

// Gives null when there is no document, no context or no UUID, so callers can pass pasteboard text
// straight in and treat null as "not in this library".
std::shared_ptr<TWManagedObject> abstractMediumWithUUIDString(const QString &uuid, LibraryDocumentInterface *document)
{
    TWLibraryManagedObjectContext *context = document ? document->libraryManagedObjectContext() : nullptr;
    if (!context || uuid.isEmpty())
        return nullptr;
    return context->managedObjectWithUUIDString(uuid, TWManagedAbstractMedium::classObject());
}

// The links of rich text: the fields a word processor writes as HYPERLINK "address". Text outside them is not
// needed, so the document made holds only the links, each as an anchor.
void addRichTextLinks(const QByteArray &data, QTextDocument &document)
{
    // The quote must follow the keyword after white space alone, so a field with a switch before
    // its address does not match. Compiled once, as it is static.
    static const QRegularExpression hyperlink(QStringLiteral("HYPERLINK\\s+\"([^\"]*)\""));
    QTextCursor cursor(&document);
    // Latin-1 turns each byte into exactly one character, so decoding cannot fail on arbitrary
    // bytes and the ASCII keyword and quotes stay findable.
    const QString text = QString::fromLatin1(data);
    for (auto match = hyperlink.globalMatch(text); match.hasNext();) {
        const QString address = match.next().captured(1).trimmed();
        if (address.isEmpty())
            continue;
        QTextCharFormat format;
        format.setAnchor(true);
        format.setAnchorHref(address);
        cursor.insertText(QStringLiteral("link"), format);
        // The space with an empty format ends the anchor, so two links in a row do not run
        // together into one fragment.
        cursor.insertText(QStringLiteral(" "), QTextCharFormat());
    }
}

// Pasteboard values arrive as raw bytes or as strings. Bytes are read as UTF-8; a value with no
// string conversion gives an empty string, which callers handle as absent.
QString textOf(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<QByteArray>())
        return QString::fromUtf8(value.toByteArray());
    return value.toString();
}

} // namespace

TWMediumAttributesPasteboardProxy::TWMediumAttributesPasteboardProxy(
    std::shared_ptr<TWManagedObject> referencedAbstractMedium)
    : m_referencedAbstractMedium(std::move(referencedAbstractMedium))
{}

TWMediumAttributesPasteboardProxy::TWMediumAttributesPasteboardProxy(QVariantMap attributeDictionary)
    : m_attributeDictionary(std::move(attributeDictionary))
{}

// The order is a priority: initWithPasteboardItem takes the first of these that the item offers.
// HTML and RTF are listed although that method makes no proxy from them; their links are read by
// pasteboardProxiesWithEmbeddedURLsInPasteboardItem.
const QStringList &TWMediumAttributesPasteboardProxy::handledPasteboardTypes()
{
    static const QStringList types{TWMediumAttributeDictionaryPasteboardType, foundation::kUTTypeURL,
                                   TWMediumUUIDPasteboardType, foundation::kUTTypeHTML, foundation::kUTTypeRTF};
    return types;
}

// Needs a document and at least one source of attributes, a filled dictionary or a medium;
// otherwise there is no proxy. Both may be given, and attributeDictionary() then prefers the
// dictionary. The public constructors that take one source do not make this check.
std::optional<TWMediumAttributesPasteboardProxy>
TWMediumAttributesPasteboardProxy::initWithAttributeDictionary(const QVariantMap &attributeDictionary,
                                                               const QImage &dragImage,
                                                               std::shared_ptr<TWManagedObject> referencedMedium,
                                                               LibraryDocumentInterface *document)
{
    if (!document || (attributeDictionary.isEmpty() && !referencedMedium))
        return std::nullopt;
    TWMediumAttributesPasteboardProxy proxy;
    proxy.m_libraryDocument = document;
    proxy.m_attributeDictionary = attributeDictionary;
    proxy.m_dragImage = dragImage;
    proxy.m_referencedAbstractMedium = std::move(referencedMedium);
    return proxy;
}

std::optional<TWMediumAttributesPasteboardProxy>
TWMediumAttributesPasteboardProxy::initWithPasteboardItem(const appkit::PasteboardItem &item,
                                                          LibraryDocumentInterface *document)
{
    if (!document)
        return std::nullopt;
    // Tried ahead of the priority list, because a medium found here is the library's own object
    // and not a copy of its attributes. A failed lookup falls through, so a dictionary or URL on
    // the same item can still be used.
    if (item.hasType(TWMediumUUIDPasteboardType)) {
        if (auto medium = abstractMediumWithUUIDString(textOf(item.value(TWMediumUUIDPasteboardType)), document))
            return initWithAttributeDictionary({}, {}, std::move(medium), document);
    }

    const QStringList offered = item.types();
    QString type;
    // The outer loop runs over the handled types, so the item's own order does not matter: an item
    // offering HTML and then a URL is read as a URL.
    for (const QString &handled : handledPasteboardTypes()) {
        if (offered.contains(handled)) {
            type = handled;
            break;
        }
    }
    const foundation::UniformType uniformType = foundation::UniformType::fromIdentifier(type);

    if (type == TWMediumAttributeDictionaryPasteboardType) {
        // Outside data: only a dictionary is taken, and a UUID only as a string.
        const QVariant value = item.value(type);
        if (value.metaType() != QMetaType::fromType<QVariantMap>())
            return std::nullopt;
        const QVariantMap dictionary = value.toMap();
        const QVariant uuid = dictionary.value(QStringLiteral("uuidString"));
        // An unknown or missing UUID is no failure: the medium stays null and the proxy rests on
        // the dictionary alone, which then must not be empty.
        auto medium = uuid.metaType() == QMetaType::fromType<QString>()
                          ? abstractMediumWithUUIDString(uuid.toString(), document)
                          : nullptr;
        return initWithAttributeDictionary(dictionary, {}, std::move(medium), document);
    }

    if (uniformType.conformsTo(foundation::kUTTypeURL)) {
        const QString text = textOf(item.value(type)).trimmed();
        // Spaces and non-ASCII characters are escaped so that strict parsing accepts them, while
        // URL delimiters stay as they are. The percent sign is excluded too, so "a b" becomes
        // "a%20b" but an existing "a%20b" is not escaped twice.
        const QUrl url(QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArrayLiteral(":/?#[]@!$&'()*+,;=%~"))),
                       QUrl::StrictMode);
        QVariantMap dictionary = primordialAttributesDictionaryFromAmazonURL(url);
        if (dictionary.isEmpty())
            return std::nullopt;
        if (item.hasType(appkit::PasteboardTypes::URLName)) {
            const QString name = textOf(item.value(appkit::PasteboardTypes::URLName));
            // An empty name or this generic label says nothing about the medium, so the dictionary
            // then carries no title at all.
            if (!name.isEmpty() && name != QLatin1String("Product Image"))
                dictionary.insert(QStringLiteral("title"), name);
        }
        QImage dragImage;
        // Only the first readable image type counts, in the item's order. The loop stops there
        // even if its data does not decode, and the proxy then has a null drag image.
        for (const QString &imageType : offered) {
            if (!appkit::PasteboardTypes::isReadableImageType(imageType))
                continue;
            const QVariant data = item.value(imageType);
            if (data.metaType() == QMetaType::fromType<QImage>())
                dragImage = data.value<QImage>();
            else
                dragImage = QImage::fromData(data.toByteArray());
            break;
        }
        return initWithAttributeDictionary(dictionary, dragImage, nullptr, document);
    }
    // A UUID this library lacks, a web page or rich text: the document looks for links in them instead.
    return std::nullopt;
}

// No value means the item has neither HTML nor RTF; an empty list means it has one of them but no
// usable link, or too much text. HTML wins when both are present, and RTF is not tried after it.
// The limit counts UTF-16 units for HTML and bytes for RTF.
std::optional<QList<TWMediumAttributesPasteboardProxy>>
TWMediumAttributesPasteboardProxy::pasteboardProxiesWithEmbeddedURLsInPasteboardItem(
    const appkit::PasteboardItem &item, LibraryDocumentInterface *document)
{
    QTextDocument text;
    if (item.hasType(foundation::kUTTypeHTML)) {
        const QString html = textOf(item.value(foundation::kUTTypeHTML));
        if (html.size() <= maximumEmbeddingTextSize)
            text.setHtml(html);
    } else if (item.hasType(foundation::kUTTypeRTF)) {
        const QVariant value = item.value(foundation::kUTTypeRTF);
        const QByteArray data =
            value.metaType() == QMetaType::fromType<QByteArray>() ? value.toByteArray() : value.toString().toUtf8();
        if (data.size() <= maximumEmbeddingTextSize)
            addRichTextLinks(data, text);
    } else {
        return std::nullopt;
    }
    return _pasteboardProxiesWithEmbeddedURLsInAttributedString(text, document);
}

QList<TWMediumAttributesPasteboardProxy>
TWMediumAttributesPasteboardProxy::_pasteboardProxiesWithEmbeddedURLsInAttributedString(
    const QTextDocument &attributedString, LibraryDocumentInterface *document)
{
    QList<QVariantMap> dictionaries;
    for (QTextBlock block = attributedString.begin(); block.isValid(); block = block.next()) {
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            const QTextCharFormat format = fragment.fragment().charFormat();
            const QString link = format.anchorHref();
            if (!format.isAnchor() || link.isEmpty())
                continue;
            const QVariantMap dictionary = primordialAttributesDictionaryFromAmazonURL(QUrl(link));
            // One link can span several fragments, for example when part of its text is bold, and
            // a page often repeats a link. Equal dictionaries are kept once, in order of first
            // appearance; the same asin with and without a countryCode counts as two.
            if (!dictionary.isEmpty() && !dictionaries.contains(dictionary))
                dictionaries.append(dictionary);
        }
    }
    QList<TWMediumAttributesPasteboardProxy> proxies;
    for (const QVariantMap &dictionary : std::as_const(dictionaries))
        if (auto proxy = initWithAttributeDictionary(dictionary, {}, nullptr, document))
            proxies.append(*proxy);
    return proxies;
}

// An empty result means "not a product link", and callers test for that. Otherwise asin is always
// present and countryCode is optional.
QVariantMap TWMediumAttributesPasteboardProxy::primordialAttributesDictionaryFromAmazonURL(const QUrl &url)
{
    if (!url.isValid())
        return {};
    const QString asin = TWAmazonFetchOperation::asinFromURL(url);
    if (asin.isEmpty())
        return {};
    QVariantMap dictionary{{QStringLiteral("asin"), asin}};
    // The lookup falls back to the default marketplace for unknown hosts; such a link names no marketplace.
    const QString host = url.host().toLower();
    const QString countryCode = TWAmazonFetchOperation::countryCodeFromHostname(host);
    // The host must equal the viewing host of the marketplace found for it. Both sides are lowered
    // because the comparison is case-sensitive.
    if (!host.isEmpty() && !countryCode.isEmpty() &&
        TWAmazonFetchOperation::amazonMarketplaces().value(countryCode).mediumViewingHost().toLower() == host)
        dictionary.insert(QStringLiteral("countryCode"), countryCode);
    return dictionary;
}

// Null when there is no medium or it is of another kind; the result shares ownership with the
// proxy.
std::shared_ptr<TWManagedConceptualMedium> TWMediumAttributesPasteboardProxy::referencedConceptualMedium() const
{
    return std::dynamic_pointer_cast<TWManagedConceptualMedium>(m_referencedAbstractMedium);
}

std::shared_ptr<TWManagedPhysicalMedium> TWMediumAttributesPasteboardProxy::referencedPhysicalMedium() const
{
    return std::dynamic_pointer_cast<TWManagedPhysicalMedium>(m_referencedAbstractMedium);
}

// A stored dictionary wins over the medium. A proxy made from a UUID has none, so its attributes
// are read from the medium at the time of the call.
QVariantMap TWMediumAttributesPasteboardProxy::attributeDictionary() const
{
    if (!m_attributeDictionary.isEmpty() || !m_referencedAbstractMedium)
        return m_attributeDictionary;
    return m_referencedAbstractMedium->attributeDictionary();
}

QStringList TWMediumAttributesPasteboardProxy::writableTypesForPasteboard(const QString &) const
{
    return {TWMediumAttributeDictionaryPasteboardType};
}

TWPasteboardWritingOptions TWMediumAttributesPasteboardProxy::writingOptionsForType(const QString &type,
                                                                                    const QString &) const
{
    return type == TWMediumAttributeDictionaryPasteboardType ? TWPasteboardWritingOptions::Promised
                                                            : TWPasteboardWritingOptions::None;
}

// The type can be ignored because writableTypesForPasteboard names just one; a second writable
// type would need a branch here.
QVariant TWMediumAttributesPasteboardProxy::pasteboardPropertyListForType(const QString &) const
{
    return attributeDictionary();
}

// Fits the longer side of the image to the shorter side of the size, keeping proportions: a 400 by
// 200 image in 100 by 80 gets the factor 80 / 400 = 0.2 and becomes 80 by 40. Smaller images are
// enlarged the same way. Without an image the provider itself is empty.
TWMediumAttributesPasteboardProxy::ImageComponentsProvider
TWMediumAttributesPasteboardProxy::imageComponentsProviderForSize(const QSizeF &size) const
{
    if (m_dragImage.isNull())
        return {};
    // The image and size are captured by value, so the provider can run after the proxy is gone.
    return [image = m_dragImage, size] {
        const double longerSide = std::max(image.width(), image.height());
        const double factor = longerSide > 0 ? std::min(size.width(), size.height()) / longerSide : 0;
        const QSizeF scaledSize(image.width() * factor, image.height() * factor);
        TWDraggingImageComponent component;
        component.key = TWDraggingImageComponent::iconKey;
        component.contents = image.scaled(scaledSize.toSize(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        component.frame = QRectF(QPointF(0, 0), scaledSize);
        return QList<TWDraggingImageComponent>{component};
    };
}

void TWMediumAttributesPasteboardProxy::keepPasteboardDataAliveForMedium(const TWManagedAbstractMedium &medium)
{
    const QString uuid = medium.uuidString();
    // An empty UUID is skipped, since abstractMediumWithUUIDString could never lead from it back
    // to a medium.
    if (!uuid.isEmpty())
        appkit::PasteboardMimeData::materializeItemsWithValue(TWMediumUUIDPasteboardType, uuid);
}
