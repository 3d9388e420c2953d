#pragma once

#include "Error.h"

#include <QtCore/QStringList>
#include <QtCore/QVariantMap>

#include <memory>
#include <vector>

namespace coredata {

class ManagedObjectModel;

// Every version of one object model as shipped: a folder of model files named "<version>.json" and an index
// "versions.json" of the form {"versions": ["1", "2"], "current": "2"}, oldest first. Tells which version a
// store was written with by the entity version hashes in its metadata. Immutable once loaded; any thread.
class ModelVersions {
public:
    static std::shared_ptr<ModelVersions> loadFromFolder(const QString &folder, foundation::Error *error);

    QStringList versionIdentifiers() const { return m_identifiers; }
    QString currentVersionIdentifier() const { return m_current; }
    std::shared_ptr<ManagedObjectModel> model(const QString &versionIdentifier) const;
    std::shared_ptr<ManagedObjectModel> currentModel() const { return model(m_current); }

    // Whether the store whose metadata this is was written with exactly this model.
    static bool storeMetadataMatchesModel(const QVariantMap &metadata, const ManagedObjectModel &model);
    // The shipped version the store was written with; empty when none matches (a newer or foreign store).
    QString versionIdentifierForStoreMetadata(const QVariantMap &metadata) const;
    std::shared_ptr<ManagedObjectModel> modelForStoreMetadata(const QVariantMap &metadata) const;

private:
    QStringList m_identifiers;
    QString m_current;
    std::vector<std::shared_ptr<ManagedObjectModel>> m_models;
};

} // namespace coredata
