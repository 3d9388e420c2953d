/*
 * Checks a dictionary view of a QObject whose keys are the object-valued properties declared by
 * the target's own class. Values are read from the target on each request, and the target can be
 * exchanged later. The classes use Q_OBJECT in a source file, which is why the generated moc file
 * is included at the end.
 */
#include "BKMockingDictionary.h"

#include <QtCore/QRect>
#include <gtest/gtest.h>

namespace {

class Base : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString inherited MEMBER inherited)
public:
    QString inherited = QStringLiteral("from the base");
};

// Mixes two object-like properties, a string and a string list, with two plain values, an int and
// a QRect, which the dictionary must leave out.
class Item : public Base {
    Q_OBJECT
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QStringList authors MEMBER authors)
    Q_PROPERTY(int pages MEMBER pages)
    Q_PROPERTY(QRect frame MEMBER frame)
public:
    QString title = QStringLiteral("The Hobbit");
    QStringList authors{QStringLiteral("Tolkien")};
    int pages = 310;
    QRect frame;
};

TEST(BKMockingDictionaryTest, PresentsTheObjectPropertiesOfTheTargetsOwnClass)
{
    auto item = std::make_shared<Item>();
    BKMockingDictionary dictionary = mockingDictionary(item);
    EXPECT_EQ(dictionary.target(), item);
    EXPECT_EQ(dictionary.count(), 2);
    EXPECT_EQ(dictionary.keyEnumerator(), (QStringList{"title", "authors"}));
    EXPECT_EQ(dictionary.objectForKey(QStringLiteral("title")), QVariant(QStringLiteral("The Hobbit")));
    // Changed after the dictionary was made, and seen by the next lookup: the value is not a copy.
    item->title = QStringLiteral("Unfinished Tales");
    EXPECT_EQ(dictionary.objectForKey(QStringLiteral("title")), QVariant(QStringLiteral("Unfinished Tales")));
    EXPECT_FALSE(dictionary.objectForKey(QStringLiteral("pages")).isValid());
    EXPECT_FALSE(dictionary.objectForKey(QStringLiteral("frame")).isValid());
    EXPECT_FALSE(dictionary.objectForKey(QStringLiteral("inherited")).isValid());
    EXPECT_FALSE(dictionary.objectForKey(QStringLiteral("objectName")).isValid());

    auto base = std::make_shared<Base>();
    // The same property that was hidden as inherited on Item now counts, because Base itself
    // declares it.
    dictionary.setTarget(base);
    EXPECT_EQ(dictionary.keyEnumerator(), QStringList{"inherited"});
    dictionary.setTarget(nullptr);
    EXPECT_EQ(dictionary.count(), 0);
}

} // namespace

#include "BKMockingDictionaryTest.moc"
