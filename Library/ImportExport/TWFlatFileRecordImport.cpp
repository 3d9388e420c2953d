/*
 * Fills a library document from the text held by the importer's scanner. finishImport has
 * compileHandlers translate the column assignment into a list of small functions, then reads
 * record by record, creates a medium for each record that has content and passes both through the
 * list. The order of that list matters: the media type is set first, plain attributes are written
 * over next, and composed values are appended line by line last. columnNames, importFirstRow and
 * importedMediaType need their final values before finishImport is called, because the handlers
 * are built from them.
 */
#include "TWFlatFileRecordImport.h"

#include "LibraryDocument.h"
#include "ObjectModel.h"
#include "PersistentStoreCoordinator.h"
#include "StringWithFormat.h"
#include "SystemLog.h"
#include "TWFlatFileColumnMapping.h"
#include "TWFlatFileImporter.h"
#include "TWLibraryManagedObjectContext.h"
#include "TWManagedMediaCreationReason.h"
#include "TWManagedPhysicalMedium.h"
#include "UndoManager.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QLocale>
#include <QtCore/QRegularExpression>

namespace {

using Indexes = TWFlatFileRecordImport::Indexes;

// Empty fields are kept, so that paired columns stay aligned by position, while columns beyond the
// end of a short record are dropped. With indexes 1 and 4 and a record of three fields, the result
// holds one field.
QStringList fieldsAt(const Indexes &indexes, const QStringList &record)
{
    QStringList fields;
    for (qsizetype index : indexes)
        if (index >= 0 && index < record.size())
            fields.append(record.at(index));
    return fields;
}

// The rightmost assigned column decides alone: if the record is too short to reach it, the result
// is empty even when an earlier assigned column has text.
QString lastFieldAt(const Indexes &indexes, const QStringList &record)
{
    if (indexes.isEmpty())
        return {};
    const qsizetype last = *std::max_element(indexes.cbegin(), indexes.cend());
    return last < record.size() ? record.at(last) : QString();
}

QStringList nonEmpty(const QStringList &fields)
{
    QStringList result;
    for (const QString &field : fields)
        if (!field.isEmpty())
            result.append(field);
    return result;
}

// Adds a line to what earlier handlers stored under the key, so "A" followed by "B" becomes two
// lines. Empty text returns early and therefore never leaves a blank line.
void appendString(TWManagedPhysicalMedium &medium, const QString &string, const QString &key)
{
    if (string.isEmpty())
        return;
    const QString current = medium.valueForKey(key).toString();
    medium.setValueForKey(current.isEmpty() ? string : current + u'\n' + string, key);
}

} // namespace

// The default callbacks do nothing and answer with the continue code, so an import runs to its end
// when no panel is installed. The reference is to one shared object, and a replacement must set
// all three functions, since calling an empty std::function throws.
TWFlatFileRecordImport::ProgressPanel &TWFlatFileRecordImport::progressPanel()
{
    static ProgressPanel panel{[](const QString &) {}, [](double) { return progressPanelContinueCode; }, [] {}};
    return panel;
}

// The importer and the mapping are held by reference and the document by plain pointer, so all of
// them must outlive this object. A null document is accepted here and makes finishImport return
// false.
TWFlatFileRecordImport::TWFlatFileRecordImport(LibraryDocument *document, TWFlatFileImporter &importer,
                                               const TWFlatFileColumnMapping &mapping)
    : m_document(document), m_importer(importer), m_mapping(mapping)
{}

// Columns are matched by heading text, so a heading that occurs twice yields both indexes, in
// ascending order. The headings "Title", "Author", "Author" give 1 and 2 for a key assigned to
// "Author".
TWFlatFileRecordImport::Indexes TWFlatFileRecordImport::columnsOfKey(const QString &key) const
{
    const QString name = m_mapping.columnNameForKey(key);
    Indexes indexes;
    for (qsizetype i = 0; i < columnNames.size(); ++i)
        if (columnNames.at(i) == name)
            indexes.append(i);
    return indexes;
}

