/*
 * Turns library items into an XML property list and, when a style sheet is set in the defaults,
 * runs that list through libxslt. exportToFile() drives the work: it collects the media,
 * serialises them with propertyListForMedia(), then writes the list as it is or passes it to
 * transformedData() and writes the result. The XML libraries report errors through process-wide
 * handlers, so a transformation installs its own collector and must remove it before it returns.
 * The collected text becomes the failure reason shown to the user.
 */
#include "TWXMLExporter.h"

#include "Error.h"
#include "KeyValueCoding.h"
#include "ManagedObject.h"
#include "ObjectModel.h"
#include "PropertyListSerialization.h"
#include "SystemLog.h"
#include "UserDefaults.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QUrl>

#include <libxml/parser.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <memory>

namespace {

// Characters XML 1.0 cannot hold, even escaped.
bool isForbiddenInXML(QChar c)
{
    const char16_t u = c.unicode();
    // Tab, line feed and carriage return are the control characters below 0x20 that XML 1.0
    // accepts. Surrogate units pass, so pairs stay whole.
    return (u < 0x20 && u != 0x09 && u != 0x0A && u != 0x0D) || u == 0xFFFE || u == 0xFFFF;
}

QString strippedForXML(const QString &text)
{
    // Text with nothing to remove, the usual case, is returned without building a second string.
    if (std::none_of(text.cbegin(), text.cend(), isForbiddenInXML))
        return text;
    QString stripped;
    for (QChar c : text)
        if (!isForbiddenInXML(c))
            stripped += c;
    return stripped;
}

// libxml2 and libxslt report through one global function; collect what they say during one transformation.
QString *currentMessages = nullptr;

void collectMessage(void *, const char *format, ...)
{
    if (!currentMessages)
        return;
    char buffer[1024];
    va_list arguments;
    va_start(arguments, format);
    // Cuts one report to 1023 bytes and a terminator. The libraries may send a message in several
    // pieces, so each is appended to what came before.
    vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    *currentMessages += QString::fromUtf8(buffer);
}

foundation::Error transformError(const QString &message)
{
    return foundation::Error(
        foundation::CocoaErrorDomain, foundation::FileReadUnknownError,
        {{foundation::LocalizedDescriptionKey,
          QCoreApplication::translate("TWXMLExporter", "The XSLT style sheet could not be applied.")},
         {foundation::LocalizedFailureReasonErrorKey, message.trimmed()}});
}

} // namespace

TWXMLExporter::TWXMLExporter(LibraryDocument *document) : TWExporter(document) {}

// Returns a reference to one shared function, so assigning to it replaces the question for all
// exporters. Until that happens, permission is granted without asking.
std::function<bool(const QString &, const QString &)> &TWXMLExporter::requestReadPermission()
{
    static std::function<bool(const QString &, const QString &)> request = [](const QString &, const QString &) {
        return true;
    };
    return request;
}

void TWXMLExporter::clearXSLT()
{
    foundation::UserDefaults::standard().removeObjectForKey(styleSheetDefaultsKey);
}

std::optional<QByteArray> TWXMLExporter::propertyListForMedia(const MediaList &media)
{
    QVariantList array;
    array.reserve(media.size());
    for (const auto &medium : media) {
        // An item without an entity has no attribute list to walk and gets no dictionary in the
        // array.
        if (!medium || !medium->entity())
            continue;
        QVariantMap dictionary;
        for (const coredata::AttributeDescription *attribute : medium->entity()->attributes()) {
            using coredata::AttributeType;
            const AttributeType type = attribute->attributeType();
            if (type == AttributeType::Binary || type == AttributeType::Transformable)
                continue;
            // The stored value: the model's accessors answer an empty text for a missing one.
            QVariant value = medium->primitiveValueForKey(attribute->name());
            if (!value.isValid() || value.isNull())
                continue;
            // Brings each value to the type its attribute declares, whatever type the store handed
            // back: an Integer16 and an Integer64 both become a long long. Dates and other
            // remaining types pass unchanged.
            switch (type) {
            case AttributeType::String:
                value = strippedForXML(value.toString());
                break;
            case AttributeType::Integer16:
            case AttributeType::Integer32:
            case AttributeType::Integer64:
                value = value.toLongLong();
                break;
            case AttributeType::Double:
            case AttributeType::Float:
            case AttributeType::Decimal:
                value = value.toDouble();
                break;
            case AttributeType::Boolean:
                value = value.toBool();
                break;
            default:
                break;
            }
            dictionary.insert(attribute->name(), value);
        }
        array.append(dictionary);
    }
    foundation::Error error;
    const QByteArray data =
        foundation::PropertyListSerialization::dataWithPropertyList(array, foundation::PropertyListFormat::Xml, &error);
    if (data.isEmpty()) {
        foundation::logToSystem(
            QStringLiteral("Error during property list serialization:\n%1").arg(error.debugDescription()));
        return std::nullopt;
    }
    return data;
}

