/*
 * Turns a creator text with one name a line into dictionaries of name parts. A line is first cut
 * into words; a chain of steps then strips honorifics, sets a pedigree suffix aside and divides
 * the rest into given names and last name. The order of the steps matters: several of them look
 * only at the word now at the end of the list, so whatever stands behind it must be gone by then.
 * No state is kept between calls.
 */
#include "TWNameLexer.h"

namespace {

// Both marks go wherever they stand, so "Ph.D.," and "PhD" share the key "phd"; any other mark
// stays and keeps the word from matching.
QString keyForm(QString word)
{
    word.remove(u',');
    word.remove(u'.');
    return word.toLower();
}

// Horizontal white space only: a line break other than the line feed stays inside its word.
bool isHorizontalSpace(QChar character)
{
    return character == u'\t' || character.category() == QChar::Separator_Space;
}

QStringList wordsOfLine(QString line)
{
    // Every comma ends up followed by exactly one space.
    while (line.contains(QStringLiteral(", ")))
        line.replace(QStringLiteral(", "), QStringLiteral(","));
    // The loop above takes one space a pass, so "Smith,Jr." and "Smith,  Jr." both end up as the
    // words "Smith," and "Jr.".
    line.replace(u',', QStringLiteral(", "));

    QStringList words;
    qsizetype start = 0;
    // The index runs one past the last character so that the word ending the line is stored too;
    // runs of spaces give no empty words.
    for (qsizetype index = 0; index <= line.size(); ++index) {
        if (index < line.size() && !isHorizontalSpace(line.at(index)))
            continue;
        if (index > start)
            words.append(line.mid(start, index - start));
        start = index + 1;
    }
    return words;
}

// Whole code points, so a character outside the basic plane is never split.
QString firstCharacter(const QString &word)
{
    return word.left(word.size() > 1 && word.at(0).isHighSurrogate() && word.at(1).isLowSurrogate() ? 2 : 1);
}

// With ". " as separator and "." as terminator, "Dr. John Q. Smith, Jr., PhD" loses "PhD", gives
// up "Jr" as pedigree and then loses "Dr.". The full name is "John Q. Smith Jr", the last name
// "Smith", the partial name "John Q." and the initials "J. Q.".
QVariantMap namePartDictionary(QStringList words, const QString &initialSeparator, const QString &initialTerminator)
{
    // Tested before anything is stripped, so a lone "MD" stays a name. A name that shrinks to one
    // word later, such as "Dr. Smith", goes on and gets all four keys.
    if (words.size() == 1)
        return {{TWNameLexer::fullNameKey, words.first()}, {TWNameLexer::lastNameKey, words.first()}};

    const QSet<QString> commonHonorifics = TWNameLexer::commonHonorifics();
    // These go at any position, which may empty the list; the steps below cope with that.
    words.removeIf([&](const QString &word) { return commonHonorifics.contains(keyForm(word)); });
    const QSet<QString> trailingHonorifics = TWNameLexer::trailingHonorifics();
    while (words.size() > 1 && trailingHonorifics.contains(keyForm(words.last())))
        words.removeLast();
    TWNameLexer::removeTrailingPunctuationFromLastNamePart(words);
    QString pedigree;
    if (words.size() >= 2 && TWNameLexer::pedigreeSuffixes().contains(keyForm(words.last()))) {
        pedigree = words.takeLast();
        // The suffix lost its punctuation above, but the word before it may carry its own:
        // "Smith," becomes "Smith" here.
        TWNameLexer::removeTrailingPunctuationFromLastNamePart(words);
    }
    const QSet<QString> leadingHonorifics = TWNameLexer::leadingHonorifics();
    while (words.size() > 1 && leadingHonorifics.contains(keyForm(words.first())))
        words.removeFirst();
    if (words.isEmpty())
        return {};

    // A particle is never the first word, and the one further left wins.
    const QSet<QString> particles = TWNameLexer::surnameParticles();
    qsizetype lastNameLength = 1;
    // "Jan van der Berg" has "van" third from the end and gives "van der Berg"; "Anna de Silva"
    // gives "de Silva". The size tests keep a given name in front, so "van Berg" has the last name
    // "Berg".
    if (words.size() > 3 && particles.contains(words.at(words.size() - 3).toLower()))
        lastNameLength = 3;
    else if (words.size() > 2 && particles.contains(words.at(words.size() - 2).toLower()))
        lastNameLength = 2;
    const QStringList lastName = words.sliced(words.size() - lastNameLength);
    const QStringList givenNames = words.first(words.size() - lastNameLength);

    QStringList fullName = givenNames + lastName;
    if (!pedigree.isEmpty())
        fullName.append(pedigree);
    QStringList initials;
    for (const QString &name : givenNames)
        initials.append(firstCharacter(name));
    QString partialInitial = initials.join(initialSeparator);
    // Without given names there is no initial to end, so the terminator is left out.
    if (!partialInitial.isEmpty())
        partialInitial += initialTerminator;
    return {{TWNameLexer::fullNameKey, fullName.join(u' ')},
            {TWNameLexer::lastNameKey, lastName.join(u' ')},
            {TWNameLexer::partialNameKey, givenNames.join(u' ')},
            {TWNameLexer::partialInitialKey, partialInitial}};
}

} // namespace

