/*
 * Checks the sorting of items by descriptors and the archived form of the descriptors. A
 * descriptor picks a value by key and compares it naturally or plainly; later descriptors decide
 * where earlier ones tie. Results are read back as titles, values or original positions, and the
 * positions make the order of tied items visible. The fixture pins the default locale around each
 * test, because natural comparison depends on it.
 */
#include "SortDescriptor.h"
#include "Error.h"
#include "PropertyListSerialization.h"

#include <QtCore/QDateTime>
#include <QtCore/QLocale>
#include <QtCore/QRandomGenerator>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace foundation;

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

// Without `creators` the entry is an invalid QVariant, which sorts as nil. `position` is not a
// sort key; it identifies an item after sorting.
QVariant item(const QString &title, const QVariant &creators = {}, int position = 0)
{
    return QVariantMap{{s("title"), title}, {s("creators"), creators}, {s("position"), position}};
}

QStringList titles(const QVariantList &items)
{
    QStringList result;
    for (const QVariant &each : items)
        result << each.toMap().value(s("title")).toString();
    return result;
}

// Natural order is the collation's, and the C locale the tests run in has none; pin one.
class SortDescriptorTest : public testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(m_previous); }

private:
    // A default-constructed QLocale takes the default in force at that moment. The fixture is
    // constructed before SetUp() runs, so this holds the earlier locale for TearDown() to put
    // back.
    QLocale m_previous;
};

TEST_F(SortDescriptorTest, NaturalComparisonOrdersDigitsByValueIgnoringCase)
{
    const QVariantList items{item(s("Item 10")), item(s("item 2")), item(s("Item 1"))};
    // By value 2 comes before 10, and case is ignored, so "item 2" falls between "Item 1" and
    // "Item 10".
    const SortDescriptor natural(s("title"), true, SortDescriptor::Comparison::NaturalCompare);
    EXPECT_EQ(titles(SortDescriptor::sortedArrayUsingDescriptors(items, {natural})),
              (QStringList{s("Item 1"), s("item 2"), s("Item 10")}));
    EXPECT_EQ(titles(SortDescriptor::sortedArrayUsingDescriptors(items, {natural.reversedSortDescriptor()})),
              (QStringList{s("Item 10"), s("item 2"), s("Item 1")}));
    // Plain comparison goes by code units.
    EXPECT_EQ(titles(SortDescriptor::sortedArrayUsingDescriptors(items, {SortDescriptor(s("title"))})),
              (QStringList{s("Item 1"), s("Item 10"), s("item 2")}));
    EXPECT_LT(natural.compareObject(item(s("Item 2")), item(s("item 10"))), 0);
    EXPECT_GT(natural.reversedSortDescriptor().compareObject(item(s("Item 2")), item(s("item 10"))), 0);
}

TEST_F(SortDescriptorTest, SeveralKeysSortStablyWithNilFirstAndMixedValuesInAFixedOrder)
{
    const QVariantList items{
        item(s("b"), s("Herbert"), 0), item(s("a"), s("Asimov"), 1), item(s("a"), s("Herbert"), 2),
        item(s("b"), s("Herbert"), 3), item(s("c"), QVariant(), 4),  item(s("a"), s("asimov"), 5),
    };
    // Creators decide first: nil gives position 4, Asimov 1 and 5, Herbert 0, 2 and 3. Descending
    // titles then split the Herbert group into b (0 and 3) and a (2).
    const QList<SortDescriptor> byCreatorThenTitleDescending{
        SortDescriptor(s("creators"), true, SortDescriptor::Comparison::NaturalCompare),
        SortDescriptor(s("title"), false)};
    QList<int> positions;
    for (const QVariant &each : SortDescriptor::sortedArrayUsingDescriptors(items, byCreatorThenTitleDescending))
        positions << each.toMap().value(s("position")).toInt();
    // Nil first; "Asimov" and "asimov" tie and keep their order, as do the two ("b", "Herbert").
    EXPECT_EQ(positions, (QList<int>{4, 1, 5, 0, 3, 2}));

    // Numbers by value, dates by time, and a mixture of kinds without a crash.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QVariantList mixed{QVariantMap{{s("v"), 10}},     QVariantMap{{s("v"), 2.5}},
                             QVariantMap{{s("v"), now}},    QVariantMap{{s("v"), now.addSecs(-1)}},
                             QVariantMap{{s("v"), s("x")}}, QVariantMap{}};
    QVariantList values;
    for (const QVariant &each : SortDescriptor::sortedArrayUsingDescriptors(mixed, {SortDescriptor(s("v"))}))
        values << each.toMap().value(s("v"));
    // The kinds come out in groups: nil, numbers, strings, dates. The double 2.5 and the integer
    // 10 compare by value despite their different types.
    EXPECT_EQ(values, (QVariantList{QVariant(), 2.5, 10, s("x"), now.addSecs(-1), now}));
    // A key nobody answers reads as nil for everyone, which keeps the order.
    EXPECT_EQ(SortDescriptor::sortedArrayUsingDescriptors({1, 2, 3}, {SortDescriptor(s("missing"))}),
              (QVariantList{1, 2, 3}));
}

