/*
 * Checks what an observer of a to-many relationship hears when members are added, removed,
 * replaced or reordered, and that the inverse side follows. The fixture builds a list and six
 * titled entries in an in-memory store. `heardAfter` puts a relationship into a known saved state,
 * observes it during one edit and returns the notifications in order, with objects reduced to
 * their titles so that expectations can be written as short strings.
 */
#include "ContextTestHelpers.h"
#include "KeyValueCoding.h"
#include "ManagedObject.h"
#include "ManagedObjectContext.h"
#include "ObjectModel.h"
#include "PersistentStoreCoordinator.h"

#include <gtest/gtest.h>

namespace {

using namespace coredata;
using foundation::KeyValueChangeKind;

// A list whose entries keep their order (in a join table) and whose pages are ordered too but kept through their
// to-one inverse; tags are unordered.
const char *const model = R"({"entities": [
    {"name": "List",
     "relationships": [
        {"name": "entries", "destination": "Entry", "inverse": "lists", "toMany": true, "ordered": true},
        {"name": "pages", "destination": "Entry", "inverse": "owner", "toMany": true, "ordered": true},
        {"name": "tags", "destination": "Entry", "inverse": "tagged", "toMany": true}]},
    {"name": "Entry", "attributes": [{"name": "title", "type": "string"}],
     "relationships": [
        {"name": "lists", "destination": "List", "inverse": "entries", "toMany": true},
        {"name": "owner", "destination": "List", "inverse": "pages"},
        {"name": "tagged", "destination": "List", "inverse": "tags", "toMany": true}]}]})";

// One notification. The titles of all objects in it are joined without a separator, so "ac" stands
// for the two entries a and c.
struct Heard {
    KeyValueChangeKind kind;
    QList<qsizetype> indexes;
    QString oldTitles;
    QString newTitles;
    // Lets `EXPECT_EQ` compare whole lists of notifications, so their number and order count as
    // well as their content.
    bool operator==(const Heard &) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// `Heard`; without it a mismatch would be printed as raw bytes.
void PrintTo(const Heard &heard, std::ostream *out)
{
    *out << "{kind " << int(heard.kind) << ", indexes [";
    for (const qsizetype index : heard.indexes)
        *out << index << ' ';
    *out << "], old \"" << heard.oldTitles.toStdString() << "\", new \"" << heard.newTitles.toStdString() << "\"}";
}

// Keeps the order of the collection, which is how the tests see the order of members. It is
// unambiguous only because each title is a single letter.
QString titles(const QVariant &objects)
{
    QString result;
    for (const QVariant &object : foundation::collectionElements(objects))
        result +=
            foundation::sharedObjectInValueAs<ManagedObject>(object)->valueForKey(QStringLiteral("title")).toString();
    return result;
}

class RelationshipChangeIndexesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto loaded = ManagedObjectModel::modelFromJSON(model);
        ASSERT_TRUE(loaded);
        auto coordinator = std::make_shared<PersistentStoreCoordinator>(loaded);
        ASSERT_TRUE(coordinator->addPersistentStore(InMemoryStoreType, {}, {}, nullptr));
        context = std::make_shared<ManagedObjectContext>();
        context->setPersistentStoreCoordinator(coordinator);
        list = context->insertNewObjectForEntityForName(QStringLiteral("List"));
        // Iterating a `QByteArray` covers just the six letters; a loop over the literal itself
        // would include its terminating zero and create a seventh entry.
        for (const char letter : QByteArray("abcxyz")) {
            auto entry = context->insertNewObjectForEntityForName(QStringLiteral("Entry"));
            entry->setValueForKey(QString(QLatin1Char(letter)), QStringLiteral("title"));
            entries.insert(letter, entry);
        }
    }

    // Builds a relationship value from entry letters in the given order. The local `list` hides
    // the fixture's member of the same name.
    QVariant values(const char *letters) const
    {
        QVariantList list;
        for (const char *letter = letters; *letter; ++letter)
            list.append(foundation::objectValue(entries.value(*letter)));
        return list;
    }

    // Starts the key at "abc", saved, then runs `edit` and answers what an observer heard.
    QList<Heard> heardAfter(const QString &key, const std::function<void()> &edit)
    {
        // Set and saved before the observer is added, so this reset is not heard itself and undoes
        // whatever an earlier case left in the key.
        list->setValueForKey(values("abc"), key);
        testing_support::saveContext(*context);
        QList<Heard> heard;
        const auto token = list->addObserver(
            key, foundation::KeyValueObservingOption::New | foundation::KeyValueObservingOption::Old,
            [&](const foundation::KeyValueChange &change) {
                heard.append({change.kind, change.indexes, titles(change.oldValue), titles(change.newValue)});
            });
        edit();
        // The callback writes to the local `heard` by reference, so it must be gone before the
        // method returns.
        list->removeObserver(token);
        return heard;
    }

    std::shared_ptr<ManagedObjectContext> context;
    ManagedObjectPtr list;
    QHash<char, ManagedObjectPtr> entries;
};