QList<QVariantMap> TWNameLexer::namePartDictionariesFromCompositeString(const QString &compositeString,
                                                                        const QString &initialSeparator,
                                                                        const QString &initialTerminator)
{
    QList<QVariantMap> dictionaries;
    for (const QString &line : compositeString.split(u'\n')) {
        const QVariantMap dictionary = namePartDictionary(wordsOfLine(line), initialSeparator, initialTerminator);
        // Blank lines yield nothing, so the result can be shorter than the number of lines.
        if (!dictionary.isEmpty())
            dictionaries.append(dictionary);
    }
    return dictionaries;
}

void TWNameLexer::removeTrailingPunctuationFromLastNamePart(QStringList &nameParts)
{
    if (nameParts.isEmpty())
        return;
    const QString word = nameParts.takeLast();
    qsizetype end = word.size();
    // Walks back from the end, judging a surrogate pair as one code point: "Smith.)" becomes
    // "Smith".
    while (end > 0) {
        qsizetype start = end - 1;
        char32_t character = word.at(start).unicode();
        if (start > 0 && word.at(start).isLowSurrogate() && word.at(start - 1).isHighSurrogate())
            character = QChar::surrogateToUcs4(word.at(--start), word.at(end - 1));
        if (!QChar::isPunct(character))
            break;
        end = start;
    }
    // The word was already taken off, so the list may now be shorter or empty, and callers must
    // check its size again.
    if (end > 0)
        nameParts.append(word.left(end));
}

QSet<QString> TWNameLexer::commonHonorifics()
{
    return {QStringLiteral("md"), QStringLiteral("phd")};
}

QSet<QString> TWNameLexer::leadingHonorifics()
{
    return {QStringLiteral("mr"), QStringLiteral("ms"), QStringLiteral("mrs"), QStringLiteral("dr"),
            QStringLiteral("sir")};
}

// "ms" is a leading honorific as well; the end of the name at which it stands decides which list
// applies.
QSet<QString> TWNameLexer::trailingHonorifics()
{
    return {QStringLiteral("dds"), QStringLiteral("do"),  QStringLiteral("ms"),  QStringLiteral("ma"),
            QStringLiteral("msc"), QStringLiteral("mfa"), QStringLiteral("mba"), QStringLiteral("esq"),
            QStringLiteral("jd"),  QStringLiteral("kbe"), QStringLiteral("lld"), QStringLiteral("kg"),
            QStringLiteral("qc"),  QStringLiteral("cie"), QStringLiteral("cmr"), QStringLiteral("oam")};
}

QSet<QString> TWNameLexer::pedigreeSuffixes()
{
    return {QStringLiteral("jr"), QStringLiteral("sr"), QStringLiteral("ii"), QStringLiteral("iii"),
            QStringLiteral("iv")};
}

QSet<QString> TWNameLexer::surnameParticles()
{
    return {QStringLiteral("van"), QStringLiteral("von"), QStringLiteral("de")};
}
