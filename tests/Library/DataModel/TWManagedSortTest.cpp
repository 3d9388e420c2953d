/*
 * Checks how a sort keeps its list of descriptors and what is derived from it. Descriptors are
 * written to one string attribute as a property list of keys and directions, and are rebuilt from
 * that text when read. Titles, direction names and change notifications follow from the stored
 * list. A new sort chooses its descriptors by looking at the sorts it is given: first the defaults
 * in order, then the document's catalogue of medium keys. The helpers at the top build descriptors
 * and shorten lists of them for comparison.
 */
#include "FakeLibraryDocument.h"

#include "TWManagedSort.h"
#include "TWSortDescriptorMediumKeyPathHolder.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>

namespace {

using foundation::SortDescriptor;

// Builds descriptors with the natural comparison, which is also what reading a stored sort yields.
// A descriptor with another comparison would not equal one read back.
SortDescriptor natural(const QString &key, bool ascending)
{
    return SortDescriptor(key, ascending, SortDescriptor::Comparison::NaturalCompare);
}

// Writes a descriptor as its key plus a sign, so "rating" descending becomes "rating-". The
// comparison is lost on the way, so tests that care about it check it separately.
QStringList keysOf(const QList<SortDescriptor> &descriptors)
{
    QStringList keys;
    for (const SortDescriptor &descriptor : descriptors)
        keys.append(descriptor.key() + (descriptor.ascending() ? QStringLiteral("+") : QStringLiteral("-")));
    return keys;
}

class SortTest : public ::testing::Test {
protected:
    // Without descriptors the setter is not called at all, so the attribute stays as inserted.
    // That is the state of a sort the user has just added.
    std::shared_ptr<TWManagedSort> newSort(const QList<SortDescriptor> &descriptors = {})
    {
        auto sort = document.insert<TWManagedSort>(QStringLiteral("Sort"));
        if (!descriptors.isEmpty())
            sort->setSortDescriptors(descriptors);
        return sort;
    }

    FakeLibraryDocument document;
};

TEST_F(SortTest, DefaultSortsInOrder)
{
    // The position of each default matters: new sorts take them in this order, and other tests
    // here refer to them by index.
    const auto &defaults = TWManagedSort::defaultSortDescriptorsArray();
    ASSERT_EQ(defaults.size(), 5);
    const QList<QStringList> expected{
        {"typeForSorting+"},
        {"creatorsCompositeStringForSorting+", "titleForSorting+"},
        {"creatorsCompositeStringForSorting+", "publishDateForSorting+"},
        {"seriesSingularStringForSorting+", "numberInSeriesForSorting+"},
        {"creationDateForSorting-"},
    };
    for (qsizetype i = 0; i < defaults.size(); ++i) {
        EXPECT_EQ(keysOf(defaults[i]), expected[i]) << i;
        for (const SortDescriptor &descriptor : defaults[i])
            EXPECT_EQ(descriptor.comparison(), SortDescriptor::Comparison::NaturalCompare);
    }
}

TEST_F(SortTest, StoredFormIsAPropertyListPythonReads)
{
    const auto sort = newSort({natural(QStringLiteral("creatorsCompositeStringForSorting"), true),
                               natural(QStringLiteral("publishDateForSorting"), false)});
    // An independent reader is used because a writer and reader that share a mistake would still
    // agree with each other.
    QProcess python;
    python.start(
        QStringLiteral("python3"),
        {QStringLiteral("-c"),
         QStringLiteral("import json, plistlib, sys; print(json.dumps(plistlib.loads(sys.stdin.buffer.read())))")});
    ASSERT_TRUE(python.waitForStarted()) << "python3 is needed as the reference reader";
    python.write(sort->sortDescriptorsProperyListString().toUtf8());
    // The script reads to the end of its input before printing anything. Without closing the
    // channel it would keep waiting, and waitForFinished() would run into its timeout.
    python.closeWriteChannel();
    ASSERT_TRUE(python.waitForFinished());
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QJsonArray read = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
    // An entry holds the key and the direction and nothing else. The comparison is not stored, so
    // it has to be supplied when reading. Entries keep their order, as it decides precedence.
    const QJsonArray expected{
        QJsonObject{{"key", "creatorsCompositeStringForSorting"}, {"ascending", true}},
        QJsonObject{{"key", "publishDateForSorting"}, {"ascending", false}},
    };
    EXPECT_EQ(read, expected);
}

TEST_F(SortTest, ReadingGivesNaturalDescriptorsWithoutDoublingTheSuffix)
{
    const auto sort = newSort();
    // As another version wrote it: a plain key, a sort key, a malformed entry and a numeric direction.
    sort->setSortDescriptorsProperyListString(QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><array>"
        "<dict><key>key</key><string>title</string><key>ascending</key><false/></dict>"
        "<dict><key>key</key><string>ratingForSorting</string><key>ascending</key><integer>1</integer></dict>"
        "<dict><key>key</key><string>a..b</string><key>ascending</key><true/></dict>"
        "<dict><key>ascending</key><true/></dict>"
        "</array></plist>"));
    // Four entries go in and two come out. "title" gains the ForSorting suffix, while
    // "ratingForSorting" keeps the one it has. The integer 1 counts as true. "a..b" and the entry
    // without a key are dropped without spoiling the rest.
    EXPECT_EQ(sort->sortDescriptors(), (QList<SortDescriptor>{natural(QStringLiteral("titleForSorting"), false),
                                                              natural(QStringLiteral("ratingForSorting"), true)}));
}

