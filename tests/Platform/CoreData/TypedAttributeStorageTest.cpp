/*
 * Checks that attribute values of every type, and nil, keep their value and type in memory, after
 * a save and after an update, and that changing one attribute leaves its neighbours alone. A
 * typical test sets values in the fixture's current context, has them saved, and reads them
 * through a second context with its own coordinator on the same file. Other tests cover key
 * lookup, long strings, the sharing of committed values, and the old values recorded between two
 * rounds of pending changes. The fixture's context and store name are shared state that tests
 * replace as they go.
 */
#include "ContextTestHelpers.h"
#include "FetchRequest.h"
#include "KeyValueCoding.h"
#include "ManagedObject.h"
#include "ManagedObjectContext.h"
#include "ObjectModel.h"
#include "PersistentStoreCoordinator.h"

#include <QtCore/QTemporaryDir>
#include <QtCore/QTimeZone>
#include <gtest/gtest.h>

#include <limits>
#include <string_view>

namespace {

using namespace coredata;

// Every attribute type, several strings beside each other, and a subentity whose own attribute takes the index
// right after its parent's attributes.
const char *typedModelJSON = R"({"entities": [
    {"name": "Record", "attributes": [
        {"name": "text", "type": "string"}, {"name": "small", "type": "integer16"},
        {"name": "medium", "type": "integer32"}, {"name": "large", "type": "integer64"},
        {"name": "real", "type": "double"}, {"name": "single", "type": "float"}, {"name": "decimal", "type": "decimal"},
        {"name": "flag", "type": "boolean"}, {"name": "when", "type": "date"}, {"name": "data", "type": "binary"},
        {"name": "plist", "type": "transformable"}, {"name": "first", "type": "string"},
        {"name": "second", "type": "string"}, {"name": "third", "type": "string"}],
     "relationships": [{"name": "owner", "destination": "Owner", "inverse": "records", "toMany": false}]},
    {"name": "Special", "parent": "Record", "attributes": [{"name": "extra", "type": "integer64"}]},
    {"name": "Owner", "attributes": [{"name": "name", "type": "string"}],
     "relationships": [{"name": "records", "destination": "Record", "inverse": "owner", "toMany": true}]}]})";

class TypedAttributeStorage : public ::testing::Test {
protected:
    void SetUp() override
    {
        foundation::Error error;
        model = ManagedObjectModel::modelFromJSON(typedModelJSON, &error);
        ASSERT_TRUE(model) << error.localizedFailureReason().toStdString();
        context = open();
    }

    // Makes a new coordinator and context on the file that `storeName` names at that moment.
    // Calling it again with the same name gives an independent view of the same file; changing the
    // name first gives an empty store. It uses EXPECT because ASSERT can't be used in a function
    // that returns a value.
    std::shared_ptr<ManagedObjectContext> open()
    {
        auto coordinator = std::make_shared<PersistentStoreCoordinator>(model);
        EXPECT_TRUE(coordinator->addPersistentStore(SQLiteStoreType, folder.filePath(storeName), {}, nullptr));
        auto made = std::make_shared<ManagedObjectContext>();
        made->setPersistentStoreCoordinator(coordinator);
        return made;
    }

    // The one saved object of an entity, read by a new context from the file.
    ManagedObjectPtr reread(const char *entity)
    {
        // What gets saved is the fixture's `context`, whichever one that is now. A test that
        // edited an object of another context has to assign that context first.
        testing_support::saveContext(*context);
        auto fresh = open();
        const auto objects = fresh->executeFetchRequest(FetchRequest(QString::fromLatin1(entity)), nullptr);
        EXPECT_EQ(objects.size(), 1);
        // Keeps the new context alive after this function returns, for as long as the test uses
        // the object. The next call replaces it.
        rereadContext = fresh;
        // Gives a null pointer when nothing was fetched, so callers assert the result before using
        // it.
        return objects.value(0);
    }

    QTemporaryDir folder;
    QString storeName = QStringLiteral("typed.sqlite");
    std::shared_ptr<ManagedObjectModel> model;
    std::shared_ptr<ManagedObjectContext> context;
    std::shared_ptr<ManagedObjectContext> rereadContext;
};

// One attribute and the value to write to it. `afterStore` is filled only where the store gives
// back another form than memory does.
struct TypedCase {
    const char *key;
    QVariant value;
    QVariant afterStore; // invalid: the same as `value`
};

