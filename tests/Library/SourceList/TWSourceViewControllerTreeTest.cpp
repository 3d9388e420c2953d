/*
 * Checks how the source tree decides which children are visible, and how changes lower down reach
 * the root. Each source keeps its children together with two filtered lists, one for the current
 * mode and one for the static mode, and the root flattens them into the rows shown. The tests
 * change children, switches or the editing flag and then compare the titles of the flattened list.
 * Index paths are positions in the currently visible lists, so they shift as headers appear and
 * disappear.
 */
#include "FakeSources.h"

#include "KeyValueCoding.h"
#include "ObservationToken.h"

#include <gtest/gtest.h>

using namespace fake_sources;

namespace {

// Turns sources into their titles, in order, so an expected list can be written as plain strings
// and a failure prints readable names.
QStringList titles(const TWSourceList &sources)
{
    QStringList result;
    for (const auto &source : sources)
        result.append(source->title());
    return result;
}

// H (no children), H2 holding shelf S.
struct TwoHeaders : ::testing::Test {
    // Members are initialised in the order they are declared. The root must come first and h2
    // before s, because later initialisers use those pointers as parents.
    std::shared_ptr<TWRootSource> root = makeEmptyRoot();
    std::shared_ptr<FakeHeaderSource> h = addChild(root.get(), std::make_shared<FakeHeaderSource>(root.get(), "H"));
    std::shared_ptr<FakeHeaderSource> h2 = addChild(root.get(), std::make_shared<FakeHeaderSource>(root.get(), "H2"));
    std::shared_ptr<FakeShelfSource> s = addChild(h2.get(), std::make_shared<FakeShelfSource>(h2.get(), "S"));
};

} // namespace

TEST_F(TwoHeaders, HeaderWithoutVisibleChildrenIsHiddenInBothModes)
{
    EXPECT_EQ(titles(root->flattenedVisibleChildSources()), (QStringList{"H2", "S"}));
    EXPECT_FALSE(h->wantsVisibilityWhenStatic());
    EXPECT_FALSE(h->wantsVisibilityWhenEditing());
    // Editing alone does not reveal H, because it has no child that would be visible in that mode.
    root->setEditing(true);
    EXPECT_EQ(titles(root->flattenedVisibleChildSources()), (QStringList{"H2", "S"}));
}

TEST_F(TwoHeaders, GhostChildShowsItsHeaderOnlyWhileEditing)
{
    // Copies taken before anything changes. They are compared after entering and after leaving
    // editing, to show that the static lists stay the same throughout.
    const TWSourceList rootStatic = root->visibleWhenStaticChildSources();
    const TWSourceList h2Static = h2->visibleWhenStaticChildSources();
    auto g = addChild(h.get(), std::make_shared<FakeGhostSource>(h.get(), "G"));
    EXPECT_EQ(titles(root->flattenedVisibleChildSources()), (QStringList{"H2", "S"}));

    root->setEditing(true);
    // The ghost wants to be seen while editing, which makes its header H visible as well. H is the
    // first child of the root, so both come before H2.
    EXPECT_EQ(titles(root->flattenedVisibleChildSources()), (QStringList{"H", "G", "H2", "S"}));
    EXPECT_EQ(titles(root->flattenedVisibleWhenStaticChildSources()), (QStringList{"H2", "S"}));
    EXPECT_EQ(root->visibleWhenStaticChildSources(), rootStatic);
    EXPECT_EQ(h2->visibleWhenStaticChildSources(), h2Static);
    EXPECT_TRUE(h->visibleWhenStaticChildSources().isEmpty());

    root->setEditing(false);
    EXPECT_EQ(titles(root->flattenedVisibleChildSources()), (QStringList{"H2", "S"}));
    EXPECT_EQ(root->visibleWhenStaticChildSources(), rootStatic);
    EXPECT_EQ(h2->visibleWhenStaticChildSources(), h2Static);
}

TEST_F(TwoHeaders, SwitchedOffSourceAppearsOnlyWhileEditingAndFollowsItsSwitch)
{
    auto t = addChild(h2.get(), std::make_shared<FakeToggleSource>(h2.get(), "T"));
    EXPECT_EQ(titles(root->flattenedVisibleChildSources()), (QStringList{"H2", "S"}));
    root->setEditing(true);
    // T is listed although its switch is off, since editing shows what can be switched on. It
    // stands after S, in the order the children were added.
    EXPECT_EQ(titles(root->flattenedVisibleChildSources()), (QStringList{"H2", "S", "T"}));
    t->setToggledValue(true);
    root->setEditing(false);
    EXPECT_EQ(titles(root->flattenedVisibleChildSources()), (QStringList{"H2", "S", "T"}));
    t->setToggledValue(false);
    EXPECT_EQ(titles(root->flattenedVisibleChildSources()), (QStringList{"H2", "S"}))
        << "a change of a child's wish re-arranges at once";
}

TEST_F(TwoHeaders, FlattenedListChangesClimbToTheRootOnceEach)
{
    // The handler only counts, so the test sees how often the root announces a change and not just
    // the final list.
    int rootChanges = 0;
    auto token = root->observe(QStringLiteral("flattenedVisibleChildSources"), {},
                               [&](const foundation::KeyValueChange &) { ++rootChanges; });
    // The shelf is added two levels down. H2 and the root both rearrange, yet the root may
    // announce it only once.
    addChild(h2.get(), std::make_shared<FakeShelfSource>(h2.get(), "S2"));
    EXPECT_EQ(rootChanges, 1);
    EXPECT_EQ(titles(root->flattenedVisibleChildSources()), (QStringList{"H2", "S", "S2"}));

    // Removing the last child of a header hides the header too.
    h2->setChildSources({});
    // H never had children and H2 has just lost its own, so no header is left to show.
    EXPECT_TRUE(root->flattenedVisibleChildSources().isEmpty());
    EXPECT_TRUE(root->visibleChildSources().isEmpty());
    token->invalidate();
}