struct OrderedCase {
    const char *name;
    const char *wanted; // set as the whole value; empty when `added`/`removed` edit one member
    // A letter from the fixture's entries, or 0 for none. It takes precedence over `removed`, and
    // both over `wanted`.
    char added;
    char removed;
    QList<Heard> heard;
    const char *after;
};

// Removal indexes count in the old order and insertion indexes in the new one. From "abc" to
// "xac", b leaves index 1, giving "ac", and x then arrives at index 0. Members exchanged at
// unchanged positions are one Replacement, a pure reordering is a Setting with the full old and
// new values and no indexes, and setting equal members is not reported.
const OrderedCase orderedCases[] = {
    {"added member at the end", "", 'x', 0, {{KeyValueChangeKind::Insertion, {3}, "", "x"}}, "abcx"},
    {"removed member", "", 0, 'b', {{KeyValueChangeKind::Removal, {1}, "b", ""}}, "ac"},
    {"member swapped in place", "axc", 0, 0, {{KeyValueChangeKind::Replacement, {1}, "b", "x"}}, "axc"},
    {"two members swapped", "xbz", 0, 0, {{KeyValueChangeKind::Replacement, {0, 2}, "ac", "xz"}}, "xbz"},
    {"inserted at the front", "xabc", 0, 0, {{KeyValueChangeKind::Insertion, {0}, "", "x"}}, "xabc"},
    {"inserted in the middle", "abyc", 0, 0, {{KeyValueChangeKind::Insertion, {2}, "", "y"}}, "abyc"},
    {"removed from the middle", "ac", 0, 0, {{KeyValueChangeKind::Removal, {1}, "b", ""}}, "ac"},
    {"removed and inserted",
     "xac",
     0,
     0,
     {{KeyValueChangeKind::Removal, {1}, "b", ""}, {KeyValueChangeKind::Insertion, {0}, "", "x"}},
     "xac"},
    {"reordered", "cba", 0, 0, {{KeyValueChangeKind::Setting, {}, "abc", "cba"}}, "cba"},
    {"same members", "abc", 0, 0, {}, "abc"},
};

TEST_F(RelationshipChangeIndexesTest, OrderedChangesAreReportedWithTheirIndexes)
{
    // The two keys are stored differently, yet the same table of expectations has to hold for
    // both.
    for (const QString key : {QStringLiteral("entries"), QStringLiteral("pages")}) {
        for (const OrderedCase &orderedCase : orderedCases) {
            SCOPED_TRACE(key.toStdString() + ": " + orderedCase.name);
            const QList<Heard> heard = heardAfter(key, [&] {
                if (orderedCase.added)
                    list->addObjectToRelationship(entries.value(orderedCase.added), key);
                else if (orderedCase.removed)
                    list->removeObjectFromRelationship(entries.value(orderedCase.removed), key);
                else
                    list->setValueForKey(values(orderedCase.wanted), key);
            });
            EXPECT_EQ(heard, orderedCase.heard);
            // The notifications could be right while the relationship is not, so the resulting
            // order is checked on its own.
            EXPECT_EQ(titles(list->valueForKey(key)), QString::fromLatin1(orderedCase.after));
        }
    }
}

TEST_F(RelationshipChangeIndexesTest, ReplacedMembersLeaveAndJoinTheInverse)
{
    // The notifications are ignored here; `heardAfter` serves to start from a saved "abc".
    // Replacing b by x must clear b's to-one `owner` and set that of x.
    heardAfter(QStringLiteral("pages"), [&] { list->setValueForKey(values("axc"), QStringLiteral("pages")); });
    EXPECT_FALSE(entries.value('b')->objectForRelationship(QStringLiteral("owner")));
    EXPECT_EQ(entries.value('x')->objectForRelationship(QStringLiteral("owner")), list);

    // Here the inverse is itself to-many, so b must end with no lists at all and y with exactly
    // this one.
    heardAfter(QStringLiteral("entries"), [&] { list->setValueForKey(values("ayc"), QStringLiteral("entries")); });
    EXPECT_TRUE(entries.value('b')->objectsForRelationship(QStringLiteral("lists")).isEmpty());
    EXPECT_EQ(entries.value('y')->objectsForRelationship(QStringLiteral("lists")), QList<ManagedObjectPtr>{list});
}

TEST_F(RelationshipChangeIndexesTest, UnorderedChangesNameTheObjectsWithoutIndexes)
{
    // The two edits are heard as two notifications in the order they were made, each naming only
    // the object concerned. An unordered relationship has no positions, so the indexes stay empty.
    const QList<Heard> heard = heardAfter(QStringLiteral("tags"), [&] {
        list->addObjectToRelationship(entries.value('x'), QStringLiteral("tags"));
        list->removeObjectFromRelationship(entries.value('a'), QStringLiteral("tags"));
    });
    EXPECT_EQ(heard,
              (QList<Heard>{{KeyValueChangeKind::Insertion, {}, "", "x"}, {KeyValueChangeKind::Removal, {}, "a", ""}}));
}

} // namespace
