/*
 * Checks the sources of user-made shelves, whose contents are the items a rule matches, plus
 * included items, minus excluded ones. The fixture opens a document and builds a user shelves
 * header of its own, which makes a source for each shelf once the context has processed its
 * pending changes. Tests change a shelf through its source and then look at the media, the stored
 * include and exclude lists, and the undo stack. Undo names and canUndo() mean something only if
 * setup left nothing behind, so shelfSource() clears the stack, and asOneAction() gives a change a
 * group of its own.
 */
#include "OpenLibraryDocumentFixture.h"

#include "ArrayController.h"
#include "KeyValueCoding.h"
#include "ObservationToken.h"
#include "Predicate.h"
#include "TWCustomFieldDescription.h"
#include "TWLibraryManagedObjectContext.h"
#include "TWManagedITunesRootShelf.h"
#include "TWManagedLibrary.h"
#include "TWManagedMediaCreationReason.h"
#include "TWManagedPhysicalMedium.h"
#include "TWManagedYourShelf.h"
#include "TWMediumAttributesPasteboardProxy.h"
#include "TWRootSource.h"
#include "TWUserShelvesHeaderSource.h"
#include "TWWhyNoMediaView.h"
#include "TWYourShelfEditingPopoverViewController.h"
#include "TWYourShelfSourceViewController.h"
#include "UndoManager.h"

#include <QtCore/QUuid>

#include <QtWidgets/QPushButton>

namespace {

struct YourShelfSources : OpenLibraryDocumentFixture {
    std::shared_ptr<TWUserShelvesHeaderSource> header;

    void SetUp() override
    {
        // The base opens the document first, because the header is built from its root source and
        // library.
        OpenLibraryDocumentFixture::SetUp();
        header = std::make_shared<TWUserShelvesHeaderSource>(document->rootSource(), document->library());
    }
    void TearDown() override
    {
        // Released before the base tears down, as the header was built on the document's root
        // source and library.
        header.reset();
        OpenLibraryDocumentFixture::TearDown();
    }

    foundation::UndoManager &undo() const { return *document->undoManager(); }
    // A new shelf has no source until its insertion is processed, so this has to run between
    // inserting a shelf and asking the header for its source.
    void processPendingChanges() const { document->libraryManagedObjectContext()->processPendingChanges(); }

    // Makes a book with the given title. Genres are what the rules in these tests look at, so they
    // are stored only when given, and an item without them has no such attribute set.
    std::shared_ptr<TWManagedPhysicalMedium> item(const QString &title, const QString &genres = {})
    {
        QVariantMap attributes{{"title", title}, {"type", "Book"}};
        if (!genres.isEmpty())
            attributes.insert("genresCompositeString", genres);
        auto medium = document->createPhysicalMediumWithAttributeDictionary(
            attributes, {},
            TWManagedMediaCreationReason::fetchOrInsertReasonWithType(TWCreationReasonTypeNewEmpty, {},
                                                                      *document->libraryManagedObjectContext()));
        processPendingChanges();
        return medium;
    }

    // A shelf of the user's library and its source; a rule in predicate format, or none for a plain shelf.
    TWYourShelfSourceViewController *shelfSource(const QString &name, const QString &rule = {})
    {
        // Order matters here: the shelf is filled in, the changes are processed so that the header
        // makes its source, and only then is the source looked up.
        auto shelf = TWManagedShelf::insertNewShelfInRootShelf<TWManagedYourShelf>(document->library());
        shelf->setName(name);
        shelf->setOrder(header->orderForNewChildSource());
        if (!rule.isEmpty())
            EXPECT_TRUE(shelf->setValue(QVariant::fromValue(foundation::Predicate::predicateWithFormat(rule)),
                                        QStringLiteral("mediaPredicate"), false));
        processPendingChanges();
        // Cleared after processing, so that steps recorded while the shelf was made are gone as
        // well. Tests that expect canUndo() to be false depend on this.
        undo().removeAllActions();
        return header->yourShelfSourceForShelf(shelf);
    }

