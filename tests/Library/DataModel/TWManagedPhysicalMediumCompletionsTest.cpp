/*
 * Checks which completions a medium offers for typed text and which label it gets when sorted by a
 * key. The completion tests first insert media into a fake document, then query the static lookup,
 * which gets that document as an argument. The lookup has two kinds of negative answer, and the
 * tests keep them apart: no value means the key has no completion, an empty list means nothing
 * matched. The label test instead rewrites one medium's values and reads the label back after each
 * change.
 */
#include "MediumTestSupport.h"

#include "BKCurrency.h"
#include "Bundle.h"
#include "TWCustomFieldDescription.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using Medium = TWManagedPhysicalMedium;

class TWManagedPhysicalMediumCompletionsTest : public ::testing::Test {
protected:
    std::optional<QStringList> complete(const QString &text, const QString &keyPath)
    {
        return Medium::possibleCompletionsOfString(text, keyPath, &document);
    }

    // Inserts a second library into the document's temporary library and makes it its own root
    // shelf, so that media can be placed outside the main library.
    std::shared_ptr<TWManagedLibrary> friendLibrary()
    {
        auto library = std::dynamic_pointer_cast<TWManagedLibrary>(document.temporaryLibrary.insert("Friend"));
        EXPECT_TRUE(library);
        library->setRootShelf(library);
        return library;
    }

    // The test framework builds a new fixture for each test, so media inserted by one test are not
    // there in the next.
    FakeMediumDocument document;
};

TEST_F(TWManagedPhysicalMediumCompletionsTest, LibraryValuesStartingWithTheText)
{
    const QString location = QStringLiteral("locationSingularString");
    // "Mexico" appears twice to show that duplicates collapse, and "Madrid" shares only its first
    // letter with the text searched below.
    for (const char *place : {"Mexico", "mexican", "Madrid", "Mexico"})
        document.insertMedium({{location, QString::fromLatin1(place)}});
    document.insertMedium({{location, QStringLiteral("Memphis")}}, friendLibrary());

    // "Memphis" would match "ME" too, so its absence shows that the library is taken into account.
    // A case-sensitive sort would put "Mexico" first.
    EXPECT_EQ(complete(QStringLiteral("ME"), location), (QStringList{"mexican", "Mexico"}))
        << "either case, each once, and not the friend's";
    // Empty text filters nothing out, so the whole sorted set of distinct values comes back.
    EXPECT_EQ(complete(QString(), location), (QStringList{"Madrid", "mexican", "Mexico"}));
    // Comparing with an empty list also requires the optional to hold a value; a missing one would
    // fail here.
    EXPECT_EQ(complete(QStringLiteral("Mexicali"), location), QStringList());

    document.insertMedium({{QStringLiteral("creatorsCompositeString"), QStringLiteral("Smith, Ann\nMeyer, Bo")}});
    EXPECT_EQ(complete(QStringLiteral("me"), QStringLiteral("creatorsCompositeString")), (QStringList{"Meyer, Bo"}))
        << "a later line counts too";
}

TEST_F(TWManagedPhysicalMediumCompletionsTest, KeysWithoutCompletion)
{
    // Empty text would match any value, so a missing result must come from the key and not from
    // the text.
    for (const char *keyPath : {"creatorsCompositeStringWithAmpersands", "rating", "purchaseDate", "noSuchKey"})
        EXPECT_FALSE(complete(QString(), QString::fromLatin1(keyPath))) << keyPath;

    // A preset resource without strings switches completion off, whatever the library holds.
    document.insertMedium({{QStringLiteral("serialNumber"), QStringLiteral("SN-1")}});
    QTemporaryDir resources;
    // The presets are looked up by file name, which is the key followed by
    // "AutocompletionPresets.plist".
    QFile presets(resources.filePath(QStringLiteral("serialNumberAutocompletionPresets.plist")));
    ASSERT_TRUE(presets.open(QIODevice::WriteOnly));
    presets.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><array/></plist>\n");
    // Closing flushes the buffered text to disk, so the lookup below can read the full file.
    presets.close();
    foundation::Bundle &bundle = foundation::Bundle::main();
    // The main bundle is shared by the whole process, so its path is saved here and put back
    // before the expectation is checked.
    const QString shippedResources = bundle.resourcePath();
    bundle.setResourcePath(resources.path());
    const auto completions = complete(QStringLiteral("SN"), QStringLiteral("serialNumber"));
    bundle.setResourcePath(shippedResources);
    EXPECT_FALSE(completions);
}

