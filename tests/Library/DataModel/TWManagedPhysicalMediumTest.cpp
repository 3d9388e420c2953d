/*
 * Follows an item through what a user does with it: naming its type in phrases, filling custom
 * fields, undoing changes, giving it covers, deleting it while on loan and placing it on shelves.
 * Tests create items through the fixture and wrap changes in step() where single undo steps
 * matter, so that one undo() takes back one change. Observers and notification callbacks count
 * announcements, and the counts show that unchanged values stay silent. Some tests alter state
 * that belongs to the whole process, such as the working folder or the shelf-title function, and
 * put it back before they end.
 */
#include "MediumTestSupport.h"

#include "NotificationCenter.h"
#include "TWCatalogueMediaTypes.h"
#include "TWCustomFieldDescription.h"
#include "TWManagedMediaCreationReason.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QMimeData>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>

#include <gtest/gtest.h>

namespace {

using MediaList = QList<std::shared_ptr<TWManagedAbstractMedium>>;

class TWManagedPhysicalMediumTest : public ::testing::Test {
protected:
    // Leaves out an empty type or title instead of storing it, so item(QString()) gives an item to
    // which this helper assigned no type.
    std::shared_ptr<TWManagedPhysicalMedium> item(const QString &type, const QString &title = {})
    {
        QVariantMap values;
        if (!type.isEmpty())
            values.insert(QStringLiteral("type"), type);
        if (!title.isEmpty())
            values.insert(QStringLiteral("title"), title);
        return document.insertMedium(values);
    }

    // One undo step per call, as one user event would make.
    void step(const std::function<void()> &change)
    {
        // Grouping by event is turned off so that the explicit begin and end mark the whole group.
        // It stays off for the rest of the test.
        foundation::UndoManager &undo = *document.undoManager();
        undo.setGroupsByEvent(false);
        undo.beginUndoGrouping();
        // An ASSERT inside the passed lambda returns from the lambda only, so the group is still
        // closed and the test itself runs on after the failure.
        change();
        undo.endUndoGrouping();
    }

