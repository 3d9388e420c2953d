/*
 * Checks the catalogue of attribute keys, the walk through it for given media types, and the
 * readable names of key paths. The fixture gives the key object a callback onto its own list of
 * custom fields, so adding or clearing fields changes what the next call sees. The tests either
 * read the catalogue directly, collect a walk into lists of titles and keys, or compare names
 * against tables of cases.
 */
#include "LibraryDocumentMediumKeys.h"
#include "TWCustomFieldDescription.h"
#include "TWPhysicalMediumInfo.h"

#include <gtest/gtest.h>

namespace {

// Titles and keys go into separate lists, so a test can check the order within each list but not
// which group a key was given under.
struct Walk {
    QStringList separators;
    QStringList keys;
};

class LibraryDocumentMediumKeysTest : public ::testing::Test {
protected:
    // The callback reads the field list at call time. The list is declared before the key object,
    // so it already exists when the key object is constructed and outlives it.
    LibraryDocumentMediumKeysTest() : keys([this] { return fields; }) {}

    // The field is shared between the list and the caller, so a test can still ask for its
    // property name after the list has been cleared.
    std::shared_ptr<TWCustomFieldDescription> addField(const QString &name)
    {
        auto field = std::make_shared<TWCustomFieldDescription>();
        field->setName(name);
        fields.append(field);
        return field;
    }

    // Neither callback touches its stop flag, so the walk runs to the end. Passing no value for
    // the types asks for every type.
    Walk walk(const std::optional<QStringList> &types, bool duplicates = false) const
    {
        Walk result;
        keys.enumerateKeyPathsForMediaTypes(
            types, duplicates, [&](const QString &title, bool *) { result.separators.append(title); },
            [&](const QString &key, bool *) { result.keys.append(key); });
        return result;
    }

