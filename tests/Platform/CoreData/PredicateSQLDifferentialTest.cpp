/*
 * Checks that a predicate turned into SQL selects the same objects as the same predicate evaluated
 * in memory. A generator with a fixed seed builds small stores and random predicates from lists of
 * awkward values, and three further tests use hand-made data, long chains and deep nesting. Each
 * predicate goes through `expectSameAnswers`, which evaluates it object by object, fetches and
 * counts with it, and reports any difference together with the data. It also answers whether a
 * translation to SQL existed, so the tests can require SQL for ordinary predicates and a fallback
 * to memory for oversized ones. Objects have to be saved before they are compared.
 */
#include "CoreDataTestSupport.h"
#include "Expression.h"
#include "KeyValueCoding.h"
#include "PredicateSQL.h"
#include "StringWithFormat.h"

#include <QtCore/QDateTime>
#include <QtCore/QTimeZone>

#include <cmath>
#include <functional>
#include <limits>
#include <random>

using coredata::FetchRequest;
using coredata::ManagedObjectPtr;
using foundation::Expression;
using foundation::Predicate;
using foundation::PredicatePtr;
using Operator = Predicate::Operator;

namespace {

// The value is pinned to UTC, so the stored instants do not depend on the time zone of the machine
// running the tests.
QVariant date(int year, int month, int day, int hour, int minute, int second, int milliseconds)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second, milliseconds), QTimeZone::utc());
}

// Values where SQL and memory could part: nil; empty, accented (composed and decomposed) and cased strings;
// characters above U+FFFF and between U+E000 and U+FFFF, which UTF-8 and UTF-16 order differently; pattern
// characters; integers beyond a double's precision; -0 and infinities; dates a millisecond apart; bytes.
const QVariantList strings{QStringLiteral(""),         QStringLiteral("a"),     QStringLiteral("A"),
                           QStringLiteral("abc"),      QStringLiteral("ABC"),   QStringLiteral("Crème"),
                           QStringLiteral("creme"),    QStringLiteral("CRÈME"), QStringLiteral("Cre\u0300me"),
                           QStringLiteral("Ångström"), QStringLiteral("x"),     QStringLiteral("5"),
                           QStringLiteral("a*c"),      QStringLiteral("a?c"),   QStringLiteral("a.c"),
                           QStringLiteral("\\"),       QStringLiteral("'\""),   QStringLiteral("😀"),
                           QStringLiteral("\uFF21"),   QStringLiteral("ß"),     QStringLiteral("SS"),
                           QStringLiteral("日本")};
// 2^53 + 1 is 9007199254740993, which a double cannot hold: converted, it becomes
// 9007199254740992, a value `doubles` contains. Comparing the two shows whether either side loses
// the last digit.
const QVariantList integers{qlonglong(-1),
                            qlonglong(0),
                            qlonglong(1),
                            qlonglong(2),
                            qlonglong(3),
                            qlonglong(5),
                            (qlonglong(1) << 53) + 1,
                            -(qlonglong(1) << 53)};
// 3.0 equals an entry of `integers`, 1.5 and 2.5 fall between entries, and 1e300 is far outside
// the 64-bit integer range.
const QVariantList doubles{
    0.0, -0.0, 1.5, 2.5, 3.0, 9007199254740992.0, 1e300, std::numeric_limits<double>::infinity()};
const QVariantList booleans{true, false};
// The last date lies one millisecond before the Unix epoch, so its count of milliseconds since
// then is -1.
const QVariantList dates{date(2001, 1, 1, 0, 0, 0, 0), date(2020, 5, 1, 12, 0, 0, 123), date(2020, 5, 1, 12, 0, 0, 124),
                         date(1969, 12, 31, 23, 59, 59, 999)};
