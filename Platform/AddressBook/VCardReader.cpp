/*
 * Turns the bytes of vCard text into Person values in one pass. Folded lines are joined first,
 * then each line is split into group, name, parameters and a still escaped value, and the lines
 * between BEGIN and END go to a CardBuilder, which holds the state of one card until END asks it
 * for the person. Structured values are cut at their semicolons before their escapes are undone,
 * and group labels are matched only at the end, as they may follow the lines they name.
 */
#include "VCardReader.h"

#include <QtCore/QHash>
#include <QtCore/QRegularExpression>

#include <algorithm>
#include <limits>
#include <optional>

namespace addressbook {

namespace {

struct ContentLine {
    QString group;                          // as written ("item1"), empty when none
    QString name;                           // upper case, without its group
    QHash<QString, QStringList> parameters; // names in upper case
    QString value;                          // still escaped
};

// Joins continuation lines (starting with a space or a tab) to the line before them.
QStringList unfoldedLines(const QString &text)
{
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\n|\r"));
    QStringList lines;
    for (const QString &line : text.split(lineBreak)) {
        // Only one leading space or tab is taken off: "NOTE:ab" followed by "  cd" gives "NOTE:ab
        // cd". An indented first line has nothing to join and stands alone.
        if ((line.startsWith(u' ') || line.startsWith(u'\t')) && !lines.isEmpty())
            lines.last() += line.mid(1);
        else if (!line.trimmed().isEmpty())
            lines.append(line);
    }
    return lines;
}

// Splits at separators outside double quotes.
QStringList splitOutsideQuotes(const QString &text, QChar separator)
{
    // There is always at least one part, so callers may take the first unchecked. Quotes stay in
    // the parts, and an unclosed quote keeps the rest of the text together.
    QStringList parts;
    QString current;
    bool quoted = false;
    for (const QChar character : text) {
        if (character == u'"')
            quoted = !quoted;
        if (character == separator && !quoted) {
            parts.append(current);
            current.clear();
        } else {
            current += character;
        }
    }
    parts.append(current);
    return parts;
}

// Returns false when there is no colon outside quotes, nothing before it, or a name with
// characters other than letters, digits and hyphens; `parsed` may then be partly filled and must
// not be used.
bool parseContentLine(const QString &line, ContentLine *parsed)
{
    bool quoted = false;
    qsizetype colon = -1;
    for (qsizetype index = 0; index < line.size() && colon < 0; ++index) {
        if (line.at(index) == u'"')
            quoted = !quoted;
        else if (line.at(index) == u':' && !quoted)
            colon = index;
    }
    if (colon <= 0)
        return false;
    const QStringList head = splitOutsideQuotes(line.left(colon), u';');
    QString name = head.first();
    // For "item1.EMAIL" the last dot is at 5, giving the group "item1" and the name "EMAIL".
    // Without a dot the index is -1, so the group is empty and the name starts at 0.
    parsed->group = name.left(std::max<qsizetype>(name.lastIndexOf(u'.'), 0));
    name = name.mid(name.lastIndexOf(u'.') + 1).toUpper();
    static const QRegularExpression validName(QStringLiteral("^[A-Z0-9-]+$"));
    if (!validName.match(name).hasMatch())
        return false;
    parsed->name = name;
    parsed->parameters.clear();
    for (qsizetype index = 1; index < head.size(); ++index) {
        const QString &parameter = head.at(index);
        const qsizetype equals = parameter.indexOf(u'=');
        // A bare parameter is the old form of a type ("EMAIL;PREF;INTERNET:").
        const QString parameterName = equals < 0 ? QStringLiteral("TYPE") : parameter.left(equals).trimmed().toUpper();
        const QString values = equals < 0 ? parameter : parameter.mid(equals + 1);
        // Repeated parameters and comma lists add up: "TYPE=home;TYPE=pref" and "TYPE=home,pref"
        // both give home and pref. Quotes come off only after the split they guard.
        for (QString value : splitOutsideQuotes(values, u','))
            parsed->parameters[parameterName].append(value.remove(u'"'));
    }
    parsed->value = line.mid(colon + 1);
    return true;
}

QString unescaped(const QString &value)
{
    QString text;
    text.reserve(value.size());
    for (qsizetype index = 0; index < value.size(); ++index) {
        const QChar character = value.at(index);
        // A backslash at the very end has nothing to escape and is kept.
        if (character != u'\\' || index + 1 == value.size()) {
            text += character;
            continue;
        }
        const QChar escaped = value.at(++index);
        text += (escaped == u'n' || escaped == u'N') ? QChar(u'\n') : escaped;
    }
    return text;
}

// The components of a structured value (N, ORG), unescaped.
QStringList components(const QString &value)
{
    QStringList parts;
    QString current;
    for (qsizetype index = 0; index < value.size(); ++index) {
        const QChar character = value.at(index);
        // An escaped pair is copied whole, so that its second character cannot act as a separator:
        // "Smith\;Jones;Ann" gives "Smith;Jones" and "Ann". Unescaping before the split would make
        // three parts of it.
        if (character == u'\\' && index + 1 < value.size()) {
            current += character;
            current += value.at(++index);
        } else if (character == u';') {
            parts.append(unescaped(current));
            current.clear();
        } else {
            current += character;
        }
    }
    parts.append(unescaped(current));
    return parts;
}

// Lower is preferred; addresses without a preference rank after every preferred one.
int preferenceRank(const ContentLine &line)
{
    constexpr int notPreferred = std::numeric_limits<int>::max();
    int rank = notPreferred;
    for (const QString &value : line.parameters.value(QStringLiteral("PREF"))) {
        bool ok = false;
        const int number = value.toInt(&ok);
        // A PREF that is not a positive number still marks a preference and counts as 1, the best
        // rank: PREF=2 gives 2, PREF=yes gives 1.
        rank = std::min(rank, ok && number > 0 ? number : 1);
    }
    for (const QString &type : line.parameters.value(QStringLiteral("TYPE")))
        if (type.compare(QLatin1String("pref"), Qt::CaseInsensitive) == 0)
            rank = std::min(rank, 1);
    return rank;
}

// Collects the properties of one card. For UID, FN, ORG and NICKNAME the first value that is not
// empty wins, for N the first line even if it is empty, while EMAIL, URL and ADR lines add up.
// Nothing resets a builder, so each card needs a new one.
class CardBuilder {
public:
    void add(const ContentLine &line)
    {
        const QString value = line.value;
        if (line.name == QLatin1String("UID") && m_person.uniqueId.isEmpty()) {
            m_person.uniqueId = unescaped(value).trimmed();
        } else if (line.name == QLatin1String("FN") && m_person.formattedName.isEmpty()) {
            m_person.formattedName = unescaped(value).trimmed();
        } else if (line.name == QLatin1String("N") && !m_hasName) {
            m_hasName = true;
            const QStringList parts = components(value);
            m_person.lastName = parts.value(0).trimmed();
            m_person.firstName = parts.value(1).trimmed();
        } else if (line.name == QLatin1String("ORG") && m_person.organization.isEmpty()) {
            m_person.organization = components(value).value(0).trimmed();
        } else if (line.name == QLatin1String("EMAIL")) {
            const QString address = unescaped(value).trimmed();
            if (address.isEmpty())
                return;
            const int rank = preferenceRank(line);
            // The size before the append is the index this address is about to get. The strict
            // comparison lets the first of equal ranks win, and an address without a preference
            // never moves the index: with ranks none, 2, 1, 1 it ends at 2.
            if (rank < m_bestEmailRank) {
                m_bestEmailRank = rank;
                m_person.primaryEmailIndex = int(m_person.emailAddresses.size());
            }
            m_person.emailAddresses.append(address);
        } else if (line.name == QLatin1String("NICKNAME") && m_person.nickname.isEmpty()) {
            m_person.nickname = components(value).value(0).split(u',').value(0).trimmed();
        } else if (line.name == QLatin1String("URL")) {
            const QString url = unescaped(value).trimmed();
            if (!url.isEmpty()) {
                m_urlGroups.append(line.group);
                m_person.urls.append({line.parameters.value(QStringLiteral("TYPE")).value(0), url});
            }
        } else if (line.name == QLatin1String("ADR")) {
            const QStringList parts = components(value);
            const QString country = parts.value(6).trimmed();
            const int rank = preferenceRank(line);
            if (rank < m_bestAddressRank) {
                m_bestAddressRank = rank;
                m_preferredAddressIndex = int(m_person.addresses.size());
            }
            m_addressGroups.append(line.group);
            // Without a code of its own, a two-letter country is taken as one.
            m_person.addresses.append({line.parameters.value(QStringLiteral("TYPE")).value(0), parts.value(3).trimmed(),
                                       parts.value(4).trimmed(), country.size() == 2 ? country.toLower() : QString()});
        } else if (!line.group.isEmpty() && line.name == QLatin1String("X-ABLABEL")) {
            // Grouped labels ("item1.X-ABLabel:Brambly Library") name the other lines of their group.
            m_groupLabels.insert(line.group, unescaped(value).trimmed());
        } else if (!line.group.isEmpty() && line.name == QLatin1String("X-ABADR")) {
            m_groupCountryCodes.insert(line.group, unescaped(value).trimmed().toLower());
        }
    }

