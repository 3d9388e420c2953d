/*
 * Reads delimited text into records of fields and guesses how the text is delimited, bracketed and
 * escaped. New text goes into the scanner first; the delimiter and brackets are then guessed from
 * its first line, and the escaping from the whole text with the closing bracket just found. When
 * records are read, nextRecord takes fields from nextField and lastField, and both leave bracketed
 * values to literalField. All of them move the one cursor of the shared scanner, so each must
 * leave it exactly behind what it consumed. The characters to skip depend on the delimiter and
 * have to be set again after it changes.
 */
#include "TWFlatFileImporter.h"

#include "Error.h"
#include "TWFlatFileTextReader.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QHash>

namespace {

const QString tab = QStringLiteral("\t");
const QString comma = QStringLiteral(",");
const QString bulletSequence = QStringLiteral("\t\u2022\t");

// Counts everything that is neither letter nor digit, blanks and tabs included. That lets the
// detection see a tab or a sequence such as "," with its quotes as one run.
bool isPunctuation(QChar c)
{
    return !TWFlatFileScanner::isAlphanumeric(c);
}

bool isWhitespaceOrLineBreak(QChar c)
{
    return TWFlatFileScanner::isWhitespace(c) || TWFlatFileScanner::isLineBreak(c);
}

} // namespace

void TWFlatFileImporter::loadPreviewIfNotHeld()
{
    if (previewRequested)
        previewRequested();
}

void TWFlatFileImporter::setSelectedDelimiterIndex(qint32 index)
{
    if (index == m_selectedDelimiterIndex)
        return;
    m_selectedDelimiterIndex = index;
    loadPreviewIfNotHeld();
}

void TWFlatFileImporter::setStringDelimiter(const QString &delimiter)
{
    if (delimiter == tab) {
        m_stringDelimiter.clear();
        m_selectedDelimiterIndex = 0;
    } else if (delimiter == comma) {
        m_stringDelimiter.clear();
        m_selectedDelimiterIndex = 1;
    } else {
        // An empty delimiter also ends up here as a custom one, and nextField then treats each
        // line as a single field.
        m_stringDelimiter = delimiter;
        m_selectedDelimiterIndex = 2;
    }
    loadPreviewIfNotHeld();
}

// The index decides, not the custom text: choosing tab or comma by index leaves m_stringDelimiter
// as it is, so going back to index 2 brings it back.
QString TWFlatFileImporter::fieldDelimiter() const
{
    switch (m_selectedDelimiterIndex) {
    case 0:
        return tab;
    case 1:
        return comma;
    default:
        return m_stringDelimiter;
    }
}

void TWFlatFileImporter::setOpeningBracket(const QString &bracket)
{
    // A null and an empty QString compare equal, so clearing a bracket that is already empty asks
    // for no preview.
    const QString value = bracket.isNull() ? QString(u""_qs) : bracket;
    if (value == m_openingBracket)
        return;
    m_openingBracket = value;
    loadPreviewIfNotHeld();
}

void TWFlatFileImporter::setClosingBracket(const QString &bracket)
{
    const QString value = bracket.isNull() ? QString(u""_qs) : bracket;
    if (value == m_closingBracket)
        return;
    m_closingBracket = value;
    loadPreviewIfNotHeld();
}

void TWFlatFileImporter::setLiteralEscaping(qint32 escaping)
{
    if (escaping == m_literalEscaping)
        return;
    m_literalEscaping = escaping;
    loadPreviewIfNotHeld();
}

void TWFlatFileImporter::setAllRowsHaveTheSameNumberOfColumns(bool same)
{
    if (same == m_allRowsHaveTheSameNumberOfColumns)
        return;
    m_allRowsHaveTheSameNumberOfColumns = same;
    loadPreviewIfNotHeld();
}

void TWFlatFileImporter::setIgnoreBullets(bool ignore)
{
    if (ignore == m_ignoreBullets)
        return;
    m_ignoreBullets = ignore;
    loadPreviewIfNotHeld();
}

void TWFlatFileImporter::setNumberOfColumns(quint64 count)
{
    // Clamping comes before the comparison, so 500 becomes 200 and changes nothing when 200 is
    // already set.
    count = qMin(count, maximumNumberOfColumns);
    if (count == m_numberOfColumns)
        return;
    // The hook runs before the assignment, so an override can still read the old count from
    // numberOfColumns() and gets the new one as its argument.
    willChangeNumberOfColumns(count);
    m_numberOfColumns = count;
    loadPreviewIfNotHeld();
}

