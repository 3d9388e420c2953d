/*
 * Exercises opening and migrating SQLite stores across two versions of a catalogue model, and
 * loading the index that lists those versions. Before each fixture test a fresh version 1 store is
 * written to a temporary folder; the tests then open it through a shared helper with varying
 * options, or call the migration directly. A successful migration is judged by the values,
 * relationships and identity found afterwards, a refused or interrupted one by the original store,
 * which must be unchanged. Where a writer has to die without closing its store, it runs in a
 * forked child.
 */
#include "CoreDataTestSupport.h"

#include "KeyValueCoding.h"

#include "ModelVersions.h"
#include "SQLiteConnection.h"
#include "StoreFiles.h"
#include "StoreMigration.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace coredata;

// Expected counts are derived from this number, but "Title 39" is spelled out in one test, and
// itemCount / 2 equals the number of even indexes only while it is even.
constexpr int itemCount = 40;

// A store written with version 1 of the catalogue model, to be read and migrated by version 2.
class StoreMigrationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        foundation::Error error;
        versions = ModelVersions::loadFromFolder(QStringLiteral(TEST_DATA_DIR "/Catalogue"), &error);
        ASSERT_TRUE(versions) << error.localizedFailureReason().toStdString();
        // The path must be set before the store is written, because open() takes the file to open
        // from this member and not from an argument.
        path = folder.filePath(QStringLiteral("catalogue.sqlite"));
        writeVersionOneStore();
    }

    // Opens whatever file `path` names under the model of the given version, creating a
    // coordinator and a context of its own on each call. It returns null when the store is
    // refused, with the reason left in `error`, which may itself be null.
    std::shared_ptr<ManagedObjectContext> open(const QString &version, PersistentStoreCoordinator::StoreOptions options,
                                               foundation::Error *error)
    {
        auto coordinator = std::make_shared<PersistentStoreCoordinator>(versions->model(version));
        // The options were taken by value so that the set of known versions can be added here;
        // callers state only what differs, such as readOnly or migrateAutomatically.
        options.modelVersions = versions;
        if (!coordinator->addPersistentStore(SQLiteStoreType, path, options, error))
            return nullptr;
        auto context = std::make_shared<ManagedObjectContext>();
        context->setPersistentStoreCoordinator(coordinator);
        return context;
    }

    void writeVersionOneStore()
    {
        foundation::Error error;
        auto context = open(QStringLiteral("1"), {}, &error);
        ASSERT_TRUE(context) << error.localizedFailureReason().toStdString();
        auto shelf = context->insertNewObjectForEntityForName(QStringLiteral("Shelf"));
        // The value comes first and the key second: this sets the attribute "name" to "Hall".
        shelf->setValueForKey(QStringLiteral("Hall"), QStringLiteral("name"));
        auto tag = context->insertNewObjectForEntityForName(QStringLiteral("Tag"));
        tag->setValueForKey(QStringLiteral("signed"), QStringLiteral("name"));
        for (int i = 0; i < itemCount; ++i) {
            // Every fourth item is a pamphlet: the indexes 3, 7 and so on up to 39, which makes 10
            // pamphlets and 30 books. Version 2 has no pamphlets, so these are the rows a
            // migration drops.
            auto item = context->insertNewObjectForEntityForName(i % 4 == 3 ? QStringLiteral("Pamphlet")
                                                                            : QStringLiteral("Book"));
            item->setValueForKey(QStringLiteral("Title %1").arg(i), QStringLiteral("title"));
            item->setValueForKey(QStringLiteral("Note %1").arg(i), QStringLiteral("note"));
            // Rating and page count follow from the index, so a test that knows an item's title
            // can work out its other values. Item 17 has rating 2 and 117 pages.
            item->setValueForKey(i % 5, QStringLiteral("rating"));
            item->setValueForKey(QStringLiteral("L%1").arg(i), QStringLiteral("legacyCode"));
            item->setValueForKey(100 + i, i % 4 == 3 ? QStringLiteral("leaves") : QStringLiteral("pages"));
            item->setValueForKey(foundation::objectValue(shelf), QStringLiteral("shelf"));
            // The tag goes to the 20 even indexes. Pamphlets have odd ones, so every tagged item
            // is a book and dropping the pamphlets leaves the number of tagged items at 20.
            if (i % 2 == 0)
                item->addObjectToRelationship(tag, QStringLiteral("tags"));
        }
        ASSERT_TRUE(context->save(&error)) << error.localizedDescription().toStdString();
        // Kept so that the migration test can check that the new file is still the same store by
        // identity.
        uuid = context->persistentStoreCoordinator()->persistentStores().first()->identifier();
    }

    static QByteArray contents(const QString &file)
    {
        // A file that can't be opened gives an empty array, the same as an empty file.
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    static QString integrityCheck(const QString &file)
    {
        // Each failing step, whether opening, preparing or stepping, ends in a null string, which
        // never equals the "ok" that SQLite reports for a sound file. The connection is read-only,
        // so the check doesn't alter the store it looks at.
        auto connection = SQLiteConnection::open(file, SQLiteConnection::Mode::ReadOnly, nullptr);
        auto statement = connection ? connection->prepare(QStringLiteral("PRAGMA integrity_check")) : nullptr;
        return statement && statement->step() ? statement->text(0) : QString();
    }

    // Every title of version 1, from the store itself, read through version 1.
    void expectVersionOneStoreIntact()
    {
        foundation::Error error;
        auto context = open(QStringLiteral("1"), {.readOnly = true}, &error);
        ASSERT_TRUE(context) << error.localizedFailureReason().toStdString();
        // Books and pamphlets are both fetched through their parent entity "Item", so the expected
        // number is the full 40.
        const auto items = context->executeFetchRequest(FetchRequest(QStringLiteral("Item")), &error);
        EXPECT_EQ(items.size(), itemCount);
    }

    // Holds the files of one test and removes them with the fixture, so no store is carried over
    // from one test to the next.
    QTemporaryDir folder;
    QString path;
    QString uuid;
    std::shared_ptr<ModelVersions> versions;
};