// The explicit length keeps the single zero byte, since without it the constructor would stop at
// the terminator and produce empty bytes. 0xff sorts after "a" only when bytes are compared as
// unsigned.
const QVariantList bytes{QByteArray(""), QByteArray("\0", 1), QByteArray("a"), QByteArray("ab"), QByteArray("\xff")};
// Constants only: numbers of every width and kinds no attribute holds.
const QVariantList otherNumbers{int(2), 1.0f, true, quint64(std::numeric_limits<quint64>::max()),
                                qlonglong(std::numeric_limits<qint64>::min())};

// `scalar` draws a kind by number from 0 to `Object`, so `Object` has to stay last and the values
// have to stay contiguous.
enum class Kind { String, Integer, Double, Boolean, Date, Bytes, Object };

// A key path the generator compares; `elements` marks paths through a to-many relationship.
struct KeyPath {
    // Read back with `fromLatin1`, so paths have to stay within Latin-1.
    const char *path;
    // The kind of value at the end of the path, which steers the choice of constants; a count is
    // an Integer whatever it counts.
    Kind kind;
    // Decides how often `comparison` applies ANY, ALL or NONE. A path that ends in one count for
    // the object, such as `tags.@count`, leaves it false, while `items.tags.@count` yields a count
    // per item and sets it.
    bool elements = false;
};

// `pages` is listed for Item although `makeWorld` sets it on books alone, so movies meet a key
// path they have no value for. `comparison` picks from these lists by position, so adding or
// moving an entry changes the random sequence of predicates.
const QHash<QString, QList<KeyPath>> keyPathsByEntity{
    {QStringLiteral("Item"),
     {{"title", Kind::String},
      {"rating", Kind::Integer},
      {"price", Kind::Double},
      {"owned", Kind::Boolean},
      {"added", Kind::Date},
      {"cover", Kind::Bytes},
      {"pages", Kind::Integer},
      {"shelf.name", Kind::String},
      {"shelf.library.name", Kind::String},
      {"shelf", Kind::Object},
      {"shelf.library", Kind::Object},
      {"tags.@count", Kind::Integer},
      {"shelf.items.@count", Kind::Integer},
      {"tags.name", Kind::String, true},
      {"shelf.items.title", Kind::String, true},
      {"shelf.items.rating", Kind::Integer, true}}},
    {QStringLiteral("Shelf"),
     {{"name", Kind::String},
      {"library.name", Kind::String},
      {"library", Kind::Object},
      {"items.@count", Kind::Integer},
      {"shelves.@count", Kind::Integer},
      {"items.title", Kind::String, true},
      {"items.rating", Kind::Integer, true},
      {"items.price", Kind::Double, true},
      {"items.added", Kind::Date, true},
      {"items.shelf.name", Kind::String, true},
      {"items.tags.name", Kind::String, true},
      {"items.tags.@count", Kind::Integer, true},
      {"shelves.name", Kind::String, true}}},
    {QStringLiteral("Tag"),
     {{"name", Kind::String},
      {"items.@count", Kind::Integer},
      {"items.title", Kind::String, true},
      {"items.owned", Kind::Boolean, true},
      {"items.cover", Kind::Bytes, true},
      {"items.shelf.name", Kind::String, true},
      {"items.shelf.library.name", Kind::String, true}}},
};

// Names an object by entity and primary key without following its relationships. `describe` uses
// it for related objects because the graph has cycles: a shelf can be its own library, and
// printing it in full would never end.
QString describeReference(const ManagedObjectPtr &object)
{
    return object ? object->entity()->name() + QLatin1Char('#') + QString::number(object->objectID().primaryKey())
                  : QStringLiteral("nil");
}