QString TWFlatFileRecordImport::stringWithFormat(const QString &format, const QStringList &arguments)
{
    QVariantList values;
    for (const QString &argument : arguments)
        values.append(argument);
    return foundation::stringWithFormat(format, values);
}

// Reads the leading number and ignores what follows: "320 pages" gives 320 and "about 320" gives
// 0. A number too large for 64 bits also gives 0, which is what toLongLong returns on failure.
qint64 TWFlatFileRecordImport::integerValue(const QString &text)
{
    static const QRegularExpression leading(QStringLiteral("^\\s*([+-]?\\d+)"));
    const QRegularExpressionMatch match = leading.match(text);
    return match.hasMatch() ? match.captured(1).toLongLong() : 0;
}

// Takes the longest numeric prefix, with a point as the decimal separator whatever the locale:
// "19.99 USD" gives 19.99, "1e3" gives 1000 and "1,5" gives 1. Text without a leading number gives
// 0.
double TWFlatFileRecordImport::doubleValue(const QString &text)
{
    static const QRegularExpression leading(QStringLiteral("^\\s*([+-]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][+-]?\\d+)?)"));
    const QRegularExpressionMatch match = leading.match(text);
    return match.hasMatch() ? match.captured(1).toDouble() : 0.0;
}

// True when the first character after spaces, a sign and leading zeros is Y, T or a digit from 1
// to 9. So "yes", "True" and "007" are true, while "0", "no" and an empty text are false.
bool TWFlatFileRecordImport::boolValue(const QString &text)
{
    static const QRegularExpression leading(QStringLiteral("^\\s*[+-]?0*([YyTt1-9])"));
    return leading.match(text).hasMatch();
}

// Goes from the strictest form to the loosest and returns at the first that fits; text that fits
// none gives nullopt.
std::optional<QDateTime> TWFlatFileRecordImport::dateValue(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // Noon keeps a date without a time away from the day boundary, so a shift of a few hours
    // between time zones does not change the day.
    const auto atNoon = [](QDate date) { return QDateTime(date, QTime(12, 0)); };
    if (QDateTime iso = QDateTime::fromString(trimmed, Qt::ISODate); iso.isValid())
        return iso;
    if (QDate iso = QDate::fromString(trimmed, Qt::ISODate); iso.isValid())
        return atNoon(iso);
    // A bare year stands for its first day: "1999" becomes 1 January 1999 at noon.
    static const QRegularExpression year(QStringLiteral("^\\d{4}$"));
    if (year.match(trimmed).hasMatch())
        return atNoon(QDate(trimmed.toInt(), 1, 1));
    // The default locale comes before US English, so a date that both could read follows the
    // user's own order of day and month. The formats without a day fall on the first of the month:
    // "May 2004" becomes 1 May 2004.
    for (const QLocale &locale : {QLocale(), QLocale(QLocale::English, QLocale::UnitedStates)}) {
        for (const QString &format :
             {locale.dateFormat(QLocale::ShortFormat), locale.dateFormat(QLocale::LongFormat),
              QStringLiteral("MMMM d, yyyy"), QStringLiteral("MMM d, yyyy"), QStringLiteral("d MMMM yyyy"),
              QStringLiteral("d MMM yyyy"), QStringLiteral("MMMM yyyy"), QStringLiteral("MMM yyyy")}) {
            QDate date = locale.toDate(trimmed, format);
            if (date.isValid()) {
                // Two-digit years read as the nearest century.
                if (date.year() < 100)
                    date = date.addYears(date.year() < 70 ? 2000 : 1900);
                return atNoon(date);
            }
        }
    }
    return std::nullopt;
}

