/*
 * Checks how a source in the sidebar tree is identified, titled and read by key. Tests on the
 * open-document fixture work with real root shelves and managed media, while the others build a
 * bare tree with makeEmptyRoot() and fake sources. Identifier lookups start at the root, titles
 * are read both by direct call and by key, and the scripting test puts media in through setMedia()
 * and reads them back through valueForKey(). A source takes a raw pointer to its parent, so the
 * root has to exist before the sources made under it.
 */
#include "FakeSources.h"

#include "KeyValueCoding.h"
#include "OpenLibraryDocumentFixture.h"
#include "StringWithFormat.h"
#include "TWLibraryManagedObjectContext.h"
#include "TWManagedITunesRootShelf.h"
#include "TWManagedLibrary.h"
#include "TWManagedPhysicalMedium.h"
#include "TWManagedRootShelf.h"

#include <QtCore/QRegularExpression>
#include <gtest/gtest.h>

using namespace fake_sources;

namespace {

// A user shelf's source as the shelves name theirs: the root shelf's identifier, then the shelf's UUID.
class UserShelfLikeSource : public FakeShelfSource {
public:
    // The identifier argument is passed as {} because the override below works it out instead. It
    // needs the root shelf, which is handed on to the base here.
    UserShelfLikeSource(TWSourceViewController *parent, std::shared_ptr<TWManagedRootShelf> rootShelf, QString uuid)
        : FakeShelfSource(parent, QStringLiteral("Shelf"), {}, std::move(rootShelf)), m_uuid(std::move(uuid))
    {}
    // Joined anew on each call, so it follows whatever rootShelfIdentifier() answers. With the
    // root shelf "Library" and UUID 5B1C... the result is Library/YourShelf/5B1C...
    TWSourcePersistentIdentifier sourcePersistentIdentifier() const override
    {
        return foundation::stringWithFormat(QStringLiteral("%@/YourShelf/%@"), rootShelfIdentifier(), m_uuid);
    }

private:
    QString m_uuid;
};

using SourceIdentity = OpenLibraryDocumentFixture;

} // namespace

// The same UUID is used under two root shelves, so only the first part of the identifier can tell
// the two sources apart.
TEST_F(SourceIdentity, UserShelfIdentifiersBeginWithTheirRootShelf)
{
    TWRootSource *root = document->rootSource();
    const QString uuid = QStringLiteral("5B1C2D3E-0000-4000-8000-00000000000A");
    UserShelfLikeSource own(root, document->library(), uuid);
    EXPECT_EQ(own.rootShelfIdentifier(), QStringLiteral("Library"));
    EXPECT_EQ(own.sourcePersistentIdentifier(), QStringLiteral("Library/YourShelf/") + uuid);

    // The context answers a general managed object. The cast gives null if the entity is not a
    // root shelf, and the assertion then stops the test before the pointer is used.
    auto friendLibrary = std::dynamic_pointer_cast<TWManagedRootShelf>(
        document->libraryManagedObjectContext()->insertNewObjectForEntityForName(QStringLiteral("Friend")));
    ASSERT_NE(friendLibrary, nullptr);
    const QString friendUUID = friendLibrary->uuidString();
    // With an empty UUID the comparison below would only check a string that starts with a slash.
    ASSERT_FALSE(friendUUID.isEmpty());
    UserShelfLikeSource theirs(root, friendLibrary, uuid);
    EXPECT_EQ(theirs.sourcePersistentIdentifier(), friendUUID + QStringLiteral("/YourShelf/") + uuid);

    // This one uses the plain fake without the override, so only the root shelf's part is checked.
    FakeShelfSource mirrored(root, QStringLiteral("iTunes"), QString(), document->iTunesRootShelf());
    EXPECT_EQ(mirrored.rootShelfIdentifier(), QStringLiteral("iTunes"));
}

TEST_F(SourceIdentity, BuiltInSourcesKeepTheirIdentifiers)
{
    TWRootSource *root = document->rootSource();
    EXPECT_EQ(root->sourcePersistentIdentifier(), QStringLiteral("[ROOT]"));
    for (const QString &identifier :
         {QStringLiteral("[ROOT]"), QStringLiteral("Library/OwnedItems"), QStringLiteral("iTunes/OwnedItems"),
          QStringLiteral("Library/Wishlist"), QStringLiteral("Library/Recommendations")}) {
        // The search runs from the root and the answer is asked for its identifier again, so a
        // lookup that lands on the wrong source fails too.
        TWSourceViewController *found = root->sourceWithPersistentIdentifier(identifier);
        ASSERT_NE(found, nullptr) << identifier.toStdString();
        EXPECT_EQ(found->sourcePersistentIdentifier(), identifier);
    }
    // The loop compares identifiers only. This line checks that the root itself is among the
    // sources searched and that the very same object comes back.
    EXPECT_EQ(root->sourceWithPersistentIdentifier(QStringLiteral("[ROOT]")), root);
}