void TWFlatFileImporter::setImportedFileURL(const QUrl &url)
{
    if (url == m_importedFileURL)
        return;
    m_importedFileURL = url;
    // Set before reading, so that a failed read leaves the file marked invalid; takeText clears
    // the mark once there is text. After a failure the scanner keeps its former text.
    m_fileIsInvalid = true;
    foundation::Error error;
    std::optional<QString> text = TWFlatFileTextReader::plainTextOfFile(url.toLocalFile(), &error);
    if (!text) {
        if (presentError)
            presentError(error);
        return;
    }
    takeText(*text);
}

void TWFlatFileImporter::setImportedText(const QString &text)
{
    m_fileIsInvalid = true;
    takeText(text);
}

void TWFlatFileImporter::takeText(QString text)
{
    m_fileIsInvalid = false;
    holdPreview();
    // At most one prefix is removed, and this must happen before the scanner gets the text: the
    // detection would otherwise take the leading "<" for an opening bracket.
    for (const QString &prefix : {QStringLiteral("<RIZ Izoreruz I Var>\t"), QStringLiteral("<Ruvu Ridedode D Ode>\t")})
        if (text.startsWith(prefix)) {
            text.remove(0, prefix.size());
            break;
        }
    m_scanner = TWFlatFileScanner(text);
    // Text without any line break counts as invalid. The detection is skipped and the settings
    // stay as they were, but the scanner already holds the text and a preview is still requested.
    if (!std::any_of(text.cbegin(), text.cend(), TWFlatFileScanner::isLineBreak)) {
        m_fileIsInvalid = true;
        releasePreview();
        loadPreviewIfNotHeld();
        return;
    }
    // The brackets have to be known first, because detectEscaping searches for the closing one.
    detectDelimiterAndBrackets();
    detectEscaping();
    releasePreview();
    loadPreviewIfNotHeld();
}

// Splits the first line into runs of alphanumeric and other characters and takes the most frequent
// other run as the delimiter. For "Title","Author" with its quotes, the leading quote becomes the
// opening bracket and the trailing quote the closing one; the run quote, comma, quote is chosen
// and loses its quotes, which leaves the comma.
void TWFlatFileImporter::detectDelimiterAndBrackets()
{
    const QString &text = m_scanner.string();
    const qsizetype lineEnd = std::find_if(text.cbegin(), text.cend(), TWFlatFileScanner::isLineBreak) - text.cbegin();
    TWFlatFileScanner line(text.left(lineEnd));
    line.setCharactersToBeSkipped(isWhitespaceOrLineBreak);

    QString run;
    if (line.scanCharactersFromSet(isPunctuation, &run))
        m_openingBracket = run;

    // From here only blanks are skipped, since a tab may be the delimiter and has to be counted.
    line.setCharactersToBeSkipped([](QChar c) { return c == u' '; });
    // Runs in the order first seen, so that among equally frequent runs the first one wins.
    QStringList order;
    QHash<QString, int> counts;
    QString lastPunctuation;
    while (!line.isAtEnd()) {
        QString token;
        if (line.scanCharactersFromSet(TWFlatFileScanner::isAlphanumeric, &token)) {
            // Clearing on every word means that a run is left over only if the line ends with it,
            // and only such a run can be the closing bracket.
            lastPunctuation.clear();
        } else if (line.scanCharactersFromSet(isPunctuation, &token)) {
            if (!counts.contains(token))
                order.append(token);
            ++counts[token];
            lastPunctuation = token;
        } else {
            break;
        }
    }

    // Brackets are taken from the line only when it both starts and ends with punctuation. A plain
    // line such as Title,Author,Year ends with a word, so straight quotes are assumed.
    if (!m_openingBracket.isEmpty() && !lastPunctuation.isEmpty()) {
        m_closingBracket = lastPunctuation;
    } else {
        m_openingBracket = QStringLiteral("\"");
        m_closingBracket = QStringLiteral("\"");
    }

    QString chosen;
    int best = 0;
    for (const QString &candidate : order)
        if (counts.value(candidate) > best) {
            best = counts.value(candidate);
            chosen = candidate;
        }
    const QStringList candidates{tab, comma, m_closingBracket + tab + m_openingBracket,
                                 m_closingBracket + comma + m_openingBracket};
    // On a tie a usual delimiter beats an unusual one that came first: in First-Name,Last the
    // hyphen and the comma both occur once, and the comma is chosen.
    if (!chosen.isEmpty() && !candidates.contains(chosen))
        for (const QString &candidate : candidates)
            if (counts.value(candidate) == best) {
                chosen = candidate;
                break;
            }
    // A run between two bracketed fields includes their brackets, which are no part of the
    // delimiter. If the line is a single quoted word, the run is just the quote and nothing
    // remains, so each line becomes one field.
    if (!m_closingBracket.isEmpty() && chosen.startsWith(m_closingBracket))
        chosen.remove(0, m_closingBracket.size());
    if (!m_openingBracket.isEmpty() && chosen.endsWith(m_openingBracket))
        chosen.chop(m_openingBracket.size());
    setStringDelimiter(chosen);
}