// Builds the list that finishImport runs on each medium. Handlers capture copies of their keys,
// formats and column indexes and look nothing up in the mapping again. Sets failed and returns an
// empty list when no media type was chosen and no column can supply one.
QList<TWFlatFileRecordImport::Handler> TWFlatFileRecordImport::compileHandlers(bool *failed)
{
    *failed = false;
    QList<Handler> handlers;
    // Reset on each run, so that a warning raised by an earlier attempt does not stay up once a
    // type is available.
    hideMediaTypeWarning = true;

    if (!importedMediaType.isEmpty()) {
        handlers.append([type = importedMediaType](TWManagedPhysicalMedium &medium, const QStringList &) {
            medium.setValueForKey(type, QStringLiteral("type"));
        });
    } else {
        // Both keys can describe the type. Sorting puts their columns back into file order, so
        // columns 3 and 1 are joined as the text of 1, a space and the text of 3.
        Indexes columns = columnsOfKey(u"type"_qs) + columnsOfKey(u"formatSingularString"_qs);
        std::sort(columns.begin(), columns.end());
        if (columns.isEmpty()) {
            hideMediaTypeWarning = false;
            *failed = true;
            return {};
        }
        handlers.append([columns](TWManagedPhysicalMedium &medium, const QStringList &record) {
            const QString suggested =
                TWManagedPhysicalMedium::mediaTypeSuggestedByString(nonEmpty(fieldsAt(columns, record)).join(u' '));
            // With no suggestion the type becomes null instead of a guess. The writers handler
            // below then finds no key for the medium and writes nothing.
            medium.setValueForKey(suggested.isEmpty() ? QVariant() : QVariant(suggested), QStringLiteral("type"));
        });
    }

    // These keys must stay out of the generic loop. The type is already set by the first handler,
    // and price and publishers are appended further down, where a plain value written earlier
    // would show up as an extra line.
    static const QStringList notPlain{u"type"_qs,
                                      u"publishersCompositeString"_qs,
                                      u"buyPrice"_qs,
                                      u"boxHeightInInches"_qs,
                                      u"boxLengthInInches"_qs,
                                      u"boxWeightInPounds"_qs,
                                      u"boxWidthInInches"_qs};
    const auto &properties = m_mapping.availableProperties();
    // The handlers made in this loop replace the stored value, so they have to come before the
    // appending ones below, whose lines they would otherwise wipe out. An empty field writes
    // nothing and leaves the attribute as the new medium has it.
    for (auto it = properties.cbegin(); it != properties.cend(); ++it) {
        const QString key = it.key();
        if (notPlain.contains(key))
            continue;
        const Indexes columns = columnsOfKey(key);
        if (columns.isEmpty())
            continue;
        using coredata::AttributeType;
        switch (it.value()->attributeType()) {
        case AttributeType::Integer16:
        case AttributeType::Integer32:
        case AttributeType::Integer64:
            handlers.append([key, columns](TWManagedPhysicalMedium &medium, const QStringList &record) {
                const QString field = lastFieldAt(columns, record);
                // The test is on the text, not on the number: "0" is stored as 0, and so is text
                // without a leading number, while an empty field is passed over.
                if (!field.isEmpty())
                    medium.setValueForKey(integerValue(field), key);
            });
            break;
        case AttributeType::Decimal:
        case AttributeType::Double:
        case AttributeType::Float:
            handlers.append([key, columns](TWManagedPhysicalMedium &medium, const QStringList &record) {
                const QString field = lastFieldAt(columns, record);
                if (!field.isEmpty())
                    medium.setValueForKey(doubleValue(field), key);
            });
            break;
        case AttributeType::String:
            handlers.append([key, columns](TWManagedPhysicalMedium &medium, const QStringList &record) {
                // Strings use every assigned column, one line each, where the number, boolean and
                // date cases take just the last column.
                const QString joined = nonEmpty(fieldsAt(columns, record)).join(u'\n');
                if (!joined.isEmpty())
                    medium.setValueForKey(joined, key);
            });
            break;
        case AttributeType::Boolean:
            handlers.append([key, columns](TWManagedPhysicalMedium &medium, const QStringList &record) {
                const QString field = lastFieldAt(columns, record);
                if (!field.isEmpty())
                    medium.setValueForKey(boolValue(field), key);
            });
            break;
        case AttributeType::Date:
            handlers.append([key, columns](TWManagedPhysicalMedium &medium, const QStringList &record) {
                const QString field = lastFieldAt(columns, record);
                if (field.isEmpty())
                    return;
                // Text that cannot be read as a date stores null, in contrast to an empty field,
                // which leaves the attribute untouched.
                const std::optional<QDateTime> date = dateValue(field);
                medium.setValueForKey(date ? QVariant(*date) : QVariant(), key);
            });
            break;
        default:
            // An unsupported type costs that one attribute: it is logged and gets no handler, and
            // the rest of the import goes on.
            foundation::logToSystem(QStringLiteral("Importer does not know how to handle key %1 (Type: %2)")
                                        .arg(key)
                                        .arg(qint64(it.value()->attributeType())));
            break;
        }
    }

    const auto appendFields = [](const QString &key, const Indexes &columns) -> Handler {
        return [key, columns](TWManagedPhysicalMedium &medium, const QStringList &record) {
            appendString(medium, nonEmpty(fieldsAt(columns, record)).join(u'\n'), key);
        };
    };
    // Applies the format to each field separately, so two filled columns give two formatted lines,
    // and empty fields give none.
    const auto appendFormatted = [](const QString &key, const QString &format, const Indexes &columns) -> Handler {
        return [key, format, columns](TWManagedPhysicalMedium &medium, const QStringList &record) {
            for (const QString &field : nonEmpty(fieldsAt(columns, record)))
                appendString(medium, stringWithFormat(format, {field}), key);
        };
    };
    // Joins the nth column of one key with the nth column of the other; columns without a
    // counterpart are left out. If one half is empty the other is added without the format, and
    // two empty halves add nothing. First names "Jane" and "" with last names "Doe" and "Smith"
    // under "%@ %@" give the lines "Jane Doe" and "Smith".
    const auto appendPairs = [](const QString &key, const QString &format, const Indexes &first,
                                const Indexes &second) -> Handler {
        return [key, format, first, second](TWManagedPhysicalMedium &medium, const QStringList &record) {
            const QStringList a = fieldsAt(first, record), b = fieldsAt(second, record);
            for (qsizetype i = 0; i < qMin(a.size(), b.size()); ++i) {
                if (!a[i].isEmpty() && !b[i].isEmpty())
                    appendString(medium, stringWithFormat(format, {a[i], b[i]}), key);
                else
                    appendString(medium, a[i].isEmpty() ? b[i] : a[i], key);
            }
        };
    };

    // The place is used only in combination with a price column; assigned alone, it adds no
    // handler.
    const Indexes price = columnsOfKey(u"buyPrice"_qs), place = columnsOfKey(u"buyPlacePseudoKey"_qs);
    if (!price.isEmpty() && !place.isEmpty())
        handlers.append(appendPairs(
            u"buyPrice"_qs, TWFlatFileColumnMapping::formatForPseudoKey(u"buyPlacePseudoKey"_qs), price, place));
    else if (!price.isEmpty())
        handlers.append(appendFields(u"buyPrice"_qs, price));

    if (const Indexes writers = columnsOfKey(u"writersPseudoKey"_qs); !writers.isEmpty()) {
        // The target depends on the medium's type, which differs from record to record, so it is
        // looked up when the handler runs. This relies on the type handler being first in the
        // list. A type that is not in this table gets no writers.
        static const QHash<QString, QString> keyByType{{u"Book"_qs, u"creatorsCompositeString"_qs},
                                                       {u"Music"_qs, u"creatorsCompositeString"_qs},
                                                       {u"Software"_qs, u"creatorsCompositeString"_qs},
                                                       {u"VideoGame"_qs, u"creatorsCompositeString"_qs},
                                                       {u"Movie"_qs, u"screenwritersCompositeString"_qs}};
        handlers.append([writers](TWManagedPhysicalMedium &medium, const QStringList &record) {
            const QString key = keyByType.value(medium.valueForKey(u"type"_qs).toString());
            if (!key.isEmpty())
                appendString(medium, nonEmpty(fieldsAt(writers, record)).join(u'\n'), key);
        });
    }

    if (const Indexes columns = columnsOfKey(u"composerRoleArrangementPseudoKey"_qs); !columns.isEmpty())
        handlers.append(appendFormatted(
            u"creatorsCompositeString"_qs,
            TWFlatFileColumnMapping::formatForPseudoKey(u"composerRoleArrangementPseudoKey"_qs), columns));

    const Indexes firstNames = columnsOfKey(u"creatorFirstNamePseudoKey"_qs);
    const Indexes lastNames = columnsOfKey(u"creatorLastNamePseudoKey"_qs);
    if (!firstNames.isEmpty() && !lastNames.isEmpty())
        handlers.append(appendPairs(u"creatorsCompositeString"_qs, u"%@ %@"_qs, firstNames, lastNames));

    for (const QString &role :
         {u"creatorRoleEditorPseudoKey"_qs, u"creatorRoleMixerPseudoKey"_qs, u"creatorRoleNarratorPseudoKey"_qs,
          u"creatorRoleProducerPseudoKey"_qs, u"creatorRoleTranslatorPseudoKey"_qs})
        if (const Indexes columns = columnsOfKey(role); !columns.isEmpty())
            handlers.append(appendFormatted(u"creatorsCompositeString"_qs,
                                            TWFlatFileColumnMapping::formatForPseudoKey(role), columns));

    if (const Indexes columns = columnsOfKey(u"editionIsSpecialPseudoKey"_qs); !columns.isEmpty()) {
        // The column's heading is itself the edition text: under a heading "Limited", a field
        // "Yes" adds the line "Limited", and "No" adds nothing. Several true columns still add it
        // once.
        const QString name = m_mapping.columnNameForKey(u"editionIsSpecialPseudoKey"_qs);
        handlers.append([columns, name](TWManagedPhysicalMedium &medium, const QStringList &record) {
            const QStringList fields = fieldsAt(columns, record);
            if (!name.isEmpty() && std::any_of(fields.cbegin(), fields.cend(), boolValue))
                appendString(medium, name, u"editionsCompositeString"_qs);
        });
    }

    if (const Indexes columns = columnsOfKey(u"featuresRegionPseudoKey"_qs); !columns.isEmpty())
        handlers.append(appendFormatted(u"featuresCompositeString"_qs,
                                        TWFlatFileColumnMapping::formatForPseudoKey(u"featuresRegionPseudoKey"_qs),
                                        columns));

    if (const Indexes publishers = columnsOfKey(u"publishersCompositeString"_qs); !publishers.isEmpty()) {
        const Indexes places = columnsOfKey(u"publishersLocationPseudoKey"_qs);
        if (!places.isEmpty())
            handlers.append(appendPairs(u"publishersCompositeString"_qs,
                                        TWFlatFileColumnMapping::formatForPseudoKey(u"publishersLocationPseudoKey"_qs),
                                        publishers, places));
        else
            handlers.append(appendFields(u"publishersCompositeString"_qs, publishers));
    }

    // Reads the first record for its headings, then puts the scan position back so the caller does
    // not notice the detour.
    const QStringList headers = [this] {
        const qsizetype saved = m_importer.scanner().scanLocation();
        m_importer.scanner().setScanLocation(0);
        m_importer.setCharactersToBeSkipped();
        const QStringList first = m_importer.nextRecord();
        m_importer.scanner().setScanLocation(saved);
        return first;
    }();
    for (const auto &[pseudoKey, key] : {std::pair{u"locationLabeledPseudoKey"_qs, u"locationSingularString"_qs},
                                         std::pair{u"notesLabeledPseudoKey"_qs, u"notes"_qs}}) {
        for (qsizetype column : columnsOfKey(pseudoKey)) {
            // When the first row is data there are no headings to label with, so the field is
            // appended bare.
            if (importFirstRow) {
                handlers.append(appendFields(key, {column}));
            } else {
                // The format is filled in two steps. The heading goes in now, and a literal "%@"
                // keeps the second place open for the field. A format "%@: %@" with the heading
                // "Shelf" would become "Shelf: %@", and a field "B2" would then give "Shelf: B2".
                const QString format = stringWithFormat(TWFlatFileColumnMapping::formatForPseudoKey(pseudoKey),
                                                        {headers.value(column), u"%@"_qs});
                handlers.append(appendFormatted(key, format, {column}));
            }
        }
    }
    // Loan columns are recognised but loans are not imported.
    return handlers;
}