TEST_F(TwoHeaders, InvariantsHoldForEveryLevel)
{
    // The ghost gives H a child that is visible only while editing, so the two passes below check
    // different lists.
    addChild(h.get(), std::make_shared<FakeGhostSource>(h.get(), "G"));
    for (bool editing : {false, true}) {
        root->setEditing(editing);
        for (const TWSourceViewController *source :
             {static_cast<TWSourceViewController *>(root.get()), static_cast<TWSourceViewController *>(h.get()),
              static_cast<TWSourceViewController *>(h2.get())}) {
            // The visible lists keep the children's order.
            for (const TWSourceList *list :
                 {&source->visibleChildSources(), &source->visibleWhenStaticChildSources()}) {
                // Starts below the first valid index. For visible children at 0 and 1 the checks
                // are 0 > -1 and 1 > 0. A child missing from childSources() gives -1, which is
                // never greater, so it fails as well.
                qsizetype last = -1;
                for (const auto &child : *list) {
                    const qsizetype index = source->childSources().indexOf(child);
                    EXPECT_GT(index, last);
                    last = index;
                }
            }
            for (const auto &child : source->childSources()) {
                // Parent and root links are checked for all children, hidden ones included.
                EXPECT_EQ(child->parentSource(), source);
                EXPECT_EQ(child->rootSource(), root.get());
            }
        }
    }
    EXPECT_EQ(root->rootSource(), root.get());
}

TEST_F(TwoHeaders, IndexPathsFindTheSameSource)
{
    EXPECT_EQ(root->visibleIndexPath(), QList<int>{});
    // H2 is the second child but the first visible one, so its path is {0}.
    EXPECT_EQ(h2->visibleIndexPath(), QList<int>{0});
    EXPECT_EQ(s->visibleIndexPath(), (QList<int>{0, 0}));
    EXPECT_EQ(root->visibleChildSourceAtIndexPath({0, 0}), s.get());
    EXPECT_EQ(root->visibleChildSourceAtIndexPath({}), root.get());
    // An index past the end gives null at the first level and, in the next line, at the second.
    EXPECT_EQ(root->visibleChildSourceAtIndexPath({5}), nullptr);
    EXPECT_EQ(root->visibleChildSourceAtIndexPath({0, 1}), nullptr);
    // No path is different from the empty path, which belongs to the root.
    EXPECT_EQ(h->visibleIndexPath(), std::nullopt) << "a hidden header has no path";

    auto g = addChild(h.get(), std::make_shared<FakeGhostSource>(h.get(), "G"));
    EXPECT_EQ(g->visibleIndexPath(), std::nullopt);
    root->setEditing(true);
    // H becomes visible at position 0 because of its ghost. That moves H2 to 1, so S changes from
    // {0, 0} to {1, 0}.
    EXPECT_EQ(g->visibleIndexPath(), (QList<int>{0, 0}));
    EXPECT_EQ(s->visibleIndexPath(), (QList<int>{1, 0}));
}

TEST(TWSourceViewControllerRowShape, DefaultsFollowTheHeaderFlag)
{
    auto root = makeEmptyRoot();
    // Header and shelf are only given the root as parent and are not added to its children, as
    // these defaults do not depend on being listed.
    FakeHeaderSource header(root.get(), QStringLiteral("H"));
    FakeShelfSource shelf(root.get(), QStringLiteral("S"));
    EXPECT_FALSE(header.hasView());
    EXPECT_FALSE(header.isAlwaysLeaf());
    EXPECT_EQ(header.view(), nullptr) << "headers never make a view";
    EXPECT_FALSE(header.isViewLoaded());
    EXPECT_TRUE(shelf.hasView());
    EXPECT_TRUE(shelf.isAlwaysLeaf());
    EXPECT_TRUE(shelf.canBeCollapsed());
    EXPECT_FALSE(shelf.isGhostSource());
    EXPECT_FALSE(shelf.canBeToggled());
    // The pointer is kept to show that a second call answers the same widget, which is also the
    // first responder.
    QWidget *view = shelf.view();
    EXPECT_NE(view, nullptr);
    EXPECT_EQ(shelf.view(), view) << "made once";
    EXPECT_EQ(shelf.defaultFirstResponder(), view);
    EXPECT_FALSE(root->hasView());
}

TEST(TWSourceViewControllerRowShape, NotificationLeavesEditingAndSelectsTheSource)
{
    auto root = makeEmptyRoot();
    auto header = addChild(root.get(), std::make_shared<FakeHeaderSource>(root.get(), "H"));
    auto shelf = addChild(header.get(), std::make_shared<FakeShelfSource>(header.get(), "S"));
    // Editing is turned on first, so the test can see that activating the shelf turns it off
    // before the selection is checked.
    root->setEditing(true);
    shelf->activateForUserNotification();
    EXPECT_FALSE(root->isEditing());
    EXPECT_EQ(root->selectedSources(), TWSourceList{shelf});
}
