/*
 * Rewrites call numbers as sort keys and finds the language that a languages text starts with. A
 * Library of Congress number is read from left to right by a small scanner, and the parts it
 * recognises are appended as fields; what the scanner has not consumed ends the key. The language
 * search compares folded text with ICU's display names, held in one table per locale. Those tables
 * are the only mutable state the functions share, and a mutex guards them.
 */
#include "TWMediumSortKeys.h"

#include "StringFolding.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QLocale>
#include <QtCore/QMutex>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>

#include <unicode/uloc.h>

#include <algorithm>
#include <climits>
#include <memory>

namespace TW {

namespace {

constexpr int callNumberKeyWidth = 80;
constexpr int callNumberLetterWidth = 4;
constexpr int cutterDigitsWidth = 10;
// Four digits are what the "%4ld" field holds; a larger number would push every later field out of
// its column.
constexpr long largestClassNumber = 9999;

// Gives exactly `width` characters, so that the next field starts at the same column in every key:
// "QA" at width 4 becomes "QA  ", and a longer text loses its end.
QString paddedOrCut(const QString &text, int width, QChar padding)
{
    return text.left(width).leftJustified(width, padding);
}

// A forward reader with the habits of the platform's scanner: white space is skipped before every read, and a read
// that fails leaves the position where it was.
class Scanner {
public:
    explicit Scanner(const QString &text) : m_text(text) {}

    qsizetype position() const { return m_position; }
    void setPosition(qsizetype position) { m_position = position; }
    QString rest() const { return m_text.mid(m_position); }

    bool scanInteger(long *value)
    {
        // \G ties the match to the current position; without it the search would run on and pick
        // up a number further along the text.
        static const QRegularExpression integer(QStringLiteral(R"(\G\s*([-+]?[0-9]+))"));
        const QRegularExpressionMatch match = integer.match(m_text, m_position);
        if (!match.hasMatch())
            return false;
        bool ok = false;
        const qlonglong number = match.captured(1).toLongLong(&ok);
        // Out-of-range numbers saturate, as the scanner does.
        *value = ok ? long(number) : (match.captured(1).startsWith(u'-') ? LONG_MIN : LONG_MAX);
        m_position = match.capturedEnd(0);
        return true;
    }

    bool scanString(QChar character)
    {
        const qsizetype start = skippedWhiteSpace();
        if (start < m_text.size() && m_text.at(start) == character) {
            m_position = start + 1;
            return true;
        }
        return false;
    }

    template <class Predicate> bool scanCharacters(Predicate inSet, QString *result)
    {
        const qsizetype start = skippedWhiteSpace();
        qsizetype end = start;
        while (end < m_text.size() && inSet(m_text.at(end)))
            ++end;
        if (end == start)
            return false;
        *result = m_text.mid(start, end - start);
        m_position = end;
        return true;
    }

    bool nextCharacterIs(QChar character) const
    {
        return m_position < m_text.size() && m_text.at(m_position) == character;
    }

private:
    qsizetype skippedWhiteSpace() const
    {
        qsizetype position = m_position;
        while (position < m_text.size() && m_text.at(position).isSpace())
            ++position;
        return position;
    }

