#include "Bundle.h"
#include "ModelVersions.h"
#include "ObjectModel.h"
#include "StoreMigration.h"

#include <QtCore/QDir>

#include <gtest/gtest.h>

// A library written by an earlier model of this version opens under the current one through lightweight migration,
// so every change of the shipped model must stay within it.
TEST(ShippedLibraryModels, EarlierVersionsMigrateToTheCurrentOne)
{
    foundation::Error error;
    const auto versions = coredata::ModelVersions::loadFromFolder(
        QDir(foundation::Bundle::main().resourcePath()).filePath(QStringLiteral("Models/Library")), &error);
    ASSERT_TRUE(versions) << error.debugDescription().toStdString();
    const auto current = versions->currentModel();
    ASSERT_TRUE(current);
    int earlier = 0;
    for (const QString &identifier : versions->versionIdentifiers()) {
        // The earlier application's model, which only the importer reads.
        if (identifier == QLatin1String("library2") || versions->model(identifier) == current)
            continue;
        ++earlier;
        EXPECT_TRUE(coredata::StoreMigration::canMigrate(*versions->model(identifier), *current, &error))
            << identifier.toStdString() << ": " << error.debugDescription().toStdString();
    }
    EXPECT_GE(earlier, 1);
}