TEST_F(StoreMigrationTest, VersionsAreShippedTogetherAndStoresKnowTheirs)
{
    EXPECT_EQ(versions->versionIdentifiers(), (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
    EXPECT_EQ(versions->currentModel(), versions->model(QStringLiteral("2")));
    // The metadata is read from the file by type and path, without opening the store under either
    // model. That lets the right version be found before a model is chosen.
    const QVariantMap metadata =
        PersistentStoreCoordinator::metadataForPersistentStoreOfType(SQLiteStoreType, path, nullptr);
    EXPECT_EQ(metadata.value(StoreModelVersionIdentifiersKey), QVariant(QVariantList{QStringLiteral("1")}));
    EXPECT_TRUE(ModelVersions::storeMetadataMatchesModel(metadata, *versions->model(QStringLiteral("1"))));
    EXPECT_FALSE(ModelVersions::storeMetadataMatchesModel(metadata, *versions->currentModel()));
    EXPECT_EQ(versions->versionIdentifierForStoreMetadata(metadata), QStringLiteral("1"));
    // Only the hashes are replaced here; the version identifier in this copy still says "1". The
    // lookups must therefore go by the hashes, and answer an empty identifier and a null model
    // when no version fits.
    QVariantMap foreign = metadata;
    foreign.insert(StoreModelVersionHashesKey, QVariantMap{{QStringLiteral("Item"), QByteArray("?")}});
    EXPECT_TRUE(versions->versionIdentifierForStoreMetadata(foreign).isEmpty());
    EXPECT_FALSE(versions->modelForStoreMetadata(foreign));
}

TEST(ModelVersions, BrokenIndexesAreRefusedWithAReason)
{
    // Each case pairs the text of a versions.json with a fragment that the failure reason must
    // contain. The first names a current version that isn't listed, the second lists a version
    // without a file, the third lists a path instead of a plain name, and the last is cut off in
    // the middle.
    const struct {
        const char *index;
        const char *reason;
    } cases[] = {
        {R"({"versions": ["1"], "current": "3"})", "current"},
        {R"({"versions": ["1", "9"], "current": "1"})", "“9”"},
        {R"({"versions": ["1", "../1"], "current": "1"})", "invalid"},
        {R"({"versions": ["1"], "current": "1", "x": )", "current"},
    };
    for (const auto &testCase : cases) {
        QTemporaryDir folder;
        // Only the model of version 1 is put beside the index, so "9" in the second case has no
        // file to load.
        QFile::copy(QStringLiteral(TEST_DATA_DIR "/Catalogue/1.json"), folder.filePath(QStringLiteral("1.json")));
        QFile index(folder.filePath(QStringLiteral("versions.json")));
        ASSERT_TRUE(index.open(QIODevice::WriteOnly));
        index.write(testCase.index);
        // Closing flushes the buffered text to disk; the loader opens the file by itself and could
        // otherwise find it empty.
        index.close();
        foundation::Error error;
        EXPECT_FALSE(ModelVersions::loadFromFolder(folder.path(), &error)) << testCase.index;
        // The fragment is decoded as UTF-8 because one of them holds curly quotation marks.
        EXPECT_TRUE(error.localizedFailureReason().contains(QString::fromUtf8(testCase.reason)))
            << error.localizedFailureReason().toStdString();
    }
    // A model file whose own identifier differs would record the wrong version.
    QTemporaryDir folder;
    QFile::copy(QStringLiteral(TEST_DATA_DIR "/Catalogue/1.json"), folder.filePath(QStringLiteral("3.json")));
    QFile index(folder.filePath(QStringLiteral("versions.json")));
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    // The index and the file name agree on "3", so only the identifier inside the copied model is
    // left as a ground for refusal.
    index.write(R"({"versions": ["3"], "current": "3"})");
    index.close();
    EXPECT_FALSE(ModelVersions::loadFromFolder(folder.path(), nullptr));
}

TEST_F(StoreMigrationTest, OldStoreOpensReadOnlyUnderItsOwnVersionWithGenericObjects)
{
    // Taken before anything opens the store in this test, to be compared once the context is gone.
    const QByteArray before = contents(path);
    foundation::Error error;
    auto context = open(QStringLiteral("1"), {.readOnly = true}, &error);
    ASSERT_TRUE(context) << error.localizedFailureReason().toStdString();
    const auto items = context->executeFetchRequest(FetchRequest(QStringLiteral("Item")), &error);
    ASSERT_EQ(items.size(), itemCount);
    QSet<QString> titles;
    for (const auto &item : items) {
        titles.insert(item->valueForKey(QStringLiteral("title")).toString());
        // Compares the dynamic type, so an object of a class derived for its entity would fail
        // here. Opening under an old version must yield the plain managed object.
        EXPECT_EQ(typeid(*item), typeid(foundation::Owned<ManagedObject>));
        EXPECT_EQ(item->objectForRelationship(QStringLiteral("shelf"))->valueForKey(QStringLiteral("name")),
                  QVariant(QStringLiteral("Hall")));
    }
    EXPECT_TRUE(titles.contains(QStringLiteral("Title 0")) && titles.contains(QStringLiteral("Title 39")));
    EXPECT_EQ(context->countForFetchRequest(FetchRequest(QStringLiteral("Pamphlet")), nullptr), itemCount / 4);
    // The context is dropped before the bytes are compared, so anything written while it is
    // released would be noticed too.
    context.reset();
    EXPECT_EQ(contents(path), before);
}

TEST_F(StoreMigrationTest, OtherVersionIsRefusedUnlessMigrating)
{
    // Without a request to migrate, both ways of opening must fail with the same error, although
    // the store's version is a known one.
    for (const bool readOnly : {false, true}) {
        foundation::Error error;
        EXPECT_FALSE(open(QStringLiteral("2"), {.readOnly = readOnly}, &error));
        EXPECT_EQ(error.code(), PersistentStoreIncompatibleVersionHashError);
    }
    // Asked to migrate, a read-only opening still refuses: migrating writes.
    foundation::Error error;
    EXPECT_FALSE(open(QStringLiteral("2"), {.readOnly = true, .migrateAutomatically = true}, &error));
    EXPECT_EQ(error.code(), PersistentStoreIncompatibleVersionHashError);
    // The three refused openings above must not have upgraded the file, so it still has to open
    // under version 1.
    expectVersionOneStoreIntact();
}

TEST_F(StoreMigrationTest, MigrationKeepsEveryRowRenamedValuesAndFillsDefaults)
{
    // The callback counts its calls and returns true each time, which tells the migration to go
    // on; false would abandon it.
    int calls = 0;
    foundation::Error error;
    auto context =
        open(QStringLiteral("2"),
             {.migrateAutomatically = true, .migrationProgress = [&](qint64, qint64) { return ++calls > 0; }}, &error);
    ASSERT_TRUE(context) << error.localizedFailureReason().toStdString();
    EXPECT_GT(calls, itemCount);
    EXPECT_EQ(integrityCheck(path), QStringLiteral("ok"));
    // The new file is built beside the store under the suffix ".migrating". Its companion files
    // are checked as well as the file itself, since SQLite may keep some next to a database.
    for (const QString &leftover : StoreFiles::constituentPaths(path + QStringLiteral(".migrating")))
        EXPECT_FALSE(QFileInfo::exists(leftover)) << leftover.toStdString();

    PersistentStore *store = context->persistentStoreCoordinator()->persistentStores().first();
    EXPECT_EQ(store->identifier(), uuid);
    EXPECT_EQ(
        context->persistentStoreCoordinator()->metadataForPersistentStore(store).value(StoreModelVersionIdentifiersKey),
        QVariant(QVariantList{QStringLiteral("2")}));

    // Pamphlets are gone with their entity; books keep their values under the new names.
    const auto items = context->executeFetchRequest(FetchRequest(QStringLiteral("Item")), &error);
    // 40 items less the 10 pamphlets leaves 30.
    ASSERT_EQ(items.size(), itemCount - itemCount / 4);
    int tagged = 0;
    for (const auto &item : items) {
        const QString heading = item->valueForKey(QStringLiteral("heading")).toString();
        ASSERT_TRUE(heading.startsWith(QStringLiteral("Title "))) << heading.toStdString();
        // The fetch asks for no order, so the index is recovered from the heading: "Title 17"
        // without its first 6 characters gives 17. The other expected values are then worked out
        // from it, here "Note 17", rating 2 and 117 pages.
        const int i = heading.mid(6).toInt();
        EXPECT_EQ(item->entity()->name(), QStringLiteral("Book"));
        EXPECT_EQ(item->valueForKey(QStringLiteral("note")), QVariant(QStringLiteral("Note %1").arg(i)));
        EXPECT_EQ(item->valueForKey(QStringLiteral("rating")).toInt(), i % 5);
        EXPECT_EQ(item->valueForKey(QStringLiteral("pages")).toInt(), 100 + i);
        // Version 1 has no such attribute, so the value can only come from the default in the
        // version 2 model.
        EXPECT_EQ(item->valueForKey(QStringLiteral("condition")), QVariant(QStringLiteral("good")));
        EXPECT_EQ(item->objectForRelationship(QStringLiteral("shelf"))->valueForKey(QStringLiteral("name")),
                  QVariant(QStringLiteral("Hall")));
        tagged += int(item->objectsForRelationship(QStringLiteral("tags")).size());
    }
    // Counted from the items' side here and from the tag's side below, so both directions of the
    // many-to-many relationship are covered.
    EXPECT_EQ(tagged, itemCount / 2);
    const auto tags = context->executeFetchRequest(FetchRequest(QStringLiteral("Tag")), &error);
    ASSERT_EQ(tags.size(), 1);
    EXPECT_EQ(tags.first()->objectsForRelationship(QStringLiteral("items")).size(), itemCount / 2);

    // The version 1 shelf must come back as the same row under its new entity name, holding the 30
    // remaining items.
    const auto bookcase = items.first()->objectForRelationship(QStringLiteral("shelf"));
    EXPECT_EQ(bookcase->entity()->name(), QStringLiteral("Bookcase"));
    EXPECT_EQ(bookcase->objectsForRelationship(QStringLiteral("items")).size(), items.size());

    // New objects, of a new entity too, get keys of their own.
    context->insertNewObjectForEntityForName(QStringLiteral("Bookcase"))
        ->setValueForKey(QStringLiteral("Attic"), QStringLiteral("name"));
    auto book = context->insertNewObjectForEntityForName(QStringLiteral("Book"));
    book->setValueForKey(QStringLiteral("Title new"), QStringLiteral("heading"));
    context->insertNewObjectForEntityForName(QStringLiteral("Loan"))
        ->setValueForKey(QStringLiteral("Ann"), QStringLiteral("borrower"));
    ASSERT_TRUE(context->save(&error)) << error.localizedDescription().toStdString();
    // Reopening without migrateAutomatically succeeds only if the file on disk is now version 2,
    // and the counts then come from the file and not from objects in memory.
    context.reset();
    context = open(QStringLiteral("2"), {}, &error);
    ASSERT_TRUE(context) << error.localizedFailureReason().toStdString();
    EXPECT_EQ(context->countForFetchRequest(FetchRequest(QStringLiteral("Item")), nullptr),
              itemCount - itemCount / 4 + 1);
    EXPECT_EQ(context->countForFetchRequest(FetchRequest(QStringLiteral("Loan")), nullptr), 1);
    // The migrated "Hall" and the new "Attic".
    EXPECT_EQ(context->countForFetchRequest(FetchRequest(QStringLiteral("Bookcase")), nullptr), 2);
}

// A writer that died without closing leaves its last save in the log only; migration must carry it over and
// must not leave that log to be replayed onto the new file.
TEST_F(StoreMigrationTest, MigrationIncludesWhatOnlyTheLogHeld)
{
    // The writer needs a process of its own, because its store has to be left unclosed while the
    // test goes on.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto context = open(QStringLiteral("1"), {}, nullptr);
        auto book = context->insertNewObjectForEntityForName(QStringLiteral("Book"));
        book->setValueForKey(QStringLiteral("Logged"), QStringLiteral("title"));
        // _exit skips destructors and exit handlers, so nothing closes the store and the saved
        // book stays in the log. The exit code is how the child reports whether the save worked,
        // as its test failures wouldn't reach the parent.
        _exit(context->save(nullptr) ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Confirms the starting condition: the second constituent path is the log, and it must hold
    // something. If it were empty, the test would pass without proving anything about logs.
    ASSERT_GT(QFileInfo(StoreFiles::constituentPaths(path)[1]).size(), 0);

    foundation::Error error;
    auto context = open(QStringLiteral("2"), {.migrateAutomatically = true}, &error);
    ASSERT_TRUE(context) << error.localizedFailureReason().toStdString();
    EXPECT_EQ(context->countForFetchRequest(FetchRequest(QStringLiteral("Book")), nullptr),
              itemCount - itemCount / 4 + 1);
    context.reset();
    EXPECT_EQ(integrityCheck(path), QStringLiteral("ok"));
    // A second opening, now without migration, would show damage from an old log replayed onto the
    // new file. "Logged" must be there exactly once, neither lost nor doubled.
    context = open(QStringLiteral("2"), {}, &error);
    ASSERT_TRUE(context) << error.localizedFailureReason().toStdString();
    const auto logged = context->executeFetchRequest(FetchRequest(QStringLiteral("Book")), &error);
    EXPECT_EQ(std::count_if(logged.cbegin(), logged.cend(),
                            [](const auto &book) {
                                return book->valueForKey(QStringLiteral("heading")) == QStringLiteral("Logged");
                            }),
              1);
}

// Abandoned half-way, by an error or by a kill, the migration leaves the original as it was and a later
// attempt starts afresh.
TEST_F(StoreMigrationTest, InterruptedMigrationLeavesTheOriginalByteIdentical)
{
    const auto source = versions->model(QStringLiteral("1"));
    const auto destination = versions->currentModel();
    // The order matters. The error case expects the store to be the only file in the folder, which
    // can't be asked once a killed child may have left its unfinished file there.
    for (const bool kill : {false, true}) {
        const QByteArray before = contents(path);
        ASSERT_FALSE(before.isEmpty());
        // Lets the migration run until half the total is reached: with a total of 60, calls up to
        // 29 go on and the one at 30 stops it. Stopping means returning false or, in the child,
        // being killed on the spot.
        const auto halfWay = [kill](qint64 migrated, qint64 total) {
            if (migrated < total / 2)
                return true;
            if (kill)
                raise(SIGKILL);
            return false;
        };
        if (kill) {
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                StoreMigration::migrateStore(path, *source, destination, halfWay, nullptr);
                // Reached only if the kill never came; the parent then sees a normal exit and
                // fails the test.
                _exit(0);
            }
            int status = 0;
            waitpid(child, &status, 0);
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        } else {
            foundation::Error error;
            EXPECT_FALSE(StoreMigration::migrateStore(path, *source, destination, halfWay, &error));
            EXPECT_EQ(error.code(), MigrationError);
            for (const QString &file : QDir(folder.path()).entryList(QDir::Files | QDir::Hidden))
                EXPECT_EQ(file, QStringLiteral("catalogue.sqlite"));
        }
        // The bytes are compared first, before the checks below open the file again.
        EXPECT_EQ(contents(path), before);
        EXPECT_EQ(integrityCheck(path), QStringLiteral("ok"));
        expectVersionOneStoreIntact();
    }
    foundation::Error error;
    // After the killed run this attempt may meet an unfinished file. It must succeed regardless
    // and leave none behind.
    ASSERT_TRUE(open(QStringLiteral("2"), {.migrateAutomatically = true}, &error))
        << error.localizedFailureReason().toStdString();
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".migrating")));
}

