/*
 * Builds sample data for predicate editor tests: a list of row templates and the titles that go
 * with their key paths. Each template joins left-hand key paths, the right-hand side as either an
 * attribute type or a list of constants, a modifier, the allowed operators and the comparison
 * options. The titles refer to the same key paths as text, so the two functions have to change
 * together.
 */
#pragma once

#include "TWPredicateEditorRowTemplate.h"

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QTimeZone>

#include <memory>

// Row templates like those of the shelf rules: groups, a title, a list of creators compared with ANY (and ALL for
// "is not"), ratings and media types among constants, and an acquisition date.
inline QList<std::shared_ptr<TWPredicateEditorRowTemplate>> shelfLikeRowTemplates()
{
    using Template = TWPredicateEditorRowTemplate;
    using foundation::Expression;
    using foundation::Predicate;
    using Op = Predicate::Operator;
    // Shared by the string templates, which compare without regard to case or accents; the others
    // pass empty options.
    const Predicate::Options caseAndDiacritics =
        Predicate::Option::CaseInsensitive | Predicate::Option::DiacriticInsensitive;
    // A template takes a list of left-hand expressions, so a single key path is wrapped in a list
    // of one.
    const auto key = [](const char *path) {
        return QList<foundation::ExpressionPtr>{Expression::expressionForKeyPath(QString::fromUtf8(path))};
    };
    QList<foundation::ExpressionPtr> ratings;
    // Counts in whole halves and divides by 2.0 to stay in floating point: 0, 0.5, 1 and so on to
    // 5, eleven ratings in all. An integer division would give 3 for both 6 and 7.
    for (int half = 0; half <= 10; ++half)
        ratings.append(Expression::expressionForConstantValue(half / 2.0));
    const QList<foundation::ExpressionPtr> types{Expression::expressionForConstantValue(QStringLiteral("Book")),
                                                 Expression::expressionForConstantValue(QStringLiteral("Movie")),
                                                 Expression::expressionForConstantValue(QStringLiteral("Music"))};
    // Used by two templates, since "is not" needs ALL where the other operators need ANY. With
    // creators A and B, ANY creator != A holds because of B, although A is there; ALL creators !=
    // A is false, as a reader of "is not A" expects.
    const char *creators = "creatorsCompositeString.componentsSeparatedByLinefeed";
    return {
        std::make_shared<Template>(QList<Predicate::CompoundType>{Predicate::CompoundType::And,
                                                                  Predicate::CompoundType::Or,
                                                                  Predicate::CompoundType::Not}),
        std::make_shared<Template>(key("title"), Template::AttributeType::String, Predicate::Modifier::Direct,
                                   QList<Op>{Op::Contains, Op::EqualTo, Op::NotEqualTo, Op::BeginsWith,
                                             Op::EndsWith, Op::Matches},
                                   caseAndDiacritics),
        std::make_shared<Template>(key(creators), Template::AttributeType::String, Predicate::Modifier::Any,
                                   QList<Op>{Op::Contains, Op::EqualTo, Op::BeginsWith, Op::EndsWith, Op::Matches},
                                   caseAndDiacritics),
        std::make_shared<Template>(key(creators), Template::AttributeType::String, Predicate::Modifier::All,
                                   QList<Op>{Op::NotEqualTo}, caseAndDiacritics),
        std::make_shared<Template>(key("rating"), ratings, Predicate::Modifier::Direct,
                                   QList<Op>{Op::EqualTo, Op::NotEqualTo, Op::LessThanOrEqualTo,
                                             Op::GreaterThanOrEqualTo},
                                   Predicate::Options()),
        std::make_shared<Template>(key("type"), types, Predicate::Modifier::Direct,
                                   QList<Op>{Op::EqualTo, Op::NotEqualTo}, Predicate::Options()),
        std::make_shared<Template>(key("acquiredDate"), Template::AttributeType::Date, Predicate::Modifier::Direct,
                                   QList<Op>{Op::LessThanOrEqualTo, Op::GreaterThanOrEqualTo},
                                   Predicate::Options()),
        std::make_shared<Template>(key("pageCount"), Template::AttributeType::Integer32, Predicate::Modifier::Direct,
                                   QList<Op>{Op::EqualTo, Op::LessThanOrEqualTo, Op::GreaterThanOrEqualTo},
                                   Predicate::Options()),
    };
}

// Fixed to UTC so that expected dates do not shift with the time zone of the machine running the
// tests. A day that does not exist, such as 30 February, gives an invalid QDateTime.
inline QDateTime utcDate(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), QTimeZone::utc());
}

// Titles of the keys above, as a shelf's formatting dictionary gives them.
inline QHash<QString, QString> shelfLikeTitles()
{
    // Each key is a key path from the templates in square brackets, spelled exactly as there. The
    // two creators templates share one entry, and the compound template has none because it has no
    // key path.
    return {
        {QStringLiteral("[title]"), QStringLiteral("Title")},
        {QStringLiteral("[creatorsCompositeString.componentsSeparatedByLinefeed]"), QStringLiteral("Creators")},
        {QStringLiteral("[rating]"), QStringLiteral("Rating")},
        {QStringLiteral("[type]"), QStringLiteral("Media Type")},
        {QStringLiteral("[acquiredDate]"), QStringLiteral("Date Acquired")},
        {QStringLiteral("[pageCount]"), QStringLiteral("Pages")},
    };
}
