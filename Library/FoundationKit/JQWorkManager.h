#pragma once

#include <QtCore/QList>
#include <QtCore/QString>

#include <functional>
#include <memory>

// Processes a list of items one at a time on a private serial queue, where the list may be replaced at any moment
// by a newer one (the items now visible): a new list takes effect after the item being processed. Each item is
// processed once until noteWorkItemNeedsReprocessing says otherwise; the mark lives as long as the item. Items are
// objects held by std::shared_ptr, compared by identity. Destroying the manager drops the items not yet started and
// waits for a running work block to end, so the work block never outlives its manager. Any thread.
class JQWorkManager {
public:
    using Item = std::shared_ptr<void>;
    using WorkBlock = std::function<void(const Item &item)>;

    JQWorkManager(const QString &queueName, WorkBlock workBlock);
    ~JQWorkManager();
    JQWorkManager(const JQWorkManager &) = delete;
    JQWorkManager &operator=(const JQWorkManager &) = delete;

    // Replaces the list still to look at; an empty list stops the work after the current item.
    void setWorkItems(const QList<Item> &items);
    // True when the item was processed by this manager; it is then processed again the next time it reaches the
    // front of a list.
    bool noteWorkItemNeedsReprocessing(const Item &item);

private:
    struct State;
    std::shared_ptr<State> d;
};
