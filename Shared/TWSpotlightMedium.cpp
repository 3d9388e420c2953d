/*
 * Answers key lookups on a stored medium with values fit for a search index: a name, a duration,
 * keywords, a borrower and a short description. Lookups enter at valueForKey, which tries the
 * derived names first, then the entity's own properties, and logs whatever is left. The derived
 * methods read the stored attributes afresh on each call and keep no state of their own.
 */
#include "TWSpotlightMedium.h"

#include "ObjectModel.h"
#include "StringTable.h"
#include "StringWithFormat.h"
#include "SystemLog.h"

#include <QtCore/QSet>
#include <QtGui/QTextDocumentFragment>

namespace {

const QString keywordTable = QStringLiteral("SpotlightKeywords");

// A missing entry reads as one space, so that it adds no keyword rather than the key itself.
QString keywordEntry(const QString &key)
{
    const QString text = foundation::localizedString(key, keywordTable);
    return text == key ? QStringLiteral(" ") : text;
}

} // namespace

QString TWSpotlightMedium::stringValue(const QString &keyPath) const
{
    // Nothing is converted: a number or a missing value gives a null string, which callers treat
    // as empty.
    const QVariant value = valueForKeyPath(keyPath);
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

QString TWSpotlightMedium::displayName() const
{
    const QString title = stringValue(QStringLiteral("title"));
    // The composite holds one creator per line and only the first is shown, so "Ann\nBob"
    // contributes "Ann".
    const QString creator = stringValue(QStringLiteral("creatorsCompositeString")).section(QLatin1Char('\n'), 0, 0);
    if (!title.isEmpty() && !creator.isEmpty())
        return foundation::stringWithFormat(QStringLiteral("%@ – %@"), {title, creator});
    if (!title.isEmpty())
        return title;
    if (!creator.isEmpty())
        return creator;
    return foundation::localizedString(QStringLiteral("untitled"));
}

double TWSpotlightMedium::durationSeconds() const
{
    // 90 minutes become 5400.0 seconds; a missing value converts to 0.
    return valueForKey(QStringLiteral("minutes")).toLongLong() * 60.0;
}

bool TWSpotlightMedium::hasLoan() const
{
    // Calling the base class directly skips this class's derived names and its check against the
    // entity. An invalid and a null variant both mean that there is no loan.
    const QVariant loan = ManagedObject::valueForKey(QStringLiteral("loan"));
    return loan.isValid() && !loan.isNull();
}

QStringList TWSpotlightMedium::localizedSpotlightKeywordsForKey(const QString &key) const
{
    QStringList keywords;
    const QString type = stringValue(QStringLiteral("type"));
    // Each key is looked up twice, plain and with the medium's type appended: for "rare" and the
    // type "Book" these are "rare" and "rare.Book". An entry "scarce, hard to find" then yields
    // "scarce" and "hard to find".
    for (const QString &entry : {keywordEntry(key), keywordEntry(key + QLatin1Char('.') + type)})
        for (const QString &part : entry.split(QLatin1Char(','))) {
            // White space only, not line ends, is trimmed.
            qsizetype begin = 0, end = part.size();
            while (begin < end && (part.at(begin) == QLatin1Char(' ') || part.at(begin) == QLatin1Char('\t')))
                ++begin;
            while (end > begin && (part.at(end - 1) == QLatin1Char(' ') || part.at(end - 1) == QLatin1Char('\t')))
                --end;
            // Empty parts are dropped, including the single space that keywordEntry returns for a
            // missing entry.
            if (end > begin)
                keywords.append(part.mid(begin, end - begin));
        }
    return keywords;
}

QStringList TWSpotlightMedium::keywords() const
{
    // Several flags may yield the same word, and the set keeps one of each. The order of the
    // resulting list is therefore unspecified.
    QSet<QString> keywords;
    const auto add = [&](const QString &key, bool on) {
        if (on)
            for (const QString &keyword : localizedSpotlightKeywordsForKey(key))
                keywords.insert(keyword);
    };
    add(QStringLiteral("hasLoan"), hasLoan());
    // These go through this class's valueForKey, so a flag the entity lacks comes back invalid and
    // reads as false.
    for (const char *key : {"used", "hasExperienced", "rare", "isSigned"})
        add(QString::fromLatin1(key), valueForKey(QString::fromLatin1(key)).toBool());
    return QStringList(keywords.cbegin(), keywords.cend());
}

QStringList TWSpotlightMedium::localizedTypeNames() const
{
    QStringList names;
    const QString format = stringValue(QStringLiteral("formatSingularString"));
    // The plus binds tighter than the stream operator, so "Book" adds "Book" and then "Books".
    if (!format.isEmpty())
        names << format << format + QLatin1Char('s');
    return names + localizedSpotlightKeywordsForKey(QStringLiteral("type"));
}

QString TWSpotlightMedium::loanBorrowerName() const
{
    // A personal name wins over an organization, and either half of it is enough. The localized
    // "?" is left for a borrower with none of the three.
    const QString first = stringValue(QStringLiteral("loan.borrower.firstName"));
    const QString last = stringValue(QStringLiteral("loan.borrower.lastName"));
    if (!first.isEmpty() && !last.isEmpty())
        return first + QLatin1Char(' ') + last;
    if (!first.isEmpty())
        return first;
    if (!last.isEmpty())
        return last;
    const QString organization = stringValue(QStringLiteral("loan.borrower.organization"));
    if (!organization.isEmpty())
        return organization;
    return foundation::localizedString(QStringLiteral("?"));
}

QString TWSpotlightMedium::truncatedPlainTextDescription() const
{
    const QString html = stringValue(QStringLiteral("userSynopsis.htmlString"));
    if (html.isEmpty())
        return {};
    const QString plain = QTextDocumentFragment::fromHtml(html).toPlainText().trimmed();
    // A synopsis that has markup but no text gives an empty string that is not null. valueForKey
    // relies on this difference: null means no synopsis at all.
    if (plain.isEmpty())
        return QStringLiteral("");
    // The limit counts UTF-16 units and leaves out the dots, so a cut text is 303 units long.
    if (plain.size() > 300)
        return plain.left(300) + QStringLiteral("...");
    return plain;
}

QVariant TWSpotlightMedium::valueForKey(const QString &key) const
{
    if (key == QLatin1String("displayName"))
        return displayName();
    if (key == QLatin1String("durationSeconds"))
        return durationSeconds();
    if (key == QLatin1String("hasLoan"))
        return hasLoan();
    if (key == QLatin1String("localizedTypeNames"))
        return localizedTypeNames();
    if (key == QLatin1String("keywords"))
        return keywords();
    if (key == QLatin1String("loanBorrowerName"))
        return loanBorrowerName();
    if (key == QLatin1String("truncatedPlainTextDescription")) {
        const QString text = truncatedPlainTextDescription();
        // A null text becomes an invalid variant, so the key reads as having no value rather than
        // as an empty string.
        return text.isNull() ? QVariant() : QVariant(text);
    }
    // The derived names must be handled above, since this check would turn away those that are not
    // properties in the model. Without an entity the check is skipped and the base class decides.
    if (entity() && !entity()->propertiesByName().contains(key))
        return valueForUndefinedKey(key);
    return ManagedObject::valueForKey(key);
}

QVariant TWSpotlightMedium::valueForUndefinedKey(const QString &key) const
{
    foundation::logToSystem(foundation::stringWithFormat(
        QStringLiteral("PROGRAM ERROR: Spotlight trying to get value for key “%@” on %@"), {key, className}));
    return {};
}
