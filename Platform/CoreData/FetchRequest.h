#pragma once

#include "Predicate.h"
#include "SortDescriptor.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

namespace coredata {

class ManagedObjectModel;

// What to fetch: objects of an entity (and by default its sub-entities) matching a predicate, sorted, limited.
// A plain value; any thread.
class FetchRequest {
public:
    FetchRequest() = default;
    explicit FetchRequest(QString entityName) : m_entityName(std::move(entityName)) {}

    // A request from the model's template, with its "$NAME" variables substituted; empty name when missing.
    static FetchRequest fromTemplate(const ManagedObjectModel &model, const QString &name, const QVariantMap &variables,
                                     foundation::Error *error = nullptr);

    const QString &entityName() const { return m_entityName; }
    void setEntityName(const QString &name) { m_entityName = name; }
    const foundation::PredicatePtr &predicate() const { return m_predicate; }
    void setPredicate(foundation::PredicatePtr predicate) { m_predicate = std::move(predicate); }
    const QList<foundation::SortDescriptor> &sortDescriptors() const { return m_sortDescriptors; }
    void setSortDescriptors(QList<foundation::SortDescriptor> descriptors) { m_sortDescriptors = std::move(descriptors); }
    int fetchLimit() const { return m_fetchLimit; }
    void setFetchLimit(int limit) { m_fetchLimit = limit; }
    int fetchOffset() const { return m_fetchOffset; }
    void setFetchOffset(int offset) { m_fetchOffset = offset; }
    bool includesSubentities() const { return m_includesSubentities; }
    void setIncludesSubentities(bool include) { m_includesSubentities = include; }
    // Unsaved inserts, changes and deletions of the context count (the default).
    bool includesPendingChanges() const { return m_includesPendingChanges; }
    void setIncludesPendingChanges(bool include) { m_includesPendingChanges = include; }
    // With NO, objects come back as faults that read their values on first use.
    bool includesPropertyValues() const { return m_includesPropertyValues; }
    void setIncludesPropertyValues(bool include) { m_includesPropertyValues = include; }
    // For dictionary results: the attributes to read; empty means all.
    const QStringList &propertiesToFetch() const { return m_propertiesToFetch; }
    void setPropertiesToFetch(QStringList keys) { m_propertiesToFetch = std::move(keys); }

private:
    QString m_entityName;
    foundation::PredicatePtr m_predicate;
    QList<foundation::SortDescriptor> m_sortDescriptors;
    int m_fetchLimit = 0;
    int m_fetchOffset = 0;
    bool m_includesSubentities = true;
    bool m_includesPendingChanges = true;
    bool m_includesPropertyValues = true;
    QStringList m_propertiesToFetch;
};

} // namespace coredata