// Needs a non-null object, unlike `describeReference`, which prints nil for a null one.
QString describe(const ManagedObjectPtr &object)
{
    QStringList fields;
    // Transient attributes are not stored, so they cannot explain a difference between SQL and
    // memory.
    for (const coredata::AttributeDescription *attribute : object->entity()->attributes())
        if (!attribute->isTransient())
            fields.append(attribute->name() + QLatin1Char('=') +
                          foundation::formatLiteralForValue(object->valueForKey(attribute->name())));
    for (const coredata::RelationshipDescription *relationship : object->entity()->relationships()) {
        if (!relationship->isToMany()) {
            fields.append(relationship->name() + QLatin1Char('=') +
                          describeReference(object->objectForRelationship(relationship->name())));
            continue;
        }
        QStringList members;
        for (const auto &member : object->objectsForRelationship(relationship->name()))
            members.append(describeReference(member));
        // Sorting makes the text independent of the order in which a to-many relationship returns
        // its members. The order is textual, so `Item#10` comes before `Item#2`.
        members.sort();
        fields.append(relationship->name() + QStringLiteral("={") + members.join(QStringLiteral(", ")) +
                      QLatin1Char('}'));
    }
    return describeReference(object) + QStringLiteral(" {") + fields.join(QStringLiteral(", ")) + QLatin1Char('}');
}

// Holds the random source and the current world. Each test gets a new fixture, so the random
// sequence starts afresh and one test's draws do not shift another's.
class PredicateSQLDifferentialTest : public StoreFixture {
protected:
    // Returns an index from 0 to count - 1. A count of 0 gives 0, which avoids a division by zero
    // but is no valid index into an empty list.
    size_t pick(size_t count) { return count == 0 ? 0 : generator() % count; }
    // The remainder runs from 0 to 99, so `chance(25)` holds for 0 to 24, a quarter of the draws.
    bool chance(int percent) { return int(generator() % 100) < percent; }
    // The list must not be empty, and the reference stays valid only as long as the list does.
    const QVariant &pickFrom(const QVariantList &values) { return values.at(qsizetype(pick(values.size()))); }

    // Fills a fresh store with shelves, tags and items whose values come from the lists above, nil among them.
    void makeWorld(int number)
    {
        // Each world number gets its own database file, so objects of an earlier world cannot turn
        // up in later fetches.
        context = open(folder.filePath(QStringLiteral("world%1.sqlite").arg(number)));
        // The old shelves and tags belong to the previous context, and `scalarOfKind` would
        // otherwise offer them as constants in the new world.
        shelves.clear();
        tags.clear();
        // Two to four shelves, so there is always one to pick for an item or for an object
        // constant.
        const int shelfCount = 2 + int(pick(3));
        for (int i = 0; i < shelfCount; ++i) {
            // Shelf names are required: never nil.
            auto shelf = insert("Shelf", {{QStringLiteral("name"), pickFrom(strings).toString()}});
            // The first shelf becomes its own library. Later ones point to a shelf already in the
            // list, and since a shelf is appended only afterwards, following `library` always ends
            // at the first.
            shelf->setValueForKey(foundation::objectValue(shelves.isEmpty() ? shelf : shelves.at(pick(shelves.size()))),
                                  QStringLiteral("library"));
            shelves.append(shelf);
        }
        // Zero to three tags; with none, every `tags` relationship stays empty and ANY and ALL run
        // over no elements.
        for (int i = int(pick(4)); i > 0; --i)
            tags.append(insert("Tag", {{QStringLiteral("name"), chance(25) ? QVariant() : pickFrom(strings)}}));
        for (int i = 12 + int(pick(12)); i > 0; --i) {
            const bool book = chance(50);
            auto item = insert(book ? "Book" : "Movie");
            // One value in five is nil, so nil comparisons arise on every item attribute.
            const auto maybe = [&](const QVariantList &values) { return chance(20) ? QVariant() : pickFrom(values); };
            item->setValueForKey(maybe(strings), QStringLiteral("title"));
            item->setValueForKey(maybe(integers), QStringLiteral("rating"));
            item->setValueForKey(maybe(doubles), QStringLiteral("price"));
            item->setValueForKey(maybe(booleans), QStringLiteral("owned"));
            item->setValueForKey(maybe(dates), QStringLiteral("added"));
            item->setValueForKey(maybe(bytes), QStringLiteral("cover"));
            item->setValueForKey(maybe(integers), book ? QStringLiteral("pages") : QStringLiteral("minutes"));
            // About a quarter of the items stay without a shelf, so paths such as
            // `shelf.library.name` break off at their first step.
            if (chance(75))
                item->setValueForKey(foundation::objectValue(shelves.at(pick(shelves.size()))),
                                     QStringLiteral("shelf"));
            for (const auto &tag : std::as_const(tags))
                if (chance(40))
                    item->addObjectToRelationship(tag, QStringLiteral("tags"));
        }
        // After this nothing is pending in the context, which the fetches in `expectSameAnswers`
        // depend on to go through SQL.
        save();
    }