    // Held by reference, so the text must outlive the scanner.
    const QString &m_text;
    qsizetype m_position = 0;
};

bool isDecimalDigit(QChar character)
{
    return character >= u'0' && character <= u'9';
}

// The display names of every ISO language in one locale, folded for comparison, longest name first.
struct LanguageName {
    QString foldedName;
    QString code;
    qsizetype length = 0;
};
using LanguageNames = QList<LanguageName>;

const foundation::FoldingOptions languageFolding =
    foundation::FoldingOption::CaseInsensitive | foundation::FoldingOption::DiacriticInsensitive;

std::shared_ptr<const LanguageNames> makeLanguageNames(const QString &localeIdentifier)
{
    auto table = std::make_shared<LanguageNames>();
    QSet<QString> seen;
    const QByteArray displayLocale = localeIdentifier.toLatin1();
    for (const char *const *code = uloc_getISOLanguages(); code && *code; ++code) {
        UErrorCode status = U_ZERO_ERROR;
        UChar buffer[256];
        const int32_t length = uloc_getDisplayLanguage(*code, displayLocale.constData(), buffer, 256, &status);
        // Without a name in that locale (or its parents) ICU answers the code itself; such codes have none.
        if (U_FAILURE(status) || status == U_USING_DEFAULT_WARNING || length <= 0 || length > 256)
            continue;
        // The length is passed because a name that fills all 256 units is not null-terminated.
        const QString name = QString::fromUtf16(reinterpret_cast<const char16_t *>(buffer), length);
        const QString codeText = QString::fromLatin1(*code);
        // Two codes can share a display name; the first one ICU lists keeps it.
        if (name.isEmpty() || name == codeText || seen.contains(name))
            continue;
        seen.insert(name);
        table->append({foundation::foldedString(name, languageFolding), codeText, name.size()});
    }
    // The lookup takes the first name that fits, so a longer name must come before a shorter one
    // that begins it, as "Norwegian Nynorsk" before "Norwegian". Names of equal length keep ICU's
    // order.
    std::stable_sort(table->begin(), table->end(),
                     [](const LanguageName &a, const LanguageName &b) { return a.length > b.length; });
    return table;
}

// Built once per locale and kept for the life of the process.
std::shared_ptr<const LanguageNames> languageNamesForLocale(const QString &localeIdentifier)
{
    static QMutex lock;
    static QHash<QString, std::shared_ptr<const LanguageNames>> tables;
    // Held while a table is built, so a second thread asking for the same locale waits instead of
    // building it again. The finished table is const and is read without the lock.
    QMutexLocker locker(&lock);
    auto &table = tables[localeIdentifier];
    if (!table)
        table = makeLanguageNames(localeIdentifier);
    return table;
}

} // namespace

QString deweyDecimalForSorting(const QString &deweyDecimal)
{
    if (deweyDecimal.isEmpty())
        return {};
    // Accepts a bare trailing point, so "813.F" splits into "813." and "F" and gives
    // "813.00000000F". An "E" with no digits after it is not taken as an exponent and stays in the
    // rest.
    static const QRegularExpression leadingNumber(
        QStringLiteral(R"(^\s*([-+]?(?:[0-9]+(?:\.[0-9]*)?|\.[0-9]+)(?:[eE][-+]?[0-9]+)?))"));
    const QRegularExpressionMatch match = leadingNumber.match(deweyDecimal);
    if (!match.hasMatch())
        return deweyDecimal;
    return QString::asprintf("%.8f", match.captured(1).toDouble()) + deweyDecimal.mid(match.capturedEnd(0));
}

// Example: "QA76.73.C15 1998" gives the fields "QA  |", "  76|", ".73|" and "C   1500000000 |", 30
// characters in all. Blanks fill the key to 80, and "1998" follows.
QString libraryOfCongressCallNumberForSorting(const QString &callNumber)
{
    if (callNumber.isNull())
        return {};
    Scanner scanner(callNumber);
    QString letters;
    // Also the way out for an empty but non-null text, and for one that starts with a lowercase
    // letter or a digit.
    if (!scanner.scanCharacters([](QChar c) { return c.isUpper(); }, &letters))
        return callNumber;
    QString key = paddedOrCut(letters, callNumberLetterWidth, u' ') + u'|';

    // Each step either adds its field and goes on or leaves the rest of the call number to the remainder.
    [&] {
        const qsizetype beforeClassNumber = scanner.position();
        long classNumber = 0;
        if (!scanner.scanInteger(&classNumber) || classNumber > largestClassNumber) {
            // A number that is too large has already been consumed, so the position goes back to
            // let its digits appear in the remainder. A number too big for a long is saturated and
            // ends here too.
            scanner.setPosition(beforeClassNumber);
            return;
        }
        key += QString::asprintf("%4ld", classNumber) + u'|';

        if (!scanner.scanString(u'.'))
            return;
        long decimal = 0;
        if (scanner.scanInteger(&decimal)) {
            // Read as an integer, so ".5" must become ".50" to sort between ".45" and ".55".
            key += u'.' + QString::number(decimal);
            if (decimal <= 9)
                key += u'0';
            if (!scanner.scanString(u'.'))
                return;
            key += u'|';
        } else {
            // The period belonged to a cutter, not to a decimal: "PS3545.I5" gets ".00|" and goes
            // on with "I5", which keeps its cutter in the same column as those after a two-digit
            // decimal.
            key += QStringLiteral(".00|");
        }

        for (;;) {
            QString cutterLetters;
            if (!scanner.scanCharacters([](QChar c) { return c.isLetter(); }, &cutterLetters))
                return;
            key += paddedOrCut(cutterLetters, callNumberLetterWidth, u' ');
            QString digits;
            if (!scanner.scanCharacters(isDecimalDigit, &digits))
                return;
            // Cutter digits compare like a decimal fraction, hence the zeros on the right: C15
            // becomes "1500000000" and sorts before C2, "2000000000".
            key += paddedOrCut(digits, cutterDigitsWidth, u'0');
            // Tested without skipping white space, so only an "x" directly after the digits counts
            // as their suffix. The blank written otherwise keeps the width and sorts the plain
            // cutter first.
            if (scanner.nextCharacterIs(u'x')) {
                scanner.setPosition(scanner.position() + 1);
                key += u'x';
            } else {
                key += u' ';
            }
            key += u'|';
            // The period between cutters is optional, so the result is ignored; the loop ends when
            // no letters follow.
            scanner.scanString(u'.');
        }
    }();

    // Padded, never cut: a long run of cutters must still sort by all of them.
    return key.leftJustified(callNumberKeyWidth, u' ') + scanner.rest().trimmed();
}

QString currentLocaleIdentifier()
{
    const QLocale locale;
    // QLocale names the C locale "C", which has no language part to cut out before an underscore.
    return locale.language() == QLocale::C ? QStringLiteral("en_US") : locale.name();
}

QString currentLocaleLanguageCode()
{
    return currentLocaleIdentifier().section(u'_', 0, 0);
}

QString dominantLanguageCodeForLanguages(const QString &languagesCompositeString, const QString &countryCode,
                                         const QString &marketplaceLanguage)
{
    if (!languagesCompositeString.isEmpty()) {
        // "de" with the language "de" gives "de_DE"; without a language the identifier is just
        // "_DE".
        QString marketplaceLocale = u'_' + countryCode.toUpper();
        if (!marketplaceLanguage.isEmpty())
            marketplaceLocale.prepend(marketplaceLanguage);
        QStringList localeIdentifiers = {marketplaceLocale};
        const QString current = currentLocaleIdentifier();
        if (current != marketplaceLocale)
            localeIdentifiers.append(current);

        // Must use the same folding as the table's names, or the prefix test would miss. With
        // "de_DE", "Deutsch, Englisch" begins with the folded "Deutsch" and gives "de".
        const QString languages = foundation::foldedString(languagesCompositeString, languageFolding);
        for (const QString &identifier : std::as_const(localeIdentifiers)) {
            // The returned pointer is a temporary; the list outlives it because the static table
            // holds it too and drops no entry.
            for (const LanguageName &name : *languageNamesForLocale(identifier)) {
                if (languages.startsWith(name.foldedName))
                    return name.code;
            }
        }
    }
    return marketplaceLanguage.isEmpty() ? currentLocaleLanguageCode() : marketplaceLanguage;
}

} // namespace TW