// Returns true once the records have been read, even if none produced a medium or the user
// cancelled. All the checks that return false come before the first change to the document.
bool TWFlatFileRecordImport::finishImport()
{
    bool failed = false;
    // Has to run before the scanner is positioned for the import, since it reads the first record
    // itself.
    const QList<Handler> handlers = compileHandlers(&failed);
    if (failed)
        return false;
    TWLibraryManagedObjectContext *context = m_document ? m_document->libraryManagedObjectContext() : nullptr;
    const QString &text = m_importer.scanner().string();
    if (!context || text.isEmpty() || m_importer.fileIsInvalid() ||
        !context->persistentStoreCoordinator()->managedObjectModel()->entity(TWMediumEntityName))
        return false;

    ProgressPanel &panel = progressPanel();
    // Short texts, below 1001 UTF-16 units, are imported without showing the panel.
    const bool showsPanel = text.size() >= progressPanelThreshold;
    if (showsPanel)
        panel.begin(QCoreApplication::translate("TWFlatFileImporter", "Importing media..."));

    // Starts again from the top, whatever was read before, and passes over the heading row unless
    // it is to be imported as data.
    m_importer.scanner().setScanLocation(0);
    m_importer.setCharactersToBeSkipped();
    if (!importFirstRow)
        m_importer.nextRecord();

    // Fetched once, so that all media of this import share the same reason object.
    const auto reason = TWManagedMediaCreationReason::fetchOrInsertReasonWithType(
        TWCreationReasonTypeImportFromFile, m_importer.importedFileURL().toLocalFile(), *context);
    foundation::UndoManager *undo = m_document->undoManager();
    undo->beginUndoGrouping();
    m_imported.clear();
    // The loop depends on nextRecord moving the scan position forward, as nothing else here does.
    while (!m_importer.scanner().isAtEnd()) {
        const QStringList record = m_importer.nextRecord();
        // A record of empty fields only (a line of delimiters) makes no item.
        if (std::all_of(record.cbegin(), record.cend(), [](const QString &field) { return field.trimmed().isEmpty(); }))
            continue;
        auto medium = m_document->createPhysicalMediumWithAttributeDictionary({}, {}, reason);
        if (!medium)
            continue;
        for (const Handler &handler : handlers)
            handler(*medium, record);
        m_imported.append(medium);
        // Progress is the share of the text consumed: position 500 of 2000 reports 0.25. Any other
        // answer than the continue code stops the loop, and the media made so far are kept, named
        // in the undo action and revealed.
        if (showsPanel && panel.report(double(m_importer.scanner().scanLocation()) / double(text.size())) !=
                              progressPanelContinueCode)
            break;
    }
    if (showsPanel)
        panel.end();
    // Done while the undo group is still open, so that any undo steps this registers belong to the
    // same group as the import.
    context->processPendingChanges();
    undo->endUndoGrouping();

    // Without any new medium there is nothing to name or reveal, so the undo action keeps its name
    // and the view stays as it is.
    if (!m_imported.isEmpty()) {
        QList<std::shared_ptr<TWManagedAbstractMedium>> media(m_imported.cbegin(), m_imported.cend());
        undo->setActionName(TWManagedPhysicalMedium::localizedMenuAppropriateStringForMedia(
            media, QString(), QCoreApplication::translate("TWFlatFileImporter", "Import %@"),
            QCoreApplication::translate("TWFlatFileImporter", "Import %@")));
        TWMediaList revealed(m_imported.cbegin(), m_imported.cend());
        m_document->revealMedia(revealed, true);
    }
    return true;
}