// Sorting many objects at once (collation keys made once, on several threads) agrees with comparing pair by pair,
// over strings with digits, case, accents, punctuation and empty ones, nils and numbers mixed in.
TEST_F(SortDescriptorTest, SortingManyAgreesWithComparingPairByPair)
{
    // The fixed seed gives the same items on each run, so a mismatch can be reproduced.
    QRandomGenerator random(20261215);
    const QStringList pieces{s("Émile"),   s("emile"),   s("Zoë"),      s("zoe"),      s("Item 2"),
                             s("item 10"), s("Item 02"), s("ångström"), s("Angstrom"), s("the"),
                             s("Ü-Boot"),  s("10"),      s("9"),        s(""),         s(" "),
                             s("straße"),  s("STRASSE"), s("co-op"),    s("coop"),     s("Ødegaard")};
    const auto randomValue = [&](bool mayBeNumber) -> QVariant {
        // Of ten equally likely draws, one gives nil, one a number from 0 to 19, and the others
        // text. Where numbers are not allowed, the second draw falls through to text as well.
        switch (random.bounded(10)) {
        case 0:
            return {};
        case 1:
            if (mayBeNumber)
                return random.bounded(20);
            [[fallthrough]];
        default: {
            QString text;
            // Joins one to three pieces, adding a space only while more are to come. With 20
            // pieces and 12,000 items, equal keys are frequent, which puts the stability of the
            // sort to the test.
            for (int words = 1 + random.bounded(3); words > 0; --words)
                text += pieces.at(random.bounded(pieces.size())) + (words > 1 ? s(" ") : QString());
            return text;
        }
        }
    };
    QVariantList items;
    for (int position = 0; position < 12000; ++position)
        items.append(QVariantMap{{s("creators"), randomValue(true)},
                                 {s("title"), randomValue(true)},
                                 // Only strings and nil, as a shelf's keys are.
                                 {s("author"), randomValue(false)},
                                 {s("name"), randomValue(false)},
                                 {s("position"), position}});
    // The lists vary natural and plain comparison, direction, and keys with and without numbers,
    // so that preparing keys in advance is checked for each of these mixtures.
    const QList<QList<SortDescriptor>> sorts{
        {SortDescriptor(s("creators"), true, SortDescriptor::Comparison::NaturalCompare),
         SortDescriptor(s("title"), false, SortDescriptor::Comparison::NaturalCompare)},
        {SortDescriptor(s("title"), false, SortDescriptor::Comparison::NaturalCompare), SortDescriptor(s("creators"))},
        {SortDescriptor(s("creators")), SortDescriptor(s("title"), true, SortDescriptor::Comparison::NaturalCompare)},
        {SortDescriptor(s("author"), true, SortDescriptor::Comparison::NaturalCompare),
         SortDescriptor(s("name"), false, SortDescriptor::Comparison::NaturalCompare)},
        {SortDescriptor(s("name"), false, SortDescriptor::Comparison::NaturalCompare),
         SortDescriptor(s("author"), true, SortDescriptor::Comparison::NaturalCompare)},
    };
    for (const QList<SortDescriptor> &descriptors : sorts) {
        QVariantList expected = items;
        // Builds the reference order: the first descriptor that finds a difference decides.
        // compareObject already accounts for a descending descriptor, so its sign is used as it
        // is. Complete ties return false, as a strict ordering requires, and stable_sort then
        // keeps them in their original order.
        std::stable_sort(expected.begin(), expected.end(), [&](const QVariant &a, const QVariant &b) {
            for (const SortDescriptor &descriptor : descriptors)
                if (const int order = descriptor.compareObject(a, b))
                    return order < 0;
            return false;
        });
        const QVariantList sorted = SortDescriptor::sortedArrayUsingDescriptors(items, descriptors);
        // An ASSERT, because the loop below indexes both lists with the same row.
        ASSERT_EQ(sorted.size(), expected.size());
        // Positions are unique, so they reveal swapped items even if their keys are equal.
        // Counting gives one failure per sort instead of up to 12,000.
        int mismatches = 0;
        for (qsizetype row = 0; row < sorted.size(); ++row)
            mismatches += sorted.at(row).toMap().value(s("position")) != expected.at(row).toMap().value(s("position"));
        EXPECT_EQ(mismatches, 0) << descriptors.first().key().toStdString();
    }
}

