/*
 * Checks the commands a source offers in the list, which are delete, duplicate, reorder and edit,
 * and how it judges drops. Most tests hang fake shelves below an empty root and ask the shelf
 * itself, while the answer may come from its parent, as for duplication, or from the root's
 * editing mode, as for enablement. The drop test needs an open library document, because one
 * dragged item refers to a medium by its UUID.
 */
#include "FakeSources.h"

#include "OpenLibraryDocumentFixture.h"
#include "PasteboardMimeData.h"
#include "TWLibraryManagedObjectContext.h"
#include "TWManagedObject.h"
#include "TWMediumAttributesPasteboardProxy.h"
#include "TWMediumPasteboardTypes.h"

#include <QtGui/QAction>
#include <QtGui/QDropEvent>
#include <gtest/gtest.h>

using namespace fake_sources;

namespace {

// A header whose children may be duplicated.
class DuplicatingHeader : public FakeHeaderSource {
public:
    using FakeHeaderSource::FakeHeaderSource;
    // Permission and the copying itself both sit on the parent, so a shelf becomes duplicable just
    // by being placed below this header.
    bool canDuplicateChildSource(const TWSourceViewController *) const override { return true; }
    std::shared_ptr<TWSourceViewController> userRequestsDuplicateChildSource(TWSourceViewController *child) override
    {
        // The copy is added to this header as well as returned, so "Books" yields "Books copy" and
        // the header then has two children.
        return addChild(this, std::make_shared<FakeShelfSource>(this, child->title() + QStringLiteral(" copy")));
    }
};

} // namespace

TEST(SourceCommands, SourcesThatCannotBeDeletedOrDuplicatedOfferPlainTitles)
{
    auto root = makeEmptyRoot();
    auto header = addChild(root.get(), std::make_shared<FakeHeaderSource>(root.get(), "H"));
    auto shelf = addChild(header.get(), std::make_shared<FakeShelfSource>(header.get(), "Books"));
    EXPECT_FALSE(shelf->isDeletableByUser());
    EXPECT_EQ(shelf->humanReadableTitleForDelete(), QStringLiteral("Delete"));
    // Both requests are made although they are not allowed, to pin that they report failure by
    // false and null.
    EXPECT_FALSE(shelf->userRequestsDelete());
    EXPECT_FALSE(shelf->isDuplicableByUser());
    EXPECT_EQ(shelf->humanReadableTitleForDuplicate(), QStringLiteral("Duplicate"));
    EXPECT_EQ(shelf->userRequestsDuplicate(), nullptr);
    EXPECT_FALSE(shelf->isReorderableByUser());
    // Unlike delete and duplicate, the reorder and edit titles name the shelf even when it cannot
    // be reordered.
    EXPECT_EQ(shelf->humanReadableTitleForReorder(), QStringLiteral("Move \u2018Books\u2019 Shelf"));
    EXPECT_EQ(shelf->humanReadableTitleForEditSource(), QStringLiteral("Edit \u2018Books\u2019 Shelf"));

    shelf->setDeletable(true);
    EXPECT_EQ(shelf->humanReadableTitleForDelete(), QStringLiteral("Delete \u2018Books\u2019 Shelf"));
    // The percent signs and %@ would be altered or swallowed if the finished title were passed
    // through formatting again.
    shelf->setTitle(QStringLiteral("100% %@ Books"));
    EXPECT_EQ(shelf->humanReadableTitleForDelete(), QStringLiteral("Delete \u2018100% %@ Books\u2019 Shelf"))
        << "the title is never read as a format";
}

TEST(SourceCommands, DuplicationIsTheParentsDecision)
{
    auto root = makeEmptyRoot();
    auto header = addChild(root.get(), std::make_shared<DuplicatingHeader>(root.get(), "H"));
    auto shelf = addChild(header.get(), std::make_shared<FakeShelfSource>(header.get(), "Books"));
    EXPECT_TRUE(shelf->isDuplicableByUser());
    EXPECT_EQ(shelf->humanReadableTitleForDuplicate(), QStringLiteral("Duplicate \u2018Books\u2019 Shelf"));
    // The shelf is asked, but the header's override makes the copy; the child count below confirms
    // it was added once.
    const auto copy = shelf->userRequestsDuplicate();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->title(), QStringLiteral("Books copy"));
    EXPECT_EQ(header->childSources().size(), 2);
}

