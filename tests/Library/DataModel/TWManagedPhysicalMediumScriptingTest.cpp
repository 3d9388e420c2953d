/*
 * Checks how media present themselves to AppleScript: the class names and codes they go by, the
 * keys scripts read and write, and the commands sent to them. The first and last tests need no
 * item and run tables of inputs through static lookups. The tests between them insert items into
 * the fixture's fake document, drive them by key or by direct setter, and read the state back.
 * Several checks confirm that a refused write leaves the item as it was.
 */
#include "MediumTestSupport.h"

#include "KeyValueCodingException.h"
#include "ScriptCommand.h"
#include "TWAppleScriptClassNames.h"
#include "TWAttributedString.h"
#include "TWManagedAllMediaOfATypeShelf.h"
#include "TWManagedYourShelf.h"

#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>

#include <gtest/gtest.h>

namespace {

// A four-character code with its first character in the high byte.
constexpr quint32 code(const char (&text)[5])
{
    // Each character passes through quint8 first, since a plain char may be signed and would
    // otherwise smear its sign over the higher bytes. Widening to quint32 before the shift keeps
    // the top byte out of an int's sign bit. "B00K" gives 0x4230304B.
    return quint32(quint8(text[0])) << 24 | quint32(quint8(text[1])) << 16 | quint32(quint8(text[2])) << 8 |
           quint32(quint8(text[3]));
}

class TWManagedPhysicalMediumScriptingTest : public ::testing::Test {
protected:
    FakeMediumDocument document;
};

// A plain TEST under its own suite name, because GoogleTest does not allow TEST and TEST_F to
// share one suite.
TEST(TWManagedPhysicalMediumScriptingTables, NamesEntitiesTypesAndElementKeys)
{
    using Medium = TWManagedPhysicalMedium;
    struct Case {
        QString className;
        QString entityName;
        QString mediaType;
    };
    // A null string stands for no answer. Two names can share an entity and differ only in media
    // type, as "medium" and "video game" do, while "album" and the capitalised "Book" match
    // nothing. QString treats null and empty as equal, so these checks do not tell the two apart.
    const QList<Case> classes{
        {QStringLiteral("medium"), QStringLiteral("PhysicalMedium"), QString()},
        {QStringLiteral("video game"), QStringLiteral("PhysicalMedium"), QStringLiteral("VideoGame")},
        {QStringLiteral("iTunes music"), QStringLiteral("ITunesCollection"), QStringLiteral("iTunesAlbum")},
        {QStringLiteral("iTunes book"), QStringLiteral("ITunesBook"), QStringLiteral("iTunesBook")},
        {TWAppleScriptClassNameUserShelf, QStringLiteral("YourShelf"), QString()},
        {TWAppleScriptClassNameLoan, QStringLiteral("Loan"), QString()},
        {QStringLiteral("album"), QString(), QString()},
        {QStringLiteral("Book"), QString(), QString()},
    };
    for (const Case &testCase : classes) {
        EXPECT_EQ(Medium::entityNameForAppleScriptClassName(testCase.className), testCase.entityName)
            << qPrintable(testCase.className);
        EXPECT_EQ(Medium::mediaTypeForAppleScriptClassName(testCase.className), testCase.mediaType)
            << qPrintable(testCase.className);
    }

    // The pairs are read in both directions, and a null on one side marks a lookup that finds
    // nothing: "Vinyl" has no key and "vinylForAppleScript" has no type.
    const QList<std::pair<QString, QString>> keys{
        {QStringLiteral("booksForAppleScript"), QStringLiteral("Book")},
        {QStringLiteral("apparelForAppleScript"), QStringLiteral("Apparel")},
        {QStringLiteral("iTunesMusicForAppleScript"), QStringLiteral("iTunesAlbum")},
        {QString(), QStringLiteral("Vinyl")},
        {QStringLiteral("vinylForAppleScript"), QString()},
    };
    for (const auto &[key, mediaType] : keys) {
        // A null side serves only as the expected answer, never as the question, so that direction
        // is skipped.
        if (!mediaType.isNull()) {
            EXPECT_EQ(Medium::appleScriptKeyNameForMediaType(mediaType), key) << qPrintable(mediaType);
        }
        if (!key.isNull()) {
            EXPECT_EQ(Medium::mediaTypeForAppleScriptKeyName(key), mediaType) << qPrintable(key);
        }
    }
    EXPECT_EQ(Medium::classObject().pluralApplescriptContainerObjectiveCAttributeKey(),
              QStringLiteral("mediaForAppleScript"));
}

TEST_F(TWManagedPhysicalMediumScriptingTest, ClassNameAndCodeFollowTheType)
{
    struct Case {
        QString type;
        QString className;
        quint32 classCode;
    };
    // An unknown type such as "Zither" and a missing type both fall back to the general class
    // "medium" and its code.
    const QList<Case> cases{
        {QStringLiteral("Book"), QStringLiteral("book"), code("B00K")},
        {QStringLiteral("Movie"), QStringLiteral("movie"), code("M0VE")},
        {QStringLiteral("VideoGame"), QStringLiteral("video game"), code("V1DE")},
        {QStringLiteral("Gadget"), QStringLiteral("gadget"), code("3LCT")},
        {QStringLiteral("Apparel"), QStringLiteral("apparel"), code("CL07")},
        {QStringLiteral("Zither"), QStringLiteral("medium"), code("M3BK")},
        {QString(), QStringLiteral("medium"), code("M3BK")},
    };
    for (const Case &testCase : cases) {
        const auto medium = document.insertMedium();
        medium->setType(testCase.type);
        EXPECT_EQ(medium->className(), testCase.className) << qPrintable(testCase.type);
        EXPECT_EQ(medium->classCode(), testCase.classCode) << qPrintable(testCase.type);
    }
}

TEST_F(TWManagedPhysicalMediumScriptingTest, ScriptKeysReadAndWriteCompositeStringsAsLists)
{
    const auto medium =
        document.insertMedium({{QStringLiteral("creatorsCompositeString"), QStringLiteral("Ann\nBen")}});
    const QString key = QStringLiteral("creatorsCompositeStringForAppleScript");
    EXPECT_EQ(medium->valueForKey(key).toStringList(), (QStringList{"Ann", "Ben"}));

    // A QStringList and a QVariantList are different types inside a QVariant, so each is written
    // once; both end up joined by line breaks.
    medium->setValueForKey(QStringList{QStringLiteral("Cy"), QStringLiteral("Dee")}, key);
    EXPECT_EQ(medium->creatorsCompositeString(), QStringLiteral("Cy\nDee"));
    medium->setValueForKey(QVariantList{QStringLiteral("Eve"), QStringLiteral("Fay")}, key);
    EXPECT_EQ(medium->creatorsCompositeString(), QStringLiteral("Eve\nFay"));
    // QVariant could turn 42 into text, so ignoring it takes a check on the held type, not on
    // whether it converts. One check after both writes covers the number and the invalid value.
    medium->setValueForKey(42, key);
    medium->setValueForKey(QVariant(), key);
    EXPECT_EQ(medium->creatorsCompositeString(), QStringLiteral("Eve\nFay")) << "only strings and lists are written";
    medium->setValueForKey(QStringLiteral("Gil"), key);
    EXPECT_EQ(medium->creatorsCompositeString(), QStringLiteral("Gil"));

    // This test sets no description, yet the key still has to yield an attributed string.
    EXPECT_TRUE(TW::attributedStringInValue(
        medium->valueForKey(QStringLiteral("primaryDescriptionAttributedStringForAppleScript"))));
    // Unknown keys are treated unevenly: a write is ignored, while a read throws.
    EXPECT_NO_THROW(medium->setValueForKey(1, QStringLiteral("noSuchKey")));
    EXPECT_THROW(medium->valueForKey(QStringLiteral("noSuchKey")), foundation::KeyValueCodingException);
}

TEST_F(TWManagedPhysicalMediumScriptingTest, ScriptCoversOnlyForOwnItemsAndImages)
{
    const auto friendLibrary =
        std::dynamic_pointer_cast<TWManagedLibrary>(document.temporaryLibrary.insert(QStringLiteral("Friend")));
    ASSERT_TRUE(friendLibrary);
    friendLibrary->setRootShelf(friendLibrary);
    const auto friendsItem = document.insertMedium({}, friendLibrary);
    const auto mine = document.insertMedium();
    const QString remoteCover = QStringLiteral("https://covers.example/dune.jpg");

    friendsItem->setCoverImageURLStringForAppleScript(remoteCover);
    EXPECT_FALSE(friendsItem->coverImageIsCustom()) << "a friend's item is not the user's to change";
    // Neither an address ending in .html nor text that is no address makes a cover. One goes in by
    // key and the other by the setter, and the check after them covers both routes.
    mine->setValueForKey(QStringLiteral("https://covers.example/dune.html"),
                         QStringLiteral("coverImageURLStringForAppleScript"));
    mine->setCoverImageURLStringForAppleScript(QStringLiteral("not a url at all"));
    EXPECT_FALSE(mine->coverImageIsCustom()) << "no image, no cover";

    mine->setValueForKey(remoteCover, QStringLiteral("coverImageURLStringForAppleScript"));
    EXPECT_TRUE(mine->coverImageIsCustom());
    EXPECT_EQ(mine->valueForKey(QStringLiteral("coverImageURLStringForAppleScript")).toString(), remoteCover);
    EXPECT_FALSE(document.undoManager()->canUndo()) << "script covers record no undo";

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("cover"));
    // A new QImage has undefined pixels, so it is filled before saving. The file name has no
    // suffix from which QImage could pick a format, hence the explicit "PNG".
    QImage picture(40, 60, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    ASSERT_TRUE(picture.save(path, "PNG")) << "typed by its content, not its name";
    const auto fromFile = document.insertMedium();
    fromFile->setCoverImageURLStringForAppleScript(QUrl::fromLocalFile(path).toString());
    EXPECT_TRUE(fromFile->coverImageIsCustom());
}

TEST_F(TWManagedPhysicalMediumScriptingTest, UserShelvesAreTheYourShelvesAmongTheShelves)
{
    const auto medium = document.insertMedium();
    const auto userShelf = TWManagedShelf::insertNewShelfInRootShelf<TWManagedYourShelf>(document.library());
    const auto typeShelf = TWManagedShelf::insertNewShelfInRootShelf<TWManagedAllMediaOfATypeShelf>(document.library());
    ASSERT_TRUE(userShelf && typeShelf);
    // Both kinds of shelf go into the same relationship, so the user-shelf list has to pick by
    // kind: two shelves go in and one comes out.
    medium->addObjectToRelationship(userShelf, QStringLiteral("includedShelves"));
    medium->addObjectToRelationship(typeShelf, QStringLiteral("includedShelves"));
    EXPECT_EQ(medium->shelvesForAppleScript().size(), 2);
    const auto userShelves = medium->userShelvesForAppleScript();
    ASSERT_EQ(userShelves.size(), 1);
    EXPECT_EQ(userShelves.first(), std::static_pointer_cast<TWManagedObject>(userShelf));
}

// An "add" sent to one item: the command runs its own behaviour with that item as what it acts on.
TEST_F(TWManagedPhysicalMediumScriptingTest, LibraryVerbsRunTheCommandOnTheItem)
{
    // Keeps the direct parameter as it was at the moment of running, which shows that the item was
    // set before the command ran. The returned text shows that the result is handed back to the
    // caller.
    class RecordingCommand : public ScriptCommand {
    public:
        RecordingCommand() : ScriptCommand(Kind::Other, QStringLiteral("add")) {}
        QVariant performDefaultImplementation() override
        {
            performedWith = directParameter();
            return QStringLiteral("done");
        }
        QVariant performedWith;
    };
    const auto medium = document.insertMedium();
    RecordingCommand command;
    EXPECT_EQ(medium->handleLibraryScriptCommand(command), QVariant(QStringLiteral("done")));
    EXPECT_EQ(foundation::sharedObjectInValueAs<TWManagedPhysicalMedium>(command.performedWith), medium);

    // A command without behaviour of its own gives an invalid result, but the item is still left
    // in it as the direct parameter.
    ScriptCommand plain(ScriptCommand::Kind::Other, QStringLiteral("remove"));
    EXPECT_FALSE(medium->handleLibraryScriptCommand(plain).isValid());
    EXPECT_EQ(foundation::sharedObjectInValueAs<TWManagedPhysicalMedium>(plain.directParameter()), medium);
}

TEST(TWManagedPhysicalMediumRecognition, TextsSuggestNativeMediaTypes)
{
    // "blu-RAY" and "video games" show that letter case and a plural do not prevent a match. One
    // movie word against one book word names no type, whereas two movie words against one book
    // word give Movie.
    const QList<std::pair<QString, QString>> cases{
        {QStringLiteral("blu-RAY"), QStringLiteral("Movie")},
        {QStringLiteral("Book"), QStringLiteral("Book")},
        {QStringLiteral("video games"), QStringLiteral("VideoGame")},
        {QStringLiteral("DVD with a Paperback"), QString()},
        {QStringLiteral("DVD and Blu-ray with a Paperback"), QStringLiteral("Movie")},
        {QStringLiteral("Kazoo"), QString()},
        {QString(), QString()},
    };
    for (const auto &[text, mediaType] : cases)
        EXPECT_EQ(TWManagedPhysicalMedium::mediaTypeSuggestedByString(text), mediaType) << qPrintable(text);
}

} // namespace