    FakeMediumDocument document;
    // Each new TWCustomFieldDescription supplies a property name of its own; the tests rely on the
    // two keys being different.
    const QString fieldKey = TWCustomFieldDescription().propertyName();
    const QString otherFieldKey = TWCustomFieldDescription().propertyName();
};

TEST_F(TWManagedPhysicalMediumTest, MediaTypeListsAndPhrases)
{
    const QStringList &types = TWManagedPhysicalMedium::mediaTypes();
    // Nine native types and five from iTunes make 14, as the two lists below spell out.
    ASSERT_EQ(types.size(), 14);
    EXPECT_EQ(types.first(), QStringLiteral("Book"));
    EXPECT_EQ(types.last(), QStringLiteral("iTunesBook"));
    EXPECT_EQ(TWManagedPhysicalMedium::bramblyLibraryNativeMediaTypes(),
              (QStringList{"Book", "Movie", "Music", "Software", "VideoGame", "Toy", "Gadget", "Tool", "Apparel"}));
    EXPECT_EQ(TWManagedPhysicalMedium::iTunesMediaTypes(),
              (QStringList{"iTunesAlbum", "iTunesAudiobook", "iTunesMovie", "iTunesShow", "iTunesBook"}));
    // A null type reads as "Item", while an unknown type is handed back unchanged.
    EXPECT_EQ(TWManagedPhysicalMedium::localizedNameForMediaType(QString()), QStringLiteral("Item"));
    EXPECT_EQ(TWManagedPhysicalMedium::localizedNameForMediaType(QStringLiteral("Zither")), QStringLiteral("Zither"));

    const auto book = item(TW::TWBookMediaType);
    const auto book2 = item(TW::TWBookMediaType);
    const auto movie = item(TW::TWMovieMediaType);
    const auto toy = item(TW::TWToyMediaType);
    const auto untyped = item(QString());
    struct Case {
        MediaList media;
        qsizetype maximum;
        QString phrase;
    };
    const qsizetype unlimited = std::numeric_limits<qsizetype>::max();
    // The maximum limits how many different types are named: Book and Movie fit a limit of 2, but
    // adding Toy makes 3 and the phrase falls back to "Items". Several of one type take the
    // plural, and an empty list takes the singular "Item". Names do not follow the order of the
    // media: toy, book, movie becomes "Books, Movies & Toys".
    const QList<Case> cases = {
        {{}, unlimited, QStringLiteral("Item")},
        {{book}, unlimited, QStringLiteral("Book")},
        {{book, book2}, unlimited, QStringLiteral("Books")},
        {{book, movie}, 2, QStringLiteral("Books & Movies")},
        {{toy, book, movie}, unlimited, QStringLiteral("Books, Movies & Toys")},
        {{toy, book, movie}, 2, QStringLiteral("Items")},
        {{untyped, untyped}, unlimited, QStringLiteral("Items")},
        // An item of no type is no book: the two together are items.
        {{book, untyped}, unlimited, QStringLiteral("Items")},
        {{untyped, book, book2}, unlimited, QStringLiteral("Items")},
    };
    for (const Case &testCase : cases)
        EXPECT_EQ(TWManagedPhysicalMedium::localizedPluralNamesForMediaTypesRepresentedInMedia(testCase.media,
                                                                                               testCase.maximum),
                  testCase.phrase);

    // The same text serves as both format arguments, so these checks do not show which of the two
    // was used. An empty list gives the bare word, one item its type name, and three items a count
    // before the name.
    const QString deleteFormat = QStringLiteral("Delete %@");
    EXPECT_EQ(TWManagedPhysicalMedium::localizedMenuAppropriateStringForMedia({}, QStringLiteral("Delete"),
                                                                              deleteFormat, deleteFormat),
              QStringLiteral("Delete"));
    EXPECT_EQ(TWManagedPhysicalMedium::localizedMenuAppropriateStringForMedia({movie}, QStringLiteral("Delete"),
                                                                              deleteFormat, deleteFormat),
              QStringLiteral("Delete Movie"));
    EXPECT_EQ(TWManagedPhysicalMedium::localizedMenuAppropriateStringForMedia(
                  {book, book2, item(TW::TWBookMediaType)}, QStringLiteral("Delete"), deleteFormat, deleteFormat),
              QStringLiteral("Delete 3 Books"));
    EXPECT_EQ(TWManagedPhysicalMedium::localizedMenuAppropriateStringForMedia(
                  {book, movie, toy}, QStringLiteral("Delete"), deleteFormat, deleteFormat),
              QStringLiteral("Delete 3 Items"));

    // Done last because the phrases above still count book2 as a book. A deleted item no longer
    // adds its type and an untyped one adds none, which leaves only Movie.
    book2->userRequestsDeleteWithUndo(false);
    EXPECT_EQ(TWManagedPhysicalMedium::mediaTypesRepresentedInMedia({book2, movie, untyped}),
              QSet<QString>{TW::TWMovieMediaType});
}

TEST_F(TWManagedPhysicalMediumTest, CustomFieldsLiveInOneDictionaryButReadLikeKeys)
{
    auto medium = item(TW::TWBookMediaType);
    medium->setValueForKey(QStringLiteral(""), fieldKey);
    EXPECT_TRUE(medium->primitiveValueForKey(QStringLiteral("customAttributesDictionary")).isNull())
        << "an empty value with no dictionary stores nothing";

    medium->setValueForKey(QStringLiteral("Shelf B\nRow 2"), fieldKey);
    EXPECT_EQ(medium->valueForKey(fieldKey).toString(), QStringLiteral("Shelf B\nRow 2"));
    EXPECT_EQ(medium->valueForKey(fieldKey + QStringLiteral("ForSorting")).toString(),
              QStringLiteral("Shelf B\nRow 2"));
    // A field without an entry reads as an invalid value, not as an empty string.
    EXPECT_FALSE(medium->valueForKey(otherFieldKey).isValid());
    EXPECT_EQ(TWManagedPhysicalMedium::classObject().valueTypeForKey(fieldKey), 1);
    EXPECT_TRUE(TWManagedPhysicalMedium::classObject().isValueEditableAtKey(fieldKey));
    EXPECT_EQ(TWManagedPhysicalMedium::classObject().valueTypeForKey(QStringLiteral("buyPrice")), 3);

    medium->setValueForKey(QStringLiteral(""), fieldKey);
    EXPECT_TRUE(medium->primitiveValueForKey(QStringLiteral("customAttributesDictionary")).isNull())
        << "removing the only field leaves no dictionary";

    // Copies carry the fields at the top level, and a copy made from them has them again.
    medium->setValueForKey(QStringLiteral("signed by the author"), fieldKey);
    medium->setTitle(QStringLiteral("Dune"));
    TWAttributeDictionary attributes = medium->attributeDictionaryExcludingRelationships(true);
    EXPECT_EQ(attributes.value(fieldKey).toString(), QStringLiteral("signed by the author"));
    // The copy gets an identifier of its own to keep it distinct from the source item. With the
    // dictionary entry removed, the field can only come from its top-level key.
    attributes.insert(QStringLiteral("uuidString"), QStringLiteral("5D0E8A57-2C7B-4F6B-9F7E-3C1A2B4D5E6F"));
    attributes.remove(QStringLiteral("customAttributesDictionary"));
    const auto copy = std::dynamic_pointer_cast<TWManagedPhysicalMedium>(
        TWManagedPhysicalMedium::classObject().insertManagedObjectWithAttributeDictionary(
            attributes, *document.temporaryLibrary.context));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->valueForKey(fieldKey).toString(), QStringLiteral("signed by the author"));
    EXPECT_EQ(copy->title(), QStringLiteral("Dune"));