std::optional<QByteArray> TWXMLExporter::transformedData(const QByteArray &propertyList, const QString &styleSheetPath,
                                                         foundation::Error *error)
{
    QString messages;
    // The collector writes through this pointer into a local string, and the handlers are shared
    // by the whole process, so two transformations must not overlap.
    currentMessages = &messages;
    xmlSetGenericErrorFunc(nullptr, collectMessage);
    xsltSetGenericErrorFunc(nullptr, collectMessage);
    // Each return below goes through here, so that the handlers and the pointer are reset before
    // messages goes out of scope. The error is filled from the collected text when there is no
    // result.
    const auto finish = [&](std::optional<QByteArray> result) {
        xmlSetGenericErrorFunc(nullptr, nullptr);
        xsltSetGenericErrorFunc(nullptr, nullptr);
        currentMessages = nullptr;
        if (!result && error)
            *error = transformError(messages);
        return result;
    };

    // The owners are declared in order of dependence: destruction runs backwards, so the result
    // and the context are freed before the preferences, style sheet and source document they may
    // refer to.
    std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)> document(
        xmlReadMemory(propertyList.constData(), int(propertyList.size()), "export.xml", nullptr, XML_PARSE_NONET),
        xmlFreeDoc);
    if (!document)
        return finish(std::nullopt);
    std::unique_ptr<xsltStylesheet, void (*)(xsltStylesheetPtr)> style(
        xsltParseStylesheetFile(reinterpret_cast<const xmlChar *>(QFile::encodeName(styleSheetPath).constData())),
        xsltFreeStylesheet);
    if (!style)
        return finish(std::nullopt);

    std::unique_ptr<xsltSecurityPrefs, void (*)(xsltSecurityPrefsPtr)> prefs(xsltNewSecurityPrefs(),
                                                                             xsltFreeSecurityPrefs);
    // Refuses files, folders and network, for reading and writing, while the transformation runs;
    // a document() call that loads another file then fails.
    for (xsltSecurityOption option : {XSLT_SECPREF_READ_FILE, XSLT_SECPREF_WRITE_FILE, XSLT_SECPREF_CREATE_DIRECTORY,
                                      XSLT_SECPREF_READ_NETWORK, XSLT_SECPREF_WRITE_NETWORK})
        xsltSetSecurityPrefs(prefs.get(), option, xsltSecurityForbid);
    std::unique_ptr<xsltTransformContext, void (*)(xsltTransformContextPtr)> context(
        xsltNewTransformContext(style.get(), document.get()), xsltFreeTransformContext);
    // The preferences take effect through the context, so they must be attached before the style
    // sheet is applied.
    if (!context || xsltSetCtxtSecurityPrefs(prefs.get(), context.get()) != 0)
        return finish(std::nullopt);
    std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)> result(
        xsltApplyStylesheetUser(style.get(), document.get(), nullptr, nullptr, nullptr, context.get()), xmlFreeDoc);
    // A result document can exist although the run failed or was stopped by a terminating
    // xsl:message, so the state is checked as well.
    if (!result || context->state != XSLT_STATE_OK)
        return finish(std::nullopt);

    xmlChar *bytes = nullptr;
    int length = 0;
    // Serialises by the style sheet's xsl:output settings, such as method and encoding, which
    // saving the document directly would ignore.
    if (xsltSaveResultToString(&bytes, &length, result.get(), style.get()) != 0)
        return finish(std::nullopt);
    // A result without nodes succeeds with null bytes. It is returned as empty data, not nullopt,
    // and exportToFile() treats the two differently.
    QByteArray data(reinterpret_cast<const char *>(bytes), bytes ? length : 0);
    xmlFree(bytes);
    return finish(data);
}

void TWXMLExporter::exportToFile(const QString &path)
{
    const MediaList media = mediaToExport();
    if (media.isEmpty())
        return;
    const std::optional<QByteArray> propertyList = propertyListForMedia(media);
    // Nothing can be written from a list that failed to serialise (logged above).
    if (!propertyList)
        return;

    const QUrl styleSheetURL(foundation::UserDefaults::standard().stringForKey(styleSheetDefaultsKey));
    // A stored file URL gives its local path; a plain path such as /styles/list.xsl has no scheme,
    // and path() returns it as it stands. An unset preference ends as an empty path, which selects
    // the plain list.
    const QString styleSheetPath = styleSheetURL.isLocalFile() ? styleSheetURL.toLocalFile() : styleSheetURL.path();
    foundation::Error error;
    if (styleSheetPath.isEmpty()) {
        if (!writeData(*propertyList, path, false, &error)) {
            presentWriteError(error);
            return;
        }
        didExportToFile(path);
        return;
    }

    // A refusal ends the export quietly: no file is written and no error is shown.
    if (!requestReadPermission()(
            styleSheetPath, QCoreApplication::translate(
                                "TWXMLExporter", "Brambly Library is requesting permission to read the XSLT file.")))
        return;
    const std::optional<QByteArray> result = transformedData(*propertyList, styleSheetPath, &error);
    if (!result) {
        presentWriteError(error);
        return;
    }
    // An empty result is logged and leaves the target file untouched. It does not count as an
    // error, so nothing is presented, and didExportToFile() is not called either.
    if (result->isEmpty()) {
        foundation::logToSystem(QStringLiteral("XSLT returned empty result"));
        return;
    }
    if (!writeData(*result, path, false, &error)) {
        presentWriteError(error);
        return;
    }
    didExportToFile(path);
}