TEST_F(SortTest, SettingTheSameSortRecordsNoChange)
{
    const auto sort = newSort(TWManagedSort::defaultSortDescriptorsArray()[1]);
    document.files.save();
    EXPECT_FALSE(document.files.context->hasChanges());
    // Equal descriptors must not touch the attribute, or choosing the sort already in use would
    // leave the document with unsaved changes.
    sort->setSortDescriptors(TWManagedSort::defaultSortDescriptorsArray()[1]);
    EXPECT_FALSE(sort->hasChanges());
    EXPECT_FALSE(document.files.context->hasChanges());

    // No descriptors store nothing at all, and the title says so.
    sort->setSortDescriptors({});
    // The primitive value is read to tell a null attribute from an archive of an empty list, which
    // the typed getter would show alike.
    EXPECT_TRUE(sort->primitiveValueForKey(QStringLiteral("sortDescriptorsProperyListString")).isNull());
    EXPECT_TRUE(sort->sortDescriptors().isEmpty());
    EXPECT_EQ(sort->title(), "unsorted");
    document.files.save();
    // Clearing a sort that is already empty goes from null to null and so must not count as a
    // change either.
    sort->setSortDescriptors({});
    EXPECT_FALSE(sort->hasChanges());
}

TEST_F(SortTest, TitlesNameKeysAndTheDirectionOfDescendingOnes)
{
    const auto sort = newSort({natural(QStringLiteral("creatorsCompositeStringForSorting"), true),
                               natural(QStringLiteral("publishDateForSorting"), false)});
    const LibraryDocumentMediumKeys &keys = *document.mediumKeys();
    // The catalogue knows keys without the ForSorting suffix, so a title has to strip it from the
    // descriptor's key before asking for the name.
    const QString creators = keys.localizedNameForSortingKeyPath(QStringLiteral("creatorsCompositeString"), {});
    const QString published = keys.localizedNameForSortingKeyPath(QStringLiteral("publishDate"), {});
    // Ascending is taken for granted and left unsaid; a descending key has its direction added in
    // brackets. Hence nothing follows the creators, and "(Now–past)" follows the date.
    EXPECT_EQ(sort->title(), creators + QStringLiteral(", ") + published + QStringLiteral(" (Now–past)"));
    // For one media type the keys take that type's names.
    EXPECT_EQ(
        TWManagedSort::localizedTitleForSortDescriptors(sort->sortDescriptors(), QStringLiteral("Book"), &document),
        keys.localizedNameForSortingKeyPath(QStringLiteral("creatorsCompositeString"), {QStringLiteral("Book")}) +
            QStringLiteral(", ") +
            keys.localizedNameForSortingKeyPath(QStringLiteral("publishDate"), {QStringLiteral("Book")}) +
            QStringLiteral(" (Now–past)"));
    // Fixes one real name, since the checks above would also pass if the catalogue returned empty
    // names.
    EXPECT_EQ(creators, "Creators");
}