QList<TypedCase> typedCases()
{
    // The odd 123 milliseconds show whether fractions of a second survive.
    const QDateTime utc = QDateTime::fromMSecsSinceEpoch(1600000000123LL, Qt::UTC);
    // 29200 days before 1970, in January 1890, plus 7 milliseconds: a negative count whose
    // fraction must not be lost or rounded the wrong way.
    const QDateTime beforeEpoch = QDateTime::fromMSecsSinceEpoch(-86400000LL * 365 * 80 + 7, Qt::UTC);
    // 10:30 at five hours ahead of UTC, which the store is expected to return as 05:30 UTC.
    const QDateTime offset = QDateTime(QDate(2020, 5, 17), QTime(10, 30), QTimeZone(3600 * 5));
    // QVariant() stands for nil, while the empty string and the empty byte array are real values
    // that must not turn into it. Integer types are tried at their limits. The binary value is
    // given its length of 8, because it starts with a zero byte that would otherwise end it at
    // once.
    return {
        {"text", QStringLiteral("Ærø – “quoted” 😀"), {}},
        {"text", QStringLiteral(""), {}},
        // A leading byte order mark is a character of the value, not an encoding mark to drop.
        {"text", QString(QChar(0xFEFF)) + QStringLiteral("marked"), {}},
        {"text", QVariant(), {}},
        {"small", qint64(-32768), {}},
        {"medium", qint64(2147483647), {}},
        {"large", std::numeric_limits<qint64>::min(), {}},
        {"large", std::numeric_limits<qint64>::max(), {}},
        {"large", qint64(0), {}},
        {"large", QVariant(), {}},
        {"real", -0.125, {}},
        {"real", 1e300, {}},
        {"real", QVariant(), {}},
        {"single", 2.5, {}},
        {"decimal", 12.75, {}},
        {"flag", true, {}},
        {"flag", false, {}},
        {"flag", QVariant(), {}},
        {"when", utc, {}},
        {"when", beforeEpoch, {}},
        // Kept as given in memory; the store keeps the instant in UTC.
        {"when", offset, offset.toUTC()},
        {"when", QVariant(), {}},
        {"data", QByteArray("\0binary\xff", 8), {}},
        {"data", QByteArray(""), {}},
        {"data", QVariant(), {}},
        {"plist", QVariantMap{{QStringLiteral("k"), QVariantList{qint64(1), QStringLiteral("two")}}}, {}},
        {"plist", QVariant(), {}},
    };
}

TEST_F(TypedAttributeStorage, EveryTypeAndNilRoundTripsInMemoryAndThroughTheStore)
{
    int run = 0;
    for (const TypedCase &test : typedCases()) {
        SCOPED_TRACE(std::string(test.key) + " = " + test.value.toString().toStdString());
        // Every case gets a file of its own, since reread() expects exactly one object of the
        // entity.
        storeName = QStringLiteral("typed-%1.sqlite").arg(++run);
        context = open();
        const QString key = QString::fromLatin1(test.key);
        auto record = context->insertNewObjectForEntityForName(QStringLiteral("Record"));
        record->setValueForKey(test.value, key);
        const QVariant inMemory = record->valueForKey(key);
        // Nil is compared separately from the value, so a failure shows directly when an empty
        // value and nil were confused.
        EXPECT_EQ(foundation::isNil(inMemory), foundation::isNil(test.value));
        EXPECT_EQ(inMemory, test.value);
        // Two QDateTime values are equal when they name the same instant, even with different
        // offsets. The time spec therefore needs its own check to show that memory keeps it as
        // given.
        if (test.value.typeId() == QMetaType::QDateTime)
            EXPECT_EQ(inMemory.toDateTime().timeSpec(), test.value.toDateTime().timeSpec());
        const auto stored = reread("Record");
        ASSERT_TRUE(stored);
        const QVariant expected = test.afterStore.isValid() ? test.afterStore : test.value;
        const QVariant read = stored->valueForKey(key);
        EXPECT_EQ(foundation::isNil(read), foundation::isNil(expected));
        EXPECT_EQ(read, expected);
        // QVariant converts between number types when comparing, so an integer read back as a
        // double could pass the check above. The type must match too.
        EXPECT_EQ(read.typeId(), expected.typeId());
        // A freshly read object has no edits, so its committed value must be the same as its
        // current one.
        EXPECT_EQ(stored->committedValuesForKeys({key}).value(key), expected);
    }
}

