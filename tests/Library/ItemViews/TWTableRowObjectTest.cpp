/*
 * Exercises how row objects take their values from a dictionary and how they compare and hash
 * through Qt's property system. Two small classes stand in for real rows: one adds two properties
 * to the base, the other derives from it and adds none. Because they carry Q_OBJECT inside a .cpp
 * file, the generated .moc must be included at the end, after their definitions.
 */
#include "TWTableRowObject.h"

#include <QtCore/QSet>
#include <gtest/gtest.h>

namespace {

class TitledRowObject : public TWTableRowObject {
    Q_OBJECT
    Q_PROPERTY(QString title MEMBER m_title)
    Q_PROPERTY(int count MEMBER m_count)

public:
    using TWTableRowObject::TWTableRowObject;

private:
    QString m_title;
    int m_count = 0;
};

// Has the same properties as its superclass, so two objects with equal values differ in nothing
// but their class.
class SubtitledRowObject : public TitledRowObject {
    Q_OBJECT

public:
    using TitledRowObject::TitledRowObject;
};

} // namespace

TEST(TWTableRowObject, TakesItsPropertiesFromADictionary)
{
    const auto row = TWTableRowObject::rowObjectWithDictionary<TitledRowObject>(
        {{"title", "Dune"}, {"count", 3}, {"rowIdentifier", "r1"}, {"groupRow", true}, {"unknown", 1}});
    EXPECT_EQ(row->property("title").toString(), "Dune");
    EXPECT_EQ(row->property("count").toInt(), 3);
    EXPECT_EQ(row->rowIdentifier(), "r1");
    EXPECT_TRUE(row->isGroupRow());
    // QObject::setProperty would create a dynamic property for an undeclared name; an unknown
    // dictionary key must leave no such trace.
    EXPECT_FALSE(row->property("unknown").isValid());
    EXPECT_TRUE(TWTableRowObject::rowObjectWithDictionary({})->cellIdentifier().isNull());
}

TEST(TWTableRowObject, EqualityCoversEveryDeclaredPropertyOfTheClassAndItsSuperclasses)
{
    const QVariantMap values{{"title", "Dune"}, {"count", 3}, {"cellIdentifier", "c"}};
    const auto first = TWTableRowObject::rowObjectWithDictionary<TitledRowObject>(values);
    const auto second = TWTableRowObject::rowObjectWithDictionary<TitledRowObject>(values);
    EXPECT_TRUE(*first == *second);
    EXPECT_EQ(first->hash(), second->hash());
    EXPECT_EQ(QSet<size_t>({qHash(*first), qHash(*second)}).size(), 1);

    const QList<QByteArray> names = TWTableRowObject::propertyNamesParticipatingInEquality(*first->metaObject());
    // Inherited names come first, then those of the class itself in order of declaration.
    // QObject's own objectName is not among them, so naming an object does not affect equality.
    EXPECT_EQ(names, (QList<QByteArray>{"cellIdentifier", "rowIdentifier", "groupRow", "title", "count"}));

    // Each property, own or inherited, takes part.
    const std::pair<const char *, QVariant> changes[] = {
        {"title", "Emma"}, {"count", 4}, {"cellIdentifier", "d"}, {"rowIdentifier", "r"}, {"groupRow", true}};
    for (const auto &[name, value] : changes) {
        const auto changed = TWTableRowObject::rowObjectWithDictionary<TitledRowObject>(values);
        changed->setProperty(name, value);
        // Starting each time from a fresh copy keeps the changes apart, so every failure points to
        // the one property named in the message.
        EXPECT_FALSE(*first == *changed) << name;
    }
}

TEST(TWTableRowObject, ObjectsOfDifferentClassesAreNeverEqual)
{
    const QVariantMap values{{"title", "Dune"}, {"count", 3}};
    const auto base = TWTableRowObject::rowObjectWithDictionary<TitledRowObject>(values);
    const auto sub = TWTableRowObject::rowObjectWithDictionary<SubtitledRowObject>(values);
    // Tested both ways round, since a comparison that looked only at the left object's class or
    // properties could be asymmetric.
    EXPECT_FALSE(*base == *sub);
    EXPECT_FALSE(*sub == *base);
    EXPECT_TRUE(*base == *base);
}

#include "TWTableRowObjectTest.moc"
