/*
 * Pins down how NotificationCenter matches, orders and delivers posts. The tests register lambdas
 * that record into local variables, post, and compare the record straight afterwards, which works
 * because delivery happens inside postNotification, on the posting thread. Beyond plain filtering
 * they cover observers that come and go during a post, posts nested in an action, removal by token
 * and use from several threads at once.
 */
#include "NotificationCenter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using foundation::Notification;
using foundation::NotificationCenter;

namespace {

// Senders are told apart by address alone; the values play no part.
int senderA = 0;
int senderB = 0;

struct Post {
    QString name;
    const void *object;
};

// In a filter, QString() stands for any name and a null object for any sender.
struct FilterCase {
    const char *description;
    QString name;
    const void *object;
    std::vector<bool> receives; // for the posts in `posts` below
};

// The order matters: entry i of a case's expected flags belongs to post i. The third post has no
// sender, and a null there is no wildcard: filters for senderA do not receive it.
const std::vector<Post> posts = {
    {QStringLiteral("Changed"), &senderA},
    {QStringLiteral("Changed"), &senderB},
    {QStringLiteral("Changed"), nullptr},
    {QStringLiteral("Saved"), &senderA},
};

} // namespace

TEST(NotificationCenterTest, ObserversReceiveOnlyTheirNameAndSender)
{
    const std::vector<FilterCase> cases = {
        {"name, any sender", QStringLiteral("Changed"), nullptr, {true, true, true, false}},
        {"name and sender", QStringLiteral("Changed"), &senderA, {true, false, false, false}},
        {"any name, one sender", QString(), &senderA, {true, false, false, true}},
        {"any name, any sender", QString(), nullptr, {true, true, true, true}},
        {"other name", QStringLiteral("Closed"), nullptr, {false, false, false, false}},
    };
    for (const FilterCase &filter : cases) {
        // Each filter gets a new center, since an observer left from an earlier round would still
        // refer to that round's locals.
        NotificationCenter center;
        std::vector<bool> received(posts.size(), false);
        size_t current = 0;
        center.addObserver(filter.name, filter.object, [&](const Notification &) { received[current] = true; });
        // The action captures the loop variable by reference and so marks the post now being
        // delivered. For the filter on name and senderA only index 0 is marked.
        for (current = 0; current < posts.size(); ++current)
            center.postNotification(posts[current].name, posts[current].object);
        EXPECT_EQ(received, filter.receives) << filter.description;
    }
}

TEST(NotificationCenterTest, DeliversTheNotificationInTheOrderObserversWereAdded)
{
    NotificationCenter center;
    std::vector<int> order;
    Notification delivered;
    // The four observers use all four kinds of filter and all match the post, so the expected 1,
    // 2, 3, 4 shows that order follows registration and not the kind of filter.
    center.addObserver(QString(), nullptr, [&](const Notification &) { order.push_back(1); });
    center.addObserver(QStringLiteral("Changed"), &senderA, [&](const Notification &notification) {
        // Copied so that the contents can be checked after the post has returned.
        delivered = notification;
        order.push_back(2);
    });
    center.addObserver(QString(), &senderA, [&](const Notification &) { order.push_back(3); });
    center.addObserver(QStringLiteral("Changed"), nullptr, [&](const Notification &) { order.push_back(4); });

    center.postNotification(QStringLiteral("Changed"), &senderA, {{QStringLiteral("key"), 42}});

    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(delivered.name, QStringLiteral("Changed"));
    EXPECT_EQ(delivered.object, &senderA);
    EXPECT_EQ(delivered.userInfo.value(QStringLiteral("key")).toInt(), 42);
}

TEST(NotificationCenterTest, ObserverMayRemoveItselfOrAnotherDuringDelivery)
{
    NotificationCenter center;
    std::vector<QString> calls;
    // Declared ahead of the actions and captured by reference, because a token exists only once
    // addObserver has returned.
    NotificationCenter::Token self = 0;
    NotificationCenter::Token victim = 0;
    center.addObserver(QStringLiteral("N"), nullptr, [&](const Notification &) { calls.push_back("first"); });
    // The captured text must stay alive while the action finishes after removing itself.
    self = center.addObserver(QStringLiteral("N"), nullptr, [&, text = QStringLiteral("self")](const Notification &) {
        center.removeObserver(self);
        calls.push_back(text);
    });
    center.addObserver(QStringLiteral("N"), nullptr, [&](const Notification &) {
        calls.push_back("remover");
        center.removeObserver(victim);
    });
    // Added after the remover, so its turn has not yet come when it is removed. The running post
    // must skip it even though it was registered when the post began.
    victim = center.addObserver(QStringLiteral("N"), nullptr, [&](const Notification &) { calls.push_back("victim"); });

    center.postNotification(QStringLiteral("N"));
    EXPECT_EQ(calls, (std::vector<QString>{"first", "self", "remover"}));

    // In the second round the self-removing observer is gone too, and the remover passes the
    // victim's old token again without effect.
    calls.clear();
    center.postNotification(QStringLiteral("N"));
    EXPECT_EQ(calls, (std::vector<QString>{"first", "remover"}));
}