TEST(SourceCommands, DeleteAndDuplicateValidateOffAndRetitleMenuItems)
{
    auto root = makeEmptyRoot();
    // The shelf has the root as parent without being added to its children. Declared after the
    // root, it is destroyed first.
    FakeShelfSource shelf(root.get(), QStringLiteral("Books"));
    // Starts with a title that names another shelf, the state a reused menu item is in before
    // validation.
    QAction menuItem(QStringLiteral("Delete \u2018Old\u2019 Shelf"));
    struct Case {
        QByteArray action;
        QString title;
    };
    for (const Case &c : {Case{"delete:", QStringLiteral("Delete")}, Case{"duplicate:", QStringLiteral("Duplicate")}}) {
        // The last field tells a menu item from other controls: it points to the action here and
        // is null for the button below. Validation writes the new title into the struct, which is
        // what the test reads back.
        appkit::UserInterfaceItem item{c.action, 0, QStringLiteral("Something"), Qt::Unchecked, false, &menuItem};
        EXPECT_FALSE(shelf.validateUserInterfaceItem(item));
        EXPECT_EQ(item.title, c.title);
        appkit::UserInterfaceItem button{c.action, 0, QStringLiteral("Something"), Qt::Unchecked, false, nullptr};
        EXPECT_FALSE(shelf.validateUserInterfaceItem(button));
        EXPECT_EQ(button.title, QStringLiteral("Something")) << "only menu items are retitled";
    }
    appkit::UserInterfaceItem unknown{"noSuchAction:", 0, {}, Qt::Unchecked, false, nullptr};
    EXPECT_FALSE(shelf.validateUserInterfaceItem(unknown));
    // deleteLater is a slot of QObject, so it stands for an action found by name without special
    // handling. It is only validated and looked up, as running it on a shelf that lives on the
    // stack would be an error.
    appkit::UserInterfaceItem known{"deleteLater", 0, {}, Qt::Unchecked, false, nullptr};
    EXPECT_TRUE(shelf.validateUserInterfaceItem(known)) << "an action the source takes is on";
    EXPECT_EQ(shelf.targetForAction("deleteLater"), &shelf);
    EXPECT_EQ(shelf.targetForAction("noSuchAction:"), nullptr);
}

TEST(SourceCommands, EditRequestEntersEditingModeAndSelectsOnlyEditableSources)
{
    auto root = makeEmptyRoot();
    auto header = addChild(root.get(), std::make_shared<FakeHeaderSource>(root.get(), "H"));
    auto plain = addChild(header.get(), std::make_shared<FakeShelfSource>(header.get(), "Plain"));
    auto editable = addChild(header.get(), std::make_shared<FakeShelfSource>(header.get(), "Editable"));
    // Having an editor class name is what makes a source editable; no editor is created here, so
    // the name need not exist.
    editable->setEditingPopoverViewControllerClass(QStringLiteral("SomeEditor"));
    root->selectSource(plain.get());

    EXPECT_FALSE(plain->isEditableByUser());
    EXPECT_TRUE(plain->shouldBeEnabled());
    plain->userRequestsEdit();
    EXPECT_TRUE(root->isEditing()) << "a source that cannot be edited still switches the list into editing mode";
    EXPECT_EQ(root->selectedSources(), TWSourceList{plain}) << "nothing newly selected";
    // While the root is editing, enablement follows editability: the plain shelf goes off and the
    // editable one stays on.
    EXPECT_FALSE(plain->shouldBeEnabled());
    EXPECT_TRUE(editable->shouldBeEnabled());

    // The request selects only when it is also what starts editing. With editing already on, the
    // selection stays on the plain shelf; after editing is switched off, the same call selects the
    // editable one.
    editable->userRequestsEdit();
    EXPECT_EQ(root->selectedSources(), TWSourceList{plain}) << "already editing: nothing";

    root->setEditing(false);
    editable->userRequestsEdit();
    EXPECT_TRUE(root->isEditing());
    EXPECT_EQ(root->selectedSources(), TWSourceList{editable});
}

TEST(SourceCommands, EnablementIsObservableThroughTheRootsEditingMode)
{
    auto root = makeEmptyRoot();
    auto header = addChild(root.get(), std::make_shared<FakeHeaderSource>(root.get(), "H"));
    auto plain = addChild(header.get(), std::make_shared<FakeShelfSource>(header.get(), "Plain"));
    QList<bool> seen;
    auto token =
        plain->observe(QStringLiteral("shouldBeEnabled"), foundation::KeyValueObservingOption::New,
                       [&](const foundation::KeyValueChange &change) { seen.append(change.newValue.toBool()); });
    // The shelf has no editor, so entering editing mode reports false and leaving it reports true.
    // Exactly two entries also means no repeated notifications.
    root->setEditing(true);
    root->setEditing(false);
    EXPECT_EQ(seen, (QList<bool>{false, true}));
    // The callback holds seen by reference, so the observation ends while that list still exists.
    token->invalidate();
}

TEST(SourceCommands, NoEditorWithoutAnEditorClass)
{
    auto root = makeEmptyRoot();
    FakeShelfSource shelf(root.get(), QStringLiteral("Plain"));
    EXPECT_EQ(shelf.createOrReturnEditingPopoverViewController(), nullptr);
    EXPECT_EQ(shelf.editingPopoverViewController(), nullptr);
    // A name that matches no class gives null just as a missing name does, so callers must check
    // the result in both cases.
    shelf.setEditingPopoverViewControllerClass(QStringLiteral("NoSuchEditorClass"));
    EXPECT_EQ(shelf.createOrReturnEditingPopoverViewController(), nullptr);
}