    // For `Object` the shelves must already exist, so `makeWorld` has to run first.
    QVariant scalarOfKind(Kind kind)
    {
        switch (kind) {
        case Kind::String:
            return pickFrom(strings);
        case Kind::Integer:
            return pickFrom(integers);
        case Kind::Double:
            return pickFrom(doubles);
        case Kind::Boolean:
            return pickFrom(booleans);
        case Kind::Date:
            return pickFrom(dates);
        case Kind::Bytes:
            return pickFrom(bytes);
        case Kind::Object:
            // `||` binds tighter than `?:`, so a shelf is chosen in 80% of draws and whenever
            // there are no tags. Otherwise a tag is compared with a relationship that leads to
            // shelves.
            return foundation::objectValue(chance(80) || tags.isEmpty() ? shelves.at(pick(shelves.size()))
                                                                        : tags.at(pick(tags.size())));
        }
        return {};
    }

    // Mostly of the key path's kind, often of another: numbers against strings, dates against numbers, ...
    QVariant scalar(Kind kind)
    {
        // The chances apply in turn: 55% the path's own kind, then 10% of the remaining 45 (4.5%)
        // nil, then 10% of the remaining 40.5 (about 4%) an unusual number. The other 36% or so
        // draw any of the seven kinds, the path's own included.
        if (chance(55))
            return scalarOfKind(kind);
        if (chance(10))
            return {};
        if (chance(10))
            return pickFrom(otherNumbers);
        return scalarOfKind(Kind(pick(int(Kind::Object) + 1)));
    }

    // Each element is drawn on its own, so one list can mix kinds, repeat values and contain nil.
    QVariant list(Kind kind, int size)
    {
        QVariantList values;
        for (int i = 0; i < size; ++i)
            values.append(scalar(kind));
        return values;
    }

