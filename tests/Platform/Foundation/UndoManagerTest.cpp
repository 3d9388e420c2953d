/*
 * Exercises an undo manager through a small model whose edits register their own inverses. Edits
 * made in one pass of the event loop form one undo step, while other tests open and close groups
 * by hand. Running an inverse goes through the same setter, which registers the opposite change,
 * and so undo fills the redo side and redo fills the undo side. The remaining tests cover undo
 * with a group still open, suspended registration, removal by target, and the notifications sent
 * around undo and redo.
 */
#include "UndoManager.h"
#include "NotificationCenter.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>

#include <gtest/gtest.h>

namespace {

using namespace foundation;

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

// Titles of items by UUID, edited the way the catalogue edits: each change registers its inverse on the class,
// carrying the UUID and a dictionary, never the item.
struct Catalogue {
    // Its address serves as the undo target for every Catalogue, so removing actions by this
    // target affects the actions of all instances registered with that manager. The value itself
    // is not used.
    static inline const char classTag = 0;

    explicit Catalogue(UndoManager &undoManager) : undo(undoManager) {}

    // Collects the old values, registers a call to itself with them, and only then writes the new
    // ones. The order matters: reading after the write would record the new values as their own
    // inverse. For example, changing A from "Dune" to "Dune Messiah" registers a call that sets
    // "Dune". When undo makes that call, it registers "Dune Messiah" in turn, which becomes the
    // redo.
    static void setValues(Catalogue *catalogue, const QString &uuid, const QVariantMap &values)
    {
        QVariantMap previous;
        // A key without an earlier value is recorded as an invalid variant. Undoing a first title
        // therefore leaves the key in place, but it reads as an empty string.
        for (auto entry = values.cbegin(); entry != values.cend(); ++entry)
            previous.insert(entry.key(), catalogue->items[uuid].value(entry.key()));
        catalogue->undo.registerUndoWithTarget(&classTag, &Catalogue::setValues, catalogue, uuid, previous);
        // The suffix records whether the manager reported an undo, a redo or neither during this
        // call, so tests can check both the order and the phase.
        catalogue->log << QStringLiteral("%1:%2%3").arg(uuid, values.value(s("title")).toString(),
                                                        catalogue->undo.isUndoing()   ? s(" (undoing)")
                                                        : catalogue->undo.isRedoing() ? s(" (redoing)")
                                                                                      : QString());
        for (auto entry = values.cbegin(); entry != values.cend(); ++entry)
            catalogue->items[uuid].insert(entry.key(), entry.value());
    }
    void setTitle(const QString &uuid, const QString &title) { setValues(this, uuid, {{s("title"), title}}); }
    QString title(const QString &uuid) const { return items.value(uuid).value(s("title")).toString(); }

