/*
 * Looks up the library item that a stub file names and fills a map with the search attributes
 * listed for the stub's content type. Two resources steer this: an XML schema gives the attribute
 * names, and a property list maps a name to a key path on the stored item. Each value found is
 * converted before it enters the map. Every step that can fail comes before the first change to
 * the map, so a false return leaves it as it was. The object model is loaded once per process and
 * shared, while the store is opened anew in each call.
 */
#include "GetMetadataForFile.h"

#include "Bundle.h"
#include "Error.h"
#include "ObjectModel.h"
#include "PropertyListSerialization.h"
#include "StringWithFormat.h"
#include "SystemLog.h"
#include "TWSpotlightMedium.h"
#include "TWSpotlightStoreAccess.h"
#include "TWSpotlightStubDictionary.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <memory>
#include <mutex>

namespace {

// Callers pass text from errors and paths as arguments, never as the format, so a percent sign in
// it is not read as a placeholder.
void logLine(const QString &format, const QVariantList &arguments = {})
{
    foundation::logToSystem(foundation::stringWithFormat(format, arguments));
}

QString importerResource(const QString &name)
{
    return QDir(foundation::Bundle::main().resourcePath()).filePath(QStringLiteral("Importer/") + name);
}

// The schema's attribute names for the type, in order. The type is bound as an XPath variable, never spliced into
// the expression, so no type text can change what is asked. False with `failure` set when the schema cannot be read.
bool attributeNamesForType(const QString &schemaPath, const QString &type, QStringList *names, QString *failure)
{
    QFile file(schemaPath);
    if (!file.open(QIODevice::ReadOnly)) {
        *failure = file.errorString();
        return false;
    }
    // The three owners below are released in reverse order: the query result, then the context,
    // then the document the context points into. Keep them declared in this order.
    const QByteArray xml = file.readAll();
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> document(
        xmlReadMemory(xml.constData(), int(xml.size()), "schema.xml", nullptr,
                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
        xmlFreeDoc);
    if (!document) {
        const xmlError *error = xmlGetLastError();
        *failure = error && error->message ? QString::fromUtf8(error->message).trimmed()
                                           : QStringLiteral("The schema is not an XML document.");
        return false;
    }
    std::unique_ptr<xmlXPathContext, decltype(&xmlXPathFreeContext)> context(xmlXPathNewContext(document.get()),
                                                                             xmlXPathFreeContext);
    // The variable's value is an XPath string made from this text, and the context owns it once
    // registered, so it is not freed here.
    const QByteArray typeText = type.toUtf8();
    xmlXPathRegisterVariable(context.get(), BAD_CAST "type",
                             xmlXPathNewString(reinterpret_cast<const xmlChar *>(typeText.constData())));
    // normalize-space() trims the list and turns each run of blanks and line breaks into one
    // space, so the split below yields no empty names. A type the schema doesn't list gives an
    // empty string, which counts as success with no names.
    std::unique_ptr<xmlXPathObject, decltype(&xmlXPathFreeObject)> result(
        xmlXPathEvalExpression(BAD_CAST "normalize-space(/schema/types/type[@name=$type]/allattrs)", context.get()),
        xmlXPathFreeObject);
    if (!result || result->type != XPATH_STRING) {
        *failure = QStringLiteral("The schema query failed.");
        return false;
    }
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(result->stringval));
    *names = text.isEmpty() ? QStringList() : text.split(QLatin1Char(' '));
    return true;
}

// Shapes a stored value for the search index, going by its key path first and its type second. An
// invalid result tells the caller to leave the attribute out.
QVariant convertedValue(const QString &keyPath, const QVariant &value, const coredata::EntityDescription &entity)
{
    // Composite strings hold one entry per line, so "Ann\nBen" becomes a list of two.
    if (keyPath.endsWith(QLatin1String("CompositeString")))
        return value.toString().split(QLatin1Char('\n'));
    // Prices are stored as text and return here, before the default check, so a price of 0 is
    // kept.
    if (keyPath == QLatin1String("buyPrice") || keyPath == QLatin1String("currentValue") ||
        keyPath == QLatin1String("price"))
        return TWSpotlightPriceValue(value.toString());
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        // A number equal to the attribute's default in the model says nothing about the item and
        // is dropped. A key path that is no attribute of this entity has no default to compare
        // with, so its value is kept.
        if (const coredata::AttributeDescription *attribute = entity.attribute(keyPath)) {
            const QVariant defaultValue = attribute->defaultValue();
            if (defaultValue.isValid() && !defaultValue.isNull() && value.toDouble() == defaultValue.toDouble())
                return {};
        }
        return value;
    default:
        return value;
    }
}

} // namespace

