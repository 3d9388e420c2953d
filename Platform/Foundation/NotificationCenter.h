#pragma once

#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <functional>
#include <memory>

namespace foundation {

struct Notification {
    QString name;
    const void *object = nullptr;
    QVariantMap userInfo;
};

// Delivers named notifications synchronously, on the posting thread, to the observers registered for them, in
// the order the observers were added. Any thread may post, add or remove. An observer added while a post is
// being delivered does not receive that post; one removed during delivery (by itself or by another observer)
// is not called again, though an action already running on another thread may still finish.
class NotificationCenter {
public:
    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter &) = delete;
    NotificationCenter &operator=(const NotificationCenter &) = delete;

    // Never destroyed, so owners that live until the process ends may still remove their observers at exit.
    static NotificationCenter &defaultCenter();

    using Token = quint64; // 0 = none

    // name empty = every name; object null = every sender. The action runs on the posting thread.
    Token addObserver(const QString &name, const void *object, std::function<void(const Notification &)> action);
    void removeObserver(Token token);
    void postNotification(const QString &name, const void *object = nullptr, const QVariantMap &userInfo = {});
    void postNotification(const Notification &notification);

private:
    struct State;
    std::unique_ptr<State> d;
};

} // namespace foundation