TEST_F(TWManagedPhysicalMediumCompletionsTest, PresetsAndSystemLists)
{
    // No media have been inserted yet, so these codes cannot come from the library.
    const auto countries = complete(QStringLiteral("U"), QStringLiteral("countryCode"));
    ASSERT_TRUE(countries);
    EXPECT_TRUE(countries->contains(QStringLiteral("us")) && countries->contains(QStringLiteral("uy")));
    EXPECT_FALSE(countries->contains(QStringLiteral("gb")));

    const auto colours = complete(QStringLiteral("bl"), QStringLiteral("coverImageColorsCompositeString"));
    ASSERT_TRUE(colours);
    EXPECT_TRUE(colours->contains(QStringLiteral("black")) && colours->contains(QStringLiteral("blue")));

    const TWCustomFieldDescription field;
    document.insertMedium({{field.propertyName(), QStringLiteral("Shelf 10")}});
    document.insertMedium({{field.propertyName(), QStringLiteral("Shelf 9")}});
    document.insertMedium({{field.propertyName(), QStringLiteral("Attic")}});
    // A plain character comparison would put "Shelf 10" first, because "1" sorts before "9".
    EXPECT_EQ(complete(QStringLiteral("shelf"), field.propertyName()), (QStringList{"Shelf 9", "Shelf 10"}))
        << "numbers compare by value";
}

TEST_F(TWManagedPhysicalMediumCompletionsTest, SortingLabels)
{
    const auto medium = document.insertMedium();
    struct Case {
        QString key;
        QVariant value;
        QString label;
    };
    const QString star = QString(QChar(0x2605));
    const QString half = QString(QChar(0x00BD));
    const QString usedName = document.mediumKeys()->localizedNameForKeyPath(QStringLiteral("used"));
    const QDateTime today(QDate::currentDate(), QTime(21, 5));
    const QDateTime yesterday(QDate::currentDate().addDays(-1), QTime(9, 30));
    // A March day of the previous year can never be today or yesterday, whatever day the test
    // runs, so it gets the full date form.
    const QDate lastYear(QDate::currentDate().year() - 1, 3, 7);
    // Ratings show one star per whole point plus a half sign: 3.5 gives three stars and a half,
    // while 0.4 is below the first half and counts as unrated. The year is cut to two padded
    // digits, so 2005 would read '05.
    const QList<Case> cases{
        {QStringLiteral("rating"), 3.5, star.repeated(3) + half},
        {QStringLiteral("rating"), 5.0, star.repeated(5)},
        {QStringLiteral("rating"), 0.5, half},
        {QStringLiteral("rating"), 0.4, QStringLiteral("unrated")},
        {QStringLiteral("used"), false, QStringLiteral("not ") + usedName},
        {QStringLiteral("used"), true, usedName},
        {QStringLiteral("price"), QVariant(), QStringLiteral("unpriced")},
        {QStringLiteral("price"), QStringLiteral("$12.50"), BK::stringValueInPreferredDisplayCurrency("$12.50")},
        {QStringLiteral("purchaseDate"), QVariant(), QStringLiteral("undated")},
        {QStringLiteral("purchaseDate"), today, QStringLiteral("09:05 PM")},
        {QStringLiteral("purchaseDate"), yesterday, QStringLiteral("yesterday, 09:30 AM")},
        {QStringLiteral("purchaseDate"), QDateTime(lastYear, QTime(12, 0)),
         QStringLiteral("7 Mar '%1").arg(lastYear.year() % 100, 2, 10, QLatin1Char('0'))},
        {QStringLiteral("locationSingularString"), QStringLiteral("the ATTIC"), QStringLiteral("The Attic")},
        {QStringLiteral("coverImageColorsCompositeString"), QStringLiteral("dark blue\nred"),
         QStringLiteral("Dark Blue\nRed")},
    };
    // With an empty name, the label expected for a true "used" value would be empty too, and that
    // case would prove little.
    ASSERT_NE(usedName, QString());
    for (const Case &testCase : cases) {
        // Cases run in order on the same medium, so each one replaces the value left by an earlier
        // case with the same key.
        medium->setValueForKey(testCase.value, testCase.key);
        EXPECT_EQ(medium->sortingLabelStringForKeyPath(testCase.key), testCase.label)
            << qPrintable(testCase.key) << " " << qPrintable(testCase.value.toString());
    }
}

} // namespace