double TWSpotlightPriceValue(const QString &text)
{
    qsizetype index = 0;
    bool negative = false;
    // Only a minus before the first digit counts: "-$5" gives -5, while "10-20" stops at the
    // second loop's last branch and gives 10.
    while (index < text.size() && !text.at(index).isDigit()) {
        negative = negative || text.at(index) == QLatin1Char('-');
        ++index;
    }
    QString number;
    for (; index < text.size(); ++index) {
        const QChar character = text.at(index);
        // The loop above stops at any Unicode digit, but only ASCII digits are collected, so a
        // text starting with another script's digits gives 0.
        if (character.isDigit() && character.unicode() < 128) {
            // A comma is skipped only before a digit and before the decimal point: "$1,234.50"
            // gives 1234.5, and "1.5,2" gives 1.5.
            number += character;
        } else if (character == QLatin1Char(',') && index + 1 < text.size() && text.at(index + 1).isDigit() &&
                   !number.contains(QLatin1Char('.'))) {
            continue; // grouping, as in "1,234.50"
        } else if (character == QLatin1Char('.') && !number.contains(QLatin1Char('.'))) {
            number += character;
        } else {
            break;
        }
    }
    const double value = number.toDouble();
    return negative ? -value : value;
}

bool GetMetadataForFile(void *, QVariantMap &attributes, const QString &contentTypeUTI, const QString &pathToFile)
{
    static std::once_flag once;
    static std::shared_ptr<const coredata::ManagedObjectModel> model;
    // Runs once even when several threads arrive together; the others wait for it. A null model is
    // kept as well, so later calls in this process fail in the same way.
    std::call_once(once, [] { model = TWSpotlightStoreAccess::spotlightModel(); });
    if (!model) {
        logLine(QStringLiteral("Brambly Library 3 doesn't appear to be on this machine, so I can't index file “%@”."),
                {pathToFile});
        return false;
    }
    const QUrl storeURL = TWSpotlightStoreAccess::storeURL();
    if (storeURL.isEmpty()) {
        logLine(QStringLiteral("There doesn't appear to be a Brambly Library 3 database on this machine."));
        return false;
    }
    TWSpotlightStoreAccess store;
    foundation::Error error;
    if (!store.open(model, storeURL, &error)) {
        logLine(QStringLiteral("%@"), {error.localizedFailureReason()});
        return false;
    }

    TWSpotlightStubDictionary stub;
    // The result is not checked, because a stub that yields no identifier falls back to its file
    // name without the last suffix: "ABC.x" looks up "ABC".
    stub.readFromFile(pathToFile);
    QString uuid = stub.stringForKey(TWQuickLookUUIDStringKey);
    if (uuid.isEmpty())
        uuid = QFileInfo(pathToFile).completeBaseName();

    // Cleared so that a domain found after the fetch can only come from the fetch. A null medium
    // with a domain means the query failed; without one, no item matches.
    error = foundation::Error();
    const std::shared_ptr<TWSpotlightMedium> medium = store.fetchMediumWithUUID(uuid, &error);
    if (!medium && !error.domain().isEmpty()) {
        logLine(QStringLiteral("%@"), {error.localizedFailureReason()});
        return false;
    }
    if (!medium) {
        logLine(QStringLiteral("This file doesn't match any medium you actually own."));
        return false;
    }

    const QVariantMap keyPaths = foundation::PropertyListSerialization::propertyListWithContentsOfFile(
                                     importerResource(QStringLiteral("LibraryMDItemsToKeyPaths.plist")))
                                     .toMap();
    const QString schemaPath = importerResource(QStringLiteral("schema.xml"));
    if (!QFileInfo(schemaPath).isFile()) {
        logLine(QStringLiteral("Brambly importer is missing its schema file."));
        return false;
    }
    QStringList names;
    QString failure;
    if (!attributeNamesForType(schemaPath, contentTypeUTI, &names, &failure)) {
        logLine(QStringLiteral("%@"), {failure});
        return false;
    }

    // A name without a key path in the property list is passed over and keeps whatever the caller
    // had under it. A name with a key path but no value is removed, so a stale entry doesn't
    // survive.
    for (const QString &name : names) {
        const QVariant keyPathValue = keyPaths.value(name);
        if (keyPathValue.typeId() != QMetaType::QString)
            continue;
        const QString keyPath = keyPathValue.toString();
        QVariant value = medium->valueForKeyPath(keyPath);
        if (value.isValid() && !value.isNull())
            value = convertedValue(keyPath, value, *medium->entity());
        if (value.isValid() && !value.isNull())
            attributes.insert(name, value);
        else
            attributes.remove(name);
    }
    attributes.insert(QStringLiteral("kMDItemIsApplicationManaged"), true);
    attributes.insert(QStringLiteral("kMDItemCreator"), QStringLiteral("Brambly Library"));
    return true;
}