    // Deleting and undoing brings the copy back with its fields.
    document.temporaryLibrary.save();
    // Read before the deletion, because the restored item is looked up by identifier and not
    // through the old pointer.
    const QString uuid = medium->uuidString();
    step([&] { ASSERT_TRUE(medium->userRequestsDeleteWithUndo(true)); });
    document.temporaryLibrary.save();
    document.undoManager()->undo();
    const auto restored = document.temporaryLibrary.context->managedObjectWithUUIDString<TWManagedPhysicalMedium>(uuid);
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->valueForKey(fieldKey).toString(), QStringLiteral("signed by the author"));

    // An insertion from a dictionary leaves the rating to the rating holder of the item.
    const auto inserted = std::dynamic_pointer_cast<TWManagedPhysicalMedium>(
        TWManagedPhysicalMedium::classObject().insertManagedObjectWithAttributeDictionary(
            {{QStringLiteral("uuidString"), QStringLiteral("6A0E8A57-2C7B-4F6B-9F7E-3C1A2B4D5E6F")},
             {QStringLiteral("title"), QStringLiteral("Rated")},
             {QStringLiteral("rating"), 4.0}},
            &document, true));
    ASSERT_TRUE(inserted);
    EXPECT_EQ(inserted->title(), QStringLiteral("Rated"));
    EXPECT_EQ(inserted->rating(), 0.0);
}