    UndoManager &undo;
    QHash<QString, QVariantMap> items;
    QStringList log;
};

// Queues the work instead of running it at once, so a post made inside posted work runs in a later
// pass. The tests' lambdas capture locals by reference; those stay alive because loop.exec()
// returns only after the innermost lambda quits the loop.
void post(std::function<void()> work)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

TEST(UndoManager, OnePassIsOneGroupUndoneInReverseOrderAndNamedAfterTheFact)
{
    UndoManager undoManager;
    Catalogue catalogue(undoManager);
    QEventLoop loop;
    // Two user events, each handled in its own pass of the event loop.
    post([&] {
        catalogue.setTitle(s("A"), s("Dune"));
        catalogue.setTitle(s("B"), s("Emma"));
        catalogue.setTitle(s("A"), s("Dune Messiah"));
        // The name is set after the three edits yet applies to the whole group they belong to.
        undoManager.setActionName(s("Add Items"));
        post([&] {
            catalogue.setTitle(s("B"), s("Persuasion"));
            undoManager.setActionName(s("Rename"));
            post([&] { loop.quit(); });
        });
    });
    loop.exec();

    EXPECT_EQ(undoManager.undoActionName(), s("Rename"));
    EXPECT_EQ(undoManager.undoMenuItemTitle(), s("Undo Rename"));
    catalogue.log.clear();
    undoManager.undo();
    EXPECT_EQ(catalogue.log, QStringList{s("B:Emma (undoing)")});
    EXPECT_EQ(undoManager.undoActionName(), s("Add Items"));
    EXPECT_EQ(undoManager.redoActionName(), s("Rename"));

    catalogue.log.clear();
    undoManager.undo();
    // The edits registered A to empty, B to empty and A to "Dune", in that order. Undo runs them
    // backwards, so A passes through "Dune" before it becomes empty.
    EXPECT_EQ(catalogue.log, (QStringList{s("A:Dune (undoing)"), s("B: (undoing)"), s("A: (undoing)")}));
    EXPECT_TRUE(catalogue.title(s("A")).isEmpty());
    EXPECT_FALSE(undoManager.canUndo());
    EXPECT_EQ(undoManager.redoMenuItemTitle(), s("Redo Add Items"));

    // What undo registered is redone as a group, and redo registers for undo again.
    catalogue.log.clear();
    undoManager.redo();
    // The undo registered "Dune Messiah", "Emma" and "Dune". Running those backwards repeats the
    // edits in their original order.
    EXPECT_EQ(catalogue.log,
              (QStringList{s("A:Dune (redoing)"), s("B:Emma (redoing)"), s("A:Dune Messiah (redoing)")}));
    EXPECT_EQ(undoManager.undoActionName(), s("Add Items"));
    EXPECT_EQ(undoManager.redoActionName(), s("Rename"));
    undoManager.redo();
    EXPECT_EQ(catalogue.title(s("B")), s("Persuasion"));
    EXPECT_FALSE(undoManager.canRedo());
    undoManager.undo();
    undoManager.undo();
    EXPECT_TRUE(catalogue.title(s("A")).isEmpty());
}

TEST(UndoManager, AGroupBegunInPlaceOfThePassGroupEndsWithThePass)
{
    UndoManager undoManager;
    Catalogue catalogue(undoManager);
    QEventLoop loop;
    // Two codes scanned in one pass, each its own step; then an edit in the next pass.
    post([&] {
        catalogue.setTitle(s("A"), s("first scan"));
        // No group was opened explicitly: the first registration in a pass opens one.
        EXPECT_EQ(undoManager.groupingLevel(), 1);
        // Closing the pass group makes the first scan a step of its own. The group opened next has
        // no matching end here; the end of the pass closes it, which the level of 0 in the next
        // pass confirms.
        undoManager.endUndoGrouping();
        undoManager.beginUndoGrouping();
        catalogue.setTitle(s("B"), s("second scan"));
        post([&] {
            EXPECT_EQ(undoManager.groupingLevel(), 0);
            catalogue.setTitle(s("A"), s("edit"));
            post([&] { loop.quit(); });
        });
    });
    loop.exec();
    // Three undos walk back through three steps: the later edit, the second scan, then the first
    // scan.
    undoManager.undo();
    EXPECT_EQ(catalogue.title(s("A")), s("first scan"));
    EXPECT_EQ(catalogue.title(s("B")), s("second scan"));
    undoManager.undo();
    EXPECT_TRUE(catalogue.title(s("B")).isEmpty());
    EXPECT_EQ(catalogue.title(s("A")), s("first scan"));
    undoManager.undo();
    EXPECT_TRUE(catalogue.title(s("A")).isEmpty());
}

TEST(UndoManager, GroupsByHandNestAndANewChangeClearsRedo)
{
    UndoManager undoManager;
    // With grouping by event off, this test places each edit between an explicit begin and end.
    undoManager.setGroupsByEvent(false);
    Catalogue catalogue(undoManager);
    undoManager.beginUndoGrouping();
    catalogue.setTitle(s("A"), s("one"));
    undoManager.beginUndoGrouping();
    EXPECT_EQ(undoManager.groupingLevel(), 2);
    catalogue.setTitle(s("B"), s("two"));
    // Ending the inner group folds it into the outer one, which is still open. The name set next
    // covers both edits, and a single undo clears both titles.
    undoManager.endUndoGrouping();
    undoManager.setActionName(s("Import"));
    undoManager.endUndoGrouping();
    EXPECT_EQ(undoManager.groupingLevel(), 0);

    // An empty group leaves no step behind.
    undoManager.beginUndoGrouping();
    undoManager.endUndoGrouping();
    EXPECT_EQ(undoManager.undoActionName(), s("Import"));

    undoManager.undo();
    EXPECT_TRUE(catalogue.title(s("A")).isEmpty());
    EXPECT_TRUE(catalogue.title(s("B")).isEmpty());
    EXPECT_TRUE(undoManager.canRedo());
    undoManager.beginUndoGrouping();
    catalogue.setTitle(s("C"), s("three"));
    undoManager.endUndoGrouping();
    EXPECT_FALSE(undoManager.canRedo());
}

TEST(UndoManager, UndoClosesTheOpenGroupAndUndoesIt)
{
    // Both grouping modes must give the same results when groups are opened by hand.
    for (const bool groupsByEvent : {true, false}) {
        SCOPED_TRACE(groupsByEvent ? "grouping by event" : "grouping by hand");
        UndoManager undoManager;
        undoManager.setGroupsByEvent(groupsByEvent);
        Catalogue catalogue(undoManager);
        undoManager.beginUndoGrouping();
        catalogue.setTitle(s("A"), s("one"));
        undoManager.endUndoGrouping();
        undoManager.beginUndoGrouping();
        catalogue.setTitle(s("A"), s("two"));
        undoManager.beginUndoGrouping();
        catalogue.setTitle(s("B"), s("two"));

        // Inside a nested group the caller is mid-change: nothing is closed or undone.
        undoManager.undo();
        // The level is 2 in both modes, so a group begun by hand under event grouping gets no
        // extra pass group around it.
        EXPECT_EQ(undoManager.groupingLevel(), 2);
        EXPECT_EQ(catalogue.title(s("A")), s("two"));
        EXPECT_FALSE(undoManager.canRedo());

        undoManager.endUndoGrouping();
        // One group is still open here. Undo closes it first and then reverts it as one step,
        // including the nested edit to B, so A returns to "one" and B to empty.
        undoManager.undo();
        EXPECT_EQ(undoManager.groupingLevel(), 0);
        EXPECT_EQ(catalogue.title(s("A")), s("one"));
        EXPECT_TRUE(catalogue.title(s("B")).isEmpty());
        undoManager.redo();
        EXPECT_EQ(catalogue.title(s("B")), s("two"));
        undoManager.undo();
        undoManager.undo();
        EXPECT_TRUE(catalogue.title(s("A")).isEmpty());
        EXPECT_FALSE(undoManager.canUndo());
    }
}

TEST(UndoManager, RegistrationCanBeSuspendedAndActionsRemovedByTarget)
{
    UndoManager undoManager;
    Catalogue catalogue(undoManager);
    const char otherTarget = 0;
    int otherRuns = 0;
    undoManager.disableUndoRegistration();
    // Suspensions are counted: two disables need two enables, so the edit made after the first
    // enable is still not recorded.
    undoManager.disableUndoRegistration();
    catalogue.setTitle(s("A"), s("unrecorded"));
    undoManager.enableUndoRegistration();
    catalogue.setTitle(s("A"), s("still unrecorded"));
    undoManager.enableUndoRegistration();
    EXPECT_FALSE(undoManager.canUndo());
    EXPECT_TRUE(undoManager.isUndoRegistrationEnabled());

    catalogue.setTitle(s("A"), s("recorded"));
    undoManager.registerUndoWithTarget(&otherTarget, [&] { ++otherRuns; });
    EXPECT_TRUE(undoManager.canUndo());
    // Both actions sit in the same step, but only the catalogue's is dropped. The undo that
    // follows still runs the other action and leaves the title alone.
    undoManager.removeAllActionsWithTarget(&Catalogue::classTag);
    undoManager.undo();
    EXPECT_EQ(otherRuns, 1);
    EXPECT_EQ(catalogue.title(s("A")), s("recorded"));

    catalogue.setTitle(s("A"), s("again"));
    undoManager.undo();
    EXPECT_TRUE(undoManager.canRedo());
    undoManager.removeAllActions();
    EXPECT_FALSE(undoManager.canUndo());
    EXPECT_FALSE(undoManager.canRedo());
}

TEST(UndoManager, PostsWillAndDidNotificationsAroundUndoAndRedo)
{
    UndoManager undoManager;
    Catalogue catalogue(undoManager);
    QStringList seen;
    QList<NotificationCenter::Token> tokens;
    // Tokens are kept because the observers capture locals of this test and are registered with
    // the shared default center; they have to be removed before those locals go away.
    for (const QString &name : {UndoManagerWillUndoChangeNotification, UndoManagerDidUndoChangeNotification,
                                UndoManagerWillRedoChangeNotification, UndoManagerDidRedoChangeNotification}) {
        tokens << NotificationCenter::defaultCenter().addObserver(name, &undoManager, [&](const Notification &note) {
            // Cutting the first 13 characters leaves names that begin with Will or Did. The state
            // must read idle in all four, as the Will notification comes before the busy flag is
            // set and the Did one after it is cleared.
            seen << note.name.mid(13) + u' ' +
                        (undoManager.isUndoing() || undoManager.isRedoing() ? s("busy") : s("idle"));
        });
    }
    catalogue.setTitle(s("A"), s("x"));
    // This action registers no inverse, so it runs on undo but not on redo. Only the title change
    // gives redo something to do.
    undoManager.registerUndoWithTarget(&catalogue, [&] { seen << s("action"); });
    undoManager.undo();
    undoManager.redo();
    for (const NotificationCenter::Token token : tokens)
        NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(seen, (QStringList{s("WillUndoChangeNotification idle"), s("action"), s("DidUndoChangeNotification idle"),
                                 s("WillRedoChangeNotification idle"), s("DidRedoChangeNotification idle")}));
}

} // namespace
