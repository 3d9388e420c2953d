/*
 * Keeps each observer in two indexes, by name for posting and by token for removal, both changed
 * under one mutex. A post copies the matching observers under that mutex, then releases it before
 * running their actions, so an action may itself post, add or remove. The shared pointers in that
 * copy keep a removed observer alive until the post is done with it, and its flag tells posts
 * under way to skip it.
 */
#include "NotificationCenter.h"

#include <QtCore/QHash>
#include <QtCore/QMutex>

#include <algorithm>
#include <atomic>
#include <vector>

namespace foundation {

namespace {

struct Observer {
    NotificationCenter::Token token = 0;
    QString name;
    const void *object = nullptr;
    std::function<void(const Notification &)> action;
    // Atomic because removeObserver sets it under the mutex while a delivery reads it without.
    std::atomic<bool> removed = false;
};

using ObserverList = std::vector<std::shared_ptr<Observer>>;

// A post with a null object reaches only the observers registered for every sender.
void appendMatching(const ObserverList &observers, const void *object, ObserverList &matches)
{
    for (const std::shared_ptr<Observer> &observer : observers) {
        if (!observer->object || observer->object == object)
            matches.push_back(observer);
    }
}

} // namespace

struct NotificationCenter::State {
    QMutex mutex;
    Token lastToken = 0;
    QHash<QString, ObserverList> observersByName; // the empty name holds observers of every name
    QHash<Token, std::shared_ptr<Observer>> observersByToken;
};

NotificationCenter::NotificationCenter() : d(std::make_unique<State>()) {}

NotificationCenter::~NotificationCenter() = default;

NotificationCenter &NotificationCenter::defaultCenter()
{
    static NotificationCenter *center = new NotificationCenter;
    return *center;
}

NotificationCenter::Token NotificationCenter::addObserver(const QString &name, const void *object,
                                                          std::function<void(const Notification &)> action)
{
    if (!action)
        return 0;
    auto observer = std::make_shared<Observer>();
    observer->name = name;
    observer->object = object;
    observer->action = std::move(action);
    QMutexLocker locker(&d->mutex);
    // Counting starts at 1, which leaves 0 for none, and a later observer has the higher token.
    observer->token = ++d->lastToken;
    d->observersByName[name].push_back(observer);
    d->observersByToken.insert(observer->token, observer);
    return observer->token;
}

void NotificationCenter::removeObserver(Token token)
{
    QMutexLocker locker(&d->mutex);
    const std::shared_ptr<Observer> observer = d->observersByToken.take(token);
    if (!observer)
        return;
    observer->removed = true;
    // An observer is in both maps or in neither, so its bucket and its entry are there to be
    // found.
    auto bucket = d->observersByName.find(observer->name);
    ObserverList &list = bucket.value();
    list.erase(std::find(list.begin(), list.end(), observer));
    if (list.empty())
        d->observersByName.erase(bucket);
    // The action is released with the last delivery still holding the observer, never while it runs.
}

void NotificationCenter::postNotification(const QString &name, const void *object, const QVariantMap &userInfo)
{
    postNotification(Notification{name, object, userInfo});
}

void NotificationCenter::postNotification(const Notification &notification)
{
    ObserverList matches;
    {
        QMutexLocker locker(&d->mutex);
        // An empty name would find the every-name bucket here and again below, delivering twice.
        if (!notification.name.isEmpty()) {
            if (auto named = d->observersByName.constFind(notification.name); named != d->observersByName.cend())
                appendMatching(*named, notification.object, matches);
        }
        if (auto every = d->observersByName.constFind(QString()); every != d->observersByName.cend())
            appendMatching(*every, notification.object, matches);
    }
    // The two buckets were appended one after the other: named tokens 2 and 5 followed by
    // every-name token 3 become 2, 3, 5.
    std::sort(matches.begin(), matches.end(), [](const auto &a, const auto &b) { return a->token < b->token; });
    for (const std::shared_ptr<Observer> &observer : matches) {
        if (!observer->removed)
            observer->action(notification);
    }
}

} // namespace foundation