TEST_F(TWManagedPhysicalMediumTest, ReplacingTheFieldDictionaryAnnouncesOnlyChangedFields)
{
    auto medium = item(TW::TWBookMediaType);
    medium->setValueForKey(QVariantMap{{fieldKey, QStringLiteral("a")}, {otherFieldKey, QStringLiteral("b")}},
                           QStringLiteral("customAttributesDictionary"));
    // Expected counts, as field/other: 0/0 after writing equal values, 0/1 when only the other
    // field changes, 1/2 when the dictionary goes and both lose their value, 1/3 when one field is
    // written by its own key.
    int fieldChanges = 0;
    int otherChanges = 0;
    medium->addObserver(fieldKey, {}, [&](const foundation::KeyValueChange &) { ++fieldChanges; });
    medium->addObserver(otherFieldKey, {}, [&](const foundation::KeyValueChange &) { ++otherChanges; });
    // This is a new map with equal contents. Fields are compared by value, so the replacement
    // alone announces nothing.
    medium->setValueForKey(QVariantMap{{fieldKey, QStringLiteral("a")}, {otherFieldKey, QStringLiteral("b")}},
                           QStringLiteral("customAttributesDictionary"));
    EXPECT_EQ(fieldChanges, 0);
    EXPECT_EQ(otherChanges, 0);
    medium->setValueForKey(QVariantMap{{fieldKey, QStringLiteral("a")}, {otherFieldKey, QStringLiteral("changed")}},
                           QStringLiteral("customAttributesDictionary"));
    EXPECT_EQ(fieldChanges, 0);
    EXPECT_EQ(otherChanges, 1);
    medium->setValueForKey(QVariant(), QStringLiteral("customAttributesDictionary"));
    EXPECT_EQ(fieldChanges, 1);
    EXPECT_EQ(otherChanges, 2);
    medium->setValueForKey(QStringLiteral("changed"), otherFieldKey);
    EXPECT_EQ(fieldChanges, 1);
    EXPECT_EQ(otherChanges, 3);
    // What a field depends on is still declared for those who follow stored attributes.
    EXPECT_EQ(TWManagedPhysicalMedium::classObject().keyPathsForValuesAffectingValueForKey(fieldKey),
              QStringList{QStringLiteral("customAttributesDictionary")});
    EXPECT_EQ(medium->valueForKey(otherFieldKey).toString(), QStringLiteral("changed"));
}

TEST_F(TWManagedPhysicalMediumTest, UndoStepsAreNamedAfterTheChange)
{
    auto book = item(TW::TWBookMediaType, QStringLiteral("Old"));
    document.temporaryLibrary.save();
    foundation::UndoManager &undo = *document.undoManager();

    // setValue returns whether anything changed; with its last argument true the change can be
    // undone and gives the step its name.
    step([&] { ASSERT_TRUE(book->setValue(QStringLiteral("Dune"), QStringLiteral("title"), true)); });
    EXPECT_EQ(undo.undoActionName(), QStringLiteral("Change Title of Book to Dune"));
    // The percent sign must come through literally, so the title cannot be treated as part of a
    // format string.
    step([&] { ASSERT_TRUE(book->setValue(QStringLiteral("100% Dune"), QStringLiteral("title"), true)); });
    EXPECT_EQ(undo.undoActionName(), QStringLiteral("Change Title of Book to 100% Dune"));
    // A change of type has its own wording with both type names, and the title step after it
    // already says Movie.
    step([&] { ASSERT_TRUE(book->setValue(TW::TWMovieMediaType, QStringLiteral("type"), true)); });
    EXPECT_EQ(undo.undoActionName(), QStringLiteral("Change Book into Movie"));
    step([&] { ASSERT_TRUE(book->setValue(QVariant(), QStringLiteral("title"), true)); });
    EXPECT_EQ(undo.undoActionName(), QStringLiteral("Change Title of Movie to nothing"));
    // The title is already null, so setValue reports no change, and the empty group does not hide
    // the name of the step before.
    step([&] { EXPECT_FALSE(book->setValue(QVariant(), QStringLiteral("title"), true)); });
    EXPECT_EQ(undo.undoActionName(), QStringLiteral("Change Title of Movie to nothing")) << "no change, no step";

    // Steps come back in reverse: the first undo restores the title "100% Dune", and the second
    // turns the Movie into a Book again, which leaves the "100% Dune" rename as the next step to
    // undo.
    undo.undo();
    EXPECT_EQ(book->title(), QStringLiteral("100% Dune"));
    EXPECT_EQ(undo.redoActionName(), QStringLiteral("Change Title of Movie to nothing"));
    undo.undo();
    EXPECT_EQ(book->type(), TW::TWBookMediaType);
    EXPECT_EQ(undo.undoActionName(), QStringLiteral("Change Title of Book to 100% Dune"));

    // A field the key names do not know gets no name of its own; the change is still undoable.
    step([&] { ASSERT_TRUE(book->setValue(QStringLiteral("x"), fieldKey, true)); });
    undo.undo();
    EXPECT_FALSE(book->valueForKey(fieldKey).isValid());
}

