/*
 * Tests the entry that collects the description of a new shelf and creates the shelf on commit.
 * Name, added and removed items, rules and wood stay on the entry until commitEditing turns them
 * into a managed shelf that can be undone; discardEditing clears all of these but the wood. The
 * popover can end with ok, with cancel, or by a forced end that chooses between creating and
 * dropping. Most tests use the fixture's own entry; two near the end use the one under the root's
 * user shelves header, and the last of them edits a shelf that already exists.
 */
#include "YourShelfTestSupport.h"

#include "Predicate.h"
#include "TWEditingPopoverViewController.h"
#include "TWForceAnimationAndNoDeleteLastRuleEditor.h"
#include "TWSmartShelfRulePredicates.h"
#include "TWUserShelvesHeaderSource.h"
#include "UndoManager.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>

using foundation::Predicate;

namespace {

using GhostedAddShelfSource = YourShelfDocumentFixture;

} // namespace

TEST_F(GhostedAddShelfSource, IsANamedGhostEntryWithoutAShelf)
{
    EXPECT_TRUE(ghost->isGhostSource());
    EXPECT_EQ(ghost->sourcePersistentIdentifier(),
              QStringLiteral("GhostedAddShelfSource/TWYourShelfEditingPopoverViewController"));
    EXPECT_EQ(ghost->title(), QStringLiteral("New Shelf"));
    EXPECT_EQ(ghost->editingPopoverViewControllerClass(), TWYourShelfEditingPopoverViewController::className());
    EXPECT_FALSE(ghost->populateWhyNoMediaView());
    // It keeps the root shelf as its object; the header never duplicates it.
    EXPECT_EQ(ghost->sourceManagedObject().get(), static_cast<void *>(document->library().get()));
    // No rules: the always-false predicate, and nothing previewed.
    const auto rules = ghost->mediaObjectPredicate();
    // Having no rules is expressed as a constant false predicate, not as null, so callers can
    // evaluate the result without a null check.
    ASSERT_TRUE(rules);
    EXPECT_EQ(rules->kind(), Predicate::Kind::Constant);
    EXPECT_FALSE(rules->value());
    // With an item in the library, the empty preview below shows that the false rule matches
    // nothing, not that there was nothing to match.
    insertItem(QStringLiteral("Dune"));
    EXPECT_TRUE(ghost->refreshedMedia().isEmpty());
}

TEST_F(GhostedAddShelfSource, CommitCreatesTheDescribedShelfWithUndo)
{
    const auto dune = insertItem(QStringLiteral("Dune"), false, QStringLiteral("Frank Herbert"));
    const auto emma = insertItem(QStringLiteral("Emma"));
    // The [cd] option ignores case and diacritics, so 'dune' matches the title "Dune". That same
    // item is also excluded below, so the shelf has to store the rule and the exclusion side by
    // side.
    const auto rule = Predicate::predicateWithFormat(QStringLiteral("title CONTAINS[cd] 'dune'"));
    // A "%" followed by more text would be damaged if the name were ever used as a format string,
    // which the undo name below would show.
    ghost->setName(QStringLiteral("100% Books"));
    ghost->setIncludedMedia({emma});
    ghost->setExcludedMedia({dune});
    ghost->setMediaObjectPredicate(rule);
    ghost->setWoodTexturePackage(QStringLiteral("Oak/Oak.png"));
    // Everything set so far lives on the entry alone; no shelf exists before the commit.
    ASSERT_TRUE(userShelves().isEmpty());

    ASSERT_TRUE(ghost->commitEditing());
    ASSERT_EQ(userShelves().size(), 1);
    const auto shelf = userShelves().first();
    EXPECT_EQ(shelf->name(), QStringLiteral("100% Books"));
    EXPECT_EQ(identities(shelf->includedMedia()), identities({emma}));
    EXPECT_EQ(identities(shelf->excludedMedia()), identities({dune}));
    ASSERT_TRUE(shelf->mediaPredicate());
    // Compared by content, as the shelf need not hold the same predicate object.
    EXPECT_TRUE(shelf->mediaPredicate()->isEqual(*rule));
    EXPECT_EQ(shelf->woodPartialPath(), QStringLiteral("Oak/Oak.png"));
    EXPECT_GE(shelf->order(), 10000.0);

    foundation::UndoManager *undo = document->undoManager();
    // The "%" of the name is kept as typed.
    EXPECT_EQ(undo->undoActionName(), QStringLiteral("Add 100% Books"));
    // Saved before the undo so that the redone shelf can be recognised. An equal identifier shows
    // that the same shelf came back and not a new one with the same name.
    const QString uuid = shelf->uuidString();

    undo->undo();
    // Pending changes are processed after undo and again after redo, before the shelves are read.
    // The shelf is then looked up afresh, not through the earlier pointer.
    context().processPendingChanges();
    EXPECT_TRUE(userShelves().isEmpty());
    undo->redo();
    context().processPendingChanges();
    ASSERT_EQ(userShelves().size(), 1);
    EXPECT_EQ(userShelves().first()->uuidString(), uuid);
    EXPECT_EQ(userShelves().first()->name(), QStringLiteral("100% Books"));
}