TEST_F(StoreMigrationTest, StoreOfAnUnknownVersionIsNeitherOpenedNorTouched)
{
    // A later version of the application added an attribute this one has never heard of.
    QFile modelFile(QStringLiteral(TEST_DATA_DIR "/Catalogue/2.json"));
    ASSERT_TRUE(modelFile.open(QIODevice::ReadOnly));
    QByteArray json = modelFile.readAll();
    // The shipped version 2 model is turned into a version 3 by editing its text, so the loaded
    // versions contain nothing that matches the store made from it.
    json.replace(R"("versionIdentifier": "2")", R"("versionIdentifier": "3")");
    json.replace(R"({"name": "borrower", "type": "string"})",
                 R"({"name": "borrower", "type": "string"}, {"name": "due", "type": "date"})");
    auto newer = ManagedObjectModel::modelFromJSON(json);
    ASSERT_TRUE(newer);
    const QString newerPath = folder.filePath(QStringLiteral("newer.sqlite"));
    {
        // The coordinator lives only in this block, so the new store is released before its size
        // in files, time and bytes are recorded.
        PersistentStoreCoordinator coordinator(newer);
        ASSERT_TRUE(coordinator.addPersistentStore(SQLiteStoreType, newerPath, {}, nullptr));
    }
    // From here on open() works on the newer store instead of the one written by SetUp.
    path = newerPath;
    QDir dir(folder.path());
    const QStringList filesBefore = dir.entryList(QDir::Files | QDir::Hidden);
    const QDateTime modifiedBefore = QFileInfo(path).lastModified();
    const QByteArray before = contents(path);
    for (const bool readOnly : {false, true}) {
        foundation::Error error;
        EXPECT_FALSE(open(QStringLiteral("2"), {.readOnly = readOnly, .migrateAutomatically = !readOnly}, &error));
        // A different code from the one for a known but older version: here no source model is
        // available, whether or not migration was asked for.
        EXPECT_EQ(error.code(), MigrationMissingSourceModelError);
        EXPECT_FALSE(error.localizedFailureReason().isEmpty());
    }
    // A changed listing would mean that a working file was started before the version was found to
    // be unknown.
    EXPECT_EQ(dir.entryList(QDir::Files | QDir::Hidden), filesBefore);
    EXPECT_EQ(QFileInfo(path).lastModified(), modifiedBefore);
    EXPECT_EQ(contents(path), before);
}

