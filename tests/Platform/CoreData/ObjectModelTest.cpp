/*
 * Loads the Shelves model from its JSON file and checks the entity tree, the properties, the
 * version hashes and the refusal of malformed models. Nothing here opens a store: compatibility is
 * tested against metadata put together by hand. Tests that need the model get it from one helper
 * and stop if it came back null.
 */
#include "ObjectModel.h"

#include <gtest/gtest.h>

namespace {

using namespace coredata;

std::shared_ptr<ManagedObjectModel> shelvesModel()
{
    foundation::Error error;
    auto model = ManagedObjectModel::modelFromFile(QStringLiteral(TEST_DATA_DIR "/Shelves.json"), &error);
    // EXPECT, because ASSERT needs a function that returns void; the model may thus come back
    // null, and callers check it themselves.
    EXPECT_TRUE(model) << error.localizedDescription().toStdString() << error.localizedFailureReason().toStdString();
    return model;
}

TEST(ObjectModel, EntitiesInheritPropertiesAndKnowTheirTree)
{
    const auto model = shelvesModel();
    ASSERT_TRUE(model);
    const EntityDescription *item = model->entity(QStringLiteral("Item"));
    const EntityDescription *book = model->entity(QStringLiteral("Book"));
    ASSERT_TRUE(item && book);
    EXPECT_TRUE(item->isAbstract());
    EXPECT_EQ(book->superentity(), item);
    EXPECT_EQ(book->rootEntity(), item);
    EXPECT_TRUE(book->isKindOfEntity(item));
    EXPECT_FALSE(item->isKindOfEntity(book));
    // Counts Item itself along with the entities below it.
    EXPECT_EQ(item->selfAndDescendants().size(), 3);
    EXPECT_EQ(book->attributeKeys().first(), QStringLiteral("uuidString"));
    EXPECT_EQ(book->attributeKeys().last(), QStringLiteral("pages"));
    EXPECT_EQ(book->relationship(QStringLiteral("shelf"))->inverseRelationship()->name(), QStringLiteral("items"));
    EXPECT_EQ(book->attribute(QStringLiteral("title"))->defaultValue(), QVariant(QString()));
    EXPECT_EQ(book->attribute(QStringLiteral("rating"))->defaultValue(), QVariant(qint64(0)));
    EXPECT_EQ(book->managedObjectClassName(), QStringLiteral("TestBook"));
    EXPECT_EQ(item->userInfo().value(QStringLiteral("owningRelationshipsCSV")).toString(), QStringLiteral("shelf"));
    EXPECT_EQ(model->fetchRequestTemplate(QStringLiteral("itemWithUUID"))->predicateFormat,
              QStringLiteral("uuidString == $UUID"));
}

TEST(ObjectModel, VersionHashesFollowTheStoredShape)
{
    const auto model = shelvesModel();
    ASSERT_TRUE(model);
    const auto again = model->copy();
    EXPECT_EQ(model->entityVersionHashesByName(), again->entityVersionHashesByName());
    // Maps entity names to their hashes under one key, which is all the check gets to compare.
    QVariantMap metadata{{QStringLiteral("NSStoreModelVersionHashes"), model->entityVersionHashesByName()}};
    EXPECT_TRUE(again->isConfigurationCompatibleWithStoreMetadata(metadata));

    // Shares only the name Shelf with the loaded model. Comparing the two Shelf hashes shows that
    // the shape counts, which the refusal after it could not show alone, since Item and Book are
    // missing here too.
    const auto other = ManagedObjectModel::modelFromJSON(R"({"entities": [{"name": "Shelf",
        "attributes": [{"name": "name", "type": "string", "optional": true}]}]})");
    ASSERT_TRUE(other);
    EXPECT_NE(other->entity(QStringLiteral("Shelf"))->versionHash(), model->entity(QStringLiteral("Shelf"))->versionHash());
    EXPECT_FALSE(other->isConfigurationCompatibleWithStoreMetadata(metadata));
}

TEST(ObjectModel, MalformedModelsAreRefusedWithAReason)
{
    // The cases run from text that is not JSON, through unusable names, to references that lead
    // nowhere or in a circle and an attribute that a child declares again. In the raw strings \"
    // reaches the JSON parser as an escape, so that attribute's name is x"y.
    const char *models[] = {
        "not json",
        R"({"entities": [{"name": "A", "parent": "Missing"}]})",
        R"({"entities": [{"name": "A; DROP TABLE x", "attributes": []}]})",
        R"({"entities": [{"name": "A", "attributes": [{"name": "x\"y", "type": "string"}]}]})",
        R"({"entities": [{"name": "A"}, {"name": "A"}]})",
        R"({"entities": [{"name": "A", "parent": "B"}, {"name": "B", "parent": "A"}]})",
        R"({"entities": [{"name": "A", "attributes": [{"name": "x", "type": "complex"}]}]})",
        R"({"entities": [{"name": "A", "relationships": [{"name": "r", "destination": "Nowhere"}]}]})",
        R"({"entities": [{"name": "A", "relationships": [{"name": "r", "destination": "A", "inverse": "q"}]}]})",
        R"({"entities": [{"name": "A", "attributes": [{"name": "x", "type": "string"}]},
                         {"name": "B", "parent": "A", "attributes": [{"name": "x", "type": "string"}]}]})",
    };
    for (const char *json : models) {
        // Made anew for each model, so a reason left by one cannot pass for the next one's.
        foundation::Error error;
        EXPECT_FALSE(ManagedObjectModel::modelFromJSON(json, &error)) << json;
        EXPECT_FALSE(error.localizedFailureReason().isEmpty()) << json;
    }
}

} // namespace