TEST_F(GhostedAddShelfSource, AlwaysFalseRulesStoreNone)
{
    // An explicit constant false means the same as no rules, so the shelf is expected to store a
    // null predicate in its place.
    ghost->setMediaObjectPredicate(Predicate::predicateWithValue(false));
    EXPECT_FALSE(ghost->mediaObjectPredicate()->value());
    ghost->setName(QStringLiteral("Plain"));
    ASSERT_TRUE(ghost->commitEditing());
    ASSERT_EQ(userShelves().size(), 1);
    EXPECT_EQ(userShelves().first()->mediaPredicate(), nullptr);
    // This test never chose a wood, so the commit falls back to the default one.
    EXPECT_EQ(userShelves().first()->woodPartialPath(), TWYourShelfGhostedAddSource::defaultWoodTexturePackage());
}

TEST_F(GhostedAddShelfSource, DiscardForgetsTheDescriptionButKeepsTheWood)
{
    const auto dune = insertItem(QStringLiteral("Dune"));
    ghost->setName(QStringLiteral("Sand"));
    ghost->setIncludedMedia({dune});
    // The same item is put in both lists, so each list must be cleared in its own right.
    ghost->setExcludedMedia({dune});
    ghost->setMediaObjectPredicate(Predicate::predicateWithFormat(QStringLiteral("title CONTAINS 'x'")));
    ghost->setWoodTexturePackage(QStringLiteral("Walnut/Walnut.png"));
    ghost->discardEditing();
    EXPECT_TRUE(ghost->name().isEmpty());
    EXPECT_TRUE(ghost->includedMedia().isEmpty());
    EXPECT_TRUE(ghost->excludedMedia().isEmpty());
    // A null test would not do, since an entry without rules still returns a predicate; isRealRule
    // tells the placeholder from a rule.
    EXPECT_FALSE(TWSmartShelfRulePredicates::isRealRule(ghost->mediaObjectPredicate()));
    EXPECT_EQ(ghost->woodTexturePackage(), QStringLiteral("Walnut/Walnut.png"));
    EXPECT_TRUE(userShelves().isEmpty());
}

TEST_F(GhostedAddShelfSource, PreviewIsMatchesAndAddedItemsLessTheRemovedOnes)
{
    const auto dune = insertItem(QStringLiteral("Dune"));
    const auto duneMessiah = insertItem(QStringLiteral("Dune Messiah"));
    const auto mirroredDune = insertItem(QStringLiteral("Dune (audio)"), true);
    const auto emma = insertItem(QStringLiteral("Emma"));
    ghost->setMediaObjectPredicate(Predicate::predicateWithFormat(QStringLiteral("title BEGINSWITH 'Dune'")));
    ghost->setIncludedMedia({emma});
    // Three titles begin with "Dune", the mirrored one included. Emma does not match and comes in
    // only through the added items, which makes 4.
    EXPECT_EQ(identities(ghost->refreshedMedia()), identities({dune, duneMessiah, mirroredDune, emma}));
    EXPECT_EQ(ghost->count(), 4u);
}

