/*
 * Exercises reading, writing and observing properties by string key or dotted path on small
 * classes made for it. A property table maps the keys to getters and setters. Setters put their
 * assignment between a "will" and a "did" notice, and observers receive a change record, which a
 * recorder collects for comparison. Observed paths are followed anew when a link or a membership
 * changes, so many tests swap objects and then check which of them are still heard.
 */
#include "KeyValueObject.h"
#include "KeyValuePropertyTable.h"
#include "OrderedSet.h"

#include <QtCore/QSet>

#include <gtest/gtest.h>

namespace {

using namespace foundation;

// A small observable object: a name, a count, a to-one link, an ordered to-many list and an unordered set,
// a derived key and a key announced by hand.
class Node : public KeyValueObject {
public:
    explicit Node(QString name = {}) : m_name(std::move(name)) {}

    QString name() const { return m_name; }
    void setName(const QString &name)
    {
        // The assignment is passed as a callback so that it falls between the two notices: the old
        // value is read before it runs, the new one after it.
        changeValueForKey(QStringLiteral("name"), [&] { m_name = name; });
    }
    int count() const { return m_count; }
    void setCount(int count)
    {
        changeValueForKey(QStringLiteral("count"), [&] { m_count = count; });
    }
    std::shared_ptr<Node> child() const { return m_child; }
    void setChild(std::shared_ptr<Node> child)
    {
        // The pointer is moved inside the callback, so the old child is still in place when old
        // values are read along paths that cross it.
        changeValueForKey(QStringLiteral("child"), [&] { m_child = std::move(child); });
    }
    QVariantList items() const { return m_items; }
    void insertItem(const QVariant &item, qsizetype index)
    {
        // Changes to the list are announced by hand, with the same kind and indexes in both calls.
        // For an insertion the index is the place in the list after the change, so the element can
        // be reported by the second call alone.
        willChange(KeyValueChangeKind::Insertion, {index}, QStringLiteral("items"));
        m_items.insert(index, item);
        didChange(KeyValueChangeKind::Insertion, {index}, QStringLiteral("items"));
    }
    void removeItem(qsizetype index)
    {
        // For a removal the index is the place before the change. The first call has to come while
        // the element is still there, because that element is the old value observers get.
        willChange(KeyValueChangeKind::Removal, {index}, QStringLiteral("items"));
        m_items.removeAt(index);
        didChange(KeyValueChangeKind::Removal, {index}, QStringLiteral("items"));
    }
    void replaceItem(qsizetype index, const QVariant &item)
    {
        // A replacement needs both sides of the assignment: the old element is read at the index
        // before it, the new one at the same index after it.
        willChange(KeyValueChangeKind::Replacement, {index}, QStringLiteral("items"));
        m_items[index] = item;
        didChange(KeyValueChangeKind::Replacement, {index}, QStringLiteral("items"));
    }
    QVariantList members() const { return m_members; }
    void addMember(const QVariant &member)
    {
        // An unordered collection has no places to name, so the added objects themselves are
        // passed. Observers get them as the new value, with an empty index list.
        willChangeValueForKey(QStringLiteral("members"), KeyValueChangeKind::Insertion, {member});
        m_members.append(member);
        didChangeValueForKey(QStringLiteral("members"), KeyValueChangeKind::Insertion, {member});
    }
    // Reads the node's own name and the child's, and keyPathsForValuesAffectingValueForKey names
    // the same two inputs. One more input here needs an entry there, or observers of "fullName"
    // would not hear of its changes.
    QString fullName() const { return m_child ? m_name + QStringLiteral(" / ") + m_child->name() : m_name; }
    QString manual() const { return m_manual; }
    void setManual(const QString &value)
    {
        // The same wrapper as in the other setters, yet it assigns silently, because
        // automaticallyNotifiesObserversForKey refuses this key. Whoever wants the change heard
        // puts the "will" and "did" calls around the setter.
        changeValueForKey(QStringLiteral("manual"), [&] { m_manual = value; });
    }