    // Closes the group the event loop's pass collected the setup's changes in.
    static void endEventLoopPass()
    {
        // The posted event gives processEvents() something to deliver, so a full pass really takes
        // place. Qt takes ownership of the event and deletes it.
        QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::User));
        QCoreApplication::processEvents();
    }

    // Runs the change as one user action of its own (not merged into the event's group) and answers its undo name.
    template <class Change> QString asOneAction(Change &&change)
    {
        // This has to come before the new group is opened. Otherwise the change would be nested in
        // the group still open from setup and would not be a step of its own.
        endEventLoopPass();
        undo().beginUndoGrouping();
        change();
        undo().endUndoGrouping();
        // Read after the group is closed, when it is the newest step on the stack.
        return undo().undoActionName();
    }

    // Compares addresses, so an equal-looking item made separately does not count as a member.
    static bool contains(const TWMediaList &media, const std::shared_ptr<TWManagedPhysicalMedium> &medium)
    {
        return std::any_of(media.begin(), media.end(), [&](const auto &m) { return m.get() == medium.get(); });
    }
};

// The [cd] flags ignore case and accents, so 'fantasy' matches the genre "Epic Fantasy" but not
// "Cookery".
const QString fantasyRule = QStringLiteral("genresCompositeString CONTAINS[cd] 'fantasy'");

// Walks one matching item, X, and one that does not match, Y, through removal and linking. X can
// only leave by being excluded, and Y can only join by being included.
TEST_F(YourShelfSources, RemovingARuleMatchExcludesItAndLinkingItBackOnlyUnexcludesIt)
{
    const auto x = item("X", "Epic Fantasy");
    const auto y = item("Y", "Cookery");
    TWYourShelfSourceViewController *source = shelfSource("Fantasy", fantasyRule);
    ASSERT_TRUE(source);
    ASSERT_TRUE(contains(source->media(), x));
    ASSERT_FALSE(contains(source->media(), y));

    // The rule would bring X straight back, so removing it has to be recorded in the excluded
    // items.
    asOneAction([&] { source->deleteMedia({x}); });
    EXPECT_FALSE(contains(source->media(), x));
    EXPECT_TRUE(contains(source->excludedMedia(), x));
    EXPECT_TRUE(source->includedMedia().isEmpty());

    // Taking X off the excluded list is enough, because the rule matches it again. It is still
    // reported as linked.
    const TWMediaList linked = source->linkInMedia({x}, true);
    EXPECT_EQ(linked.size(), 1);
    EXPECT_TRUE(contains(source->media(), x));
    EXPECT_TRUE(source->excludedMedia().isEmpty());
    EXPECT_TRUE(source->includedMedia().isEmpty()) << "an item the rule matches is never stored as included";

    // The rule does not match Y, so it has to be stored as included. Removing it later just takes
    // it off that list, and no exclusion is needed.
    source->linkInMedia({y}, true);
    EXPECT_TRUE(contains(source->includedMedia(), y));
    EXPECT_TRUE(contains(source->media(), y));
    source->deleteMedia({y});
    EXPECT_TRUE(source->includedMedia().isEmpty());
    EXPECT_TRUE(source->excludedMedia().isEmpty()) << "an unmatched item only leaves the included items";
    EXPECT_FALSE(contains(source->media(), y));
}

TEST_F(YourShelfSources, TheShelfViewListsTheMembersAsTheyChange)
{
    const auto x = item("X", "Epic Fantasy");
    const auto y = item("Y", "Cookery");
    TWYourShelfSourceViewController *source = shelfSource("Fantasy", fantasyRule);
    // The view is asked for before the array controller is read, so the list being tested is the
    // one the view shows.
    ASSERT_TRUE(source && source->view());
    // Reads the controller afresh on each call, so every comparison sees the current rows. The
    // count goes from X alone to two, and then to Y alone.
    const auto shown = [&] { return source->shelfMediaArrayController()->arrangedObjects(); };
    EXPECT_EQ(shown(), QVariantList{foundation::objectValue(x)});

    source->linkInMedia({y}, true);
    EXPECT_EQ(shown().size(), 2);
    source->deleteMedia({x});
    EXPECT_EQ(shown(), QVariantList{foundation::objectValue(y)});
}

