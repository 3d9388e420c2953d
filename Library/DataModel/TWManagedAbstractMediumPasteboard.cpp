// The item on the pasteboard: what it writes for copies and drags, and the HTML table it offers mail and web editors.

#include "TWManagedAbstractMedium.h"

#include "BKStringExtensions.h"
#include "LibraryDocumentInterface.h"
#include "StringWithFormat.h"
#include "TWAmazonFetchOperation.h"
#include "TWImageHelpers.h"
#include "UniformType.h"

#include <QtCore/QUrl>

namespace {

// Upper bound for both sides of the fragment's picture. The same number asks for the rendering and
// limits the scaling, while the img tag states the size of the scaled result.
constexpr unsigned fragmentPicturePixels = 130;

// The list serves both the offer and the promise test in writingOptionsForType. A type added here
// also needs a branch in pasteboardPropertyListForType, which otherwise answers an invalid
// QVariant for it.
const QStringList &writableTypes()
{
    static const QStringList types{TWMediumUUIDPasteboardType,
                                   TWMediumAttributeDictionaryPasteboardType,
                                   TWPromisedFileContentTypePasteboardType,
                                   foundation::kUTTypeHTML,
                                   foundation::kUTTypePlainText,
                                   foundation::kUTTypeURL};
    return types;
}

// Text and attribute values alike, so that an apostrophe in a name cannot end a single-quoted attribute.
QString xmlEscaped(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size());
    // One pass over the source characters, so the ampersand of an entity just written is not
    // escaped again. An escaped character grows to between four and six, so the reserved size is
    // only a starting point.
    for (const QChar character : text) {
        switch (character.unicode()) {
        case '&':
            escaped += QLatin1String("&amp;");
            break;
        case '<':
            escaped += QLatin1String("&lt;");
            break;
        case '>':
            escaped += QLatin1String("&gt;");
            break;
        case '"':
            escaped += QLatin1String("&quot;");
            break;
        case '\'':
            escaped += QLatin1String("&apos;");
            break;
        default:
            escaped += character;
        }
    }
    return escaped;
}

// The link as an attribute value; empty for anything but an http or https link, which pasted HTML never carries.
QString webLinkAttribute(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return {};
    // Full URL encoding keeps the ampersand between query items, so the link still needs escaping:
    // in ?a=1&b=2 the separator becomes a five-character entity.
    return xmlEscaped(url.toString(QUrl::FullyEncoded));
}

} // namespace

QStringList TWManagedAbstractMedium::writableTypesForPasteboard(const QString &) const
{
    return writableTypes();
}

TWPasteboardWritingOptions TWManagedAbstractMedium::writingOptionsForType(const QString &type,
                                                                          const QString &pasteboardName) const
{
    // HTML is promised on every pasteboard, not just for drags, because its value costs a
    // rendering, a scaling and a PNG encoding.
    if (type == foundation::kUTTypeHTML)
        return TWPasteboardWritingOptions::Promised;
    // For a drag this leaves the attribute dictionary, the promised file type and plain text as
    // promises; the UUID and the URL are written without one.
    if (pasteboardName == TWDragPasteboardName && type != TWMediumUUIDPasteboardType &&
        type != foundation::kUTTypeURL && writableTypes().contains(type))
        return TWPasteboardWritingOptions::Promised;
    return TWPasteboardWritingOptions::None;
}

QVariant TWManagedAbstractMedium::pasteboardPropertyListForType(const QString &type) const
{
    if (type == TWMediumUUIDPasteboardType)
        return uuidString();
    if (type == TWMediumAttributeDictionaryPasteboardType)
        return attributeDictionary();
    if (type == TWPromisedFileContentTypePasteboardType)
        return foundation::kMediumStubType;
    if (type == foundation::kUTTypeHTML) {
        // Null and empty differ here: null means that no picture data could be made and gives no
        // value, while an item without a context yields an empty, non-null fragment and so a
        // document with an empty body.
        const QString fragment = simpleTableHTMLFragment();
        if (fragment.isNull())
            return {};
        // The fragment is an argument and not part of the format, since its links may hold percent
        // escapes such as %20.
        return foundation::stringWithFormat(QStringLiteral("<html><body>%@</body></html>"), fragment);
    }
    if (type == foundation::kUTTypePlainText)
        return title();
    if (type == foundation::kUTTypeURL) {
        const QUrl url = TWAmazonFetchOperation::urlToViewMediumOnAmazonWithASIN(asin(), countryCode());
        return url.isValid() ? QVariant(url.toString(QUrl::FullyEncoded)) : QVariant();
    }
    return {};
}