void TWFlatFileImporter::detectEscaping()
{
    const QString &text = m_scanner.string();
    // Backslash is tested first and so wins when both forms occur. An empty quoted field also
    // looks like a doubled quote; literalField still reads it as empty, because no second quote
    // follows its closing one.
    if (text.contains(u'\\' + m_closingBracket))
        m_literalEscaping = EscapingBackslash;
    else if (text.contains(m_closingBracket + m_closingBracket))
        m_literalEscaping = EscapingDoubled;
    else
        m_literalEscaping = EscapingNone;
}

void TWFlatFileImporter::setCharactersToBeSkipped()
{
    const QString delimiter = fieldDelimiter();
    const bool delimiterIsWhitespace =
        !delimiter.isEmpty() && std::all_of(delimiter.cbegin(), delimiter.cend(), TWFlatFileScanner::isWhitespace);
    // A whitespace delimiter must not be skipped itself, or the empty middle field of a, tab, tab,
    // b would vanish. The function captures its own copy of the delimiter because the scanner
    // keeps it after this method returns.
    if (delimiterIsWhitespace)
        m_scanner.setCharactersToBeSkipped(
            [delimiter](QChar c) { return TWFlatFileScanner::isWhitespace(c) && !delimiter.contains(c); });
    else
        m_scanner.setCharactersToBeSkipped(TWFlatFileScanner::isWhitespace);
}

// Shows the current settings on an example. With straight quotes the inner pair appears as ""inner
// quotes"" when doubled and as \"inner quotes\" with backslashes.
QString TWFlatFileImporter::sampleRecordString() const
{
    QString openingEscape, closingEscape;
    if (m_literalEscaping == EscapingDoubled) {
        openingEscape = m_openingBracket;
        closingEscape = m_closingBracket;
    } else if (m_literalEscaping == EscapingBackslash) {
        openingEscape = closingEscape = QStringLiteral("\\");
    }
    const QString words = QCoreApplication::translate("TWFlatFileImporter", "words");
    const QString innerQuotes = QCoreApplication::translate("TWFlatFileImporter", "inner quotes");
    return m_openingBracket + words + u' ' + openingEscape + m_openingBracket + innerQuotes + closingEscape +
           m_closingBracket + u' ' + words + m_closingBracket;
}

// Returns an empty list only at the end of the text. With a fixed number of columns the count ends
// a record, so m_numberOfColumns must be set first; otherwise a line break ends it.
QStringList TWFlatFileImporter::nextRecord()
{
    QStringList record;
    if (m_scanner.isAtEnd())
        return record;
    bool ended = false;
    do {
        QString field;
        if (m_allRowsHaveTheSameNumberOfColumns) {
            // Only the last column reads to the end of the line. The others may contain line
            // breaks, since nextField returns no nullopt in this mode.
            field = quint64(record.size()) + 1 == m_numberOfColumns ? lastField() : nextField().value_or(QString());
        } else {
            std::optional<QString> next = nextField();
            // No value means that the field ran over a line break. The cursor is back at the start
            // of the field, and lastField reads it again as the end of this record.
            if (!next) {
                field = lastField();
                ended = true;
            } else {
                field = *next;
                const auto skipped = m_scanner.charactersToBeSkipped();
                // After a bracketed field the cursor can stand on the line break that ends the
                // record. Skipping is off so that only a break directly at the cursor counts, and
                // the former set is put back afterwards.
                m_scanner.setCharactersToBeSkipped({});
                ended = m_scanner.scanCharactersFromSet(TWFlatFileScanner::isLineBreak, nullptr);
                m_scanner.setCharactersToBeSkipped(skipped);
            }
        }
        record.append(field);
        if (quint64(record.size()) == m_numberOfColumns)
            ended = true;
    } while (!ended && !m_scanner.isAtEnd());
    return record;
}

