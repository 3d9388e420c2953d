#pragma once

#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include "Predicate.h"

// How a predicate editor phrases its rows. Entries come from the editor's formatting dictionary first, then from
// the "ruleEditorPhrasing" string table; keys are in brackets:
//   "[title]"                      the title of the left expression (key path) "title"
//   "[title CONTAINS]"             an operator for that key path; then "[date <=]" (by kind of value: string,
//                                  number, date, boolean, constant), then "[<=]"; operators by their format
//                                  spelling (==, !=, <, <=, >, >=, CONTAINS, BEGINSWITH, ENDSWITH, LIKE, MATCHES, IN)
//   "[type = Book]"                a constant offered for that key path; then "[= Book]"
//   "[AND]", "[OR]", "[NOT]"       the pop-up of a compound row; "[compound rows]" the text after it
// Anything missing shows as the key path, operator or value itself.
class TWPredicateEditorFormatting {
public:
    void setFormattingDictionary(const QHash<QString, QString> &dictionary) { m_dictionary = dictionary; }
    const QHash<QString, QString> &formattingDictionary() const { return m_dictionary; }
    // Adds the entries of "Resources/en.lproj/<name>.strings"; false (and logged) when it cannot be read.
    bool addStringsFile(const QString &name);

    QString leftExpressionTitle(const QString &keyPath) const;
    QString operatorTitle(const QString &keyPath, foundation::Predicate::Operator op, const QString &kind) const;
    QString constantTitle(const QString &keyPath, const QVariant &value) const;
    QString compoundTitle(foundation::Predicate::CompoundType type) const;
    QString compoundRowsTitle() const;
    // The text for a bracketed key, or a null string.
    QString entry(const QString &key) const;

    // The phrasing with no dictionary: the string table alone.
    static const TWPredicateEditorFormatting &defaultFormatting();
    static QString operatorSpelling(foundation::Predicate::Operator op);

private:
    QHash<QString, QString> m_dictionary;
};