TEST_F(TWManagedPhysicalMediumTest, AssociatedURLIsNormalised)
{
    QTemporaryDir folder;
    // The space in the name makes the percent-encoding visible in the expected file address.
    const QString existing = folder.filePath(QStringLiteral("dune notes.txt"));
    QFile file(existing);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // The bare-word rule must not find a file of that name in the working folder.
    const QString previousFolder = QDir::currentPath();
    // The working folder belongs to the whole process, so it is put back at the end. The loop uses
    // EXPECT, which does not leave the test early and so cannot skip that.
    QDir::setCurrent(folder.path());

    struct Case {
        QString typed;
        QString stored;
    };
    // An empty text and a text with a scheme stay as typed. A bare word gains a scheme, a www
    // prefix and a .com ending, while a name with a dot gains only the scheme. The path of an
    // existing file becomes a file address with its space encoded.
    const QList<Case> cases = {
        {QStringLiteral(""), QStringLiteral("")},
        {QStringLiteral("mailto:a@b.c"), QStringLiteral("mailto:a@b.c")},
        {QStringLiteral("https://example.org/x?y=1"), QStringLiteral("https://example.org/x?y=1")},
        {QStringLiteral("shelf"), QStringLiteral("http://www.shelf.com")},
        {QStringLiteral("example.org"), QStringLiteral("http://example.org")},
        {existing, QStringLiteral("file://") + QString(existing).replace(QLatin1Char(' '), QStringLiteral("%20"))},
    };
    for (const Case &testCase : cases) {
        auto medium = item(TW::TWBookMediaType);
        medium->setValueForKey(testCase.typed, QStringLiteral("associatedURL"));
        EXPECT_EQ(medium->associatedURL(), testCase.stored) << testCase.typed.toStdString();
    }
    QDir::setCurrent(previousFolder);
}