QString TWManagedAbstractMedium::simpleTableHTMLFragment() const
{
    if (!managedObjectContext())
        return QStringLiteral("");
    const QString storeLink =
        webLinkAttribute(TWAmazonFetchOperation::urlToViewMediumOnAmazonWithASIN(asin(), countryCode()));
    QString escapedCreator;
    QString creatorLink;
    if (const QString creators = creatorsCompositeString(); !creators.isEmpty()) {
        // Only the first creator is named and linked. The URL builder gets the raw name and the
        // markup the escaped one; without creators both strings stay null and the creator line is
        // left out.
        const QString creator = BK::firstCompositeStringComponent(creators);
        escapedCreator = xmlEscaped(creator);
        creatorLink = webLinkAttribute(
            TWAmazonFetchOperation::urlToViewMediaInMediaTypeOnAmazonWithCreator(type(), creator, countryCode()));
    }
    const QString escapedTitle = xmlEscaped(title());

    const LibraryDocumentInterface *document = libraryDocument();
    const graphics::ImageRef rendered =
        document ? document->CGImageForMedium(*this, QSize(fragmentPicturePixels, fragmentPicturePixels), false)
                 : nullptr;
    const graphics::ImageRef picture =
        rendered ? TWCreateCGImageScaledToFitPixelSize(rendered, fragmentPicturePixels, fragmentPicturePixels)
                 : nullptr;
    const QByteArray png = TWImageDataFromCGImage(picture, foundation::kUTTypePNG, 1.0);
    // picture is dereferenced below without a test of its own, so a null picture, as when there is
    // no document, has to end here with empty data.
    if (png.isEmpty())
        return {};
    // Base64 has no quotes or ampersands, so the data can stand unescaped in the attribute.
    const QString image = foundation::stringWithFormat(
        QStringLiteral("<img border='0px' src='data:image/png;base64,%@' width='%ld' "
                       "height='%ld'>"),
        QString::fromLatin1(png.toBase64()), qint64(picture->width()), qint64(picture->height()));

    QString fragment = QStringLiteral("<table><tr><td align='right'>");
    const QString boldTitle =
        foundation::stringWithFormat(QStringLiteral("<b style='font-size:16px;'>%@</b>"), escapedTitle);
    // Both branches end inside the second cell, which stays open for the creator line and is
    // closed after it. With a store link, picture and title each get their own anchor, because an
    // anchor cannot span two cells.
    if (!storeLink.isEmpty()) {
        fragment += foundation::stringWithFormat(QStringLiteral("<a href='%@'>"), storeLink) + image +
                    QStringLiteral("</a></td><td>") +
                    foundation::stringWithFormat(
                        QStringLiteral("<a style='text-decoration:none; color:black;' href='%@'>"), storeLink) +
                    boldTitle + QStringLiteral("</a>");
    } else {
        fragment += image + QStringLiteral("</td><td>") + boldTitle;
    }
    fragment += QStringLiteral("<br>");
    if (!escapedCreator.isEmpty()) {
        fragment +=
            creatorLink.isEmpty()
                ? foundation::stringWithFormat(QStringLiteral("<i>%@</i><br>"), escapedCreator)
                : foundation::stringWithFormat(
                      QStringLiteral("<a style='text-decoration:none; color:black;' href='%@'><i>%@</i></a><br>"),
                      creatorLink, escapedCreator);
    }
    fragment += QStringLiteral("</td></tr></table><br>");
    return fragment;
}
