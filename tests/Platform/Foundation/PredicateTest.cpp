/*
 * Exercises predicates along each route they take: parsed from a format string with arguments,
 * evaluated against objects or dictionaries, printed back to text, and archived through property
 * lists. Tables of cases drive most tests, with the format or a label traced so a failure names
 * its row. Round trips compare the result with the starting predicate by equality and hash. Other
 * tests feed the parser, the archive decoder and the pattern matcher input they must refuse or
 * give up on, including extreme nesting.
 */
#include "Predicate.h"
#include "Error.h"
#include "Expression.h"
#include "KeyValueObject.h"
#include "PropertyListSerialization.h"

#include <QtCore/QDateTime>
#include <QtCore/QElapsedTimer>
#include <QtCore/QSize>
#include <QtCore/QTimeZone>

#include <gtest/gtest.h>

namespace {

using namespace foundation;

// An object whose keys are whatever its dictionary holds; other keys are undefined.
class Record : public KeyValueObject {
public:
    // Takes the map by value and moves it in, so callers can pass a temporary without a copy.
    explicit Record(QVariantMap values = {}) : values(std::move(values)) {}
    QVariant valueForKey(const QString &key) const override
    {
        // A key stored with an invalid QVariant is found and returned as null; only an absent key
        // takes the undefined route. The table below relies on the difference: a null borrower
        // equals NULL, while a nonexistent key makes the whole answer false.
        const auto found = values.constFind(key);
        return found == values.cend() ? valueForUndefinedKey(key) : *found;
    }
    // Public so that a test can add a record to its own map after creating it.
    QVariantMap values;
};

// Wraps a fresh Record in a QVariant, the form in which predicates receive the object to evaluate.
QVariant record(QVariantMap values)
{
    return objectValue(std::make_shared<Record>(std::move(values)));
}

// Decodes as UTF-8 because several literals hold accented or other non-ASCII characters.
QString s(const char *text)
{
    return QString::fromUtf8(text);
}

// One row of the evaluation table. The arguments fill the % placeholders while parsing; the
// variables supply the $ names later, at evaluation.
struct EvaluationCase {
    const char *format;
    QVariantList arguments;
    QVariant object;
    bool expected;
    QVariantMap variables = {};
};

TEST(Predicate, FormatsEvaluateAsExpected)
{
    auto shelf = std::make_shared<Record>();
    shelf->values.insert(s("rootShelf"), objectValue(shelf)); // a root shelf is its own root
    // Its root is the other shelf, not itself, so comparing rootShelf with the evaluated object is
    // true for shelf and false here.
    auto otherShelf = std::make_shared<Record>(QVariantMap{{s("rootShelf"), objectValue(shelf)}});
    auto reason = std::make_shared<Record>(QVariantMap{{s("showInHistory"), true}});
    const QDateTime march = QDateTime(QDate(2010, 3, 12), QTime(0, 0), QTimeZone::utc());
    // Passed as a %@ argument, this stands for whatever object is being evaluated, so it must act
    // like the word self in the format and not like a fixed constant.
    const ExpressionPtr self = Expression::expressionForEvaluatedObject();

    // Neighbouring rows often differ in one detail to pin down a rule. "Crème" is found in "CREME
    // BRULEE" with [cd], but not with [c], which leaves the accent significant. BETWEEN includes
    // its ends: with 2 and 4, a rating of 4 passes and 4.01 fails. MATCHES must cover the whole
    // text, so nine digits do not match a ten-character isbn. In LIKE, * takes any run and ? one
    // character, and a backslash makes the star literal. Ordering a date against text gives false,
    // not an error.
    const QList<EvaluationCase> cases{
        {"%K.@count == 0", {s("childCheckpoints")}, record({{s("childCheckpoints"), QVariantList()}}), true},
        {"%K.@count == 0", {s("childCheckpoints")}, record({{s("childCheckpoints"), QVariantList{1}}}), false},
        {"%K == NULL", {s("borrower")}, record({{s("borrower"), QVariant()}}), true},
        {"%K == NULL", {s("borrower")}, record({{s("borrower"), objectValue(shelf)}}), false},
        {"%K == nil", {s("borrower")}, record({{s("borrower"), QVariant()}}), true},
        {"(%K == NULL) OR (%K == \"\")", {s("htmlString"), s("htmlString")}, record({{s("htmlString"), s("")}}), true},
        {"(%K == NULL) OR (%K == \"\")",
         {s("htmlString"), s("htmlString")},
         record({{s("htmlString"), QVariant()}}),
         true},
        {"(%K == NULL) OR (%K == \"\")",
         {s("htmlString"), s("htmlString")},
         record({{s("htmlString"), s("<p>")}}),
         false},
        {"%K = $uuidStringValue",
         {s("uuidString")},
         record({{s("uuidString"), s("AB-CD")}}),
         true,
         {{s("uuidStringValue"), s("AB-CD")}}},
        {"%K = $uuidStringValue",
         {s("uuidString")},
         record({{s("uuidString"), s("EF-01")}}),
         false,
         {{s("uuidStringValue"), s("AB-CD")}}},
        {"%K CONTAINS[cd] %@", {s("title"), s("Crème")}, record({{s("title"), s("CREME BRULEE")}}), true},
        {"%K CONTAINS %@", {s("title"), s("Crème")}, record({{s("title"), s("CREME BRULEE")}}), false},
        {"%K CONTAINS[c] %@", {s("title"), s("Crème")}, record({{s("title"), s("CREME BRULEE")}}), false},
        {"%K CONTAINS[d] %@", {s("title"), s("Crème")}, record({{s("title"), s("a Creme")}}), true},
        {"%K BEGINSWITH[cd] %@", {s("title"), s("éc")}, record({{s("title"), s("Eclairs")}}), true},
        {"%K BEGINSWITH[cd] %@", {s("title"), s("cl")}, record({{s("title"), s("Eclairs")}}), false},
        {"title ENDSWITH[c] 'AIRS'", {}, record({{s("title"), s("Eclairs")}}), true},
        {"ANY tags == \"x\"", {}, record({{s("tags"), QVariantList{s("a"), s("x")}}}), true},
        {"ANY tags == \"x\"", {}, record({{s("tags"), QStringList{s("a"), s("b")}}}), false},
        {"ANY tags == \"x\"", {}, record({{s("tags"), QVariant()}}), false},
        {"ALL tags == \"x\"", {}, record({{s("tags"), QVariantList{s("x"), s("x")}}}), true},
        {"ALL tags == \"x\"", {}, record({{s("tags"), QVariantList{s("x"), s("y")}}}), false},
        {"NONE tags == \"x\"", {}, record({{s("tags"), QVariantList{s("y")}}}), true},
        {"tags CONTAINS 'x'", {}, record({{s("tags"), QVariantList{s("x")}}}), true},
        {"%K == %@", {s("rootShelf"), QVariant::fromValue(self)}, objectValue(shelf), true},
        {"%K == %@", {s("rootShelf"), QVariant::fromValue(self)}, objectValue(otherShelf), false},
        {"%K == self", {s("rootShelf")}, objectValue(shelf), true},
        {"%K == %@", {s("rootShelf"), objectValue(shelf)}, objectValue(otherShelf), true},
        {"%K IN %@", {s("type"), QVariantList{s("Book"), s("Movie")}}, record({{s("type"), s("Movie")}}), true},
        {"%K IN %@", {s("type"), QVariantList{s("Book"), s("Movie")}}, record({{s("type"), s("Music")}}), false},
        {"%K IN[c] %@", {s("type"), QStringList{s("Book")}}, record({{s("type"), s("BOOK")}}), true},
        {"%K IN %@", {s("rootShelf"), QVariantList{objectValue(shelf)}}, objectValue(otherShelf), true},
        {"'ook' IN type", {}, record({{s("type"), s("Book")}}), true},
        {"%K BETWEEN %@", {s("rating"), QVariantList{2, 4}}, record({{s("rating"), 3.5}}), true},
        {"%K BETWEEN %@", {s("rating"), QVariantList{2, 4}}, record({{s("rating"), 4}}), true},
        {"%K BETWEEN %@", {s("rating"), QVariantList{2, 4}}, record({{s("rating"), 4.01}}), false},
        {"rating BETWEEN {1, $top}", {}, record({{s("rating"), 5}}), true, {{s("top"), 5}}},
        {"%K = %d OR %K = %d", {s("lookupState"), 0, s("lookupState"), -1}, record({{s("lookupState"), -1}}), true},
        {"%K = %d OR %K = %d", {s("lookupState"), 0, s("lookupState"), -1}, record({{s("lookupState"), 2}}), false},
        {"%K = YES", {s("creationReason.showInHistory")}, record({{s("creationReason"), objectValue(reason)}}), true},
        {"%K = NO", {s("isSuperfluous")}, record({{s("isSuperfluous"), 0}}), true},
        {"rating > 2.5 AND rating <= 3", {}, record({{s("rating"), 3}}), true},
        {"rating >= 2.5 && rating < 3", {}, record({{s("rating"), 3}}), false},
        {"rating != 3", {}, record({{s("rating"), 3.0}}), false},
        {"!(rating <> 3) || FALSEPREDICATE", {}, record({{s("rating"), 3}}), true},
        {"%K < %@", {s("date"), march}, record({{s("date"), march.addDays(-1)}}), true},
        {"%K < %@", {s("date"), march}, record({{s("date"), s("2009")}}), false},
        {"title < 'b'", {}, record({{s("title"), s("a")}}), true},
        {"title LIKE[c] 'd*e?'", {}, record({{s("title"), s("Dune and Dunes")}}), true},
        {"title LIKE 'd*e?'", {}, record({{s("title"), s("Dune and Dunes")}}), false},
        {"title LIKE 'a\\\\*'", {}, record({{s("title"), s("a*")}}), true},
        {"title LIKE 'a\\\\*'", {}, record({{s("title"), s("ab")}}), false},
        {"isbn MATCHES '[0-9]{9}[0-9X]'", {}, record({{s("isbn"), s("044101359X")}}), true},
        {"isbn MATCHES '[0-9]{9}'", {}, record({{s("isbn"), s("044101359X")}}), false},
        {"title MATCHES[c] 'dune.*'", {}, record({{s("title"), s("DUNE MESSIAH")}}), true},
        {"title == 'Dune' AND NOT (type == 'Movie')",
         {},
         QVariantMap{{s("title"), s("Dune")}, {s("type"), s("Book")}},
         true},
        {"SELF == 'x'", {}, s("x"), true},
        {"SELF.title == 'Dune'", {}, QVariantMap{{s("title"), s("Dune")}}, true},
        {"TRUEPREDICATE", {}, QVariant(), true},
        // A key the object does not answer, or a missing variable, makes the whole answer false, NOT included.
        {"nonexistent == 1", {}, record({}), false},
        {"NOT (nonexistent == 1)", {}, record({}), false},
        {"title == $missing", {}, record({{s("title"), s("x")}}), false},
    };
    for (const EvaluationCase &test : cases) {
        SCOPED_TRACE(test.format);
        Error error;
        const PredicatePtr predicate = Predicate::predicateWithFormat(s(test.format), test.arguments, &error);
        // Stops the test on a parse failure, since the next line dereferences the predicate.
        ASSERT_TRUE(predicate) << qPrintable(error.localizedDescription());
        EXPECT_EQ(predicate->evaluateWithObject(test.object, test.variables), test.expected);
        if (!test.variables.isEmpty()) {
            // Replaces the variables up front and evaluates with none, which must give the same
            // answer. For "rating BETWEEN {1, $top}" with top 5, the substituted predicate holds 5
            // itself and still accepts a rating of 5.
            const PredicatePtr substituted = predicate->predicateWithSubstitutionVariables(test.variables);
            EXPECT_EQ(substituted->evaluateWithObject(test.object), test.expected);
        }
    }
    shelf->values.clear(); // the shelf holds itself
}

TEST(Predicate, MalformedFormatsGiveErrors)
{
    // Rows that look alike fail for different reasons. "%K == 1" appears with no argument, with a
    // number in place of a key path, and with paths that have an empty component, such as "a..b"
    // and "a.". The argument types must suit the placeholder, so %d refuses text.
    const QList<std::pair<const char *, QVariantList>> cases{
        {"", {}},
        {"title ==", {}},
        {"title == 'unterminated", {}},
        {"(title == 1", {}},
        {"title == 1)", {}},
        {"title ~ 1", {}},
        {"title 1", {}},
        {"%K == 1", {}},
        {"%K == 1", {5}},
        {"%K == 1", {s("a..b")}},
        {"%K == 1", {s("a.")}},
        {"%d == 1", {s("text")}},
        {"title == %@ AND", {1}},
        {"title CONTAINS[x] 'a'", {}},
        {"tags.@sum == 1", {}},
        {"tags.@count.x == 1", {}},
        {"a.$b == 1", {}},
        {"title == $t߂", {}},
        {"$b.c == 1", {}},
        {"FUNCTION(title, 'x') == 1", {}},
        {"title == CAST(1, 'NSString')", {}},
        {"title == '\\u12'", {}},
        {"title == %y", {1}},
        {"AND == 1", {}},
    };
    for (const auto &[format, arguments] : cases) {
        SCOPED_TRACE(format);
        // Declared inside the loop, so an error left by one row cannot satisfy the checks of the
        // next.
        Error error;
        EXPECT_FALSE(Predicate::predicateWithFormat(s(format), arguments, &error));
        EXPECT_EQ(error.domain(), CocoaErrorDomain);
        EXPECT_EQ(error.code(), PredicateFormatErrorCode);
        EXPECT_FALSE(error.localizedDescription().isEmpty());
    }
    // Hostile nesting is refused, not followed down the stack.
    Error error;
    // The parentheses balance and the comparison inside is valid, so nothing but the depth can be
    // the reason for refusal.
    EXPECT_FALSE(
        Predicate::predicateWithFormat(QString(100000, u'(') + s("a == 1") + QString(100000, u')'), {}, &error));
    EXPECT_FALSE(Predicate::predicateWithFormat(s("a IN ") + QString(100000, u'{'), {}, &error));
    // Prefix operators nest without brackets, so a depth limit that counted only parentheses or
    // braces would miss this one.
    EXPECT_FALSE(Predicate::predicateWithFormat(QString(100000, u'!') + s("a == 1"), {}, &error));
}

TEST(Predicate, TextAndArchiveRoundTripToEqualPredicates)
{
    const QDateTime date(QDate(2012, 6, 1), QTime(12, 30), QTimeZone::utc());
    // Chosen to strain the printer: quotes, a newline and a backslash inside a constant, keys
    // spelled like the reserved words in and self behind a #, a negative exponent, mixed And, Or
    // and Not, a list holding text, numbers and a boolean, and a date.
    const QList<std::pair<const char *, QVariantList>> formats{
        {"%K.@count == 0", {s("childCheckpoints")}},
        {"(%K == NULL) OR (%K == \"\")", {s("htmlString"), s("htmlString")}},
        {"%K = $uuidStringValue", {s("uuidString")}},
        {"%K CONTAINS[cd] %@", {s("title"), s("Crème \"brûlée\"\n\\")}},
        {"ANY tags == 'x' AND ALL #in.#self > -2.5e-3", {}},
        {"NOT (a == 1 OR b == TRUE) AND c != FALSE", {}},
        {"%K IN %@", {s("type"), QVariantList{s("Book"), 2, 2.5, true}}},
        {"rating BETWEEN {1, $top}", {}},
        {"SELF == %@", {date}},
        {"title MATCHES '^a.*$' OR title LIKE[d] 'b?' OR x BEGINSWITH[c] 'y' OR x ENDSWITH 'z'", {}},
        {"TRUEPREDICATE AND NOT FALSEPREDICATE", {}},
        {"%K == %@", {s("__user__1B4E28BA-2FA1-11D2-883F-0016D3CCA427"), QVariantMap{{s("k"), s("v")}}}},
    };
    for (const auto &[format, arguments] : formats) {
        SCOPED_TRACE(format);
        const PredicatePtr predicate = Predicate::predicateWithFormat(s(format), arguments);
        // No error object is passed above, which shows that the argument is optional.
        ASSERT_TRUE(predicate);

        // Dictionaries have no literal in the format language.
        if (arguments.isEmpty() || arguments.last().metaType().id() != QMetaType::QVariantMap) {
            // The text is parsed again with no arguments, so it must carry its constants and key
            // paths as literals, escaped where needed.
            const QString text = predicate->predicateFormat();
            Error error;
            const PredicatePtr reparsed = Predicate::predicateWithFormat(text, {}, &error);
            ASSERT_TRUE(reparsed) << qPrintable(text) << ": " << qPrintable(error.localizedDescription());
            EXPECT_TRUE(reparsed->isEqual(*predicate)) << qPrintable(text);
            // Equal predicates must hash alike, or lookups in hashed containers would miss them.
            EXPECT_EQ(reparsed->hash(), predicate->hash());
        }

        Error error;
        const QVariant archive = predicate->archivedPropertyList(&error);
        ASSERT_TRUE(archive.isValid()) << qPrintable(error.localizedDescription());
        // Through the property-list codec, as rules are stored and sent.
        for (const PropertyListFormat format : {PropertyListFormat::Xml, PropertyListFormat::Binary}) {
            // Both encodings are tried because each must bring back value types exactly enough for
            // equality: 2, 2.5 and true in one list have to stay distinct kinds of value.
            const QByteArray data = PropertyListSerialization::dataWithPropertyList(archive, format, &error);
            ASSERT_FALSE(data.isEmpty()) << qPrintable(error.localizedDescription());
            const QVariant read = PropertyListSerialization::propertyListWithData(data, nullptr, &error);
            const PredicatePtr decoded = Predicate::predicateFromArchivedPropertyList(read, &error);
            ASSERT_TRUE(decoded) << qPrintable(error.localizedDescription());
            // Uses the operator and qHash here, where the text check uses isEqual and hash, so
            // both ways of comparing are covered.
            EXPECT_TRUE(*decoded == *predicate);
            EXPECT_EQ(qHash(*decoded), qHash(*predicate));
        }
    }
    // Different predicates differ.
    const PredicatePtr a = Predicate::predicateWithFormat(s("a == 1"));
    // This and the next three lines each change one part: the constant, the operator, the modifier
    // and the key path. Equality has to take all four into account.
    EXPECT_FALSE(a->isEqual(*Predicate::predicateWithFormat(s("a == 2"))));
    EXPECT_FALSE(a->isEqual(*Predicate::predicateWithFormat(s("a != 1"))));
    EXPECT_FALSE(a->isEqual(*Predicate::predicateWithFormat(s("ANY a == 1"))));
    EXPECT_FALSE(a->isEqual(*Predicate::predicateWithFormat(s("b == 1"))));
    // A single = means the same as ==, and 1 equals 1.0, so these two spellings are one predicate.
    EXPECT_TRUE(a->isEqual(*Predicate::predicateWithFormat(s("a = 1.0"))));
}

TEST(Predicate, DeeplyNestedNotsFormatOnce)
{
    // As deep as a stored rule may be; formatting used to cost twice as much with each NOT.
    PredicatePtr predicate = Predicate::predicateWithFormat(s("a == 1"));
    for (int i = 0; i < 64; ++i)
        predicate = Predicate::notPredicateWithSubpredicate(predicate);
    // Each level adds one "NOT (" and one ")", with the bare comparison in the middle. Were a
    // level to format its child twice, 64 levels would need 2 to the power 64 innermost calls and
    // the test would not end.
    EXPECT_EQ(predicate->predicateFormat(), s("NOT (").repeated(64) + s("a == 1") + s(")").repeated(64));
}

// This and the next three helpers build archive dictionaries by hand, so the decoder can be tested
// with input that the encoder would not write.
QVariantMap keyPathNode(const QString &keyPath)
{
    return {{s("type"), s("keyPath")}, {s("keyPath"), keyPath}};
}

QVariantMap constantNode(const QVariant &value)
{
    return {{s("type"), s("constantValue")}, {s("value"), value}};
}

// Fills in all the entries a plain comparison needs. Tests then replace or remove a single entry
// to make one specific fault.
QVariantMap comparisonNode(const QVariant &left, const QVariant &right, const QString &op = s("=="))
{
    return {{s("type"), s("comparison")}, {s("operator"), op}, {s("modifier"), s("direct")},
            {s("options"), s("")},        {s("left"), left},   {s("right"), right}};
}

// Wraps a node in the outer dictionary with version 1, the version the decoder accepts.
QVariantMap archiveOf(const QVariant &node)
{
    return {{s("version"), 1}, {s("predicate"), node}};
}

TEST(Predicate, VariableNamesFollowOneRuleInTextAndArchive)
{
    // A rule is saved as an archive and read back; a name one reader takes and the other refuses loses the rule.
    const struct {
        // The accepted names begin with an ASCII letter or underscore and continue with ASCII
        // letters, digits, underscores or hyphens. Two refused names end in digits from other
        // scripts and one in a non-ASCII letter; a check based on Unicode character classes would
        // let them in.
        const char *name;
        bool wellFormed;
    } cases[] = {
        {"top", true}, {"t2", true},  {"_a-b", true},    {"t߂", false},  {"t٣", false},
        {"tə", false}, {"2a", false}, {"@count", false}, {"a.b", false}, {"", false},
    };
    for (const auto &c : cases) {
        const QString name = s(c.name);
        SCOPED_TRACE(c.name);
        // The name is pasted into the format text here and stored as a plain string in the archive
        // below, so the two readers see the same characters and must agree.
        const PredicatePtr parsed = Predicate::predicateWithFormat(s("title == $") + name);
        EXPECT_EQ(bool(parsed), c.wellFormed);
        const QVariantMap variable{{s("type"), s("variable")}, {s("variable"), name}};
        const PredicatePtr decoded =
            Predicate::predicateFromArchivedPropertyList(archiveOf(comparisonNode(keyPathNode(s("title")), variable)));
        EXPECT_EQ(bool(decoded), c.wellFormed);
        // Refused names leave both pointers null, so equality is checked only when both readers
        // produced a predicate.
        if (parsed && decoded) {
            EXPECT_TRUE(decoded->isEqual(*parsed));
        }
    }
}

TEST(Predicate, ArchiveDecoderRefusesWhatThePredicateModelLacks)
{
    const QVariantMap good = comparisonNode(keyPathNode(s("title")), constantNode(s("Dune")));
    // Proves that the base archive decodes. Without this, the refusals below might come from a
    // mistake in the helpers instead of the fault each row introduces.
    ASSERT_TRUE(Predicate::predicateFromArchivedPropertyList(archiveOf(good)));

    // Wraps the valid comparison in 100 NOT nodes, each well formed, so that depth is its only
    // fault.
    QVariantMap deep = good;
    for (int i = 0; i < 100; ++i)
        deep = {{s("type"), s("not")}, {s("subpredicates"), QVariantList{deep}}};
    QVariantMap wrongOptions = good;
    // The c is a known option and the x is not; one unknown letter must spoil the whole string
    // instead of being skipped.
    wrongOptions.insert(s("options"), s("cx"));
    QVariantMap missingRight = good;
    missingRight.remove(s("right"));

    // Each row has one fault, named by its label. Some are near misses: a "not" node with two
    // children, a constant predicate whose value is the number 1 instead of a boolean, and a sound
    // predicate under version 2. The QSize row has a valid QVariant, but of a type that property
    // lists cannot hold.
    const QList<std::pair<const char *, QVariant>> refused{
        {"unknown predicate type", archiveOf(QVariantMap{{s("type"), s("subquery")}})},
        {"function expression",
         archiveOf(
             comparisonNode(QVariantMap{{s("type"), s("function")}, {s("function"), s("now")}}, constantNode(1)))},
        {"unknown expression type", archiveOf(comparisonNode(QVariantMap{{s("type"), s("block")}}, constantNode(1)))},
        {"key path with ..", archiveOf(comparisonNode(keyPathNode(s("a..b")), constantNode(1)))},
        {"key path leading dot", archiveOf(comparisonNode(keyPathNode(s(".a")), constantNode(1)))},
        {"key path operator", archiveOf(comparisonNode(keyPathNode(s("a.@sum")), constantNode(1)))},
        {"bad variable", archiveOf(comparisonNode(QVariantMap{{s("type"), s("variable")}, {s("variable"), s("a b")}},
                                                  constantNode(1)))},
        {"unknown operator", archiveOf(comparisonNode(keyPathNode(s("a")), constantNode(1), s("SOUNDSLIKE")))},
        {"unknown options", archiveOf(wrongOptions)},
        {"missing right", archiveOf(missingRight)},
        {"constant not a plist value",
         archiveOf(comparisonNode(keyPathNode(s("a")), constantNode(QVariant::fromValue(QSize(1, 1)))))},
        {"not with two", archiveOf(QVariantMap{{s("type"), s("not")}, {s("subpredicates"), QVariantList{good, good}}})},
        {"subpredicates not an array", archiveOf(QVariantMap{{s("type"), s("and")}, {s("subpredicates"), s("x")}})},
        {"constant predicate value not boolean", archiveOf(QVariantMap{{s("type"), s("constant")}, {s("value"), 1}})},
        {"too deep", archiveOf(deep)},
        {"unknown version", QVariantMap{{s("version"), 2}, {s("predicate"), good}}},
        {"no dictionary", QVariantList{good}},
    };
    for (const auto &[what, archive] : refused) {
        SCOPED_TRACE(what);
        Error error;
        EXPECT_FALSE(Predicate::predicateFromArchivedPropertyList(archive, &error));
        // The code differs from the one for malformed format text, so a caller can tell an
        // unreadable archive from a mistyped predicate.
        EXPECT_EQ(error.code(), PredicateArchiveErrorCode);
        EXPECT_FALSE(error.localizedDescription().isEmpty());
    }

    // What cannot be stored says so.
    Error error;
    // A block is compiled code with no property-list form, so archiving yields an invalid QVariant
    // and an error.
    EXPECT_FALSE(Predicate::predicateWithBlock([](const QVariant &, const QVariantMap &) { return true; })
                     ->archivedPropertyList(&error)
                     .isValid());
    EXPECT_EQ(error.code(), PredicateArchiveErrorCode);
    // The comparison itself could be archived; its constant, a live object, could not. The failure
    // must therefore travel up from the constant to the whole predicate.
    const auto object = std::make_shared<Record>();
    EXPECT_FALSE(Predicate::predicateWithFormat(s("a == %@"), {objectValue(object)})->archivedPropertyList().isValid());
}

TEST(Predicate, MatchesGivesUpOnCatastrophicPatterns)
{
    // Nested repeats let a run of a's be split in many ways: three give aaa, aa+a, a+aa and a+a+a,
    // so 4, and each further one doubles that.
    const PredicatePtr predicate = Predicate::predicateWithFormat(s("%K MATCHES %@"), {s("title"), s("(a+)+$")});
    // The closing b makes the $ fail after each split, which drives a backtracking matcher through
    // them all unless something stops it.
    const QVariant object = QVariantMap{{s("title"), QString(10000, u'a') + u'b'}};
    QElapsedTimer timer;
    timer.start();
    // Giving up counts as no match, so the caller gets false and not an error.
    EXPECT_FALSE(predicate->evaluateWithObject(object));
    // The pattern is not tried again, so a shelf of many items is not held up item by item.
    for (int i = 0; i < 1000; ++i)
        EXPECT_FALSE(predicate->evaluateWithObject(object));
    // Bounded by the engine's time limit, not by this test; the figure only shows the order of magnitude.
    RecordProperty("milliseconds", int(timer.elapsed()));

    // Unusable patterns match nothing.
    EXPECT_FALSE(Predicate::predicateWithFormat(s("title MATCHES '(unclosed'"))->evaluateWithObject(object));
}

TEST(Predicate, ListsTheKeyPathsItReads)
{
    const PredicatePtr predicate = Predicate::predicateWithFormat(
        s("(%K == NULL) OR (ANY tags == 'x' AND rating BETWEEN {1, $max}) OR NOT (%K.@count == 0) OR SELF == 1"),
        {s("htmlString"), s("media")});
    // Paths are gathered from all branches, including those under NOT and ANY, and htmlString
    // appears once though it is read twice. The @count suffix stays part of its path, while $max,
    // the literals and SELF add nothing.
    EXPECT_EQ(predicate->keyPaths(), (QSet<QString>{s("htmlString"), s("tags"), s("rating"), s("media.@count")}));
    EXPECT_TRUE(Predicate::predicateWithValue(false)->keyPaths().isEmpty());
}

// A compound predicate that remembers its answers, as a shelf's filter does.
class CountingAndPredicate : public Predicate {
public:
    // Hands the subpredicates to the base class as an And, so evaluation and formatting stay with
    // the base and the override below just counts.
    explicit CountingAndPredicate(QList<PredicatePtr> subpredicates)
        : Predicate(CompoundType::And, std::move(subpredicates))
    {}
    // The base evaluation of a compound has to call this virtual method on its children; otherwise
    // the count would stay at zero.
    bool evaluateWithObjectRaising(const QVariant &object, const QVariantMap &variables) const override
    {
        ++evaluations;
        return Predicate::evaluateWithObjectRaising(object, variables);
    }
    // Mutable because the evaluating method is const.
    mutable int evaluations = 0;
};

TEST(Predicate, CompoundsCanBeRefinedAndBlocksEvaluateInMemory)
{
    auto counting = std::make_shared<CountingAndPredicate>(
        QList<PredicatePtr>{Predicate::predicateWithFormat(s("title == 'Dune'"))});
    // The subclass is nested inside an Or, so the test reaches the override through a parent and
    // not by a direct call.
    const PredicatePtr outer = Predicate::orPredicateWithSubpredicates({counting});
    const QVariant dune = QVariantMap{{s("title"), s("Dune")}};
    EXPECT_TRUE(outer->evaluateWithObject(dune));
    EXPECT_EQ(counting->evaluations, 1);
    // An And with one child prints as that child alone, with no keyword or parentheses, and the
    // single quotes come back as double quotes.
    EXPECT_EQ(counting->predicateFormat(), s("title == \"Dune\""));

    // The variables given at evaluation reach the block unchanged: with min 3, an object of 5
    // passes and 2 does not.
    const PredicatePtr block = Predicate::predicateWithBlock([](const QVariant &object, const QVariantMap &variables) {
        return object.toInt() > variables.value(s("min")).toInt();
    });
    EXPECT_TRUE(block->evaluateWithObject(5, {{s("min"), 3}}));
    EXPECT_FALSE(block->evaluateWithObject(2, {{s("min"), 3}}));
    // Functions cannot be compared by content, so a block predicate equals itself but not one made
    // from another block.
    EXPECT_TRUE(block->isEqual(*block));
    EXPECT_FALSE(
        block->isEqual(*Predicate::predicateWithBlock([](const QVariant &, const QVariantMap &) { return true; })));
}

} // namespace