TEST_F(GhostedAddShelfSource, OkCommitsTheNameBeingTypedAndCreatesTheShelf)
{
    // The cast relies on the entry naming this class as its popover class, which the first test
    // checks.
    auto *popover =
        static_cast<TWYourShelfEditingPopoverViewController *>(ghost->createOrReturnEditingPopoverViewController());
    ASSERT_NE(popover, nullptr);
    ASSERT_NE(popover->view(), nullptr);
    EXPECT_TRUE(popover->shouldCreateShelf());
    // Typed but not yet ended.
    popover->shelfNameTextField()->setText(QStringLiteral("Typed Last"));
    // setText does not emit editingFinished, so the entry has not been told the name yet. ok has
    // to take it from the field itself before it creates the shelf.
    popover->ok(nullptr);
    ASSERT_EQ(userShelves().size(), 1);
    EXPECT_EQ(userShelves().first()->name(), QStringLiteral("Typed Last"));
    // Editing ended: the popover let go of the entry, and the entry starts empty again.
    EXPECT_EQ(ghost->editingPopoverViewController(), nullptr);
    EXPECT_TRUE(ghost->name().isEmpty());
}

TEST_F(GhostedAddShelfSource, CancelThrowsTheDescriptionAway)
{
    auto *popover = ghost->createOrReturnEditingPopoverViewController();
    ASSERT_NE(popover, nullptr);
    // Set directly on the entry, so there is something for cancel to clear.
    ghost->setName(QStringLiteral("Never"));
    popover->cancel(nullptr);
    EXPECT_TRUE(userShelves().isEmpty());
    EXPECT_TRUE(ghost->name().isEmpty());
    EXPECT_EQ(ghost->editingPopoverViewController(), nullptr);
}

TEST_F(GhostedAddShelfSource, ForcedEndCreatesAShelfOnlyWhenSomethingWasGiven)
{
    // One round of the forced end: what is given to the entry, and whether that is enough to
    // create a shelf.
    struct Case {
        const char *name;
        bool giveItem;
        bool giveRule;
        bool creates;
    };
    const auto dune = insertItem(QStringLiteral("Dune"));
    // Shelves made in earlier rounds stay in the library, so the expected total grows: 0, 1, 2, 3.
    int expected = 0;
    for (const Case &test : {Case{"", false, false, false}, Case{"Named", false, false, true},
                             Case{"", true, false, true}, Case{"", false, true, true}}) {
        // Each round needs a fresh popover and an empty entry. A name or item left over from the
        // round before would make the wrong input responsible for the new shelf.
        auto *popover = ghost->createOrReturnEditingPopoverViewController();
        ASSERT_NE(popover, nullptr);
        ghost->setName(QString::fromUtf8(test.name));
        if (test.giveItem)
            ghost->setIncludedMedia({dune});
        if (test.giveRule)
            ghost->setMediaObjectPredicate(Predicate::predicateWithFormat(QStringLiteral("title CONTAINS 'D'")));
        // OK is enabled in this popover, so what decides here is whether a name, an item or a rule
        // was given.
        popover->forceEndEditing();
        expected += test.creates ? 1 : 0;
        EXPECT_EQ(userShelves().size(), expected) << test.name << test.giveItem << test.giveRule;
        EXPECT_EQ(ghost->editingPopoverViewController(), nullptr);
    }
}