    // Works on a copy and fills in what the groups supply, which add() cannot do because a label
    // may come before or after the line it names. Lines without a group keep the label from their
    // TYPE.
    Person person() const
    {
        Person person = m_person;
        for (qsizetype index = 0; index < person.urls.size(); ++index)
            if (const QString group = m_urlGroups.at(index); m_groupLabels.contains(group))
                person.urls[index].label = m_groupLabels.value(group);
        for (qsizetype index = 0; index < person.addresses.size(); ++index) {
            const QString group = m_addressGroups.at(index);
            if (m_groupLabels.contains(group))
                person.addresses[index].label = m_groupLabels.value(group);
            if (m_groupCountryCodes.contains(group))
                person.addresses[index].countryCode = m_groupCountryCodes.value(group);
        }
        // With addresses but no preferred one, -1 is raised to 0, the first address; -1 is given
        // out only when there are none.
        person.primaryAddressIndex = person.addresses.isEmpty() ? -1 : std::max(m_preferredAddressIndex, 0);
        return person;
    }

private:
    Person m_person;
    // This list and the next run parallel to the person's URLs and addresses, one entry each,
    // empty for a line without a group; person() pairs them by index.
    QStringList m_urlGroups;
    QStringList m_addressGroups;
    QHash<QString, QString> m_groupLabels; // groups are never empty here
    QHash<QString, QString> m_groupCountryCodes;
    int m_bestAddressRank = std::numeric_limits<int>::max();
    int m_preferredAddressIndex = -1;
    bool m_hasName = false;
    int m_bestEmailRank = std::numeric_limits<int>::max();
};

} // namespace

QList<Person> VCardReader::peopleFromData(const QByteArray &data, QStringList *problems)
{
    QString text = QString::fromUtf8(data);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    QList<Person> people;
    std::optional<CardBuilder> card;
    QString cardProblem;
    // Counts each BEGIN from 1, dropped cards included.
    int cardNumber = 0;
    const auto report = [&](const QString &problem) {
        if (problems)
            problems->append(problem);
    };
    for (const QString &line : unfoldedLines(text)) {
        ContentLine parsed;
        const bool wellFormed = parseContentLine(line, &parsed);
        const bool begins = wellFormed && parsed.name == QLatin1String("BEGIN") &&
                            parsed.value.trimmed().compare(QLatin1String("VCARD"), Qt::CaseInsensitive) == 0;
        const bool ends = wellFormed && parsed.name == QLatin1String("END") &&
                          parsed.value.trimmed().compare(QLatin1String("VCARD"), Qt::CaseInsensitive) == 0;
        // The order of these tests matters. BEGIN comes first so that it also closes a card left
        // open, which is reported and dropped. The test for a missing card comes before END, so a
        // stray END is reported as text outside a card.
        if (begins) {
            if (card)
                report(QStringLiteral("card %1 has no end").arg(cardNumber));
            card.emplace();
            cardProblem.clear();
            ++cardNumber;
        } else if (!card) {
            report(QStringLiteral("text outside a card: \"%1\"").arg(line.left(40)));
        } else if (ends) {
            if (cardProblem.isEmpty())
                people.append(card->person());
            else
                report(QStringLiteral("card %1: %2").arg(cardNumber).arg(cardProblem));
            card.reset();
        } else if (!wellFormed) {
            // Only the first problem is kept. Reading goes on to the END line, where the problem
            // keeps the whole card out.
            if (cardProblem.isEmpty())
                cardProblem = QStringLiteral("malformed line \"%1\"").arg(line.left(40));
        } else {
            card->add(parsed);
        }
    }
    if (card)
        report(QStringLiteral("card %1 has no end").arg(cardNumber));
    return people;
}

} // namespace addressbook