TEST_F(YourShelfSources, DeletingTheShelfIsOneUndoableStepNamedAfterIt)
{
    TWYourShelfSourceViewController *source = shelfSource("100% Books");
    ASSERT_TRUE(source && source->isDeletableByUser());
    // Noted beforehand, because the source may be gone after the deletion. The UUID is what proves
    // that undo brings back the same shelf and not a new one.
    const QString uuid = source->yourShelfManagedObjects().value(0)->uuidString();

    // The percent sign in the name must reach the undo title unchanged.
    EXPECT_EQ(asOneAction([&] { EXPECT_TRUE(source->userRequestsDelete()); }),
              QStringLiteral("Delete \u2018100% Books\u2019 Shelf"));
    processPendingChanges();
    EXPECT_EQ(header->childSourcesBackedByManagedObjects().size(), 0);

    // One undo has to restore the whole shelf. Processing then lets the header make a source for
    // it again.
    undo().undo();
    processPendingChanges();
    ASSERT_EQ(header->childSourcesBackedByManagedObjects().size(), 1);
    EXPECT_EQ(header->childSourcesBackedByManagedObjects().constFirst()->sourceManagedObject()->uuidString(), uuid);
}

TEST_F(YourShelfSources, UndoNamesKeepPercentSignsOfTheTitleLiteral)
{
    const auto x = item("Dune");
    // Both names hold sequences that a format function would replace or swallow, such as %@ and
    // %%. They survive only if the title is never used as a format itself.
    for (const QString &name : {QStringLiteral("100% Books"), QStringLiteral("%@ and %ld %%")}) {
        TWYourShelfSourceViewController *source = shelfSource(name);
        // One item is named by its type; the shelf's title stands as typed.
        EXPECT_EQ(asOneAction([&] { source->linkInMedia({x}, true); }),
                  QStringLiteral("Add Book to ‘") + name + QStringLiteral("’ Shelf"));
        const QString removeName = asOneAction([&] { source->deleteMedia({x}); });
        EXPECT_EQ(removeName, QStringLiteral("Remove Book from ‘") + name + QStringLiteral("’ Shelf"));
        // The title offered for the deletion and the undo name it leaves must be the same text.
        EXPECT_EQ(removeName, source->titleToDeleteMedia({x}));
    }
}

TEST_F(YourShelfSources, AnUnnamedEmptyPlainShelfIsAnEmptyShelfAndAShelfInMenus)
{
    const auto x = item("Dune");
    // Without a name or contents, the list shows "empty shelf", while menus fall back to the plain
    // word.
    TWYourShelfSourceViewController *source = shelfSource(QString());
    EXPECT_EQ(source->title(), QStringLiteral("empty shelf"));
    EXPECT_EQ(source->titleForMenusAndUndo(), QStringLiteral("Shelf"));
    EXPECT_TRUE(asOneAction([&] { source->linkInMedia({x}, true); }).contains(QStringLiteral("Shelf")));
    // The shelf is emptied again so that no name can be generated from its contents. The rename is
    // then called after "empty shelf".
    source->deleteMedia({x});
    ASSERT_TRUE(source->autogeneratedName().isEmpty());
    EXPECT_EQ(asOneAction([&] { source->setName(QStringLiteral("Now Named")); }), QStringLiteral("Rename empty shelf"));
    EXPECT_EQ(source->title(), QStringLiteral("Now Named"));
    undo().undo();
    // Qt compares null and empty strings as equal, so either form of no name passes here.
    EXPECT_EQ(source->name(), QString());
}

TEST_F(YourShelfSources, LinkingNothingNewRecordsNothing)
{
    const auto x = item("X", "fantasy");
    TWYourShelfSourceViewController *source = shelfSource("Fantasy", fantasyRule);
    EXPECT_TRUE(source->linkInMedia({}, true).isEmpty());
    // X matches the rule and is already a member, so the answer lists no newly linked items.
    EXPECT_TRUE(source->linkInMedia({x}, true).isEmpty()) << "already on the shelf";
    // Processed first, so that a change still pending would have reached the undo stack before it
    // is checked.
    processPendingChanges();
    EXPECT_FALSE(undo().canUndo());
}