TEST_F(StoreMigrationTest, ChangesBeyondLightweightMigrationHaveNoMapping)
{
    QFile modelFile(QStringLiteral(TEST_DATA_DIR "/Catalogue/2.json"));
    ASSERT_TRUE(modelFile.open(QIODevice::ReadOnly));
    const QByteArray current = modelFile.readAll();
    using Replacement = std::pair<const char *, const char *>;
    // Each case is a list of text replacements applied together to the version 2 model. Where a
    // relationship changes, the inverse is removed on both sides, because the edited model still
    // has to load.
    const std::vector<std::vector<Replacement>> cases{
        // The attribute type changes.
        {{R"({"name": "note", "type": "string"})", R"({"name": "note", "type": "integer32"})"}},
        // The relationship points elsewhere.
        {{R"({"name": "shelf", "destination": "Bookcase", "inverse": "items"})",
          R"({"name": "shelf", "destination": "Loan"})"},
         {R"({"name": "items", "destination": "Item", "inverse": "shelf", "toMany": true})",
          R"({"name": "items", "destination": "Item", "toMany": true})"}},
        // A required attribute appears with nothing to fill it.
        {{R"("optional": false, "default": "good")", R"("optional": false)"}},
        // A to-many becomes a to-one.
        {{R"({"name": "tags", "destination": "Tag", "inverse": "items", "toMany": true})",
          R"({"name": "tags", "destination": "Tag"})"},
         {R"({"name": "items", "destination": "Item", "inverse": "tags", "toMany": true})",
          R"({"name": "items", "destination": "Item", "toMany": true})"}},
    };
    const auto source = versions->model(QStringLiteral("1"));
    // The unedited model can be migrated to, so each refusal below is due to the edit made in that
    // case.
    EXPECT_TRUE(StoreMigration::canMigrate(*source, *versions->currentModel(), nullptr));
    const QByteArray before = contents(path);
    for (const auto &replacements : cases) {
        QByteArray json = current;
        for (const auto &[from, to] : replacements) {
            // Guards the cases against a reformatted model file: a replacement that matched
            // nothing would leave the model migratable and fail further down with a misleading
            // message.
            ASSERT_TRUE(json.contains(from)) << from;
            json.replace(from, to);
        }
        const char *label = replacements.front().second;
        foundation::Error error;
        std::shared_ptr<const ManagedObjectModel> destination = ManagedObjectModel::modelFromJSON(json, &error);
        ASSERT_TRUE(destination) << label << error.localizedFailureReason().toStdString();
        EXPECT_FALSE(StoreMigration::canMigrate(*source, *destination, nullptr)) << label;
        // The migration is called without a prior canMigrate being required, so it must find out
        // by itself that there is no mapping, and say so before it touches the store.
        EXPECT_FALSE(StoreMigration::migrateStore(path, *source, destination, {}, &error)) << label;
        EXPECT_EQ(error.code(), MigrationMissingMappingModelError) << label;
        EXPECT_FALSE(error.localizedFailureReason().isEmpty());
    }
    EXPECT_EQ(contents(path), before);
}

} // namespace