TEST(SourceLookup, EmptyAndUnknownIdentifiersFindNothingAndHiddenSourcesAreFound)
{
    auto root = makeEmptyRoot();
    // The third argument is the identifier the fake answers. The toggle source below is made
    // without one.
    auto header = addChild(root.get(), std::make_shared<FakeHeaderSource>(root.get(), "H", "OrderedHeader/h"));
    auto off = addChild(header.get(), std::make_shared<FakeToggleSource>(header.get(), "Off"));
    auto shelf = addChild(header.get(), std::make_shared<FakeShelfSource>(header.get(), "S", "Library/S"));
    EXPECT_EQ(root->sourceWithPersistentIdentifier(QString()), nullptr);
    // A null and an empty QString are different states in Qt, so both are tried. Neither may match
    // a source that has no identifier of its own.
    EXPECT_EQ(root->sourceWithPersistentIdentifier(QStringLiteral("")), nullptr);
    EXPECT_EQ(root->sourceWithPersistentIdentifier(QStringLiteral("Library/Nothing")), nullptr);
    // The shelf lies two levels below the root, so the search has to go down through the header to
    // reach it.
    EXPECT_EQ(root->sourceWithPersistentIdentifier(QStringLiteral("Library/S")), shelf.get());

    // A switched-off source is not listed, yet found by its identifier.
    EXPECT_FALSE(off->wantsVisibilityWhenStatic());
    // It can be toggled and its switch is never turned on here, which keeps it out of the visible
    // list while the root is not editing.
    class SwitchedOff : public FakeShelfSource {
    public:
        using FakeShelfSource::FakeShelfSource;
        bool canBeToggled() const override { return true; }
    };
    auto switchedOff =
        addChild(header.get(), std::make_shared<SwitchedOff>(header.get(), "Switched", "Library/Switched"));
    EXPECT_FALSE(root->flattenedVisibleChildSources().contains(switchedOff));
    EXPECT_EQ(root->sourceWithPersistentIdentifier(QStringLiteral("Library/Switched")), switchedOff.get());
}

TEST(SourceTitles, MenuTitlesOfHeadersShelvesAndUntitledSources)
{
    auto root = makeEmptyRoot();
    struct Case {
        bool header;
        QString title;
        QString expected;
    };
    // All-capital header titles become capitalised words, while a mixed-case one stays as it is.
    // Shelf titles are put in curly quotes before the word Shelf, and percent signs and %@ must
    // come through untouched. A null and an empty title both give the bare word.
    const QList<Case> cases{
        {true, QStringLiteral("PUBLISH"), QStringLiteral("Publish")},
        {true, QStringLiteral("LIBRARY SHELVES"), QStringLiteral("Library Shelves")},
        {true, QStringLiteral("Friends"), QStringLiteral("Friends")},
        {false, QStringLiteral("Books"), QStringLiteral("\u2018Books\u2019 Shelf")},
        {false, QStringLiteral("100% Books %@"), QStringLiteral("\u2018100% Books %@\u2019 Shelf")},
        {false, QString(), QStringLiteral("Shelf")},
        {false, QStringLiteral(""), QStringLiteral("Shelf")},
    };
    for (const Case &c : cases) {
        std::shared_ptr<TWSourceViewController> source;
        if (c.header)
            source = std::make_shared<FakeHeaderSource>(root.get(), c.title);
        else
            source = std::make_shared<FakeShelfSource>(root.get(), c.title);
        EXPECT_EQ(source->titleForMenusAndUndo(), c.expected) << c.title.toStdString();
        // Reading by key has to agree with the direct call, and the printing title below stays
        // exactly as it was set.
        EXPECT_EQ(source->valueForKey(QStringLiteral("titleForMenusAndUndo")).toString(), c.expected);
        EXPECT_EQ(source->titleForPrinting(), c.title);
    }
}

TEST(SourceTitles, MenuTitleIsObservableThroughTheTitle)
{
    auto root = makeEmptyRoot();
    FakeShelfSource shelf(root.get(), QStringLiteral("Books"));
    QStringList seen;
    // The key observed is derived from the title. Only new values are asked for, so the list holds
    // nothing until the title changes.
    auto token =
        shelf.observe(QStringLiteral("titleForMenusAndUndo"), foundation::KeyValueObservingOption::New,
                      [&](const foundation::KeyValueChange &change) { seen.append(change.newValue.toString()); });
    shelf.setTitle(QStringLiteral("Films"));
    // Comparing the whole list also proves that one setTitle() sends one notification, not two.
    EXPECT_EQ(seen, QStringList{QStringLiteral("\u2018Films\u2019 Shelf")});
    token->invalidate();
}