TEST(NotificationCenterTest, ObserverMayPostInsideItsAction)
{
    NotificationCenter center;
    std::vector<QString> calls;
    int rounds = 0;
    center.addObserver(QStringLiteral("Outer"), &senderA, [&](const Notification &) {
        calls.push_back("outer begins");
        center.postNotification(QStringLiteral("Inner"), &senderB);
        center.postNotification(QStringLiteral("Outer"), &senderB); // another sender: not for this observer
        // The first run raises the counter to 1 and posts again; the nested run raises it to 2 and
        // stops there. Without the counter the action would recurse without end.
        if (++rounds == 1)
            center.postNotification(QStringLiteral("Outer"), &senderA); // re-enters this very action once
        calls.push_back("outer ends");
    });
    center.addObserver(QStringLiteral("Inner"), &senderB, [&](const Notification &) { calls.push_back("inner"); });

    center.postNotification(QStringLiteral("Outer"), &senderA);

    // Nested posts finish before the outer action goes on: the first run logs its beginning and
    // the inner call, the second run then logs all three of its lines, and only after that does
    // the first run end.
    EXPECT_EQ(calls,
              (std::vector<QString>{"outer begins", "inner", "outer begins", "inner", "outer ends", "outer ends"}));
}

TEST(NotificationCenterTest, ObserverAddedDuringAPostWaitsForTheNextOne)
{
    NotificationCenter center;
    int lateCalls = 0;
    bool added = false;
    center.addObserver(QStringLiteral("N"), nullptr, [&](const Notification &) {
        // The flag limits the test to one late observer, so the second post has exactly one to
        // reach.
        if (!added) {
            added = true;
            center.addObserver(QStringLiteral("N"), nullptr, [&](const Notification &) { ++lateCalls; });
        }
    });
    center.postNotification(QStringLiteral("N"));
    EXPECT_EQ(lateCalls, 0);
    center.postNotification(QStringLiteral("N"));
    EXPECT_EQ(lateCalls, 1);
}

TEST(NotificationCenterTest, RemovalReleasesTheActionAndUnknownTokensAreIgnored)
{
    NotificationCenter center;
    auto state = std::make_shared<int>(0);
    std::weak_ptr<int> watch = state;
    const auto token = center.addObserver(QStringLiteral("N"), nullptr, [state](const Notification &) { ++*state; });
    // From here on the action's own copy is the only strong reference, so the weak pointer tells
    // whether the center still holds the action.
    state.reset();
    center.postNotification(QStringLiteral("N"));
    EXPECT_FALSE(watch.expired());

    center.removeObserver(token);
    // A token already removed, zero and a number that was not handed out must all pass without
    // effect.
    center.removeObserver(token);
    center.removeObserver(0);
    center.removeObserver(9999);
    EXPECT_TRUE(watch.expired());
    // An empty action is not registered, and zero tells the caller so.
    EXPECT_EQ(center.addObserver(QStringLiteral("N"), nullptr, nullptr), 0u);
}

TEST(NotificationCenterTest, PostsFromAnyThreadAreDeliveredOnThePostingThread)
{
    NotificationCenter center;
    std::atomic<int> wrongThread = 0;
    std::atomic<int> delivered = 0;
    // Every thread has its own copy, and the action reads the copy of whichever thread runs it.
    // Delivery on a thread that does not post would find 0, which matches none of the markers 1 to
    // 4.
    thread_local int postingThreadMarker = 0;
    center.addObserver(QStringLiteral("N"), nullptr, [&](const Notification &notification) {
        if (notification.userInfo.value(QStringLiteral("marker")).toInt() != postingThreadMarker)
            ++wrongThread;
        ++delivered;
    });

    // Threads post while others add and remove observers of the same name.
    std::vector<std::thread> threads;
    for (int marker = 1; marker <= 4; ++marker) {
        threads.emplace_back([&, marker] {
            postingThreadMarker = marker;
            for (int i = 0; i < 500; ++i)
                center.postNotification(QStringLiteral("N"), nullptr, {{QStringLiteral("marker"), marker}});
        });
    }
    // Keeps changing the observer list while the posts run; its observers do nothing, so they
    // leave the counts alone.
    threads.emplace_back([&] {
        for (int i = 0; i < 500; ++i) {
            const auto token = center.addObserver(QStringLiteral("N"), nullptr, [](const Notification &) {});
            center.removeObserver(token);
        }
    });
    for (std::thread &thread : threads)
        thread.join();

    // Four threads with 500 posts each: the observer that counts must miss none and get none
    // twice, whatever the other thread adds or removes.
    EXPECT_EQ(delivered, 2000);
    EXPECT_EQ(wrongThread, 0);
}

TEST(NotificationCenterTest, DefaultCenterIsOneObject)
{
    EXPECT_EQ(&NotificationCenter::defaultCenter(), &NotificationCenter::defaultCenter());
}
