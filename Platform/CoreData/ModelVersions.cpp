/*
 * Loads the versions of an object model from a folder and finds the one that fits a store.
 * loadFromFolder() reads the index and one model file per version into two parallel lists, and
 * gives either a complete set or null. The lookups then go from store metadata to a version
 * identifier and from there to the model, relying on the index listing versions from oldest to
 * newest.
 */
#include "ModelVersions.h"

#include "ObjectModel.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

namespace coredata {

std::shared_ptr<ModelVersions> ModelVersions::loadFromFolder(const QString &folder, foundation::Error *error)
{
    const QDir dir(folder);
    const auto fail = [&](const QString &reason) -> std::shared_ptr<ModelVersions> {
        if (error)
            *error = foundation::Error(
                foundation::CocoaErrorDomain, foundation::FileReadUnknownError,
                {{foundation::LocalizedDescriptionKey, QStringLiteral("The object model couldn’t be loaded.")},
                 {foundation::LocalizedFailureReasonErrorKey, reason},
                 {foundation::FilePathErrorKey, folder}});
        return nullptr;
    };
    QFile indexFile(dir.filePath(QStringLiteral("versions.json")));
    if (!indexFile.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("The model versions index is missing."));
    // Malformed JSON gives an empty object, hence no versions, and is refused by the check of the
    // current version at the end.
    const QJsonObject index = QJsonDocument::fromJson(indexFile.readAll()).object();
    auto versions = std::make_shared<ModelVersions>();
    versions->m_current = index.value(QStringLiteral("current")).toString();
    for (const QJsonValue &value : index.value(QStringLiteral("versions")).toArray()) {
        const QString identifier = value.toString();
        // The identifier becomes a file name, so a slash could lead out of the folder. A duplicate
        // would be unreachable, as model() finds the first match.
        if (identifier.isEmpty() || identifier.contains(QLatin1Char('/')) ||
            versions->m_identifiers.contains(identifier))
            return fail(QStringLiteral("The model versions index names an invalid version “%1”.").arg(identifier));
        foundation::Error modelError;
        auto model = ManagedObjectModel::modelFromFile(dir.filePath(identifier + QStringLiteral(".json")), &modelError);
        if (!model)
            return fail(QStringLiteral("The model version “%1” couldn’t be read: %2")
                            .arg(identifier, modelError.localizedFailureReason()));
        // A copied file left with its old identifier would record the wrong version in every store.
        if (model->versionIdentifier() != identifier)
            return fail(QStringLiteral("The model file “%1.json” says it is version “%2”.")
                            .arg(identifier, model->versionIdentifier()));
        // The two lists must grow together: an identifier's index is also its model's.
        versions->m_identifiers.append(identifier);
        versions->m_models.push_back(std::move(model));
    }
    if (!versions->m_identifiers.contains(versions->m_current))
        return fail(
            QStringLiteral("The current model version “%1” isn’t among the versions.").arg(versions->m_current));
    return versions;
}

std::shared_ptr<ManagedObjectModel> ModelVersions::model(const QString &versionIdentifier) const
{
    const qsizetype found = m_identifiers.indexOf(versionIdentifier);
    // An unknown identifier gives null.
    return found < 0 ? nullptr : m_models[size_t(found)];
}

bool ModelVersions::storeMetadataMatchesModel(const QVariantMap &metadata, const ManagedObjectModel &model)
{
    return model.isConfigurationCompatibleWithStoreMetadata(metadata);
}

// If versions 0 and 2 of three both match, the walk starts at 2 and returns that one.
QString ModelVersions::versionIdentifierForStoreMetadata(const QVariantMap &metadata) const
{
    // Newest first: two versions with the same hashes describe the same stores, and the newer one knows more.
    for (qsizetype i = m_identifiers.size() - 1; i >= 0; --i)
        if (storeMetadataMatchesModel(metadata, *m_models[size_t(i)]))
            return m_identifiers[i];
    return {};
}

// When nothing matches, the empty identifier passed on gives null, since loading refuses empty
// identifiers.
std::shared_ptr<ManagedObjectModel> ModelVersions::modelForStoreMetadata(const QVariantMap &metadata) const
{
    return model(versionIdentifierForStoreMetadata(metadata));
}

} // namespace coredata