    // Values for keys that start with "extra" and have no entry in the table. They are filled in
    // directly, without any notice to observers.
    QVariantMap extras;

protected:
    static const KeyValuePropertyTable &properties()
    {
        // Built on first use and then shared by all nodes. An entry without a setter is read-only
        // by key, even where the class has methods that change the data, as with "items". The
        // getter's return type also fixes what a written value must be converted to, such as int
        // for "count".
        static const KeyValuePropertyTable table =
            KeyValuePropertyTable()
                .property(QStringLiteral("name"), &Node::name, &Node::setName)
                .property(QStringLiteral("count"), &Node::count, &Node::setCount)
                .property(QStringLiteral("child"), &Node::child, &Node::setChild)
                .property(QStringLiteral("items"), &Node::items)
                .property(QStringLiteral("members"), &Node::members)
                .property(QStringLiteral("fullName"), &Node::fullName)
                .property(QStringLiteral("manual"), &Node::manual, &Node::setManual)
                // Two keys that depend on each other must not recurse.
                .property(QStringLiteral("ping"), &Node::name)
                .property(QStringLiteral("pong"), &Node::name);
        return table;
    }
    // Hands out the shared static table; the caller must not delete it.
    const KeyValuePropertyTable *keyValueProperties() const override { return &properties(); }

    // Names the paths whose changes also count as changes of the given key. "fullName" reaches
    // across a link with "child.name", so it has to follow a replaced child. "ping" and "pong"
    // name each other, which makes a cycle, and "name" is the way into it.
    QStringList keyPathsForValuesAffectingValueForKey(const QString &key) const override
    {
        if (key == u"fullName")
            return {QStringLiteral("name"), QStringLiteral("child.name")};
        if (key == u"ping")
            return {QStringLiteral("pong"), QStringLiteral("name")};
        if (key == u"pong")
            return {QStringLiteral("ping")};
        return {};
    }
    bool automaticallyNotifiesObserversForKey(const QString &key) const override { return key != u"manual"; }

