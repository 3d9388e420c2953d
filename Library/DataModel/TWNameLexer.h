#pragma once

#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>

// Splits the person names of a creator value (one name a line) into the parts a citation style needs: the whole
// name, the last name, the given and middle names and their initials. Honorifics are dropped, pedigree suffixes
// kept after the name, and surname particles start the last name. Stateless; any thread.
class TWNameLexer {
public:
    TWNameLexer() = delete;

    static inline const QString fullNameKey = QStringLiteral("FULL_NAME");
    static inline const QString lastNameKey = QStringLiteral("LAST_NAME");
    static inline const QString partialNameKey = QStringLiteral("PARTIAL_NAME");
    static inline const QString partialInitialKey = QStringLiteral("PARTIAL_INITIAL");

    // One dictionary per line that names someone, in line order. A name of a single word has only the full and the
    // last name, punctuation and all; every other name has all four keys, with empty partial texts when no given
    // name is left. Initials are joined with `initialSeparator` and end with `initialTerminator`.
    static QList<QVariantMap> namePartDictionariesFromCompositeString(const QString &compositeString,
                                                                      const QString &initialSeparator,
                                                                      const QString &initialTerminator);

    // Cuts the last word after its last character that is not punctuation; a word of punctuation only is dropped.
    static void removeTrailingPunctuationFromLastNamePart(QStringList &nameParts);

    // Lower-case word lists; a word matches by its lower-case form without "," and ".".
    static QSet<QString> commonHonorifics();
    static QSet<QString> leadingHonorifics();
    static QSet<QString> trailingHonorifics();
    static QSet<QString> pedigreeSuffixes();
    // Matched by the plain lower-case word, so a particle with punctuation attached is not one.
    static QSet<QString> surnameParticles();
};
