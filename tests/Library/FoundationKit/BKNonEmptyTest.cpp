/*
 * Checks what counts as an empty value in a QVariant, and two helpers that build dictionaries
 * without such values, one from key and object pairs and one by asking a receiver for a list of
 * keys. Medium is a small key-value object that serves as receiver.
 */
#include "BKNonEmpty.h"

#include <KeyValueObject.h>

#include <QtCore/QDateTime>
#include <QtCore/QSet>
#include <QtCore/QUrl>
#include <gtest/gtest.h>

namespace {

TEST(BKNonEmptyTest, AnswersForEveryKindOfValue)
{
    // Numbers count as empty within a small tolerance of zero: 1e-13 does, 0.001 does not.
    // Strings, data and containers go by size and not by content, so a single space, one zero byte
    // or a list holding one null are all non-empty. Other types count by being present, even a
    // default QUrl.
    const struct {
        const char *name;
        QVariant value;
        bool expected;
    } cases[] = {
        {"missing", QVariant(), false},
        {"null", QVariant::fromValue(nullptr), false},
        {"zero", 0, false},
        {"1e-13", 1e-13, false},
        {"-1e-13", -1e-13, false},
        {"false", false, false},
        {"empty string", QString(""), false},
        {"null string", QString(), false},
        {"empty data", QByteArray(), false},
        {"empty list", QVariantList(), false},
        {"empty string list", QStringList(), false},
        {"empty dictionary", QVariantMap(), false},
        {"empty set", QVariant::fromValue(QSet<QString>()), false},
        {"0.001", 0.001, true},
        {"-2", -2, true},
        {"true", true, true},
        {"big unsigned", QVariant::fromValue(quint64(1) << 63), true},
        {"space", QString(" "), true},
        {"data", QByteArray("\0", 1), true},
        {"list", QVariantList{QVariant()}, true},
        {"dictionary", QVariantMap{{"k", QVariant()}}, true},
        {"set", QVariant::fromValue(QSet<QString>{"a"}), true},
        {"date", QDateTime::currentDateTime(), true},
        {"url", QUrl(), true},
    };
    // The name is printed on failure, since the loop would otherwise not show which row was wrong.
    for (const auto &c : cases)
        EXPECT_EQ(BK::isNonEmpty(c.value), c.expected) << c.name;
}

TEST(BKNonEmptyTest, DictionaryOfPairsSkipsEmptyObjectsAndReadsOn)
{
    // k3 holds a null, which is skipped like the other empty objects and does not end the list: k5
    // behind it still arrives.
    const QVariantMap dictionary = BK::dictionaryWithKeysAndNonEmptyObjects(
        {{"k1", QString("")}, {"k2", QString("x")}, {"k3", QVariant()}, {"k4", 0}, {"k5", 2.5}});
    EXPECT_EQ(dictionary, (QVariantMap{{"k2", QString("x")}, {"k5", 2.5}}));
}

class Medium : public foundation::KeyValueObject {
public:
    // Answers for the three members by hand and leaves other keys to the base class, which throws
    // for one it does not know.
    QVariant valueForKey(const QString &key) const override
    {
        if (key == u"title")
            return title;
        if (key == u"notes")
            return notes;
        if (key == u"rating")
            return rating;
        return KeyValueObject::valueForKey(key);
    }
    QString title = QStringLiteral("The Hobbit");
    QString notes;
    int rating = 0;
};

TEST(BKNonEmptyTest, ObjectsAreNonEmptyUnlessNull)
{
    EXPECT_TRUE(BK::isNonEmpty(foundation::objectValue(std::make_shared<Medium>())));
    EXPECT_FALSE(BK::isNonEmpty(foundation::objectValue(std::shared_ptr<Medium>())));
    // Lives on the stack, so the variant must not own it; only the pointer being null or not
    // decides the answer.
    Medium unowned;
    EXPECT_TRUE(BK::isNonEmpty(foundation::unownedObjectValue(&unowned)));
    EXPECT_FALSE(BK::isNonEmpty(foundation::unownedObjectValue(nullptr)));
}

TEST(BKNonEmptyTest, DictionaryOfValuesLeavesEmptyOnesOut)
{
    const auto medium = std::make_shared<Medium>();
    const QVariant receiver = foundation::objectValue(medium);
    const QStringList keys{"title", "notes", "rating"};
    // notes is a null string and rating is 0, so only title remains. Once rating is 4, the next
    // call includes it.
    EXPECT_EQ(BK::dictionaryWithNonEmptyValuesForKeys(receiver, keys), (QVariantMap{{"title", "The Hobbit"}}));
    medium->rating = 4;
    EXPECT_EQ(BK::dictionaryWithNonEmptyValuesForKeys(receiver, keys),
              (QVariantMap{{"title", "The Hobbit"}, {"rating", 4}}));
    // An unknown key on an object is an error, whereas "c", absent from the map below, is simply
    // left out.
    EXPECT_THROW(BK::dictionaryWithNonEmptyValuesForKeys(receiver, {"noSuchKey"}), foundation::KeyValueCodingException);

    const QVariantMap dictionary{{"a", 1}, {"b", QString()}};
    EXPECT_EQ(BK::dictionaryWithNonEmptyValuesForKeys(dictionary, {"a", "b", "c"}), (QVariantMap{{"a", 1}}));
    // With no receiver there is nothing to ask, and the result is an empty map.
    EXPECT_EQ(BK::dictionaryWithNonEmptyValuesForKeys(QVariant(), {"a"}), QVariantMap());
}

} // namespace