    PredicatePtr comparison(const QString &entity)
    {
        // `value` returns a temporary list, and binding it to a const reference keeps it alive to
        // the end of the method; `keyPath` below refers into it.
        const QList<KeyPath> &keyPaths = keyPathsByEntity.value(entity);
        const KeyPath &keyPath = keyPaths.at(pick(keyPaths.size()));
        // Relies on the operators being numbered from 0 with `Between` as the highest to draw; one
        // placed after it would not be generated.
        const auto op = Operator(pick(int(Operator::Between) + 1));
        // Half the comparisons skip the options. The rest take a value from 0 to 3, that is any
        // combination of the two lowest option bits, including neither.
        const Predicate::Options options =
            chance(50) ? Predicate::Options() : Predicate::Options::fromInt(int(pick(4)));
        QVariant constant;
        // Most constants have the shape the operator expects. The remainder are deliberately odd:
        // BETWEEN with zero to three bounds, IN with a single value, and other operators with a
        // list of up to two elements.
        if (op == Operator::Between)
            constant = chance(85) ? list(keyPath.kind, 2) : list(keyPath.kind, int(pick(4)));
        else if (op == Operator::In)
            constant = chance(75) ? list(keyPath.kind, int(pick(4))) : scalar(keyPath.kind);
        else
            constant = chance(90) ? scalar(keyPath.kind) : list(keyPath.kind, int(pick(3)));
        foundation::ExpressionPtr right = Expression::expressionForConstantValue(constant);
        // In 3% of cases the constant is dropped and the right side becomes a second key path of
        // the same entity, which may also run through a to-many relationship.
        if (chance(3)) {
            right = Expression::expressionForKeyPath(QString::fromLatin1(keyPaths.at(pick(keyPaths.size())).path));
        } else if (constant.typeId() == QMetaType::QVariantList && chance(30)) {
            // Passes the same values as an aggregate of constant expressions rather than one
            // constant list, since both forms can stand on the right of IN and BETWEEN.
            QList<foundation::ExpressionPtr> elements;
            for (const QVariant &element : constant.toList())
                elements.append(Expression::expressionForConstantValue(element));
            right = Expression::expressionForAggregate(elements);
        }
        bool none = false;
        Predicate::Modifier modifier = Predicate::Modifier::Direct;
        // One roll decides the modifier. With `elements` set, 0-39 gives ANY, 40-74 ALL, 75-94
        // NONE and 95-99 a direct comparison. Otherwise 0-7 gives ANY, 8-13 ALL and the rest is
        // direct.
        const int roll = int(pick(100));
        if (keyPath.elements ? roll < 40 : roll < 8)
            modifier = Predicate::Modifier::Any;
        else if (keyPath.elements ? roll < 75 : roll < 14)
            modifier = Predicate::Modifier::All;
        else if (keyPath.elements && roll < 95)
            none = true;
        const auto predicate =
            Predicate::comparisonPredicate(Expression::expressionForKeyPath(QString::fromLatin1(keyPath.path)), right,
                                           op, none ? Predicate::Modifier::Any : modifier, options);
        // NONE is built as NOT around an ANY comparison.
        return none ? Predicate::notPredicateWithSubpredicate(predicate) : predicate;
    }

    // `depth` bounds the recursion: every compound or NOT passes on one less, and at 0 only
    // constants and comparisons remain.
    PredicatePtr randomPredicate(const QString &entity, int depth)
    {
        const int roll = int(pick(100));
        if (depth > 0 && roll < 30) {
            // With depth left, 0-7 gives NOT, 8-18 AND, 19-29 OR, 30-31 a constant and the rest a
            // comparison.
            if (roll < 8)
                return Predicate::notPredicateWithSubpredicate(randomPredicate(entity, depth - 1));
            QList<PredicatePtr> parts;
            // Zero to three parts, so an empty AND or OR and one with a single part are generated
            // too.
            for (int i = int(pick(4)); i > 0; --i)
                parts.append(randomPredicate(entity, depth - 1));
            return Predicate::compoundPredicate(roll < 19 ? Predicate::CompoundType::And : Predicate::CompoundType::Or,
                                                parts);
        }
        // At depth 0 the block above is skipped, so rolls 0-29 land here as well and a constant
        // comes up in 32% of cases rather than 2%.
        if (roll < 32)
            return Predicate::predicateWithValue(chance(50));
        return comparison(entity);
    }