TEST_F(SortTest, DirectionNamesFollowTheKindOfValue)
{
    struct Case {
        const char *key;
        const char *ascending;
        const char *descending;
    };
    // The wording depends on what the key holds: text, rating, date, number, yes or no, price or
    // colour. Both "title" and "titleForSorting" are listed because keys occur with and without
    // the suffix and must be named alike.
    const Case cases[] = {
        {"title", "A–z", "Z–a"},
        {"titleForSorting", "A–z", "Z–a"},
        {"creatorsCompositeString", "A–z", "Z–a"},
        {"rating", "1–5", "5–1"},
        {"publishDate", "Past–now", "Now–past"},
        {"pages", "0–9", "9–0"},
        {"boxWidthInInches", "0–9", "9–0"},
        {"rare", "No–yes", "Yes–no"},
        {"price", "Low–high", "High–low"},
        {"coverImageColorsCompositeString", "Dark–light", "Light–dark"},
        {"type", "A–z", "Z–a"},
    };
    for (const Case &each : cases) {
        const QString key = QString::fromLatin1(each.key);
        // The names contain an en dash, which takes several bytes in UTF-8, so fromUtf8 is needed
        // for them; the keys are plain ASCII. The two calls also cover both ways to ask, by key
        // and by descriptor.
        EXPECT_EQ(TW::localizedNameOfSortDirectionForSortKey(key, true), QString::fromUtf8(each.ascending)) << each.key;
        EXPECT_EQ(TW::localizedNameOfSortDirection(natural(key, false)), QString::fromUtf8(each.descending))
            << each.key;
    }
    EXPECT_TRUE(TW::localizedNameOfSortDirectionForSortKey(QString(), true).isNull());
}

TEST_F(SortTest, NewSortsTakeTheFirstUnusedDefault)
{
    const auto &defaults = TWManagedSort::defaultSortDescriptorsArray();
    // Only the second default present: the first is free.
    const auto second = newSort(defaults[1]);
    auto added = newSort();
    // The new sort is in the list it is compared with, as it would be in a document. Having no
    // descriptors, it must not count as using a default.
    added->setupSortDescriptorsConsideringExistingSorts({second, added});
    EXPECT_EQ(added->sortDescriptors(), defaults[0]);

    // The first two present: the third, whose keys differ from the second only in the second descriptor.
    added = newSort();
    added->setupSortDescriptorsConsideringExistingSorts({newSort(defaults[0]), second});
    // The second and third defaults both start with creators, so comparing first keys alone would
    // skip the third. The whole key list of a default has to match.
    EXPECT_EQ(added->sortDescriptors(), defaults[2]);

    // Directions do not matter; a longer sort that starts with a default's keys uses it.
    auto reversedType = newSort({natural(QStringLiteral("typeForSorting"), false)});
    auto longer =
        newSort({natural(QStringLiteral("creatorsCompositeStringForSorting"), false),
                 natural(QStringLiteral("titleForSorting"), true), natural(QStringLiteral("pagesForSorting"), true)});
    added = newSort();
    // The reversed type sort uses up the first default. The longer one begins with creators and
    // title and so uses up the second, despite its own direction and extra key. The third is the
    // first one left.
    added->setupSortDescriptorsConsideringExistingSorts({reversedType, longer});
    EXPECT_EQ(added->sortDescriptors(), defaults[2]);
}