TEST_F(TWManagedPhysicalMediumTest, DeletingEndsTheLoanAndReportsSampleItems)
{
    auto lent = item(TW::TWBookMediaType, QStringLiteral("Lent"));
    auto loan = document.temporaryLibrary.insert(QStringLiteral("Loan"));
    lent->setValueForKey(foundation::objectValue(loan), QStringLiteral("loan"));
    document.temporaryLibrary.save();
    ASSERT_TRUE(lent->userRequestsDeleteWithUndo(true));
    EXPECT_TRUE(lent->isDeleted());
    // The loan goes together with the item, so it is not left behind without the thing that was
    // lent.
    EXPECT_TRUE(loan->isDeleted());

    auto sample = item(TW::TWBookMediaType, QStringLiteral("Sample"));
    auto reason = TWManagedMediaCreationReason::classObject().insertManagedObjectWithAttributeDictionary(
        {{QStringLiteral("uuidString"), QStringLiteral("0E1B2C3D-4E5F-4061-8728-39A4B5C6D7E8")},
         {QStringLiteral("reasonType"), TWCreationReasonTypeSampleItem}},
        *document.temporaryLibrary.context);
    sample->setValueForKey(foundation::objectValue(reason), QStringLiteral("creationReason"));
    int notices = 0;
    const void *noticeObject = nullptr;
    // The callback holds references to the two locals above, and the default center outlives this
    // test, so the token has to be removed at the end.
    const auto token = foundation::NotificationCenter::defaultCenter().addObserver(
        TWUserRequestedDeleteOfSampleItemNotification, nullptr, [&](const foundation::Notification &notification) {
            ++notices;
            noticeObject = notification.object;
        });
    ASSERT_TRUE(sample->userRequestsDeleteWithUndo(false));
    EXPECT_EQ(notices, 1);
    // The cast to ManagedObjectContext comes before the one to void because a base part can sit at
    // another address than the whole object, and untyped pointers are compared by bare address.
    EXPECT_EQ(noticeObject, static_cast<const void *>(static_cast<coredata::ManagedObjectContext *>(
                                document.temporaryLibrary.context.get())));
    ASSERT_TRUE(item(TW::TWBookMediaType)->userRequestsDeleteWithUndo(false));
    EXPECT_EQ(notices, 1) << "only sample items are reported";
    foundation::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(TWManagedPhysicalMediumTest, CustomCoversComeAndGoWithUndo)
{
    auto book = item(TW::TWBookMediaType, QStringLiteral("Dune"));
    // Gives the item the cover addresses it should fall back to when a custom cover is removed.
    book->revertAttributesFromItemDictionary(
        {{QStringLiteral("title"), QStringLiteral("Dune")},
         {QStringLiteral("coverImageLargeURLString"), QStringLiteral("https://covers.example/large.jpg")},
         {QStringLiteral("coverImageSmallURLString"), QStringLiteral("https://covers.example/small.jpg")}});
    // The dictionary carries no type, and the step names below need the item to be a Book.
    book->setType(TW::TWBookMediaType);
    document.temporaryLibrary.save();
    foundation::UndoManager &undo = *document.undoManager();
    // Clears steps left by the setup, so that canUndo() below speaks only for the refused removal.
    undo.removeAllActions();

    EXPECT_FALSE(book->removeCustomCoverWithUndo(true)) << "the cover is not custom";
    EXPECT_FALSE(undo.canUndo());
    EXPECT_FALSE(book->setCustomCoverFromImageURL(QUrl(), QByteArray(), true));
    QMimeData empty;
    EXPECT_FALSE(book->setCustomCoverFromPasteboardItem(empty, true));

    QMimeData pasted;
    pasted.setUrls({QUrl(QStringLiteral("https://elsewhere.example/mine.jpg"))});
    step([&] { ASSERT_TRUE(book->setCustomCoverFromPasteboardItem(pasted, true)); });
    EXPECT_TRUE(book->coverImageIsCustom());
    EXPECT_EQ(book->coverImageLargeURLString(), QStringLiteral("https://elsewhere.example/mine.jpg"));
    // Only one address was pasted: it takes the large slot, and the small one is emptied so that
    // it no longer names the earlier cover.
    EXPECT_EQ(book->coverImageSmallURLString(), QString(""));
    EXPECT_EQ(undo.undoActionName(), QStringLiteral("Add Custom Cover to Book"));

    step([&] { ASSERT_TRUE(book->removeCustomCoverWithUndo(true)); });
    EXPECT_FALSE(book->coverImageIsCustom());
    EXPECT_EQ(book->coverImageLargeURLString(), QStringLiteral("https://covers.example/large.jpg"));
    EXPECT_EQ(book->coverImageSmallURLString(), QStringLiteral("https://covers.example/small.jpg"));
    EXPECT_EQ(undo.undoActionName(), QStringLiteral("Remove Custom Cover from Book"));
    // The first undo takes back the removal, so the pasted cover returns; the second takes back
    // the pasting, so the first cover returns.
    undo.undo();
    EXPECT_TRUE(book->coverImageIsCustom());
    EXPECT_EQ(book->coverImageLargeURLString(), QStringLiteral("https://elsewhere.example/mine.jpg"));
    undo.undo();
    EXPECT_FALSE(book->coverImageIsCustom());
    EXPECT_EQ(book->coverImageLargeURLString(), QStringLiteral("https://covers.example/large.jpg"));

    // An item in a friend's library refuses a custom cover even when the address looks like an
    // image.
    auto friendLibrary = document.temporaryLibrary.insert(QStringLiteral("Friend"));
    auto theirs = document.insertMedium({{QStringLiteral("title"), QStringLiteral("X")}}, friendLibrary);
    EXPECT_FALSE(theirs->setCustomCoverFromImageURL(QUrl(QStringLiteral("https://a.example/c.jpg")), {}, true));
}

TEST_F(TWManagedPhysicalMediumTest, CustomCoverFilesAreReadWithinTheirLimit)
{
    auto book = item(TW::TWBookMediaType, QStringLiteral("Dune"));
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QImage picture(4, 6, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    const QString coverPath = folder.filePath(QStringLiteral("cover.png"));
    ASSERT_TRUE(picture.save(coverPath));
    QFile cover(coverPath);
    ASSERT_TRUE(cover.open(QIODevice::ReadOnly));
    // The raw file bytes are kept for comparison, so the cover has to be stored as read and not
    // decoded and encoded again.
    const QByteArray coverData = cover.readAll();
    ASSERT_TRUE(book->setCustomCoverFromImageURL(QUrl::fromLocalFile(coverPath), {}, false));
    EXPECT_EQ(book->plainCoverImageData(), coverData);

    // Reports a size of 0 and never ends: refused after reading just past the limit.
    EXPECT_FALSE(book->setCustomCoverFromImageURL(QUrl::fromLocalFile(QStringLiteral("/dev/zero")), {}, false));
    // A refused file must leave the earlier cover in place.
    EXPECT_EQ(book->plainCoverImageData(), coverData);
    EXPECT_FALSE(
        book->setCustomCoverFromImageURL(QUrl::fromLocalFile(folder.filePath(QStringLiteral("gone.png"))), {}, false));
}

TEST_F(TWManagedPhysicalMediumTest, DerivedTitlesPricesAndShelves)
{
    struct Case {
        QString title;
        QString shortTitle;
    };
    // The title is cut at a colon or an opening bracket. "A: story" has a single letter before the
    // colon and stays whole, while "It (2017)" is cut right at the bracket, so the space before it
    // remains. A missing title gives an empty text.
    for (const Case &testCase : QList<Case>{{QStringLiteral("Dune: Messiah"), QStringLiteral("Dune")},
                                            {QStringLiteral("A: story"), QStringLiteral("A: story")},
                                            {QStringLiteral("It (2017)"), QStringLiteral("It ")},
                                            {QStringLiteral("No marks here"), QStringLiteral("No marks here")},
                                            {QString(), QString("")}}) {
        auto medium = item(TW::TWBookMediaType, testCase.title);
        EXPECT_EQ(medium->shortTitle(), testCase.shortTitle) << testCase.title.toStdString();
    }
    auto medium = item(TW::TWBookMediaType, QStringLiteral("Dune: Messiah"));
    // The full title comes first and the short one second; an item without a title offers nothing
    // to match.
    EXPECT_EQ(medium->titleStringsForMatching(),
              (QStringList{QStringLiteral("Dune: Messiah"), QStringLiteral("Dune")}));
    EXPECT_TRUE(item(TW::TWBookMediaType)->titleStringsForMatching().isEmpty());
    // An unset price sorts as 0.0, and a price typed as text sorts by the number in it, so
    // "$12.50" counts as 12.5.
    EXPECT_EQ(medium->buyPriceForSorting(), 0.0);
    medium->setBuyPrice(QStringLiteral("$12.50"));
    EXPECT_DOUBLE_EQ(medium->buyPriceForSorting(), 12.5);

    int shelfNotices = 0;
    medium->addObserver(QStringLiteral("containingShelfTitlesCompositeString"), {},
                        [&](const foundation::KeyValueChange &) { ++shelfNotices; });
    EXPECT_EQ(medium->containingShelfTitlesCompositeString(), QString(""));
    // The function is static and so serves all items. It is cleared at the end because it would
    // otherwise stay in force for later tests.
    TWManagedPhysicalMedium::setContainingShelfTitlesFunction(
        [](LibraryDocumentInterface *, const QSet<QString> &identifiers) {
            QStringList titles;
            // Walks a fixed list because a QSet has no dependable order. The titles therefore come
            // out as Fiction, Desert although shelf-2 is added first.
            for (const QString &identifier : {QStringLiteral("shelf-1"), QStringLiteral("shelf-2")})
                if (identifiers.contains(identifier))
                    titles.append(identifier == QLatin1String("shelf-1") ? QStringLiteral("Fiction")
                                                                         : QStringLiteral("Desert"));
            return titles;
        });
    // Of these four calls only two announce a change: the repeated shelf-1 and the null identifier
    // alter nothing.
    medium->addContainingSourcePersistentIdentifier(QStringLiteral("shelf-2"));
    medium->addContainingSourcePersistentIdentifier(QStringLiteral("shelf-1"));
    medium->addContainingSourcePersistentIdentifier(QStringLiteral("shelf-1"));
    medium->addContainingSourcePersistentIdentifier(QString());
    EXPECT_EQ(shelfNotices, 2);
    EXPECT_EQ(medium->containingShelfTitlesCompositeString(), QStringLiteral("Fiction\nDesert"));
    // Shelf titles can change while the identifiers stay the same; this notification makes the
    // item announce its titles once more, taking the count from 2 to 3.
    foundation::NotificationCenter::defaultCenter().postNotification(
        TWRootFlattenedVisibleSourceTitlesDidChangeNotification);
    EXPECT_EQ(shelfNotices, 3);
    medium->removeContainingSourcePersistentIdentifier(QStringLiteral("shelf-2"));
    EXPECT_EQ(medium->containingShelfTitlesCompositeString(), QStringLiteral("Fiction"));
    TWManagedPhysicalMedium::setContainingShelfTitlesFunction({});
}

TEST_F(TWManagedPhysicalMediumTest, ItemsReadByTheSameShelvesShareOneListUntilOneChanges)
{
    const auto first = item(TW::TWBookMediaType, QStringLiteral("First"));
    const auto second = item(TW::TWBookMediaType, QStringLiteral("Second"));
    // As shelves read their items: each shelf names itself on all of them in turn.
    for (const QString &shelf : {QStringLiteral("shelf-1"), QStringLiteral("shelf-2")}) {
        first->addContainingSourcePersistentIdentifier(shelf);
        second->addContainingSourcePersistentIdentifier(shelf);
    }
    const QStringList both{QStringLiteral("shelf-1"), QStringLiteral("shelf-2")};
    EXPECT_EQ(first->containingSourcePersistentIdentifierList(), both);
    // Equal pointers mean that both lists use one block of memory, which equal contents alone
    // would not show. QStringList copies share their data until one is modified.
    EXPECT_EQ(first->containingSourcePersistentIdentifierList().constData(),
              second->containingSourcePersistentIdentifierList().constData());

    // From here the items part ways: first drops to shelf-2, second grows to three shelves, and
    // neither change may show up in the other's list.
    first->removeContainingSourcePersistentIdentifier(QStringLiteral("shelf-1"));
    second->addContainingSourcePersistentIdentifier(QStringLiteral("shelf-3"));
    EXPECT_EQ(first->containingSourcePersistentIdentifierList(), QStringList{QStringLiteral("shelf-2")});
    EXPECT_EQ(second->containingSourcePersistentIdentifierList(), both + QStringList{QStringLiteral("shelf-3")});
    EXPECT_FALSE(second->isContainedInSourceWithPersistentIdentifier(QStringLiteral("other")));
}

} // namespace