TEST_F(YourShelfSources, APlainShelfFetchesNothingUntilItGetsARule)
{
    const auto x = item("X", "fantasy");
    TWYourShelfSourceViewController *source = shelfSource("Plain");
    // A shelf without a rule has no fetch predicate at all, yet its object predicate is a constant
    // false. Code that tests single items therefore still gets a predicate to evaluate.
    EXPECT_EQ(source->mediaFetchPredicate(), nullptr);
    const auto alwaysFalse = source->mediaObjectPredicate();
    ASSERT_TRUE(alwaysFalse);
    EXPECT_EQ(alwaysFalse->kind(), foundation::Predicate::Kind::Constant);
    EXPECT_FALSE(alwaysFalse->value());
    EXPECT_TRUE(source->media().isEmpty());

    const QString name =
        asOneAction([&] { source->setMediaObjectPredicate(foundation::Predicate::predicateWithFormat(fantasyRule)); });
    EXPECT_EQ(name, QStringLiteral("Change Rules for Plain"));
    ASSERT_TRUE(source->mediaFetchPredicate());
    // A rule searches more than the shelf's own library: the second root shelf must be the iTunes
    // one. The size is asserted first because the next line indexes the list.
    const QList<std::shared_ptr<TWManagedRootShelf>> rootShelves = source->rootShelvesOfMembershipRule();
    ASSERT_EQ(rootShelves.size(), 2) << "the library and the media library";
    EXPECT_EQ(rootShelves.at(1), std::static_pointer_cast<TWManagedRootShelf>(document->iTunesRootShelf()));
    EXPECT_TRUE(contains(source->media(), x));

    // Undo takes the shelf back to having no rule at all, so the stored predicate is null again
    // and X leaves.
    undo().undo();
    EXPECT_EQ(source->mediaFetchPredicate(), nullptr);
    EXPECT_TRUE(source->media().isEmpty());
    EXPECT_EQ(source->yourShelf()->mediaPredicate(), nullptr);
}

TEST_F(YourShelfSources, SettingTheAlwaysFalseRuleOnAPlainShelfChangesNothing)
{
    TWYourShelfSourceViewController *source = shelfSource("Plain");
    // Constant false is what a plain shelf already answers as its rule, and null means no rule.
    // Setting either one changes nothing, so no undo step may appear.
    source->setMediaObjectPredicate(foundation::Predicate::predicateWithValue(false));
    source->setMediaObjectPredicate(nullptr);
    processPendingChanges();
    EXPECT_FALSE(undo().canUndo());
}

