#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <memory>

class LibraryDocument;
class TWCompletingTextField;
class TWPredicateEditorRowTemplate;
class TWTextFieldDelegate;

namespace foundation {
class Predicate;
}

// The rules of user shelves: the rows the rule editor offers for each medium key path (by the key's value type), the
// starter rules of a shelf without rules, the conversion of what the editor shows into the predicate a shelf stores
// and evaluates, and the pure parts of completing typed values. The user-shelf popover and the user shelf sources
// use it. Main thread only (the constant lists are made once per process).
class TWSmartShelfRulePredicates {
public:
    using PredicatePtr = std::shared_ptr<const foundation::Predicate>;
    using TemplatePtr = std::shared_ptr<TWPredicateEditorRowTemplate>;

    // Compound (and, or, not), then the templates of every catalogue key path of the document (without
    // "containingShelfTitlesCompositeString"), then "primaryDescriptionString" and "userSynopsis.string". Completing
    // templates give their value fields the delegate.
    static QList<TemplatePtr> predicateEditorRowTemplates(const LibraryDocument *document,
                                                          TWTextFieldDelegate *completionDelegate);
    // The templates of one key path by its value type; none (logged) for a key the editor cannot offer.
    static QList<TemplatePtr> templatesForKeyPath(const QString &keyPath, int valueType,
                                                  TWTextFieldDelegate *completionDelegate);

    // The entries of the "smartShelves" table plus one title per custom field of the document.
    static QHash<QString, QString> formattingDictionary(const LibraryDocument *document);
    static QString formattingStringsTableName() { return QStringLiteral("smartShelves"); }

    // Three empty CONTAINS[cd] rows (title, creators, genres) under AND.
    static PredicatePtr starterRules();
    // A stored rule: not null and not the always-false predicate.
    static bool isRealRule(const PredicatePtr &predicate);

    // What the shelf stores for what the editor shows: CONTAINS rows without a value and rows on custom fields
    // the document no longer has are dropped (a compound left empty goes too), dates become whole UTC days.
    // Null means no rules.
    static PredicatePtr evaluationPredicateFromEditingPredicate(const PredicatePtr &editingPredicate,
                                                                const LibraryDocument *document);
    static PredicatePtr evaluationPredicateFromEditingPredicate(const PredicatePtr &editingPredicate,
                                                                const QSet<QString> &customFieldKeys);

    // The stored rule as it should be evaluated: "on or before a day" is stored as that day at 23:59:59 UTC, and
    // is evaluated as "before the next second", so items stamped within the day's last second still match.
    static PredicatePtr predicateForEvaluatingStoredRule(const PredicatePtr &storedPredicate);

    // Whether typing `typed` (after `previouslyTyped`) asks for a completion: only forward typing does.
    static bool shouldCompleteTypedText(const QString &typed, const QString &previouslyTyped);
    // Candidates for a partial word that starts at `partialWordStart`: when it is not at the start, each candidate
    // longer than the start is cut to its part from there on; shorter ones are left out.
    static QStringList completionsForPartialWordStart(const QStringList &candidates, int partialWordStart);
    // The key path a completing field of the editor edits (its template's last left expression); empty if none.
    static QString keyPathOfCompletingField(const TWCompletingTextField *field);

    // Every ISO country code, lower-cased (made once).
    static const QStringList &lowercaseISOCountryCodes();
    // 0, 0.5, ... 5 (made once).
    static const QList<double> &ratingValues();
};
