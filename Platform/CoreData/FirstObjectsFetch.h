#pragma once

#include "FetchRequest.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QStringList>

#include <functional>
#include <memory>

namespace coredata {

class ManagedObject;
class ManagedObjectContext;

// The first objects of a sorted request over many rows, found without making the others: workers read only the
// columns the sort keys are made of, each store in a few ranges of primary keys side by side, and keep the first rows
// of each range by the sort, whose keys they read from objects of the rows' classes made for the purpose and never
// registered. The context's thread then makes the objects of the first rows of all, in order. For showing the start
// of a long list while the whole of it is fetched: the answer is what the stores held, without unsaved changes or
// objects deleted since. Only for main-queue contexts; dropping the fetch stops it without an answer.
class FirstObjectsFetch : public QObject {
public:
    using Completion = std::function<void(QList<std::shared_ptr<ManagedObject>>)>;

    // `sortKeyProperties`: the stored attributes the values of the request's sort keys are made of (by the objects'
    // key-value coding, and what their class prepares from a row), which must be safe to read on any thread. Null for
    // a request without sort descriptors or limit, with a predicate SQL cannot read or an offset, for an in-memory
    // store, or when the context is not a main-queue one. A started fetch counts as one executed fetch request of the
    // context.
    static std::unique_ptr<FirstObjectsFetch> start(const std::shared_ptr<ManagedObjectContext> &context,
                                                    const FetchRequest &request, const QStringList &sortKeyProperties,
                                                    Completion completion);
    ~FirstObjectsFetch() override;

private:
    struct Search;
    FirstObjectsFetch() = default;
    void finish(const std::shared_ptr<Search> &search);

    std::weak_ptr<ManagedObjectContext> m_context;
    std::shared_ptr<Search> m_search;
    Completion m_completion;
};

} // namespace coredata