TEST_F(SortTest, WithAllDefaultsPresentANewSortTakesTheFirstFreeCatalogueKey)
{
    QList<std::shared_ptr<TWManagedSort>> existing;
    for (const auto &defaultSort : TWManagedSort::defaultSortDescriptorsArray())
        existing.append(newSort(defaultSort));

    // The first catalogue key that no sort starts with.
    QStringList catalogue;
    // The first callback has nothing to do here; the second collects the keys in catalogue order,
    // which is the order in which a new sort tries them.
    document.mediumKeys()->enumerateKeyPathsForMediaTypes(
        std::nullopt, false, [](const QString &, bool *) {},
        [&](const QString &key, bool *) { catalogue.append(key); });
    ASSERT_FALSE(catalogue.isEmpty());
    // Five defaults give four starting keys, because two of them start with the creators. In this
    // stage a key is taken when a sort starts with it, not when it appears further down.
    const QStringList taken{"typeForSorting", "creatorsCompositeStringForSorting", "seriesSingularStringForSorting",
                            "creationDateForSorting"};
    QString expected;
    // Repeats the expected search independently of the sort. Catalogue keys lack the suffix, so it
    // is added before comparing.
    for (const QString &key : catalogue)
        if (!taken.contains(key + QStringLiteral("ForSorting"))) {
            expected = key;
            break;
        }
    auto added = newSort();
    added->setupSortDescriptorsConsideringExistingSorts(existing);
    // The result is one ascending descriptor whose key has the suffix added back.
    EXPECT_EQ(added->sortDescriptors(), QList<SortDescriptor>{natural(expected + QStringLiteral("ForSorting"), true)});

    // A sort starting with that key makes the next one skip it too.
    existing.append(added);
    auto next = newSort();
    next->setupSortDescriptorsConsideringExistingSorts(existing);
    ASSERT_EQ(next->sortDescriptors().size(), 1);
    // Which key comes next depends on the catalogue, so the test asks just that it is another one
    // and ascending.
    EXPECT_NE(next->sortDescriptors().first().key(), expected + QStringLiteral("ForSorting"));
    EXPECT_TRUE(next->sortDescriptors().first().ascending());
}

TEST_F(SortTest, RuleEditorRowsBecomeDescriptors)
{
    const auto sort = newSort();
    const QVariantList rows{
        QVariantMap{{"criteria", QVariantList{QStringLiteral("title")}}},
        QVariantMap{{"criteria", QVariantList{}}},
        QVariantMap{{"criteria", QVariantList{QStringLiteral("rating"), QVariantMap{{"ascending", false}}}}},
        QVariantMap{{"criteria", QVariantList{QStringLiteral("pages"), true}}},
    };
    // The first criterion is the key; the direction may follow as a map or as a bare bool, and
    // ascending is assumed without it. A row with no criteria is skipped, so four rows give three
    // descriptors.
    sort->updateFromRuleEditorRules(rows);
    EXPECT_EQ(keysOf(sort->sortDescriptors()),
              (QStringList{"titleForSorting+", "ratingForSorting-", "pagesForSorting+"}));
    // No rows clear the sort to null, the same stored state that setSortDescriptors leaves for an
    // empty list.
    sort->updateFromRuleEditorRules({});
    EXPECT_TRUE(sort->primitiveValueForKey(QStringLiteral("sortDescriptorsProperyListString")).isNull());
}

} // namespace

namespace {

TEST_F(SortTest, TitleObserversHearOfStoredChanges)
{
    const auto sort = newSort(TWManagedSort::defaultSortDescriptorsArray()[0]);
    int changes = 0;
    // Added after the sort got its first descriptors, so the counter starts at zero for the
    // changes that follow.
    sort->addObserver(QStringLiteral("title"), {}, [&](const foundation::KeyValueChange &) { ++changes; });
    sort->setSortDescriptors(TWManagedSort::defaultSortDescriptorsArray()[1]);
    // One change of the stored string must notify exactly once. The title is computed, and its
    // dependency on that attribute is what carries the change to its observers.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(TWManagedSort::classObject().modeledPropertyNamesAffectingValuesForKey(QStringLiteral("title")),
              QSet<QString>{QStringLiteral("sortDescriptorsProperyListString")});
    // Bindings read and write the descriptors by key.
    sort->setValueForKey(QVariant::fromValue(TWManagedSort::defaultSortDescriptorsArray()[4]),
                         QStringLiteral("sortDescriptors"));
    EXPECT_EQ(sort->sortDescriptors(), TWManagedSort::defaultSortDescriptorsArray()[4]);
    // Setting by key ends in the same stored attribute as the typed setter, so title observers
    // hear of it as well.
    EXPECT_EQ(changes, 2);
}

} // namespace