    // Fetches through SQL (nothing is pending) and compares with the predicate evaluated on every object.
    // Answers whether the predicate was translated.
    bool expectSameAnswers(const QString &entityName, const PredicatePtr &predicate)
    {
        const coredata::EntityDescription *entity = model->entity(entityName);
        const bool translated = coredata::translatePredicateToSQL(*predicate, entity).has_value();
        // Fetched without a predicate, this is the full set to judge. Holding it also keeps the
        // objects alive, so the context can return the same instances below and comparing by
        // pointer works.
        const QList<ManagedObjectPtr> all = fetch(entityName.toLatin1().constData());
        QSet<const coredata::ManagedObject *> expected;
        for (const auto &object : all)
            if (predicate->evaluateWithObject(foundation::objectValue(object)))
                expected.insert(object.get());
        FetchRequest request(entityName);
        request.setPredicate(predicate);
        foundation::Error error;
        QSet<const coredata::ManagedObject *> fetched;
        for (const auto &object : context->executeFetchRequest(request, &error))
            fetched.insert(object.get());
        // The sets drop repeats, so an object matched twice, say once per matching tag, would not
        // show in them. The separate count has to equal the number of expected objects too.
        const qint64 count = context->countForFetchRequest(request, &error);
        if (error.isNull() && fetched == expected && count == expected.size())
            return translated;
        QString data;
        for (const auto &object : all) {
            const bool inMemory = expected.contains(object.get()), inSQL = fetched.contains(object.get());
            data += (inMemory == inSQL ? QStringLiteral("  ")
                     : inMemory        ? QStringLiteral("M ")
                                       : QStringLiteral("S ")) +
                    describe(object) + QLatin1Char('\n');
        }
        for (const auto &related : shelves + tags)
            data += QStringLiteral("  ") + describe(related) + QLatin1Char('\n');
        // A chain of thousands of terms would bury the data in the report, so the text is cut at
        // 2000 characters and its full length noted.
        QString format = predicate->predicateFormat();
        if (format.size() > 2000)
            format = format.left(2000) + QStringLiteral("… (%1 characters)").arg(format.size());
        ADD_FAILURE() << "predicate: " << format.toStdString() << "\nfetching " << entityName.toStdString()
                      << (translated ? " in SQL" : " in memory")
                      << ", error: " << error.localizedDescription().toStdString() << ", count " << count << " of "
                      << expected.size() << "\nobjects (M: only memory accepts it, S: only SQL does):\n"
                      << data.toStdString();
        // `ADD_FAILURE` does not end the test, so callers look at `HasFailure` to stop early.
        return translated;
    }

    // The constant seed makes a failing case come up again on the next run. The output of
    // `mt19937` is fixed by the C++ standard, whereas that of the standard distributions is not;
    // the helpers take remainders instead.
    std::mt19937 generator{20261214};
    // Filled by `makeWorld` only. In tests that build their own data both lists stay empty, and
    // failure reports omit the related objects.
    QList<ManagedObjectPtr> shelves;
    QList<ManagedObjectPtr> tags;
};

TEST_F(PredicateSQLDifferentialTest, RandomPredicatesSelectWhatMemoryEvaluationSelects)
{
    int cases = 0, translated = 0;
    for (int world = 0; world < 12; ++world) {
        makeWorld(world);
        for (int i = 0; i < 300; ++i) {
            // Of every five predicates three go to Item, one to Shelf and one to Tag: 180, 60 and
            // 60 per world.
            const QString entity = i % 5 < 3    ? QStringLiteral("Item")
                                   : i % 5 == 3 ? QStringLiteral("Shelf")
                                                : QStringLiteral("Tag");
            translated += expectSameAnswers(entity, randomPredicate(entity, 3)) ? 1 : 0;
            ++cases;
        }
        // The current world is finished before stopping, so one run shows all its differences
        // without repeating a defect across the remaining worlds.
        if (HasFailure())
            break;
    }
    RecordProperty("translated", translated);
    // Falling back for everything would agree too; most of these must be answered by SQL.
    EXPECT_GT(translated, cases * 6 / 10) << translated << " of " << cases << " translated";
}