// The same values written by an update of a saved row, over a value of the same type or over nil.
TEST_F(TypedAttributeStorage, EveryTypeAndNilRoundTripsThroughAnUpdate)
{
    int run = 0;
    for (const TypedCase &test : typedCases()) {
        SCOPED_TRACE(std::string(test.key) + " = " + test.value.toString().toStdString());
        storeName = QStringLiteral("updated-%1.sqlite").arg(++run);
        context = open();
        const QString key = QString::fromLatin1(test.key);
        // The starting value is always the opposite of the tested one as regards nil. Where
        // several cases qualify the last one set wins, so the nil case for "text" starts from the
        // string with the byte order mark. An attribute without a nil case, such as "small", is
        // simply left unset.
        auto record = context->insertNewObjectForEntityForName(QStringLiteral("Record"));
        // A value of the same type to be replaced, or nil where the case writes a value.
        for (const TypedCase &other : typedCases())
            if (other.key == std::string_view(test.key) &&
                foundation::isNil(other.value) != foundation::isNil(test.value))
                record->setValueForKey(other.value, key);
        // "third" is not among the tested keys, so it can serve as a witness that updating another
        // attribute leaves it as it was.
        record->setValueForKey(QStringLiteral("neighbour"), QStringLiteral("third"));
        const auto saved = reread("Record");
        ASSERT_TRUE(saved);
        // The row now belongs to the context made by reread(). Without this assignment the next
        // reread() would save the old context, and the update would never reach the file.
        context = rereadContext;
        saved->setValueForKey(test.value, key);
        // The new value differs from the saved one in being nil or not, so the object must count
        // as updated; otherwise the save would have nothing to write.
        ASSERT_TRUE(saved->isUpdated());
        const auto stored = reread("Record");
        ASSERT_TRUE(stored);
        const QVariant expected = test.afterStore.isValid() ? test.afterStore : test.value;
        const QVariant read = stored->valueForKey(key);
        EXPECT_EQ(foundation::isNil(read), foundation::isNil(expected));
        EXPECT_EQ(read, expected);
        EXPECT_EQ(read.typeId(), expected.typeId());
        EXPECT_EQ(stored->valueForKey(QStringLiteral("third")), QVariant(QStringLiteral("neighbour")));
    }
}

// Keys are looked up fast by where their characters are; a key whose characters were changed in place names the
// property it names now.
TEST_F(TypedAttributeStorage, AKeyChangedInPlaceNamesItsNewProperty)
{
    auto record = context->insertNewObjectForEntityForName(QStringLiteral("Record"));
    // fromLatin1 allocates a buffer that can be edited in place. A QStringLiteral points at
    // constant data and would be copied on the first write, giving a new address.
    QString key = QString::fromLatin1("first");
    record->setValueForKey(QStringLiteral("one"), key);
    // constData() doesn't detach the string, so this is the address that was used for the lookup
    // above.
    const QChar *characters = key.constData();
    for (qsizetype i = 0; i < key.size(); ++i)
        key[i] = QLatin1Char("third"[i]);
    // "first" and "third" have the same length, so the edit needs no new buffer. If the address
    // had changed, the test would no longer show that the characters are compared as well.
    ASSERT_EQ(key.constData(), characters);
    record->setValueForKey(QStringLiteral("three"), key);
    EXPECT_EQ(record->valueForKey(key), QVariant(QStringLiteral("three")));
    EXPECT_EQ(record->valueForKey(QStringLiteral("first")), QVariant(QStringLiteral("one")));
    EXPECT_EQ(record->valueForKey(QStringLiteral("third")), QVariant(QStringLiteral("three")));
}

