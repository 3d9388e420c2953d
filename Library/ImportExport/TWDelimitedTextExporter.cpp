/*
 * Turns the chosen media into delimited text: a header line, then one line per medium, with the
 * columns in the order of the selected fields. exportToFile() gets the text from fileText(),
 * encodes it and writes it. Header names and values both pass through stringByEscapingString(),
 * which must use the same delimiter that joins the columns. Delimiter and encoding are read from
 * the user defaults when needed, not stored in the exporter.
 */
#include "TWDelimitedTextExporter.h"

#include "Error.h"
#include "LibraryDocument.h"
#include "LibraryDocumentMediumKeys.h"
#include "ManagedObject.h"
#include "TWCustomFieldDescription.h"
#include "TWNonLossyASCII.h"
#include "UserDefaults.h"

namespace {
// The settings view spells the delimiter, custom delimiter and Unicode keys out again, so a
// changed string has to be changed there too.
const QString delimiterKey = QStringLiteral("TWDelimitedTextExporterDelimiter");
const QString stringDelimiterKey = QStringLiteral("TWDelimitedTextExporterStringDelimiter");
const QString separatorIndexKey = QStringLiteral("TWDelimitedTextExporterSeparatorIndex");
const QString usesUnicodeKey = QStringLiteral("TWDelimitedTextExporterUsesUnicode");
} // namespace

void TWDelimitedTextExporter::registerDefaults()
{
    foundation::UserDefaults::standard().registerDefaults(
        {{delimiterKey, 0}, {stringDelimiterKey, QString(u""_qs)}, {separatorIndexKey, 0}, {usesUnicodeKey, true}});
}

TWDelimitedTextExporter::TWDelimitedTextExporter(LibraryDocument *document)
    : TWDelimitedTextExporter(document, QStringLiteral("TWDelimitedTextExporterSelectedFields"))
{}

// Lets a subclass keep its choice of fields under a preference of its own, while the separator key
// set here is the same for both constructors.
TWDelimitedTextExporter::TWDelimitedTextExporter(LibraryDocument *document, const QString &selectedFieldsPreferenceName)
    : TWSelectedFieldExporter(document, selectedFieldsPreferenceName)
{
    registerDefaults();
    setSeparatorPreferenceName(separatorIndexKey);
}

QString TWDelimitedTextExporter::delimiter() const
{
    const foundation::UserDefaults &defaults = foundation::UserDefaults::standard();
    switch (defaults.integerForKey(delimiterKey)) {
    case 0:
        return QStringLiteral("\t");
    case 1:
        return QStringLiteral(",");
    // Any number but 0 and 1 selects the custom string; the view's pop-up uses 2 for it.
    default:
        return defaults.stringForKey(stringDelimiterKey);
    }
}

bool TWDelimitedTextExporter::outputEncodingIsUTF8() const
{
    return foundation::UserDefaults::standard().boolForKey(usesUnicodeKey);
}

// Header names are quoted like values, so a name that holds the delimiter cannot shift the columns.
QString TWDelimitedTextExporter::header() const
{
    QString line;
    if (!selectedFields())
        return line;
    const QString fieldDelimiter = delimiter();
    const LibraryDocumentMediumKeys *names = libraryDocument() ? libraryDocument()->mediumKeys() : nullptr;
    bool first = true;
    for (const QString &key : *selectedFields()) {
        if (!first)
            line += fieldDelimiter;
        first = false;
        // The column title is the localized name of the key path, else the name of the custom
        // field with that property name, else the key itself.
        QString name = names ? names->localizedNameForKeyPath(key) : QString();
        if (name.isEmpty() && libraryDocument())
            for (const auto &field : libraryDocument()->customAttributesDictionary())
                if (field && field->propertyName() == key)
                    name = field->name();
        line += stringByEscapingString(name.isEmpty() ? key : name);
    }
    return line;
}

// Subclasses override this to change a value's text before it is quoted, as the spreadsheet
// exporter does.
QString TWDelimitedTextExporter::cellForValue(const QVariant &value) const
{
    return stringByEscapingString(stringForValue(value));
}

QString TWDelimitedTextExporter::rowForMedium(const coredata::ManagedObject &medium) const
{
    QString line;
    if (!selectedFields())
        return line;
    const QString fieldDelimiter = delimiter();
    // A flag is needed because an empty line does not mean the first column: the values "" and "x"
    // with a comma must give ",x".
    bool first = true;
    for (const QString &key : *selectedFields()) {
        if (!first)
            line += fieldDelimiter;
        first = false;
        line += cellForValue(medium.valueForKey(key));
    }
    return line;
}

QString TWDelimitedTextExporter::stringByEscapingString(const QString &string) const
{
    const QString fieldDelimiter = delimiter();
    // Decided on the unchanged string, before line feeds are replaced below. An empty delimiter is
    // left out of the test because every string contains the empty string, which would quote every
    // cell.
    const bool quoted = string.contains(u'"') || string.contains(u'\n') || string.contains(u'\r') ||
                        (!fieldDelimiter.isEmpty() && string.contains(fieldDelimiter, Qt::CaseInsensitive));
    if (!quoted)
        return string;
    QString text = string;
    // Inner quotes are doubled before the outer pair is added, so the outer ones stay single. With
    // a comma as delimiter, a "b", c becomes "a ""b"", c".
    text.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    text.replace(QStringLiteral("\n"), separator());
    return u'"' + text + u'"';
}

std::optional<QString> TWDelimitedTextExporter::fileText()
{
    willExport();
    if (!selectedFields())
        return std::nullopt;
    QString text = header();
    // Each row brings its own leading line feed, so two media give header, row, row and one final
    // line feed. Null media leave no blank line.
    for (const auto &medium : mediaToExport())
        if (medium)
            text += u'\n' + rowForMedium(*medium);
    text += u'\n';
    return text;
}

void TWDelimitedTextExporter::exportToFile(const QString &path)
{
    // Without a choice of fields nothing is written and no completion is reported.
    const std::optional<QString> text = fileText();
    if (!text)
        return;
    const QByteArray data = outputEncodingIsUTF8() ? text->toUtf8() : TWNonLossyASCII::encode(*text);
    foundation::Error error;
    if (!writeData(data, path, true, &error)) {
        presentWriteError(error);
        return;
    }
    didExportToFile(path);
}
