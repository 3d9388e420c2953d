/*
 * Turns a file of unknown encoding into plain text. plainTextOfFile reads the bytes, has
 * detectedEncoding name an encoding from a byte order mark or by ICU's statistics, and passes both
 * to decode. The decoded text is then checked for RTF and after that for HTML, and markup is
 * reduced to its plain text. Every failure returns nullopt and fills in the error if the caller
 * supplied one.
 */
#include "TWFlatFileTextReader.h"

#include "Error.h"
#include "TWRichTextFormat.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtGui/QTextDocument>

#include <unicode/ucnv.h>
#include <unicode/ucsdet.h>

#include <memory>

namespace {

// The whole file is held in memory as one string; the converters take 32-bit lengths.
constexpr qsizetype maximumFileSize = qsizetype(512) * 1024 * 1024;

struct BOM {
    QByteArray bytes;
    const char *encoding;
};

// Longest first, so that UTF-32LE is not taken for UTF-16LE.
const BOM &bomOf(const QByteArray &data)
{
    // The lengths are explicit because two of the marks contain zero bytes. Measured as a C
    // string, the UTF-32BE mark would be empty and match every file.
    static const BOM boms[] = {
        {QByteArray("\x00\x00\xFE\xFF", 4), "UTF-32BE"}, {QByteArray("\xFF\xFE\x00\x00", 4), "UTF-32LE"},
        {QByteArray("\xEF\xBB\xBF", 3), "UTF-8"},        {QByteArray("\xFE\xFF", 2), "UTF-16BE"},
        {QByteArray("\xFF\xFE", 2), "UTF-16LE"},
    };
    // Empty bytes are the sign for no mark, which the callers test.
    static const BOM none{{}, ""};
    for (const BOM &bom : boms)
        if (data.startsWith(bom.bytes))
            return bom;
    return none;
}

// A text document that never loads what its HTML links to.
class UnlinkedTextDocument : public QTextDocument {
protected:
    QVariant loadResource(int, const QUrl &) override { return {}; }
};

// The suffix settles it if it is an HTML one; otherwise the start of the text decides. Looking at
// 512 characters avoids trimming and lowercasing a copy of a large file.
bool looksLikeHTML(const QString &path, const QString &text)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == u"html" || suffix == u"htm" || suffix == u"xhtml")
        return true;
    const QString start = text.left(512).trimmed().toLower();
    return start.startsWith(u"<!doctype html") || start.startsWith(u"<html");
}

} // namespace

