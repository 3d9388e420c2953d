/*
 * Picks the codec for property-list data and gives all codecs one shape of error. Reading checks
 * the size, tells the format from the first bytes and passes the data to the matching reader; the
 * file variant loads the bytes, goes through the same path and adds the file's path to any error.
 * Writing and validation switch on the format the caller names, and OpenStep is turned down in
 * both. The class keeps no state between calls.
 */
#include "PropertyListSerialization.h"

#include "Error.h"
#include "PropertyList.h"
#include "PropertyListBinaryFormat.h"
#include "PropertyListOpenStepFormat.h"
#include "PropertyListXmlFormat.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

namespace foundation {

namespace {

// Lets callers pass a null `error` when they do not care for the reason.
void setError(Error *error, Error value)
{
    if (error)
        *error = std::move(value);
}

} // namespace

// The description for users is always the same general sentence; the particular fault goes under
// the debug key only.
Error PropertyListSerialization::readError(const QString &debugDescription, PropertyListErrorCode code)
{
    return Error(
        CocoaErrorDomain, code,
        {{LocalizedDescriptionKey, QStringLiteral("The data couldn’t be read because it isn’t in the correct format.")},
         {DebugDescriptionErrorKey, debugDescription}});
}

Error PropertyListSerialization::writeError(const QString &debugDescription)
{
    return Error(CocoaErrorDomain, PropertyListWriteInvalidError,
                 {{LocalizedDescriptionKey,
                   QStringLiteral("The data couldn’t be written because it isn’t in the correct format.")},
                  {DebugDescriptionErrorKey, debugDescription}});
}

// Empty and oversized data is refused before any codec sees it. OpenStep has no signature to test
// for, so it comes last as the fallback, and data of no known format is therefore reported as a
// faulty OpenStep list.
QVariant PropertyListSerialization::propertyListWithData(const QByteArray &data, PropertyListFormat *format,
                                                         Error *error)
{
    if (data.isEmpty()) {
        setError(error, readError(QStringLiteral("Cannot parse empty data.")));
        return {};
    }
    if (data.size() > MaximumDataSize) {
        setError(error, readError(QStringLiteral("The data is larger than %1 bytes.").arg(MaximumDataSize)));
        return {};
    }
    PropertyListFormat found;
    QVariant result;
    if (data.startsWith("bplist")) {
        found = PropertyListFormat::Binary;
        result = PropertyListBinaryFormat::read(data, error);
    } else if (PropertyListXmlFormat::looksLikeXml(data)) {
        found = PropertyListFormat::Xml;
        result = PropertyListXmlFormat::read(data, error);
    } else {
        found = PropertyListFormat::OpenStep;
        result = PropertyListOpenStepFormat::read(data, error);
    }
    // Written only on success; after a failure the caller's variable still holds what it held
    // before.
    if (format && result.isValid())
        *format = found;
    return result;
}

QVariant PropertyListSerialization::propertyListWithContentsOfFile(const QString &path, PropertyListFormat *format,
                                                                   Error *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // Looked up after the failed open, only to choose between the code for a missing file and
        // the general one.
        const bool missing = !QFileInfo::exists(path);
        const QString name = QFileInfo(path).fileName();
        setError(error, Error(CocoaErrorDomain, missing ? FileReadNoSuchFileError : FileReadUnknownError,
                              {{LocalizedDescriptionKey,
                                missing ? QStringLiteral("The file “%1” couldn’t be opened because there is no such "
                                                         "file.")
                                              .arg(name)
                                        : QStringLiteral("The file “%1” couldn’t be opened.").arg(name)},
                               {FilePathErrorKey, path},
                               {DebugDescriptionErrorKey, file.errorString()}}));
        return {};
    }
    // Checked before readAll so that a huge file is not loaded into memory first.
    // propertyListWithData checks the size of the bytes actually read once more.
    if (file.size() > MaximumDataSize) {
        Error tooLarge = readError(QStringLiteral("The file is larger than %1 bytes.").arg(MaximumDataSize));
        tooLarge.setUserInfoValue(FilePathErrorKey, path);
        setError(error, tooLarge);
        return {};
    }
    // Collected in a local so that the path can be added before the caller sees the error, and so
    // that a null `error` needs no special case.
    Error readFailure;
    QVariant result = propertyListWithData(file.readAll(), format, &readFailure);
    if (readFailure) {
        readFailure.setUserInfoValue(FilePathErrorKey, path);
        setError(error, readFailure);
    }
    return result;
}

QByteArray PropertyListSerialization::dataWithPropertyList(const QVariant &propertyList, PropertyListFormat format,
                                                           Error *error)
{
    switch (format) {
    case PropertyListFormat::Xml:
        return PropertyListXmlFormat::write(propertyList, error);
    case PropertyListFormat::Binary:
        return PropertyListBinaryFormat::write(propertyList, error);
    // Leaves the switch for the refusal below, where a value outside the enumeration would end up
    // as well.
    case PropertyListFormat::OpenStep:
        break;
    }
    setError(error, writeError(QStringLiteral("The OpenStep format is read only.")));
    return {};
}

// Tells in advance whether a tree suits a format, without producing output. OpenStep gives false
// for any tree, because dataWithPropertyList cannot write it.
bool PropertyListSerialization::propertyListIsValidForFormat(const QVariant &propertyList, PropertyListFormat format)
{
    // A null root is what a failed read returns, never a property list of its own.
    if (propertyListType(propertyList) == PropertyListType::Null)
        return false;
    switch (format) {
    case PropertyListFormat::Xml:
        return isPropertyList(propertyList, false);
    case PropertyListFormat::Binary:
        return isPropertyList(propertyList, true);
    case PropertyListFormat::OpenStep:
        break;
    }
    return false;
}

} // namespace foundation
