/*
 * Encodes and decodes the files of a shared library and interprets a few values of their
 * dictionaries. Writing turns a dictionary into XML and compresses it with bzip2; reading reverses
 * the two steps, with a length limit passed to the decompression. Control files pass through both
 * reading steps in one call, which also insists on a dictionary at the root. Compatibility and
 * modification date are then judged from that dictionary by separate functions.
 */
#include "TWSharedLibraryFiles.h"

#include "BKDataBzip2.h"
#include "Error.h"
#include "PropertyList.h"
#include "PropertyListSerialization.h"
#include "UserDefaults.h"

#include <QtCore/QTimeZone>
#include <QtCore/QUrl>

#include <cmath>

namespace TW {

namespace {

const QDateTime &referenceDate()
{
    static const QDateTime date(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return date;
}

// Looks at the stored type because a QVariant also converts text: the string "1.0" would give a
// usable double but is not a number here.
bool isNumber(const QVariant &value)
{
    const foundation::PropertyListType type = foundation::propertyListType(value);
    return type == foundation::PropertyListType::Integer || type == foundation::PropertyListType::Real;
}

} // namespace

qint64 sharedLibraryDumpMaximumLength()
{
    const qint64 setting =
        foundation::UserDefaults::standard().integerForKey(TWSharedLibraryDumpMaximumLengthPreference);
    // Zero and negative settings select the default, so the limit cannot be switched off this way.
    return setting > 0 ? setting : TWSharedLibraryDumpDefaultMaximumLength;
}

QByteArray sharedLibraryFileDataWithPropertyList(const QVariantMap &dictionary)
{
    const QByteArray xml =
        foundation::PropertyListSerialization::dataWithPropertyList(dictionary, foundation::PropertyListFormat::Xml);
    return BK::dataCompressedWithBzip2(xml);
}

std::optional<QByteArray> decompressedSharedLibraryData(const QByteArray &compressed, qint64 maximumLength,
                                                        foundation::Error *error)
{
    return BK::dataDecompressedWithBzip2Error(compressed, error, maximumLength);
}

QVariant sharedLibraryPropertyListWithData(const QByteArray &data, foundation::Error *error)
{
    return foundation::PropertyListSerialization::propertyListWithData(data, nullptr, error);
}

std::optional<QVariantMap> sharedLibraryControlDictionaryWithData(const QByteArray &compressed,
                                                                  foundation::Error *error)
{
    const std::optional<QByteArray> data =
        decompressedSharedLibraryData(compressed, TWSharedLibraryControlFileMaximumLength, error);
    if (!data)
        return std::nullopt;
    // Collected locally because the caller may pass no error pointer, and because it separates two
    // failures below: data that did not parse, and data that parsed to something else, such as an
    // array.
    foundation::Error parseError;
    const QVariant root = sharedLibraryPropertyListWithData(*data, &parseError);
    if (root.metaType().id() == QMetaType::QVariantMap)
        return root.toMap();
    if (error)
        *error = parseError.isNull() ? foundation::PropertyListSerialization::readError(
                                           QStringLiteral("The control file's root is not a dictionary"))
                                     : parseError;
    return std::nullopt;
}

bool sharedLibraryFileIsCompatible(const QVariantMap &dictionary)
{
    const QVariant earliest = dictionary.value(TWSharedLibraryControlEarliestCompatibleFileFormatVersionKey);
    // An absent version is accepted, while one that is present must be a number no higher than
    // this program's own format version.
    if (!earliest.isValid())
        return true;
    return isNumber(earliest) && earliest.toDouble() <= TWReadOnlySharedLibraryFileFormatVersion;
}

// Has three outcomes: nothing when the key is absent, a null date when the value is unusable, and
// otherwise the date. Callers can so tell a missing time from a bad one.
std::optional<QDateTime> sharedLibraryControlModificationDate(const QVariantMap &dictionary)
{
    const QVariant value = dictionary.value(TWSharedLibraryControlModificationTimeKey);
    if (!value.isValid())
        return std::nullopt;
    // Checked before the conversion, since NaN and infinity have no integer value. The bound of
    // 1e12 seconds becomes 1e15 milliseconds, well inside 64 bits.
    if (!isNumber(value) || !std::isfinite(value.toDouble()) || std::abs(value.toDouble()) > 1e12)
        return QDateTime();
    // Rounds to whole milliseconds: 86400.5 becomes 86400500 and gives half a second past midnight
    // on 2 January 2001, UTC.
    return referenceDate().addMSecs(qint64(std::llround(value.toDouble() * 1000.0)));
}

QUrl sharedLibraryFileURL(const QUrl &libraryURL, const QString &filename)
{
    QUrl url = libraryURL;
    QString path = url.path();
    // Both "/lib" and "/lib/" lead to "/lib/" plus the file name, and an empty path becomes "/"
    // plus the name. Only the path is replaced, so a query in the library's address is kept.
    if (!path.endsWith(u'/'))
        path += u'/';
    url.setPath(path + filename);
    return url;
}

} // namespace TW