namespace TWFlatFileTextReader {

// An empty result means that detection failed, and the caller then has to choose an encoding.
QString detectedEncoding(const QByteArray &data)
{
    const BOM &bom = bomOf(data);
    if (!bom.bytes.isEmpty())
        return QString::fromLatin1(bom.encoding);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCharsetDetector, void (*)(UCharsetDetector *)> detector(ucsdet_open(&status), ucsdet_close);
    if (U_FAILURE(status))
        return {};
    ucsdet_setText(detector.get(), data.constData(), int32_t(qMin<qsizetype>(data.size(), INT32_MAX)), &status);
    const UCharsetMatch *match = ucsdet_detect(detector.get(), &status);
    if (U_FAILURE(status) || !match)
        return {};
    // The match and its name belong to the detector, so the name is copied into a QString before
    // the detector is closed on return.
    const char *name = ucsdet_getName(match, &status);
    return U_FAILURE(status) || !name ? QString() : QString::fromLatin1(name);
}

// Empty input gives an empty string, while nullopt means an unknown encoding, too much data or a
// failed conversion.
std::optional<QString> decode(const QByteArray &data, const QString &encoding)
{
    QByteArray bytes = data;
    // ICU's converters for these encodings would keep the mark as a U+FEFF character, which would
    // then stick to the first column heading. It is removed only if it belongs to the requested
    // encoding; otherwise the bytes are ordinary data.
    const BOM &bom = bomOf(bytes);
    if (!bom.bytes.isEmpty() && encoding == QLatin1String(bom.encoding))
        bytes.remove(0, bom.bytes.size());
    if (bytes.isEmpty())
        return QString();
    UErrorCode status = U_ZERO_ERROR;
    UConverter *converter = ucnv_open(encoding.toLatin1().constData(), &status);
    if (U_FAILURE(status))
        return std::nullopt;
    if (bytes.size() > maximumFileSize) {
        ucnv_close(converter);
        return std::nullopt;
    }
    QString text;
    // Nearly every encoding needs at most one UTF-16 unit per byte; the rare others are measured and converted again.
    text.resize(bytes.size() + 1);
    int32_t length = ucnv_toUChars(converter, reinterpret_cast<UChar *>(text.data()), int32_t(text.size()),
                                   bytes.constData(), int32_t(bytes.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        // ICU functions return at once when handed a failed status, so it must be cleared before
        // the second call. The overflowing call has already returned the full length needed, and
        // one more unit leaves room for the terminator.
        status = U_ZERO_ERROR;
        text.resize(qsizetype(length) + 1);
        length = ucnv_toUChars(converter, reinterpret_cast<UChar *>(text.data()), int32_t(text.size()),
                               bytes.constData(), int32_t(bytes.size()), &status);
    }
    ucnv_close(converter);
    if (U_FAILURE(status))
        return std::nullopt;
    // Cuts off the unused part of the buffer: 10 bytes of UTF-8 holding 8 characters of the basic
    // plane leave 8 units out of 11.
    text.truncate(length);
    return text;
}

std::optional<QString> plainTextOfFile(const QString &path, foundation::Error *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = foundation::Error(
                foundation::CocoaErrorDomain,
                file.exists() ? foundation::FileReadUnknownError : foundation::FileReadNoSuchFileError,
                {{foundation::FilePathErrorKey, path},
                 {foundation::LocalizedDescriptionKey,
                  QObject::tr("The file \"%1\" could not be opened.").arg(QFileInfo(path).fileName())}});
        return std::nullopt;
    }
    // Checked before reading, so an oversized file is never loaded into memory.
    if (file.size() > maximumFileSize) {
        if (error)
            *error = foundation::Error(
                foundation::CocoaErrorDomain, foundation::FileReadUnknownError,
                {{foundation::FilePathErrorKey, path},
                 {foundation::LocalizedDescriptionKey,
                  QObject::tr("The file \"%1\" is too large to import.").arg(QFileInfo(path).fileName())}});
        return std::nullopt;
    }
    const QByteArray data = file.readAll();
    const QString encoding = detectedEncoding(data);
    // UTF-8 is the fallback when no encoding was detected.
    std::optional<QString> text = decode(data, encoding.isEmpty() ? QStringLiteral("UTF-8") : encoding);
    if (!text) {
        if (error)
            *error = foundation::Error(foundation::CocoaErrorDomain, foundation::FileReadUnknownError,
                                       {{foundation::FilePathErrorKey, path},
                                        {foundation::LocalizedDescriptionKey,
                                         QObject::tr("The text encoding of the file \"%1\" is not supported.")
                                             .arg(QFileInfo(path).fileName())}});
        return std::nullopt;
    }
    // Tested before HTML, so RTF content is read as RTF even under an .html suffix.
    if (TW::textLooksLikeRTF(*text)) {
        std::unique_ptr<QTextDocument> document = TW::attributedStringFromRTF(*text);
        if (!document) {
            if (error)
                *error = foundation::Error(
                    foundation::CocoaErrorDomain, foundation::FileReadUnknownError,
                    {{foundation::FilePathErrorKey, path},
                     {foundation::LocalizedDescriptionKey,
                      QObject::tr("The rich text file \"%1\" could not be read.").arg(QFileInfo(path).fileName())}});
            return std::nullopt;
        }
        return document->toPlainText();
    }
    if (looksLikeHTML(path, *text)) {
        UnlinkedTextDocument document;
        document.setHtml(*text);
        return document.toPlainText();
    }
    return text;
}

} // namespace TWFlatFileTextReader