    QList<std::shared_ptr<TWCustomFieldDescription>> fields;
    LibraryDocumentMediumKeys keys;
};

TEST_F(LibraryDocumentMediumKeysTest, CatalogueHoldsHeadCustomFieldsAndTailInGroups)
{
    const auto field = addField(QStringLiteral("Shelf code"));
    const QStringList catalogue = keys.interestingAttributeKeysSeparatedByMarkers();
    // Each group is a marker, then its title, then its keys. The second entry is thus the title of
    // the first group, and the closing marker already opens the group that follows the custom
    // fields.
    const QStringList head = {TW::TWSeparatorMarker,
                              QString(),
                              QStringLiteral("title"),
                              QStringLiteral("seriesSingularString"),
                              QStringLiteral("creatorsCompositeString"),
                              QStringLiteral("rating"),
                              QStringLiteral("hasExperienced"),
                              QStringLiteral("type"),
                              TW::TWSeparatorMarker,
                              QStringLiteral("custom fields"),
                              field->propertyName(),
                              TW::TWSeparatorMarker};
    EXPECT_EQ(catalogue.mid(0, head.size()), head);
    EXPECT_EQ(catalogue.last(), QStringLiteral("countryCode"));
    EXPECT_TRUE(catalogue.contains(QStringLiteral("loan.borrower.fullName")));
    // Counts the markers in the whole catalogue, so adding or removing a group for a single type
    // means changing this number.
    EXPECT_EQ(catalogue.count(TW::TWSingleTypeOnlyMarker), 8);

    // The custom fields are read anew on every call.
    fields.clear();
    EXPECT_FALSE(keys.interestingAttributeKeysSeparatedByMarkers().contains(field->propertyName()));
}

TEST_F(LibraryDocumentMediumKeysTest, WalkForToysLeavesOutOtherTypesKeys)
{
    const Walk toys = walk(QStringList{TW::TWToyMediaType});
    for (const char *otherKey :
         {"illustratorsCompositeString", "pages", "actorsCompositeString", "minutes", "composersCompositeString",
          "tracksCompositeString", "platformsCompositeString", "key", "conductorsCompositeString"})
        EXPECT_FALSE(toys.keys.contains(QLatin1String(otherKey))) << otherKey;
    // indexOf() gives -1 for an absent key. Requiring the maximum to be at 0 or later, and the
    // minimum to come after it, proves that both keys are present.
    const qsizetype maximum = toys.keys.indexOf(QStringLiteral("maximumPlayers"));
    const qsizetype minimum = toys.keys.indexOf(QStringLiteral("minimumPlayers"));
    ASSERT_GE(maximum, 0);
    EXPECT_LT(maximum, minimum);
    EXPECT_EQ(toys.separators.count(QStringLiteral("Toys")), 1);
    // The first group has no title, so no separator is given for it.
    EXPECT_FALSE(toys.separators.contains(QString()));
    EXPECT_TRUE(toys.separators.contains(QStringLiteral("custom fields")));

    // The order of the two player keys depends on the type: toys give the maximum first, video
    // games the minimum.
    const Walk games = walk(QStringList{TW::TWVideoGameMediaType});
    EXPECT_LT(games.keys.indexOf(QStringLiteral("minimumPlayers")),
              games.keys.indexOf(QStringLiteral("maximumPlayers")));
}

TEST_F(LibraryDocumentMediumKeysTest, DuplicateKeysOnlyWhenAllowed)
{
    // Movies and music both list the composers and the minutes, so a walk for the two types meets
    // these keys twice. Without duplicates the first occurrence is kept and the later one dropped.
    const QStringList moviesAndMusic{TW::TWMovieMediaType, TW::TWMusicMediaType};
    const Walk once = walk(moviesAndMusic);
    const Walk twice = walk(moviesAndMusic, true);
    for (const QString key : {QStringLiteral("composersCompositeString"), QStringLiteral("minutes")}) {
        EXPECT_EQ(once.keys.count(key), 1) << key.toStdString();
        EXPECT_EQ(twice.keys.count(key), 2) << key.toStdString();
    }
    // Given once, under the movie part that comes first.
    EXPECT_LT(once.keys.indexOf(QStringLiteral("minutes")),
              once.keys.indexOf(QStringLiteral("conductorsCompositeString")));

    // No types given means every type.
    const Walk all = walk(std::nullopt);
    EXPECT_TRUE(all.keys.contains(QStringLiteral("pages")));
    EXPECT_TRUE(all.keys.contains(QStringLiteral("actorsCompositeString")));
    // The list is pinned by its length and by its first, ninth and last entries, so inserting or
    // moving a type shows up here.
    EXPECT_EQ(TWPhysicalMediumInfo::mediaTypes().size(), 14);
    EXPECT_EQ(TWPhysicalMediumInfo::mediaTypes().first(), TW::TWBookMediaType);
    EXPECT_EQ(TWPhysicalMediumInfo::mediaTypes().at(8), TW::TWApparelMediaType);
    EXPECT_EQ(TWPhysicalMediumInfo::mediaTypes().last(), TW::TWiTunesBookMediaType);
}

TEST_F(LibraryDocumentMediumKeysTest, StopFlagEndsTheWalk)
{
    addField(QStringLiteral("Shelf code"));
    QStringList given;
    // The separator callback is left empty, which the walk has to accept. The flag is written for
    // each key and stays false until "type" arrives.
    keys.enumerateKeyPathsForMediaTypes(std::nullopt, false, {}, [&](const QString &key, bool *stop) {
        given.append(key);
        *stop = key == u"type";
    });
    EXPECT_EQ(given.last(), QStringLiteral("type"));
    // The six are title, series, creators, rating, hasExperienced and type. The key that sets the
    // flag is itself still given, and the custom field that follows it in the catalogue is not.
    EXPECT_EQ(given.size(), 6);
}

TEST_F(LibraryDocumentMediumKeysTest, NamesDependOnMediaTypes)
{
    struct Case {
        const char *keyPath;
        QStringList types;
        const char *name;
    };
    // No type gives the generic name, one type its own name, and two differing names are joined
    // with "or". A "ForSorting" ending is dropped before the lookup, so "notAKeyForSorting" reads
    // as "notAKey", and an unknown key reads as itself.
    const QList<Case> cases = {
        {"creatorsCompositeString", {}, "Creators"},
        {"creatorsCompositeString", {TW::TWBookMediaType}, "Authors"},
        {"creatorsCompositeString", {TW::TWBookMediaType, TW::TWMusicMediaType}, "Authors or Artists"},
        // Three different names read as the generic one.
        {"creatorsCompositeString", {TW::TWBookMediaType, TW::TWMovieMediaType, TW::TWMusicMediaType}, "Creators"},
        // Only one type has a name of its own, the other reads generically: two names, one the generic.
        {"publishersCompositeString", {TW::TWBookMediaType, TW::TWMusicMediaType}, "Publishers"},
        {"creatorsCompositeStringForSorting", {}, "Creators"},
        {"seriesSingularStringForSorting", {}, "Series (Title)"},
        {"notAKey", {}, "notAKey"},
        {"notAKeyForSorting", {}, "notAKey"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(keys.localizedNameForKeyPath(QLatin1String(c.keyPath), c.types), QString::fromUtf8(c.name))
            << c.keyPath << " " << c.types.join(u',').toStdString();

    // With a null string as the last argument, an unknown key gives null instead of reading as
    // itself. A caller can then tell that no name was found.
    EXPECT_TRUE(keys.localizedNameForKeyPath(QStringLiteral("notAKey"),
                                             QStringLiteral("humanReadableNamesForMediaKeys"), {}, QString())
                    .isNull());
    EXPECT_TRUE(keys.localizedNameForKeyPath(QString()).isNull());
    // Another table falls back on the standard one.
    EXPECT_EQ(keys.localizedNameForKeyPath(QStringLiteral("title"), QStringLiteral("noSuchTable")),
              QStringLiteral("Title"));
    struct SortingCase {
        const char *keyPath;
        QStringList types;
        const char *name;
    };
    // Sorting names have a capital on every word, small ones included, as in "Number In Series"
    // and "Listened To". The media type still chooses the name before that.
    const QList<SortingCase> sortingCases = {
        {"numberInSeries", {}, "Number In Series"},
        // The word in parentheses is a word of its own.
        {"seriesSingularString", {}, "Series (Title)"},
        {"creatorsCompositeString", {TW::TWBookMediaType}, "Authors"},
        {"hasExperienced", {TW::TWMusicMediaType}, "Listened To"},
    };
    for (const SortingCase &c : sortingCases)
        EXPECT_EQ(keys.localizedNameForSortingKeyPath(QLatin1String(c.keyPath), c.types), QString::fromUtf8(c.name))
            << c.keyPath;
}

TEST_F(LibraryDocumentMediumKeysTest, CustomFieldsAreNamedByTheirDescription)
{
    const auto field = addField(QStringLiteral("Shelf code"));
    EXPECT_EQ(keys.localizedNameForKeyPath(field->propertyName()), QStringLiteral("Shelf code"));
    // The part after a custom field's property name does not change the name: the whole path reads
    // as the field does.
    EXPECT_EQ(keys.localizedNameForKeyPath(field->propertyName() + QStringLiteral(".componentsSeparatedByLinefeed")),
              QStringLiteral("Shelf code"));
    // No field in the list has this property name, so there is no description to take a name from
    // and the key path comes back unchanged.
    const QString gone = QStringLiteral("__user__00000000-0000-0000-0000-000000000001");
    EXPECT_EQ(keys.localizedNameForKeyPath(gone), gone);
}

} // namespace