TEST_F(PredicateSQLDifferentialTest, SimplePredicatesAgreeOverNilsAndMixedKinds)
{
    auto library = insert("Shelf", {{QStringLiteral("name"), QStringLiteral("A")}});
    library->setValueForKey(foundation::objectValue(library), QStringLiteral("library"));
    auto tagged = insert("Tag", {{QStringLiteral("name"), QStringLiteral("x")}});
    auto unnamed = insert("Tag");
    // The three items differ in what they lack: this one has no title, rating, shelf or tags,
    // `five` has two tags of which one is unnamed, and `one` has a single tag and no shelf.
    auto empty = insert("Book", {{QStringLiteral("title"), QVariant()}, {QStringLiteral("rating"), QVariant()}});
    auto five = insert("Book", {{QStringLiteral("title"), QStringLiteral("5")},
                                {QStringLiteral("rating"), 5},
                                {QStringLiteral("added"), date(2001, 1, 1, 0, 0, 0, 0)}});
    five->setValueForKey(foundation::objectValue(library), QStringLiteral("shelf"));
    five->addObjectToRelationship(tagged, QStringLiteral("tags"));
    five->addObjectToRelationship(unnamed, QStringLiteral("tags"));
    auto one = insert("Movie", {{QStringLiteral("title"), QStringLiteral("x")}, {QStringLiteral("rating"), 1}});
    one->addObjectToRelationship(tagged, QStringLiteral("tags"));
    save();
    // In SQL a comparison with NULL yields NULL, and so does its negation, so `NOT (rating > 3)`
    // translated word for word would drop the item without a rating. The counts are 0, 2 and 1, so
    // `tags.@count < 1.5` separates them, while `== 1.5` must match none and would fail if 1.5
    // were rounded.
    const char *formats[] = {
        "title != 'x'",
        "NOT (rating > 3)",
        "shelf.name != 'A'",
        "ANY tags.name != 'x'",
        "rating IN {1, '5'}",
        "title IN {5}",
        "added > 0",
        "added != 0",
        "tags.@count == 1.5",
        "tags.@count < 1.5",
        "title == nil",
        "NOT (title BEGINSWITH 'x')",
        "ALL tags.name == 'x'",
        "NONE tags.name == nil",
        "title BETWEEN {'0', '9'}",
    };
    for (const char *format : formats) {
        const PredicatePtr predicate = Predicate::predicateWithFormat(QString::fromLatin1(format));
        // Stops the test on a format that does not parse, because `expectSameAnswers` dereferences
        // the predicate.
        ASSERT_TRUE(predicate) << format;
        EXPECT_TRUE(expectSameAnswers(QStringLiteral("Item"), predicate)) << format << " fell back to memory";
    }
}

// SQLite refuses an expression more than 1 000 levels deep, and a chain of n ORs is n levels deep.
TEST_F(PredicateSQLDifferentialTest, LongChainsAndListsFallBackToMemory)
{
    for (int rating = 0; rating < 6; ++rating)
        insert("Book", {{QStringLiteral("rating"), rating}});
    save();
    const auto ratingIs = [](int rating) {
        return Predicate::comparisonPredicate(Expression::expressionForKeyPath(QStringLiteral("rating")),
                                              Expression::expressionForConstantValue(rating), Operator::EqualTo);
    };
    // Up to 900 terms must run in SQL and above 1000 must not. For 990 and 1000 either way is
    // accepted, as long as the answers agree.
    for (const int terms : {10, 900, 990, 1000, 1001, 5000}) {
        QList<PredicatePtr> alternatives;
        // Even `i` gives 3, 5, 7 and so on, odd `i` gives -1, -3, -5, so no two terms are alike.
        // Of the ratings 0 to 5, exactly 3 and 5 match at each length.
        for (int i = 0; i < terms; ++i)
            alternatives.append(ratingIs(i % 2 == 0 ? i + 3 : -i));
        const PredicatePtr chain = Predicate::orPredicateWithSubpredicates(alternatives);
        const bool translated = expectSameAnswers(QStringLiteral("Item"), chain);
        if (terms <= 900)
            EXPECT_TRUE(translated) << terms << " terms";
        if (terms > 1000)
            EXPECT_FALSE(translated) << terms << " terms";
    }
    // More values than SQLite takes parameters.
    QVariantList ratings;
    // The list holds the odd numbers from 1 to 79999, so ratings 1, 3 and 5 match and the fallback
    // has a real answer to get right.
    for (int i = 0; i < 40000; ++i)
        ratings.append(i * 2 + 1);
    const auto inList = Predicate::comparisonPredicate(Expression::expressionForKeyPath(QStringLiteral("rating")),
                                                       Expression::expressionForConstantValue(ratings), Operator::In);
    EXPECT_FALSE(expectSameAnswers(QStringLiteral("Item"), inList));
}