namespace {

// A popover whose OK is disabled, recording which way it ended.
class DisabledOkPopover : public TWEditingPopoverViewController {
public:
    using TWEditingPopoverViewController::TWEditingPopoverViewController;
    // Disables OK whatever the source holds, which leaves cancel as the way for a forced end to
    // finish.
    bool okButtonIsEnabled() const override { return false; }
    void ok(QObject *sender) override
    {
        // Noted before the base call, because that call ends editing and makes the source let go
        // of the popover.
        ended = QStringLiteral("ok");
        TWEditingPopoverViewController::ok(sender);
    }
    void cancel(QObject *sender) override
    {
        ended = QStringLiteral("cancel");
        TWEditingPopoverViewController::cancel(sender);
    }
    // Empty until ok or cancel has run. If both ran, it would hold the later one.
    QString ended;
};

} // namespace

TEST_F(GhostedAddShelfSource, ForcedEndOfAPopoverWhoseOkIsDisabledCancels)
{
    // The test keeps its own reference, so the popover can still be questioned after the source
    // has released it.
    auto popover = std::make_shared<DisabledOkPopover>(ghost.get());
    ghost->setEditingPopoverViewController(popover);
    // Handing the popover to the source has to leave the two pointing at each other.
    EXPECT_EQ(popover->sourceViewController(), ghost.get());
    popover->forceEndEditing();
    EXPECT_EQ(popover->ended, QStringLiteral("cancel"));
    // Editing ended: the reference to the source is cleared and the source let go of the popover.
    EXPECT_EQ(popover->sourceViewController(), nullptr);
    EXPECT_EQ(ghost->editingPopoverViewController(), nullptr);
}

// Uses no fixture: titles and popovers are looked up by class name alone, without a document or a
// source. An unknown name gives a null popover and a null title.
TEST(TWEditingPopoverViewController, RegisteredClassesMakeTheirPopovers)
{
    EXPECT_EQ(
        TWEditingPopoverViewController::titleForPopoverClass(TWYourShelfEditingPopoverViewController::className()),
        QStringLiteral("New Shelf"));
    EXPECT_EQ(TWEditingPopoverViewController::popoverWithClassName(QStringLiteral("NoSuchPopover"), nullptr), nullptr);
    EXPECT_TRUE(TWEditingPopoverViewController::titleForPopoverClass(QStringLiteral("NoSuchPopover")).isNull());
    const auto made = TWEditingPopoverViewController::popoverWithClassName(
        TWYourShelfEditingPopoverViewController::className(), nullptr);
    EXPECT_NE(dynamic_cast<TWYourShelfEditingPopoverViewController *>(made.get()), nullptr);
    // With no source behind it, the popover has no new shelf to create, though its OK button stays
    // enabled.
    EXPECT_FALSE(made->shouldCreateShelf());
    EXPECT_TRUE(made->okButtonIsEnabled());
    // A null title means that the popover asks for no wording of its own, unlike an empty string,
    // which would be a title without text.
    EXPECT_TRUE(made->okButtonTitle().isNull());
}

TEST_F(GhostedAddShelfSource, NewShelfEntryOfTheHeaderAddsItsShelfLastAndSelectsIt)
{
    TWUserShelvesHeaderSource *header = document->rootSource()->userShelvesHeaderSource();
    ASSERT_NE(header, nullptr);
    auto *entry = dynamic_cast<TWYourShelfGhostedAddSource *>(header->yourShelfGhostedAddSource());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(document->rootSource()->sourceWithPersistentIdentifier(entry->sourcePersistentIdentifier()), entry);

    entry->setName(QStringLiteral("First"));
    ASSERT_TRUE(entry->commitEditing());
    // Clears the first description so that nothing of it carries over into the second shelf.
    entry->discardEditing();
    // Asked for before the second commit, because that commit should use this very value. Asked
    // for afterwards, it would have to allow for the new shelf as well.
    const double expectedOrder = header->orderForNewChildSource();
    entry->setName(QStringLiteral("50% Off"));
    ASSERT_TRUE(entry->commitEditing());

    TWSourceViewController *created = entry->lastCreatedSource();
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->parentSource(), header);
    EXPECT_EQ(created->title(), QStringLiteral("50% Off"));
    auto shelf = std::dynamic_pointer_cast<TWManagedYourShelf>(created->sourceManagedObject());
    ASSERT_TRUE(shelf);
    // The order is a floating-point number, so the comparison allows a few units in the last
    // place.
    EXPECT_DOUBLE_EQ(shelf->order(), expectedOrder);
    // Named after the new source, the "%" kept as typed.
    EXPECT_EQ(document->undoManager()->undoActionName(), QStringLiteral("Add ") + created->titleForMenusAndUndo());
    EXPECT_TRUE(document->undoManager()->undoActionName().contains(QStringLiteral("50% Off")));
    // Two shelves were created, but only the latest is to be selected when editing mode ends.
    const TWSourceList toSelect = document->rootSource()->sourcesToSelectWhenLeavingEditingMode();
    ASSERT_EQ(toSelect.size(), 1);
    EXPECT_EQ(toSelect.first().get(), created);
}