    // Reached for keys without a table entry. With the "extra" prefix the answer comes from the
    // map, and is an invalid variant if the map lacks the key. Other keys go on to the base class,
    // which raises.
    QVariant valueForUndefinedKey(const QString &key) const override
    {
        if (key.startsWith(u"extra"))
            return extras.value(key);
        return KeyValueObject::valueForUndefinedKey(key);
    }

private:
    QString m_name;
    int m_count = 0;
    // Shared with whoever else holds the child. Null means there is none, and a path through it
    // then reads as nil.
    std::shared_ptr<Node> m_child;
    // Elements are plain values or nodes wrapped by objectValue; with nodes, a path can go on
    // through them.
    QVariantList m_items;
    // Stored as a list but announced as an unordered set, so observers learn nothing about places.
    QVariantList m_members;
    QString m_manual;
};

// A node that treats nil for "count" as zero, as bindings need.
class ZeroingNode : public Node {
protected:
    // An int cannot hold nil, so such a write arrives here and not at the setter. Calling
    // setCount, not touching the field, keeps observers informed. Other keys keep the inherited
    // treatment, which raises for scalars.
    void setNilValueForKey(const QString &key) override
    {
        if (key == u"count")
            setCount(0);
        else
            Node::setNilValueForKey(key);
    }
};

struct Recorder {
    QList<KeyValueChange> changes;
    KeyValueObject::ObserverAction action()
    {
        // The action holds a pointer to this recorder, so the recorder must stay where it is for
        // as long as an observed object may still report to it.
        return [this](const KeyValueChange &change) { changes.append(change); };
    }
};

// Makes two linked nodes and returns the first, which keeps the second alive through its child
// link. The link is set before anyone can observe it, so it leaves no record.
std::shared_ptr<Node> chain(const QString &a, const QString &b)
{
    auto first = std::make_shared<Node>(a);
    first->setChild(std::make_shared<Node>(b));
    return first;
}

TEST(KeyValueCoding, ReadsAndWritesKeysAndPathsThroughRelationships)
{
    auto root = chain(QStringLiteral("root"), QStringLiteral("child"));
    root->child()->setChild(std::make_shared<Node>(QStringLiteral("grandchild")));
    EXPECT_EQ(root->valueForKey(QStringLiteral("name")).toString(), QStringLiteral("root"));
    EXPECT_EQ(root->valueForKeyPath(QStringLiteral("child.child.name")).toString(), QStringLiteral("grandchild"));
    // The variant gives back the very object, not a copy, hence the comparison by address.
    EXPECT_EQ(objectInValue(root->valueForKey(QStringLiteral("child"))), root->child().get());

    root->setValueForKeyPath(QStringLiteral("renamed"), QStringLiteral("child.name"));
    EXPECT_EQ(root->child()->name(), QStringLiteral("renamed"));
    // The string is converted to the property's own type on the way in: "7" becomes the int 7.
    root->setValueForKey(QStringLiteral("7"), QStringLiteral("count"));
    EXPECT_EQ(root->count(), 7);
    auto other = std::make_shared<Node>(QStringLiteral("other"));
    // objectValue wraps the shared pointer for the journey, and the setter receives it as a
    // pointer to Node again. An empty variant, as below, arrives as a null pointer and clears the
    // link.
    root->setValueForKey(objectValue(other), QStringLiteral("child"));
    EXPECT_EQ(root->child(), other);
    root->setValueForKey(QVariant(), QStringLiteral("child"));
    EXPECT_EQ(root->child(), nullptr);
    // Through nil, reading answers nil and writing does nothing.
    EXPECT_FALSE(root->valueForKeyPath(QStringLiteral("child.name")).isValid());
    root->setValueForKeyPath(QStringLiteral("x"), QStringLiteral("child.name"));

    EXPECT_EQ(root->dictionaryWithValuesForKeys({QStringLiteral("name"), QStringLiteral("count")}),
              (QVariantMap{{QStringLiteral("name"), QStringLiteral("root")}, {QStringLiteral("count"), 7}}));
    root->setValuesForKeysWithDictionary({{QStringLiteral("name"), QStringLiteral("n")}, {QStringLiteral("count"), 2}});
    EXPECT_EQ(root->name(), QStringLiteral("n"));
    EXPECT_EQ(root->count(), 2);
}

TEST(KeyValueCoding, ToManyPathsCollectValuesAndCount)
{
    auto root = std::make_shared<Node>(QStringLiteral("root"));
    auto a = std::make_shared<Node>(QStringLiteral("a"));
    auto b = std::make_shared<Node>(QStringLiteral("b"));
    root->insertItem(objectValue(a), 0);
    root->insertItem(objectValue(b), 1);
    // When a path reaches a list, the rest of it is asked of each element and the answers are
    // gathered in list order. An operator such as "@count" is answered by the list itself, and is
    // 0 for an empty one.
    EXPECT_EQ(root->valueForKeyPath(QStringLiteral("items.name")).toList(),
              (QVariantList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(root->valueForKeyPath(QStringLiteral("items.@count")).toInt(), 2);
    EXPECT_EQ(root->valueForKeyPath(QStringLiteral("members.@count")).toInt(), 0);
    // Without the "@" this is the elements' own key "count", so the write goes to both nodes.
    root->setValueForKeyPath(5, QStringLiteral("items.count"));
    EXPECT_EQ(a->count(), 5);
    EXPECT_EQ(b->count(), 5);

    // Dictionaries answer their entries; plain values answer registered keys only.
    const QVariant dictionary = QVariantMap{{QStringLiteral("title"), QStringLiteral("Dune")}};
    EXPECT_EQ(valueForKeyPath(dictionary, QStringLiteral("title")).toString(), QStringLiteral("Dune"));
    EXPECT_EQ(valueForKey(dictionary, CountOperator).toInt(), 1);
    // A string has no such key at first, and the failure here shows that it is the registration
    // below that makes the same call succeed.
    EXPECT_THROW(valueForKey(QStringLiteral("a\nb"), QStringLiteral("kvcTestLines")), KeyValueCodingException);
    registerKeyForPlainValues(QStringLiteral("kvcTestLines"),
                              [](const QVariant &value) { return value.toString().split(u'\n'); });
    EXPECT_EQ(valueForKey(QStringLiteral("a\nb"), QStringLiteral("kvcTestLines")).toStringList(),
              (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
}

TEST(KeyValueCoding, UndefinedKeysNilAndWrongTypesGoToTheirHooks)
{
    Node node;
    // Caught by hand because the exception's name and the key it carries are checked too, which
    // EXPECT_THROW cannot do.
    try {
        node.valueForKey(QStringLiteral("nonsense"));
        FAIL() << "an undefined key must raise";
    } catch (const KeyValueCodingException &exception) {
        EXPECT_EQ(exception.name(), UndefinedKeyException);
        EXPECT_EQ(exception.userInfo().value(UnknownKeyUserInfoKey).toString(), QStringLiteral("nonsense"));
    }
    EXPECT_THROW(node.setValueForKey(1, QStringLiteral("nonsense")), KeyValueCodingException);
    // A read-only key cannot be set.
    EXPECT_THROW(node.setValueForKey(QStringLiteral("x"), QStringLiteral("fullName")), KeyValueCodingException);
    node.extras.insert(QStringLiteral("extraColour"), QStringLiteral("red"));
    EXPECT_EQ(node.valueForKey(QStringLiteral("extraColour")).toString(), QStringLiteral("red"));

    // nil: a string becomes empty, a scalar goes to setNilValueForKey.
    node.setName(QStringLiteral("x"));
    node.setValueForKey(QVariant(), QStringLiteral("name"));
    EXPECT_TRUE(node.name().isEmpty());
    // Node leaves setNilValueForKey as inherited, so nil for an int raises. The subclass below
    // turns the same write into 0, which the starting value 3 makes visible.
    EXPECT_THROW(node.setValueForKey(QVariant(), QStringLiteral("count")), KeyValueCodingException);
    ZeroingNode zeroing;
    zeroing.setCount(3);
    zeroing.setValueForKey(QVariant(), QStringLiteral("count"));
    EXPECT_EQ(zeroing.count(), 0);

    // An object of the wrong kind, or a plain value, for an object key.
    auto stranger = std::make_shared<KeyValueObject>();
    // The stranger is an observable object too, but not a Node: sharing the base class is not
    // enough to be accepted for "child".
    EXPECT_THROW(node.setValueForKey(objectValue(stranger), QStringLiteral("child")), KeyValueCodingException);
    EXPECT_THROW(node.setValueForKey(QStringLiteral("x"), QStringLiteral("child")), KeyValueCodingException);
}

TEST(KeyValueObserving, PriorNotificationComesBeforeTheChangeAndDidChangeCarriesOldAndNew)
{
    Node node(QStringLiteral("before"));
    QStringList seen;
    const auto token = node.addObserver(
        QStringLiteral("name"),
        KeyValueObservingOption::New | KeyValueObservingOption::Old | KeyValueObservingOption::Prior,
        [&](const KeyValueChange &change) {
            // node.name() is read during the call, and this proves the order: it is still "before"
            // in the prior call and "after" in the second. The prior call has no new value, shown
            // as "-".
            seen << QStringLiteral("%1 prior=%2 old=%3 new=%4 now=%5")
                        .arg(change.keyPath)
                        .arg(change.isPrior)
                        .arg(change.oldValue.toString(),
                             change.newValue.isValid() ? change.newValue.toString() : QStringLiteral("-"), node.name());
            EXPECT_EQ(change.object, &node);
            EXPECT_EQ(change.kind, KeyValueChangeKind::Setting);
        });
    node.setName(QStringLiteral("after"));
    EXPECT_EQ(seen, (QStringList{QStringLiteral("name prior=1 old=before new=- now=before"),
                                 QStringLiteral("name prior=0 old=before new=after now=after")}));
    // The token is what ends the observation. The rename after it must leave the two records of
    // the first change, prior and regular, as they were.
    node.removeObserver(token);
    node.setName(QStringLiteral("again"));
    EXPECT_EQ(seen.size(), 2);
}

TEST(KeyValueObserving, InitialReportsTheCurrentValueOnlyWhenNewIsAsked)
{
    Node node(QStringLiteral("now"));
    Recorder withNew, withoutNew;
    // Initial calls the action from inside addObserver, so a record exists although nothing has
    // changed yet. There is no earlier value to report, which leaves the old one invalid.
    node.addObserver(QStringLiteral("name"), KeyValueObservingOption::Initial | KeyValueObservingOption::New,
                     withNew.action());
    node.addObserver(QStringLiteral("name"), KeyValueObservingOption::Initial, withoutNew.action());
    ASSERT_EQ(withNew.changes.size(), 1);
    EXPECT_EQ(withNew.changes[0].newValue.toString(), QStringLiteral("now"));
    EXPECT_FALSE(withNew.changes[0].oldValue.isValid());
    ASSERT_EQ(withoutNew.changes.size(), 1);
    EXPECT_FALSE(withoutNew.changes[0].newValue.isValid());
}

TEST(KeyValueObserving, DependentKeysFireWhenTheirBaseKeysChange)
{
    auto node = chain(QStringLiteral("shelf"), QStringLiteral("item"));
    Recorder recorder;
    node->addObserver(QStringLiteral("fullName"), KeyValueObservingOption::New | KeyValueObservingOption::Old,
                      recorder.action());
    node->setName(QStringLiteral("case"));
    node->child()->setName(QStringLiteral("book"));
    // The dependency follows its own path: after the child is replaced, the new child counts, the old not.
    auto oldChild = node->child();
    node->setChild(std::make_shared<Node>(QStringLiteral("map")));
    oldChild->setName(QStringLiteral("ignored"));
    node->child()->setName(QStringLiteral("atlas"));
    QStringList values;
    for (const KeyValueChange &change : recorder.changes)
        values << change.oldValue.toString() + QStringLiteral(" -> ") + change.newValue.toString();
    // Five changes give four records: the rename of the replaced child to "ignored" is missing.
    // Replacing the child counts as a change of "child.name", hence the step from book to map.
    EXPECT_EQ(values,
              (QStringList{QStringLiteral("shelf / item -> case / item"), QStringLiteral("case / item -> case / book"),
                           QStringLiteral("case / book -> case / map"), QStringLiteral("case / map -> case / atlas")}));

    // Keys that depend on each other are expanded once, not forever.
    Recorder cycle;
    node->addObserver(QStringLiteral("ping"), KeyValueObservingOption::New, cycle.action());
    // The name change leads to "ping" directly and again by way of "pong". Both ways have to end
    // in one record.
    node->setName(QStringLiteral("loop"));
    EXPECT_EQ(cycle.changes.size(), 1);
}

TEST(KeyValueObserving, KeyPathObservationFollowsReplacedLinksAndLeavesTheOldOnes)
{
    // Builds root, a, b1 and c1 in a row, because the observed path crosses three links before it
    // reaches a name.
    auto a = chain(QStringLiteral("a"), QStringLiteral("b1"));
    a->child()->setChild(std::make_shared<Node>(QStringLiteral("c1")));
    auto root = std::make_shared<Node>(QStringLiteral("root"));
    root->setChild(a);

    Recorder recorder;
    root->addObserver(QStringLiteral("child.child.child.name"),
                      KeyValueObservingOption::New | KeyValueObservingOption::Old, recorder.action());
    a->child()->child()->setName(QStringLiteral("c1'"));
    ASSERT_EQ(recorder.changes.size(), 1);
    EXPECT_EQ(recorder.changes[0].newValue.toString(), QStringLiteral("c1'"));

    // Replace "a.b": the observation moves to the new b and its c.
    const std::shared_ptr<Node> oldB = a->child();
    auto newB = chain(QStringLiteral("b2"), QStringLiteral("c2"));
    // One replacement gives one record: its old value was read along the old chain, c1', and its
    // new value along the new chain, c2.
    a->setChild(newB);
    ASSERT_EQ(recorder.changes.size(), 2);
    EXPECT_EQ(recorder.changes[1].oldValue.toString(), QStringLiteral("c1'"));
    EXPECT_EQ(recorder.changes[1].newValue.toString(), QStringLiteral("c2"));

    oldB->child()->setName(QStringLiteral("unheard"));
    oldB->setChild(std::make_shared<Node>(QStringLiteral("unheard either")));
    EXPECT_EQ(recorder.changes.size(), 2);
    newB->child()->setName(QStringLiteral("c2'"));
    ASSERT_EQ(recorder.changes.size(), 3);
    EXPECT_EQ(recorder.changes[2].newValue.toString(), QStringLiteral("c2'"));

    // A nil link in the middle, then a new one.
    a->setChild(nullptr);
    a->setChild(chain(QStringLiteral("b3"), QStringLiteral("c3")));
    ASSERT_EQ(recorder.changes.size(), 5);
    // With the link cut the path ends in nil, so the new value is invalid. The observation has to
    // survive that, or the chain set next would not be reported.
    EXPECT_FALSE(recorder.changes[3].newValue.isValid());
    EXPECT_EQ(recorder.changes[4].newValue.toString(), QStringLiteral("c3"));
}

TEST(KeyValueObserving, ManualKeysAreAnnouncedOnlyByHand)
{
    Node node;
    Recorder recorder;
    node.addObserver(QStringLiteral("manual"), KeyValueObservingOption::New, recorder.action());
    node.setManual(QStringLiteral("silent"));
    EXPECT_TRUE(recorder.changes.isEmpty());
    // The value is read when the pair closes, so the setter has to stand between the two calls for
    // "heard" to be reported.
    node.willChangeValueForKey(QStringLiteral("manual"));
    node.setManual(QStringLiteral("heard"));
    node.didChangeValueForKey(QStringLiteral("manual"));
    ASSERT_EQ(recorder.changes.size(), 1);
    EXPECT_EQ(recorder.changes[0].newValue.toString(), QStringLiteral("heard"));
}

TEST(KeyValueObserving, ToManyChangesCarryKindIndexesAndElements)
{
    Node node;
    Recorder recorder;
    // Prior doubles the records: four operations give eight.
    node.addObserver(QStringLiteral("items"),
                     KeyValueObservingOption::New | KeyValueObservingOption::Old | KeyValueObservingOption::Prior,
                     recorder.action());
    node.insertItem(QStringLiteral("x"), 0);
    node.insertItem(QStringLiteral("y"), 1);
    node.replaceItem(0, QStringLiteral("z"));
    node.removeItem(1);
    // One row for one call of the observer. An operation takes two rows, the prior one first and
    // without a new value, since nothing has happened yet. The values list just the elements
    // concerned: replacing x by z gives {x} and {z}, not the full list with y.
    struct Expected {
        KeyValueChangeKind kind;
        bool prior;
        QVariant oldValue;
        QVariant newValue;
        QList<qsizetype> indexes;
    };
    const QList<Expected> expected{
        {KeyValueChangeKind::Insertion, true, QVariant(), QVariant(), {0}},
        {KeyValueChangeKind::Insertion, false, QVariant(), QVariantList{QStringLiteral("x")}, {0}},
        {KeyValueChangeKind::Insertion, true, QVariant(), QVariant(), {1}},
        {KeyValueChangeKind::Insertion, false, QVariant(), QVariantList{QStringLiteral("y")}, {1}},
        {KeyValueChangeKind::Replacement, true, QVariantList{QStringLiteral("x")}, QVariant(), {0}},
        {KeyValueChangeKind::Replacement,
         false,
         QVariantList{QStringLiteral("x")},
         QVariantList{QStringLiteral("z")},
         {0}},
        {KeyValueChangeKind::Removal, true, QVariantList{QStringLiteral("y")}, QVariant(), {1}},
        {KeyValueChangeKind::Removal, false, QVariantList{QStringLiteral("y")}, QVariant(), {1}},
    };
    // Has to stop the test on a mismatch, because the loop reads both lists by the same index.
    ASSERT_EQ(recorder.changes.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        // Adds the row number to a failure, which would otherwise not tell which call was wrong.
        SCOPED_TRACE(i);
        EXPECT_EQ(recorder.changes[i].kind, expected[i].kind);
        EXPECT_EQ(recorder.changes[i].isPrior, expected[i].prior);
        EXPECT_EQ(recorder.changes[i].oldValue, expected[i].oldValue);
        EXPECT_EQ(recorder.changes[i].newValue, expected[i].newValue);
        EXPECT_EQ(recorder.changes[i].indexes, expected[i].indexes);
    }

    // Unordered: the objects added, no indexes. Through a to-one link, a to-many change is a setting of the path.
    Recorder members, count;
    node.addObserver(QStringLiteral("members"), KeyValueObservingOption::New, members.action());
    auto parent = std::make_shared<Node>();
    auto child = std::make_shared<Node>();
    parent->setChild(child);
    parent->addObserver(QStringLiteral("child.items.@count"), KeyValueObservingOption::New, count.action());
    node.addMember(QStringLiteral("m"));
    // The item comes first and the index second: the number 1 is put in at place 0. The parent
    // sees its path go from 0 to 1, one record for one insertion.
    child->insertItem(1, 0);
    ASSERT_EQ(members.changes.size(), 1);
    EXPECT_EQ(members.changes[0].kind, KeyValueChangeKind::Insertion);
    EXPECT_EQ(members.changes[0].newValue, QVariantList{QStringLiteral("m")});
    EXPECT_TRUE(members.changes[0].indexes.isEmpty());
    ASSERT_EQ(count.changes.size(), 1);
    EXPECT_EQ(count.changes[0].kind, KeyValueChangeKind::Setting);
    EXPECT_EQ(count.changes[0].newValue.toInt(), 1);
}

TEST(KeyValueObserving, ObserversMayRemoveThemselvesAndOthersWhileBeingTold)
{
    Node node;
    // Declared ahead of the observers because their actions capture the tokens by reference. They
    // are read during a change, when addObserver has long returned and filled them in. With
    // Initial the action would run before that.
    KeyValueObject::ObserverToken first = 0, second = 0, third = 0;
    int firstCalls = 0, secondCalls = 0, thirdCalls = 0;
    first = node.addObserver(QStringLiteral("name"), KeyValueObservingOption::New, [&](const KeyValueChange &) {
        ++firstCalls;
        node.removeObserver(first);
        node.removeObserver(second); // not yet told of this change: it must not be
    });
    second = node.addObserver(QStringLiteral("name"), {}, [&](const KeyValueChange &) { ++secondCalls; });
    third = node.addObserver(QStringLiteral("name"), {}, [&](const KeyValueChange &) {
        ++thirdCalls;
        node.removeObserver(third);
    });
    // On this change the first observer removes itself and the second, and the third is still told
    // and then removes itself. The next change finds nobody left, which gives 1, 0 and 1 calls.
    node.setName(QStringLiteral("one"));
    node.setName(QStringLiteral("two"));
    EXPECT_EQ(firstCalls, 1);
    EXPECT_EQ(secondCalls, 0);
    EXPECT_EQ(thirdCalls, 1);
}

TEST(KeyValueObserving, ObjectsMayGoAwayWhileObserved)
{
    // Declared before the observed objects and so destroyed after them, which keeps the pointer in
    // its action valid throughout.
    Recorder recorder;
    auto root = std::make_shared<Node>();
    root->setChild(std::make_shared<Node>(QStringLiteral("child")));
    root->addObserver(QStringLiteral("child.name"), KeyValueObservingOption::New, recorder.action());
    // The link goes away while observed, inside a change of the root: nothing dangles.
    root->setChild(nullptr);
    ASSERT_EQ(recorder.changes.size(), 1);
    // An observer that releases the object it observes.
    auto doomed = std::make_shared<Node>();
    // The action drops the last reference, so the node is destroyed in the middle of its own
    // notification. Code that runs after observers have been told must not rely on the object
    // still being there.
    doomed->addObserver(QStringLiteral("name"), {}, [&](const KeyValueChange &) { doomed.reset(); });
    doomed->setName(QStringLiteral("bye"));
    EXPECT_EQ(doomed, nullptr);
    // The observed root goes away with an observation still registered along another object.
    auto shared = std::make_shared<Node>();
    {
        // Destroyed at the end of this block while its child lives on. The observation it set up
        // along the child has to go with it, or the rename below would report to a dead root.
        Node temporary;
        temporary.setChild(shared);
        temporary.addObserver(QStringLiteral("child.name"), {}, recorder.action());
    }
    shared->setName(QStringLiteral("still fine"));
    // The one record is still that of the cut link at the start.
    EXPECT_EQ(recorder.changes.size(), 1);
}

TEST(KeyValueObserving, PathsThroughToManyKeysObserveEveryMemberAndFollowMembership)
{
    Node root;
    const auto a = std::make_shared<Node>(QStringLiteral("a"));
    const auto b = std::make_shared<Node>(QStringLiteral("b"));
    root.insertItem(objectValue(a), 0);
    root.insertItem(objectValue(b), 1);
    Recorder names;
    root.addObserver(QStringLiteral("items.name"), KeyValueObservingOption::New | KeyValueObservingOption::Old,
                     names.action());
    Recorder childNames;
    // No member has a child yet, so this path starts out with nothing at its end. It must still be
    // followed, as the links are added later.
    root.addObserver(QStringLiteral("items.child.name"), {}, childNames.action());

    a->setName(QStringLiteral("A"));
    ASSERT_EQ(names.changes.size(), 1);
    // The value of this path is the collected list of names. One member's rename is therefore a
    // setting of the entire list, with both names in the old and the new value.
    EXPECT_EQ(names.changes[0].kind, KeyValueChangeKind::Setting);
    EXPECT_EQ(names.changes[0].oldValue, (QVariantList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(names.changes[0].newValue, (QVariantList{QStringLiteral("A"), QStringLiteral("b")}));

    // Membership itself changes the collected list, so the removal gives the second record.
    root.removeItem(0);
    EXPECT_EQ(names.changes.size(), 2);
    a->setName(QStringLiteral("gone"));
    EXPECT_EQ(names.changes.size(), 2) << "a member that left is no longer observed";

    const auto c = std::make_shared<Node>(QStringLiteral("c"));
    // After the removal b stands at place 0, so c goes in behind it. The insertion is the third
    // record and the rename the fourth, which shows that a new member is observed from its
    // arrival.
    root.insertItem(objectValue(c), 1);
    c->setName(QStringLiteral("C"));
    ASSERT_EQ(names.changes.size(), 4);
    EXPECT_EQ(names.changes.last().newValue, (QVariantList{QStringLiteral("b"), QStringLiteral("C")}));

    // The rest of the path follows to-one links of each member.
    const int before = int(childNames.changes.size());
    b->setChild(std::make_shared<Node>(QStringLiteral("x")));
    b->child()->setName(QStringLiteral("y"));
    EXPECT_EQ(childNames.changes.size(), before + 2);
}

// Keeps an ordered set and a set, announcing only real changes.
class Tagged : public KeyValueObject {
public:
    // Returns true if the new tags differ from the stored ones and were therefore stored and
    // announced. An ordered set compares by order too, so {a, b} and {b, a} differ.
    bool setOrderedTags(OrderedSet<QString> tags)
    {
        return changeValueIfDifferent(QStringLiteral("orderedTags"), m_orderedTags, std::move(tags));
    }
    // The same for a set without order, where {a, b} and {b, a} are equal and the call returns
    // false with no notice.
    bool setTags(QSet<QString> tags) { return changeValueIfDifferent(QStringLiteral("tags"), m_tags, std::move(tags)); }

private:
    OrderedSet<QString> m_orderedTags;
    QSet<QString> m_tags;
};

TEST(KeyValueObserving, SettersThatCompareNotifyOnlyOnARealChange)
{
    Tagged tagged;
    Recorder ordered;
    Recorder unordered;
    tagged.addObserver(QStringLiteral("orderedTags"), {}, ordered.action());
    tagged.addObserver(QStringLiteral("tags"), {}, unordered.action());

    // The rows build on one another, each compared with what the row before it left behind, so
    // their order matters. The third holds the same two elements as the second in a different
    // order, which is a change for the ordered set alone.
    const struct {
        OrderedSet<QString> orderedTags;
        QSet<QString> tags;
        bool orderedChanges;
        bool setChanges;
    } steps[] = {
        {{QStringLiteral("a"), QStringLiteral("b")}, {QStringLiteral("a"), QStringLiteral("b")}, true, true},
        {{QStringLiteral("a"), QStringLiteral("b")}, {QStringLiteral("b"), QStringLiteral("a")}, false, false},
        {{QStringLiteral("b"), QStringLiteral("a")}, {QStringLiteral("a"), QStringLiteral("b")}, true, false},
        {{QStringLiteral("b")}, {QStringLiteral("b")}, true, true},
    };
    qsizetype expectedOrdered = 0;
    qsizetype expectedUnordered = 0;
    for (const auto &step : steps) {
        EXPECT_EQ(tagged.setOrderedTags(step.orderedTags), step.orderedChanges);
        EXPECT_EQ(tagged.setTags(step.tags), step.setChanges);
        // A bool adds 0 or 1, so the totals grow just where a change is expected and end at 3 and
        // 2. Checking them after each step shows at once which setter gave a notice too many or
        // too few.
        expectedOrdered += step.orderedChanges;
        expectedUnordered += step.setChanges;
        EXPECT_EQ(ordered.changes.size(), expectedOrdered);
        EXPECT_EQ(unordered.changes.size(), expectedUnordered);
    }
}

} // namespace