TEST_F(YourShelfSources, DropMasksByItemAndLibrary)
{
    const auto onShelf = item("On");
    const auto notOnShelf = item("Off");
    TWYourShelfSourceViewController *source = shelfSource("Shelf");
    // Puts one of the two items on the shelf, so the last two cases differ only in membership.
    source->linkInMedia({onShelf}, false);
    struct Case {
        const char *name;
        TWMediumAttributesPasteboardProxy proxy;
        TWDragOperationMask mask;
    };
    // The mask depends on where the item comes from. Bare attributes give 1, a library item not
    // yet on the shelf gives 2, and one already there gives 0, so it cannot be dropped.
    const Case cases[] = {
        {"new item from attributes", TWMediumAttributesPasteboardProxy(QVariantMap{{"title", "Online"}}), 1},
        {"own item not on the shelf", TWMediumAttributesPasteboardProxy(notOnShelf), 2},
        {"own item already on the shelf", TWMediumAttributesPasteboardProxy(onShelf), 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(source->dragOperationMaskForMediumPasteboardProxy(c.proxy), c.mask) << c.name;
}

TEST_F(YourShelfSources, IdentityIconWoodAndEmptyShelfTexts)
{
    // No items are created in this test, so both shelves are empty. Only the reason differs, and
    // the explanatory texts below must reflect that.
    TWYourShelfSourceViewController *plain = shelfSource("Plain");
    TWYourShelfSourceViewController *smart = shelfSource("Smart", fantasyRule);
    EXPECT_EQ(plain->sourcePersistentIdentifier(),
              QStringLiteral("Library/YourShelf/") + plain->yourShelf()->uuidString());
    EXPECT_EQ(TWYourShelfSourceViewController::className(), QStringLiteral("user shelf"));
    EXPECT_EQ(TWYourShelfSourceViewController::classCode(), 0x5553484Cu); // 'USHL'
    EXPECT_TRUE(plain->isDeletableByUser());
    EXPECT_TRUE(plain->isReorderableByUser());
    EXPECT_FALSE(plain->drawAsHeader());
    EXPECT_EQ(plain->woodTexturePackage(), QStringLiteral("Flat—Off-white/Flat—Off-white.png"));
    plain->setWoodTexturePackage(QStringLiteral("Oak/Oak.png"));
    EXPECT_EQ(plain->woodTexturePackage(), QStringLiteral("Oak/Oak.png"));

    // The view is made first, then its explanation is filled in, and only after both succeed is
    // the pointer dereferenced.
    ASSERT_TRUE(plain->view());
    ASSERT_TRUE(plain->populateWhyNoMediaView());
    const TWWhyNoMediaView &plainView = *plain->whyNoMediaView();
    EXPECT_EQ(plainView.messageText(), QStringLiteral("Empty shelf"));
    EXPECT_EQ(
        plainView.informativeText(),
        QStringLiteral("This shelf contains no items. Add items to this shelf by dragging them from other shelves."));
    // A plain shelf has no rules to edit, so no button is offered. The smart shelf below gets
    // exactly one.
    EXPECT_TRUE(plainView.buttons().isEmpty());

    ASSERT_TRUE(smart->view());
    ASSERT_TRUE(smart->populateWhyNoMediaView());
    const TWWhyNoMediaView &smartView = *smart->whyNoMediaView();
    EXPECT_EQ(smartView.messageText(), QStringLiteral("No matching items"));
    EXPECT_EQ(smartView.informativeText(),
              QStringLiteral("No items in your library match the rules of this shelf. Edit the rules, or manually add "
                             "items by dragging them from other shelves."));
    // Asserted so that first() is never called on an empty list.
    ASSERT_EQ(smartView.buttons().size(), 1);
    EXPECT_EQ(smartView.buttons().first()->text(), QStringLiteral("Edit Shelf Rules"));
}

TEST_F(YourShelfSources, ChangingIncludedItemsIsNamedAfterTheShelf)
{
    const auto x = item("X");
    TWYourShelfSourceViewController *source = shelfSource("Reading");
    // With no rule on this shelf, X is a member only because it is included.
    EXPECT_EQ(asOneAction([&] { source->setIncludedMedia({x}); }), QStringLiteral("Change Included Media on Reading"));
    EXPECT_TRUE(contains(source->media(), x));
    // Exclusion wins over inclusion: X stays in the included list but is no longer shown.
    EXPECT_EQ(asOneAction([&] { source->setExcludedMedia({x}); }), QStringLiteral("Change Excluded Media on Reading"));
    EXPECT_FALSE(contains(source->media(), x));
    // Takes back only the exclusion. The included list still holds X, so it is a member again, and
    // the earlier step is once more the next to undo.
    undo().undo();
    processPendingChanges();
    EXPECT_TRUE(source->excludedMedia().isEmpty());
    EXPECT_EQ(source->includedMedia().size(), 1);
    EXPECT_EQ(undo().undoActionName(), QStringLiteral("Change Included Media on Reading"));
    EXPECT_TRUE(contains(source->media(), x));
}

TEST_F(YourShelfSources, ScriptingAddsOnlyPhysicalMedia)
{
    const auto x = item("X");
    TWYourShelfSourceViewController *source = shelfSource("Script");
    // A value that is not a medium is ignored, without an error and without changing the shelf.
    source->insertInMediaForAppleScript(QVariant(QStringLiteral("not an item")));
    EXPECT_TRUE(source->media().isEmpty());
    // Index 99 lies far beyond the end of the empty shelf and is still accepted, so the position
    // is not treated as a bound.
    source->insertValueAtIndexInPropertyWithKey(foundation::objectValue(x), 99, QStringLiteral("mediaForAppleScript"));
    EXPECT_TRUE(contains(source->media(), x));
}

TEST_F(YourShelfSources, AStoredRuleIsNormalisedOnLoadWithoutUndo)
{
    // A row left empty in the editor matches everything; the evaluation form drops it.
    const auto stored =
        foundation::Predicate::predicateWithFormat(QStringLiteral("title CONTAINS[cd] '' AND ") + fantasyRule);
    // Worked out with the same function the editor uses, so the test does not spell out the
    // normalised form by hand.
    const auto expected =
        TWYourShelfEditingPopoverViewController::evaluationPredicateFromEditingPredicate(stored, document);
    ASSERT_TRUE(expected);
    // If both forms were equal, the comparison at the end would pass even with nothing normalised.
    ASSERT_FALSE(*expected == *stored);
    auto shelf = TWManagedShelf::insertNewShelfInRootShelf<TWManagedYourShelf>(document->library());
    shelf->setName(QStringLiteral("Loaded"));
    ASSERT_TRUE(shelf->setValue(QVariant::fromValue(stored), QStringLiteral("mediaPredicate"), false));
    // Cleared before the changes are processed. A source is made during processing and normalises
    // the rule then, so an undo step found afterwards could only come from that.
    undo().removeAllActions();
    // Every user shelves header (the window's own too) makes the shelf's source as the change is processed.
    processPendingChanges();
    EXPECT_FALSE(undo().canUndo());
    // A second header built afterwards loads the shelf from its stored state, which must also
    // leave the undo stack empty.
    const auto fresh = std::make_shared<TWUserShelvesHeaderSource>(document->rootSource(), document->library());
    ASSERT_TRUE(fresh->yourShelfSourceForShelf(shelf));
    ASSERT_TRUE(shelf->mediaPredicate());
    EXPECT_TRUE(*shelf->mediaPredicate() == *expected);
    processPendingChanges();
    EXPECT_FALSE(undo().canUndo());
}

// Deleting a custom field has two effects: rules lose their rows about it at once, and generated
// shelf names are announced again on a later turn.
TEST_F(YourShelfSources, DeletingACustomFieldDropsItsRowsFromRulesAndRefreshesGeneratedNames)
{
    auto field = std::make_shared<TWCustomFieldDescription>();
    field->setName(QStringLiteral("Shelf Mark"));
    field->setUUID(QUuid::fromString(QStringLiteral("{0b7c1c5e-3c52-4b8e-9a61-3f3a0c0d00aa}")));
    // The dictionary is keyed by the field's property name, the same name the rule uses to refer
    // to it.
    document->setCustomAttributesDictionary({{field->propertyName(), field}}, false);
    // Two conditions, so that one is left when the row about the field goes.
    const auto rule = foundation::Predicate::predicateWithFormat(
        field->propertyName() + QStringLiteral(" CONTAINS[cd] 'A4' AND ") + fantasyRule);
    // The shelf has no name of its own, so the name it shows is generated.
    TWYourShelfSourceViewController *source = shelfSource(QString());
    source->setMediaObjectPredicate(rule);
    processPendingChanges();
    // Kept for comparison, to show that the stored rule really changed.
    const auto withField = source->yourShelf()->mediaPredicate();
    ASSERT_TRUE(withField);
    int generatedNameChanges = 0;
    const auto observer = source->yourShelf()->observe(
        QStringLiteral("autogeneratedName"), {}, [&](const foundation::KeyValueChange &) { ++generatedNameChanges; });
    // Finishes what setup left waiting, so that later announcements belong to the deletion.
    endEventLoopPass();

    document->setCustomAttributesDictionary({}, true);
    const auto withoutField = source->yourShelf()->mediaPredicate();
    ASSERT_TRUE(withoutField);
    EXPECT_FALSE(*withoutField == *withField);
    // The expected form is worked out after the field is gone, from the original rule and the
    // document as it is now.
    EXPECT_TRUE(*withoutField ==
                *TWYourShelfEditingPopoverViewController::evaluationPredicateFromEditingPredicate(rule, document));
    EXPECT_FALSE(withoutField->predicateFormat().contains(field->propertyName()));
    // Read after the immediate changes and before the next pass, so the increase can only come
    // from the delayed announcement. If the count were compared with zero, the changes made during
    // the deletion could satisfy the check.
    const int changesBefore = generatedNameChanges;
    endEventLoopPass();
    EXPECT_GT(generatedNameChanges, changesBefore) << "generated names are announced again on the next turn";
    observer->invalidate();
}

} // namespace