TEST_F(TypedAttributeStorage, NeighbouringStringsSurviveEditsOfOneAnother)
{
    auto record = context->insertNewObjectForEntityForName(QStringLiteral("Record"));
    record->setValueForKey(QStringLiteral("one"), QStringLiteral("first"));
    record->setValueForKey(QStringLiteral("two two"), QStringLiteral("second"));
    record->setValueForKey(QStringLiteral("three"), QStringLiteral("third"));
    // Checks all three strings after every step, with nil apart from empty for the middle one,
    // which is the one being edited.
    const auto expect = [&](const ManagedObjectPtr &object, const QVariant &first, const QVariant &second,
                            const QVariant &third) {
        EXPECT_EQ(object->valueForKey(QStringLiteral("first")), first);
        EXPECT_EQ(object->valueForKey(QStringLiteral("second")), second);
        EXPECT_EQ(object->valueForKey(QStringLiteral("third")), third);
        EXPECT_EQ(foundation::isNil(object->valueForKey(QStringLiteral("second"))), foundation::isNil(second));
    };
    expect(record, QStringLiteral("one"), QStringLiteral("two two"), QStringLiteral("three"));
    // The middle string is emptied, grown past its old length, set to nil and filled again, so it
    // both shrinks and grows between two neighbours that must stay as they are.
    const struct {
        QVariant second;
    } edits[] = {
        {QStringLiteral("")}, {QStringLiteral("a much longer second value")}, {QVariant()}, {QStringLiteral("2")}};
    for (const auto &edit : edits) {
        record->setValueForKey(edit.second, QStringLiteral("second"));
        expect(record, QStringLiteral("one"), edit.second, QStringLiteral("three"));
    }
    const auto stored = reread("Record");
    ASSERT_TRUE(stored);
    expect(stored, QStringLiteral("one"), QStringLiteral("2"), QStringLiteral("three"));
    stored->setValueForKey(QStringLiteral("changed first"), QStringLiteral("first"));
    expect(stored, QStringLiteral("changed first"), QStringLiteral("2"), QStringLiteral("three"));
    // The committed values were shared with the current ones; the edit must not reach them.
    EXPECT_EQ(stored->committedValuesForKeys({QStringLiteral("first")}).value(QStringLiteral("first")),
              QStringLiteral("one"));
}

// Rows read one after another reuse one another's string buffers: every row still gets exactly its own strings,
// whatever the lengths, nils and empty strings of the rows before it.
TEST_F(TypedAttributeStorage, ConsecutiveRowsReadTheirOwnStrings)
{
    // The order puts long, short, nil and empty values next to one another, so what an earlier row
    // left behind would show up in a later one.
    const QList<QVariant> texts{QStringLiteral("a fairly long first value with ünïcödé"),
                                QStringLiteral("short"),
                                QVariant(),
                                QStringLiteral(""),
                                QString(QChar(0xFEFF)) + QStringLiteral("marked"),
                                QString(300, QLatin1Char('z')),
                                QStringLiteral("😀"),
                                QStringLiteral("x")};
    for (qsizetype i = 0; i < texts.size(); ++i) {
        auto record = context->insertNewObjectForEntityForName(QStringLiteral("Record"));
        // The fetch asks for no order, so each row carries its own index, from which the expected
        // strings are found again.
        record->setValueForKey(qint64(i), QStringLiteral("large"));
        record->setValueForKey(texts.at(i), QStringLiteral("text"));
        // The second string runs through the list backwards, so one row mixes different lengths:
        // row 2 has nil in "text" and 300 characters in "second".
        record->setValueForKey(texts.at(texts.size() - 1 - i), QStringLiteral("second"));
    }
    testing_support::saveContext(*context);
    auto fresh = open();
    const auto records = fresh->executeFetchRequest(FetchRequest(QStringLiteral("Record")), nullptr);
    ASSERT_EQ(records.size(), texts.size());
    for (const auto &record : records) {
        const qint64 i = record->valueForKey(QStringLiteral("large")).toLongLong();
        SCOPED_TRACE(i);
        for (const auto &[key, expected] : {std::pair(QStringLiteral("text"), texts.at(i)),
                                            std::pair(QStringLiteral("second"), texts.at(texts.size() - 1 - i))}) {
            const QVariant read = record->valueForKey(key);
            EXPECT_EQ(foundation::isNil(read), foundation::isNil(expected));
            EXPECT_EQ(read, expected);
        }
    }
}