TEST(SourceTitles, DescriptionNamesClassAddressAndTitle)
{
    auto root = makeEmptyRoot();
    FakeShelfSource shelf(root.get(), QStringLiteral("Books"));
    // The class name is left open by .+, but the address must be lowercase hexadecimal and the
    // title must stand last before the closing bracket.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^<.+ 0x[0-9a-f]+: Books>$")).match(shelf.description()).hasMatch())
        << shelf.description().toStdString();
}

TEST_F(SourceIdentity, ScriptingKeysAnswerMediaByTypeAndAreReadOnly)
{
    auto root = document->rootSource();
    FakeShelfSource shelf(root, QStringLiteral("S"));
    EXPECT_EQ(TWSourceViewController::className(), QStringLiteral("shelf"));
    EXPECT_EQ(TWSourceViewController::classCode(), 0x53484C46u);
    EXPECT_EQ(shelf.valueForKey(QStringLiteral("mediaForAppleScript")).toList(), QVariantList{})
        << "no media: an empty array";
    // An unknown type with the ForAppleScript ending answers nil, whereas a key without that
    // ending, tried at the end of this test, throws.
    EXPECT_TRUE(foundation::isNil(shelf.valueForKey(QStringLiteral("noSuchTypeForAppleScript"))));

    TWMediaList media;
    // Two books and one movie make the count for books, 2, differ from the total, 3, so an
    // unfiltered answer would be noticed.
    for (const QString &type : {QStringLiteral("Book"), QStringLiteral("Movie"), QStringLiteral("Book")}) {
        auto medium =
            document->libraryManagedObjectContext()->insertNewObjectForEntityForName(QStringLiteral("PhysicalMedium"));
        medium->setValueForKey(type, QStringLiteral("type"));
        media.append(medium);
    }
    shelf.setMedia(media);
    EXPECT_EQ(shelf.valueForKey(QStringLiteral("mediaForAppleScript")).toList().size(), 3);
    const QString booksKey = TWManagedPhysicalMedium::appleScriptKeyNameForMediaType(QStringLiteral("Book"));
    ASSERT_FALSE(booksKey.isEmpty());
    EXPECT_EQ(shelf.valueForKey(booksKey).toList().size(), 2);

    // value(0) gives an empty string for an empty list instead of failing, and the assertion that
    // follows checks that the type has a key name.
    const QString iTunesType = TWManagedPhysicalMedium::iTunesMediaTypes().value(0);
    ASSERT_FALSE(TWManagedPhysicalMedium::appleScriptKeyNameForMediaType(iTunesType).isEmpty());
    EXPECT_TRUE(shelf.valueForKey(QStringLiteral("iTunesMediaForAppleScript")).toList().isEmpty());
    auto song =
        document->libraryManagedObjectContext()->insertNewObjectForEntityForName(QStringLiteral("PhysicalMedium"));
    song->setValueForKey(iTunesType, QStringLiteral("type"));
    // The song goes into a copy, which leaves the three-item list unchanged for restoring it
    // further down.
    shelf.setMedia(TWMediaList(media) << song);
    EXPECT_EQ(shelf.valueForKey(QStringLiteral("iTunesMediaForAppleScript")).toList(),
              QVariantList{foundation::objectValue(song)});
    EXPECT_TRUE(foundation::isNil(shelf.valueInMediaForAppleScriptWithUniqueID(QStringLiteral("no such item"))));
    EXPECT_TRUE(foundation::isNil(shelf.valueForKey(QStringLiteral("shelfSourceViewStyle"))) ||
                shelf.valueForKey(QStringLiteral("shelfSourceViewStyle")).isValid())
        << "answered, not raised";
    shelf.setMedia(media);

    // Writing the key is accepted without an exception but has no effect, so the three media set
    // just above must still be there.
    EXPECT_NO_THROW(shelf.setValueForKey(QVariantList{}, QStringLiteral("mediaForAppleScript")));
    EXPECT_EQ(shelf.valueForKey(QStringLiteral("mediaForAppleScript")).toList().size(), 3) << "setting does nothing";
    EXPECT_THROW(shelf.valueForKey(QStringLiteral("noSuchKey")), foundation::KeyValueCodingException);
}
