/*
 * Translates pasteboard type identifiers to MIME types and back, and values to bytes and back. In
 * both directions the application's own types, plain text, URLs and link titles have their own
 * rules, and other names are looked up in UniformType. dataForValue() and valueForData() are
 * counterparts: a change to the encoding of a type needs the same change in its decoding.
 */
#include "PasteboardTypes.h"

#include "PropertyListSerialization.h"
#include "UniformType.h"

#include <QtCore/QStringDecoder>
#include <QtCore/QUrl>
#include <QtGui/QImageReader>

namespace appkit {

namespace {

const QString privateFamily = QStringLiteral("com.bramblykestrane.");
const QString privateMimePrefix = QStringLiteral("application/x-");
const QString plainText = QStringLiteral("text/plain");
const QString plainTextUtf8 = QStringLiteral("text/plain;charset=utf-8");
const QString mozURL = QStringLiteral("text/x-moz-url");

} // namespace

bool PasteboardTypes::isPrivateType(const QString &type)
{
    // Declared file types of the family keep their own MIME types; they are files, not pasteboard payloads.
    return type.startsWith(privateFamily) && !foundation::UniformType::fromIdentifier(type).isValid();
}

// Two types map to "text/plain", but typeForMimeType() returns only String for it, so a round trip
// can change the identifier. An empty answer keeps the type out of the offered formats.
QString PasteboardTypes::mimeTypeForType(const QString &type)
{
    if (type == String || type == foundation::kUTTypePlainText)
        return plainText;
    if (type == URLName)
        return mozURL;
    if (isPrivateType(type))
        return privateMimePrefix + type;
    return foundation::UniformType::fromIdentifier(type).preferredMimeType();
}

QString PasteboardTypes::typeForMimeType(const QString &mimeType)
{
    if (mimeType == plainText || mimeType == plainTextUtf8)
        return String;
    if (mimeType == mozURL)
        return URLName;
    if (mimeType.startsWith(privateMimePrefix)) {
        const QString type = mimeType.mid(privateMimePrefix.size());
        // Other MIME types also begin with "application/x-", such as "application/x-tar"; they
        // fail this test and go on to the general lookup.
        if (isPrivateType(type))
            return type;
    }
    const foundation::UniformType uniformType = foundation::UniformType::fromMimeType(mimeType);
    return uniformType.isValid() ? uniformType.identifier() : QString();
}

bool PasteboardTypes::isReadableImageType(const QString &type)
{
    const foundation::UniformType uniformType = foundation::UniformType::fromIdentifier(type);
    // Being an image type is not enough: Qt must also have a reader for the format, which depends
    // on the image plugins present.
    return uniformType.conformsTo(foundation::kUTTypeImage) && !uniformType.imageFormat().isEmpty() &&
           QImageReader::supportedImageFormats().contains(uniformType.imageFormat());
}

QStringList PasteboardTypes::urlAndNameFromMozURLData(const QByteArray &data)
{
    // Browsers write UTF-16 (little-endian without a byte-order mark); a few programs write UTF-8.
    QString text;
    // An even length with a zero second byte marks UTF-16 little-endian text whose first character
    // lies below U+0100, as the first letter of a URL scheme does.
    if (data.size() >= 2 && data.size() % 2 == 0 && data.at(1) == 0) {
        QStringDecoder decoder(QStringDecoder::Utf16LE);
        text = decoder(data);
    } else {
        text = QString::fromUtf8(data);
    }
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines)
        line = line.trimmed().remove(QChar(0));
    // The result holds the URL first and the title second, if there is one; callers use value(0)
    // and value(1), which tolerate a missing line.
    while (lines.size() > 2)
        lines.removeLast();
    return lines;
}

bool PasteboardTypes::isTextType(const QString &type)
{
    return !isPrivateType(type) && foundation::UniformType::fromIdentifier(type).conformsTo(foundation::kUTTypeText);
}

QByteArray PasteboardTypes::dataForValue(const QString &type, const QVariant &value)
{
    if (value.isNull())
        return {};
    if (isPrivateType(type))
        return foundation::PropertyListSerialization::dataWithPropertyList(value,
                                                                           foundation::PropertyListFormat::Binary);
    if (type == URLName)
        return {}; // written only with its URL, which a name alone does not have
    if (type == foundation::kUTTypeURL) {
        // A string is parsed as a URL and written percent-encoded, so a space in a path leaves as
        // %20. The CRLF ends each entry, which lets retrieveData() join several by plain
        // concatenation.
        const QUrl url = value.metaType() == QMetaType::fromType<QUrl>() ? value.toUrl() : QUrl(value.toString());
        return url.isValid() ? url.toEncoded() + "\r\n" : QByteArray();
    }
    // Must come before the string test: a byte array also converts to QString, and that detour
    // would damage bytes that are not valid UTF-8.
    if (value.metaType() == QMetaType::fromType<QByteArray>())
        return value.toByteArray();
    if (value.canConvert<QString>())
        return value.toString().toUtf8();
    return {};
}

QVariant PasteboardTypes::valueForData(const QString &type, const QByteArray &data)
{
    if (isPrivateType(type))
        return foundation::PropertyListSerialization::propertyListWithData(data);
    if (type == foundation::kUTTypeURL) {
        // The first entry of the list; lines starting with '#' are comments.
        for (const QByteArray &line : data.split('\n')) {
            const QByteArray entry = line.trimmed();
            if (!entry.isEmpty() && !entry.startsWith('#'))
                return QString::fromUtf8(entry);
        }
        return {};
    }
    if (type == URLName)
        return urlAndNameFromMozURLData(data).value(1);
    if (isTextType(type))
        return QString::fromUtf8(data);
    // Types with no rule above keep their raw bytes, which dataForValue() writes out unchanged.
    return data;
}

} // namespace appkit