// Reads one field and the delimiter behind it. Returns nullopt, with the cursor back at the
// field's start, when an unbracketed field crosses a line break and the rows may differ in length;
// an empty field is an empty string instead.
std::optional<QString> TWFlatFileImporter::nextField()
{
    const QString delimiter = fieldDelimiter();
    if (m_scanner.scanString(m_openingBracket)) {
        QString value = literalField();
        m_scanner.scanString(delimiter);
        return value;
    }
    if (m_scanner.scanString(delimiter))
        return QString(u""_qs);

    const qsizetype start = m_scanner.scanLocation();
    QString value(u""_qs);
    bool more = false;
    do {
        more = false;
        if (m_scanner.isAtEnd())
            break;
        QString chunk;
        // Without a delimiter every line is one field.
        if (delimiter.isEmpty())
            m_scanner.scanUpToCharactersFromSet(TWFlatFileScanner::isLineBreak, &chunk);
        else
            m_scanner.scanUpToString(delimiter, &chunk);
        // A backslash before the delimiter makes the delimiter part of the value: with a comma,
        // a\,b,c yields "a,b" and then "c". Setting more is what makes the continue go round
        // again.
        if (m_literalEscaping == EscapingBackslash && chunk.endsWith(u'\\') && !delimiter.isEmpty() &&
            m_scanner.scanString(delimiter)) {
            chunk.chop(1);
            value += chunk + delimiter;
            more = true;
            continue;
        }
        value += chunk;
        // With a tab delimiter the bullet sequence starts like a field end. It is kept in the
        // value and reading goes on, so a, tab, bullet, tab, b stays one field.
        if (m_ignoreBullets &&
            QStringView(m_scanner.string()).mid(m_scanner.scanLocation()).startsWith(bulletSequence)) {
            m_scanner.setScanLocation(m_scanner.scanLocation() + bulletSequence.size());
            value += bulletSequence;
            more = true;
        } else {
            m_scanner.scanString(delimiter);
        }
    } while (more);

    // For a,b followed by a line with c,d, the search for the next comma collects b, the line
    // break and c. Going back to b lets lastField stop at the break.
    if (!m_allRowsHaveTheSameNumberOfColumns &&
        std::any_of(value.cbegin(), value.cend(), TWFlatFileScanner::isLineBreak)) {
        m_scanner.setScanLocation(start);
        return std::nullopt;
    }
    return value;
}

// Reads up to the line break and consumes the break. Delimiters stay in an unbracketed value: with
// two fixed columns, a,b,c gives "a" and "b,c".
QString TWFlatFileImporter::lastField()
{
    if (m_scanner.scanString(m_openingBracket)) {
        QString value = literalField();
        m_scanner.scanCharactersFromSet(TWFlatFileScanner::isLineBreak, nullptr);
        return value;
    }
    if (m_scanner.scanCharactersFromSet(TWFlatFileScanner::isLineBreak, nullptr))
        return QString(u""_qs);
    QString value(u""_qs);
    m_scanner.scanUpToCharactersFromSet(TWFlatFileScanner::isLineBreak, &value);
    m_scanner.scanCharactersFromSet(TWFlatFileScanner::isLineBreak, nullptr);
    return value;
}

// Expects the opening bracket to be consumed already and stops behind the closing one. Delimiters
// and line breaks inside belong to the value, and a value whose closing bracket is missing runs to
// the end of the text.
QString TWFlatFileImporter::literalField()
{
    const auto skipped = m_scanner.charactersToBeSkipped();
    // Blanks next to the brackets and around escaped ones are content, so nothing may be skipped
    // here. The caller's set is restored before returning.
    m_scanner.setCharactersToBeSkipped({});
    QString value(u""_qs);
    while (true) {
        QString chunk;
        m_scanner.scanUpToString(m_closingBracket, &chunk);
        const bool closed = m_scanner.scanString(m_closingBracket);
        // A second closing bracket right behind the first stands for one literal bracket: a""b" is
        // read as a"b. Its scan consumes the second bracket only when doubling is the chosen
        // escaping.
        if (closed && m_literalEscaping == EscapingDoubled && m_scanner.scanString(m_closingBracket)) {
            value += chunk + m_closingBracket;
        } else if (closed && m_literalEscaping == EscapingBackslash && chunk.endsWith(u'\\')) {
            // The backslash has already landed in the chunk, so it is removed before the literal
            // bracket is added: a\"b" also gives a"b.
            chunk.chop(1);
            value += chunk + m_closingBracket;
        } else {
            value += chunk;
            break;
        }
        if (m_scanner.isAtEnd())
            break;
    }
    m_scanner.setCharactersToBeSkipped(skipped);
    return value;
}