TEST_F(SortDescriptorTest, ArchivesAsPropertyListsAndRefusesMalformedOnes)
{
    const QList<SortDescriptor> descriptors{
        SortDescriptor(s("creatorsCompositeStringForSorting"), true, SortDescriptor::Comparison::NaturalCompare),
        SortDescriptor(s("creationDate"), false)};
    const QVariantList archive = SortDescriptor::archivedPropertyList(descriptors);
    EXPECT_EQ(archive.first().toMap(), (QVariantMap{{s("key"), s("creatorsCompositeStringForSorting")},
                                                    {s("ascending"), true},
                                                    {s("selector"), s("bk_naturalCompare:")}}));
    // The round trip goes through XML text, so keys, directions and selectors must survive as
    // property-list types.
    const QByteArray xml = PropertyListSerialization::dataWithPropertyList(archive, PropertyListFormat::Xml);
    EXPECT_EQ(SortDescriptor::listFromArchivedPropertyList(PropertyListSerialization::propertyListWithData(xml)),
              descriptors);
    // Equal descriptors have to hash alike, here an original and one restored from its archive.
    EXPECT_EQ(qHash(descriptors[0]), qHash(*SortDescriptor::fromArchivedPropertyList(archive.first())));
    // A missing selector means plain comparison, whereas a missing `ascending` is refused below.
    EXPECT_EQ(SortDescriptor::fromArchivedPropertyList(QVariantMap{{s("key"), s("title")}, {s("ascending"), false}}),
              SortDescriptor(s("title"), false));

    // In turn: a key path with an empty component, a key that is not a string, no direction, an
    // unsupported selector, and a value that is not a dictionary.
    const QList<QVariant> refused{
        QVariantMap{{s("key"), s("a..b")}, {s("ascending"), true}},
        QVariantMap{{s("key"), 3}, {s("ascending"), true}},
        QVariantMap{{s("key"), s("title")}},
        QVariantMap{{s("key"), s("title")}, {s("ascending"), true}, {s("selector"), s("localizedCompare:")}},
        s("title"),
    };
    for (const QVariant &propertyList : refused) {
        Error error;
        EXPECT_FALSE(SortDescriptor::fromArchivedPropertyList(propertyList, &error));
        EXPECT_FALSE(error.localizedDescription().isEmpty());
    }
    // One malformed entry refuses the whole list, even after a good one, and a lone dictionary is
    // not taken for a list of one.
    EXPECT_FALSE(SortDescriptor::listFromArchivedPropertyList(QVariantList{archive.first(), refused.first()}));
    EXPECT_FALSE(SortDescriptor::listFromArchivedPropertyList(archive.first()));
}

} // namespace