TEST_F(GhostedAddShelfSource, EditsInThePopoverOfAnExistingShelfApplyAtOnce)
{
    const auto dune = insertItem(QStringLiteral("Dune"));
    TWUserShelvesHeaderSource *header = document->rootSource()->userShelvesHeaderSource();
    ASSERT_NE(header, nullptr);
    auto *entry = dynamic_cast<TWYourShelfGhostedAddSource *>(header->yourShelfGhostedAddSource());
    ASSERT_NE(entry, nullptr);
    // The entry serves here only to make a shelf, whose own source and popover are then used.
    entry->setName(QStringLiteral("100% Sand"));
    ASSERT_TRUE(entry->commitEditing());
    TWSourceViewController *shelfSource = entry->lastCreatedSource();
    ASSERT_NE(shelfSource, nullptr);

    auto *popover = static_cast<TWYourShelfEditingPopoverViewController *>(
        shelfSource->createOrReturnEditingPopoverViewController());
    ASSERT_NE(popover, nullptr);
    ASSERT_NE(popover->view(), nullptr);
    // False is what separates this popover from the entry's: its edits go straight to the shelf,
    // with no commit to wait for.
    EXPECT_FALSE(popover->shouldCreateShelf());
    EXPECT_EQ(popover->shelfNameTextField()->text(), QStringLiteral("100% Sand"));
    popover->setShowingRules(true);
    auto *editor = popover->addedItemsRuleEditor();
    // Inserting at index numberOfRows appends the row, so its combo box is the last one when it is
    // fetched below.
    editor->insertRowAtIndex(editor->numberOfRows(), TWRuleEditor::SimpleRowType, 0, false);
    // The popover is told of the new row by a direct call, before the row's combo box is looked
    // up.
    popover->ruleEditorRowsDidChange(editor);
    QComboBox *comboBox = popover->comboBoxesOfRuleEditor(editor).last();
    comboBox->setEditText(QStringLiteral("Dune"));
    // setEditText only changes the text shown. This call turns the typed title into an item and
    // adds it to the shelf.
    popover->processMediumChangeInComboBox(comboBox);

    auto shelf = std::dynamic_pointer_cast<TWManagedYourShelf>(shelfSource->sourceManagedObject());
    ASSERT_TRUE(shelf);
    // Neither ok nor commitEditing has been called, so the item can only have arrived through the
    // edit itself.
    EXPECT_EQ(identities(shelf->includedMedia()), identities({dune}));
    EXPECT_EQ(document->undoManager()->undoActionName(), QStringLiteral("Change Included Media on 100% Sand"));

    // A forced end on an existing shelf keeps the edits and creates nothing.
    const int shelves = int(userShelves().size());
    // For the entry, a forced end with a name given creates a shelf. Here the count taken just
    // before must stay the same, and the included item must survive.
    popover->forceEndEditing();
    EXPECT_EQ(int(userShelves().size()), shelves);
    EXPECT_EQ(identities(shelf->includedMedia()), identities({dune}));
    EXPECT_EQ(shelfSource->editingPopoverViewController(), nullptr);
}