// Strings a row holds together beyond what its packed strings can address, written one at a time, read back from
// the store, and edited down and up again: every value and its neighbours stay whole.
TEST_F(TypedAttributeStorage, VeryLongStringsKeepTheirNeighbours)
{
    // The non-ASCII endings sit behind 40000 plain characters, so a string cut short or decoded at
    // the wrong place would lose or garble its end.
    const QString long1 = QString(40000, QLatin1Char('a')) + QStringLiteral("é end");
    const QString long2 = QString(40000, QLatin1Char('b')) + QStringLiteral("😀");
    const QString huge = QString(70000, QLatin1Char('c'));
    const QStringList keys{QStringLiteral("text"), QStringLiteral("first"), QStringLiteral("second"),
                           QStringLiteral("third")};
    auto record = context->insertNewObjectForEntityForName(QStringLiteral("Record"));
    const auto expect = [&](const ManagedObjectPtr &object, const QList<QVariant> &wanted) {
        for (qsizetype i = 0; i < keys.size(); ++i) {
            SCOPED_TRACE(keys.at(i).toStdString());
            const QVariant value = object->valueForKey(keys.at(i));
            // The length is compared first, which makes a truncated string easy to recognise among
            // values this long.
            EXPECT_EQ(value.toString().size(), wanted.at(i).toString().size());
            EXPECT_EQ(value, wanted.at(i));
        }
    };
    // In the order of `keys`, so the short string lies between two long ones. Together they come
    // to 150012 UTF-16 units: 40005, 5, 40002 and 70000.
    const QList<QVariant> written{long1, QStringLiteral("short"), long2, huge};
    for (qsizetype i = 0; i < keys.size(); ++i)
        record->setValueForKey(written.at(i), keys.at(i));
    expect(record, written);
    const auto stored = reread("Record");
    ASSERT_TRUE(stored);
    expect(stored, written);
    // "text" shrinks to one character and "third" from 70000 to 40005, while the two between them
    // are not written at all.
    const QList<QVariant> edited{QStringLiteral("x"), QStringLiteral("short"), long2, long1};
    stored->setValueForKey(QStringLiteral("x"), QStringLiteral("text"));
    stored->setValueForKey(long1, QStringLiteral("third"));
    expect(stored, edited);
    // The committed value must still be the one read from the store, although the current value
    // was replaced by a shorter one.
    EXPECT_EQ(stored->committedValuesForKeys({QStringLiteral("third")}).value(QStringLiteral("third")), huge);
    // Growing "first" from 5 to 70000 characters makes the row very long again, this time through
    // a string in the middle.
    stored->setValueForKey(huge, QStringLiteral("first"));
    expect(stored, {QStringLiteral("x"), huge, long2, long1});
}

TEST_F(TypedAttributeStorage, OldValuesAreKeptPerPropertyOfTheObjectsOwnEntity)
{
    auto owner = context->insertNewObjectForEntityForName(QStringLiteral("Owner"));
    // "Special" inherits the 14 attributes of "Record", so its own "extra" comes fifteenth, ahead
    // of the inherited relationship.
    auto special = context->insertNewObjectForEntityForName(QStringLiteral("Special"));
    special->setValueForKey(qint64(5), QStringLiteral("extra"));
    special->setValueForKey(QStringLiteral("before"), QStringLiteral("text"));
    // Announced as inserted: nothing to compare with, so no old values.
    EXPECT_TRUE(special->changedValuesForCurrentEvent().isEmpty());
    testing_support::saveContext(*context);
    // Closes the current event, so the changes below are recorded as a new one and compared with
    // the values just saved.
    context->processPendingChanges();

    // `extra` has the index right after the parent's attributes, where a slot counted from the parent would put
    // the relationship.
    special->setValueForKey(qint64(6), QStringLiteral("extra"));
    special->setValueForKey(foundation::objectValue(owner), QStringLiteral("owner"));
    special->setValueForKey(QStringLiteral("after"), QStringLiteral("text"));
    special->setValueForKey(QStringLiteral("later"), QStringLiteral("text"));
    const QVariantMap old = special->changedValuesForCurrentEvent();
    // Four assignments but three properties: "text" was set twice and has a single entry.
    EXPECT_EQ(old.size(), 3);
    EXPECT_EQ(old.value(QStringLiteral("extra")), QVariant(qint64(5)));
    EXPECT_EQ(old.value(QStringLiteral("text")), QStringLiteral("before")); // the first old value of the event
    // The old owner is nil, and value() returns an invalid variant for a missing key as well. Only
    // contains() tells a recorded nil from no record at all.
    EXPECT_TRUE(old.contains(QStringLiteral("owner")));
    EXPECT_TRUE(foundation::isNil(old.value(QStringLiteral("owner"))));
    // Old values belong to one event, so ending it must clear them although the changes themselves
    // are still unsaved.
    context->processPendingChanges();
    EXPECT_TRUE(special->changedValuesForCurrentEvent().isEmpty());
}

TEST_F(TypedAttributeStorage, AnInsertedObjectChangedInALaterEventKeepsItsOldValues)
{
    auto record = context->insertNewObjectForEntityForName(QStringLiteral("Record"));
    record->setValueForKey(qint64(1), QStringLiteral("large"));
    EXPECT_TRUE(record->changedValuesForCurrentEvent().isEmpty());
    // Ends the event in which the object was inserted. It has not been saved, so the old value
    // expected below can't come from the store: it is the 1 it held when that event ended.
    context->processPendingChanges();
    record->setValueForKey(qint64(2), QStringLiteral("large"));
    EXPECT_EQ(record->changedValuesForCurrentEvent(), (QVariantMap{{QStringLiteral("large"), qint64(1)}}));
}

} // namespace