// Drops

namespace {

using SourceDrops = OpenLibraryDocumentFixture;

// The event keeps only the pointer to the data, so the caller's mime data must outlive it. The
// actions are the whole set the drag source allows, not one chosen action.
QDropEvent dropOf(QMimeData *data, Qt::DropActions actions)
{
    return QDropEvent(QPointF(5, 5), actions, data, Qt::LeftButton, Qt::NoModifier);
}

} // namespace

TEST_F(SourceDrops, OnlyAcceptedProxiesCountAndTheMaskIsWhatTheDragOffers)
{
    auto books =
        document->libraryManagedObjectContext()->insertNewObjectForEntityForName(QStringLiteral("PhysicalMedium"));
    books->setValueForKey(QStringLiteral("Book"), QStringLiteral("type"));
    const QString uuid = std::dynamic_pointer_cast<TWManagedObject>(books)->uuidString();
    ASSERT_FALSE(uuid.isEmpty());

    // One item per outcome: a reference to a medium of this library, plain attributes that the
    // filter accepts, and attributes that it refuses by title.
    QList<appkit::PasteboardItem> items(3);
    items[0].setValue(TWMediumUUIDPasteboardType, uuid);
    items[1].setValue(TWMediumAttributeDictionaryPasteboardType,
                      QVariantMap{{QStringLiteral("title"), QStringLiteral("From elsewhere")}});
    items[2].setValue(TWMediumAttributeDictionaryPasteboardType,
                      QVariantMap{{QStringLiteral("title"), QStringLiteral("Refused")}});
    appkit::PasteboardMimeData data(items);

    TWSourceViewController *header = document->rootSource()->libraryHeaderSource();
    FakeShelfSource shelf(header, QStringLiteral("Shelf"));
    // Starts at -1 so that the 0 expected below proves the call wrote the count even though it
    // refused the drop.
    int valid = -1;
    const QDropEvent both = dropOf(&data, Qt::CopyAction | Qt::LinkAction);
    EXPECT_EQ(shelf.sourceListOutlineViewValidateDrop(nullptr, both, &valid), TWDragOperationNone)
        << "the base takes nothing";
    EXPECT_EQ(valid, 0);

    // The first item passes because it resolves to a medium, the second because its title differs
    // from "Refused"; the third fails both tests. The drag offers copy and link, the shelf takes
    // copy and move, so copy is what remains.
    shelf.acceptDrops(TWDragOperationCopy | TWDragOperationMove, [](const TWMediumAttributesPasteboardProxy &proxy) {
        return proxy.referencedAbstractMedium() ||
               proxy.attributeDictionary().value(QStringLiteral("title")) != QStringLiteral("Refused");
    });
    EXPECT_EQ(shelf.sourceListOutlineViewValidateDrop(nullptr, both, &valid), TWDragOperationCopy);
    EXPECT_EQ(valid, 2) << "a partly accepted drag counts the accepted items";

    // Link is not among the operations the shelf takes, so the count falls to 0 although two items
    // would pass the filter.
    const QDropEvent linkOnly = dropOf(&data, Qt::LinkAction);
    EXPECT_EQ(shelf.sourceListOutlineViewValidateDrop(nullptr, linkOnly, &valid), TWDragOperationNone);
    EXPECT_EQ(valid, 0);

    const QDropEvent move = dropOf(&data, Qt::MoveAction);
    EXPECT_EQ(shelf.sourceListOutlineViewValidateDrop(nullptr, move, &valid), TWDragOperationMove);

    // Collects over all proxies with "or", so the order in which items arrive does not matter. The
    // filter refuses each one, as only what it is handed is of interest.
    bool referenced = false;
    shelf.acceptDrops(TWDragOperationCopy, [&](const TWMediumAttributesPasteboardProxy &proxy) {
        referenced =
            referenced || proxy.referencedAbstractMedium() == std::dynamic_pointer_cast<TWManagedObject>(books);
        return false;
    });
    shelf.sourceListOutlineViewValidateDrop(nullptr, both, &valid);
    EXPECT_TRUE(referenced) << "an item of this library arrives as that item";
    EXPECT_FALSE(shelf.sourceListOutlineViewAcceptDrop(nullptr, both)) << "the base performs no drop";
}

TEST(SourceDragTypes, TheSourceListTakesItemReferencesAndAttributes)
{
    // The list comparison is sensitive to order, so the item reference has to come before the
    // attribute dictionary.
    EXPECT_EQ(TWSourceViewController::dragTypes(),
              (QStringList{TWMediumUUIDPasteboardType, TWMediumAttributeDictionaryPasteboardType}));
    auto root = makeEmptyRoot();
    FakeShelfSource shelf(root.get(), QStringLiteral("Shelf"));
    // A widget with no connection to the shelf gets the same empty rectangle as a null view.
    QWidget other;
    EXPECT_EQ(shelf.dropDestinationRectForView(&other), QRectF());
    EXPECT_EQ(shelf.dropDestinationRectForView(nullptr), QRectF());
}