// SQLite's parser has a small fixed stack: nesting that would overflow it is evaluated in memory instead.
TEST_F(PredicateSQLDifferentialTest, DeepNestingFallsBackBeforeSQLiteRefusesIt)
{
    auto library = insert("Shelf", {{QStringLiteral("name"), QStringLiteral("Crème")}});
    library->setValueForKey(foundation::objectValue(library), QStringLiteral("library"));
    auto tag = insert("Tag", {{QStringLiteral("name"), QStringLiteral("abc")}});
    // The four items cover the combinations of shelf and tag: 0 has neither, 1 a shelf, 2 a tag
    // and 3 both.
    for (int i = 0; i < 4; ++i) {
        auto item = insert("Book", {{QStringLiteral("title"), i % 2 ? QStringLiteral("x") : QStringLiteral("abc")},
                                    {QStringLiteral("rating"), i}});
        if (i % 2)
            item->setValueForKey(foundation::objectValue(library), QStringLiteral("shelf"));
        if (i > 1)
            item->addObjectToRelationship(tag, QStringLiteral("tags"));
    }
    save();
    // The leaves run from a single column to paths across several relationships, because a leaf
    // that itself needs nested SQL leaves less room for the nesting around it.
    const QStringList leaves{QStringLiteral("title == 'x'"),
                             QStringLiteral("rating > 1"),
                             QStringLiteral("shelf.library.name CONTAINS[cd] 'creme'"),
                             QStringLiteral("ANY tags.name BEGINSWITH 'a'"),
                             QStringLiteral("ALL tags.name != nil"),
                             QStringLiteral("tags.@count >= 1"),
                             QStringLiteral("ANY shelf.shelves.library.name ==[c] 'crème'")};
    // Three ways to grow: NOT upon NOT, AND and OR in turn with the nested part last, and a
    // negated AND or OR with the nested part between two leaves. Alternating the operator keeps
    // neighbouring levels from being merged into one flat list.
    const QList<std::function<PredicatePtr(const PredicatePtr &, const PredicatePtr &, int)>> nestings{
        [](const PredicatePtr &inner, const PredicatePtr &, int) {
            return Predicate::notPredicateWithSubpredicate(inner);
        },
        [](const PredicatePtr &inner, const PredicatePtr &leaf, int level) {
            return Predicate::compoundPredicate(level % 2 ? Predicate::CompoundType::And : Predicate::CompoundType::Or,
                                                {leaf, inner});
        },
        [](const PredicatePtr &inner, const PredicatePtr &leaf, int level) {
            return Predicate::notPredicateWithSubpredicate(Predicate::compoundPredicate(
                level % 2 ? Predicate::CompoundType::And : Predicate::CompoundType::Or, {leaf, inner, leaf}));
        },
    };
    for (int shape = 0; shape < nestings.size(); ++shape) {
        for (const QString &format : leaves) {
            const PredicatePtr leaf = Predicate::predicateWithFormat(format);
            PredicatePtr nested = leaf;
            bool fellBack = false;
            // Each pass wraps the previous predicate once more, so every depth up to 60 is
            // compared, including those on both sides of the switch to memory. `fellBack` keeps
            // the last answer only, so it is the deepest level that must have fallen back.
            for (int level = 1; level <= 60 && !HasFailure(); ++level) {
                nested = nestings.at(shape)(nested, leaf, level);
                fellBack = !expectSameAnswers(QStringLiteral("Item"), nested);
            }
            EXPECT_TRUE(fellBack) << "shape " << shape << " around " << format.toStdString();
        }
    }
}

} // namespace
