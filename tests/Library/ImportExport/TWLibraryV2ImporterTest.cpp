/*
 * Builds small version-2 library stores in a temporary folder, imports them into an open library
 * document and compares the document before and after. `Version2StoreWriter` and
 * `writeVersion2Library` make the input, and the tests of the archived shelf settings check the
 * decoding of columns and sorts separately, without a document. The import fixture replaces the
 * importer's dialogs with hooks that record the outcome in its fields, so a test runs an import
 * and then reads those fields and the object counts. The writer has to be gone before its file is
 * checksummed or imported, and the hooks have to be reset before the fixture dies.
 */
#include "TWLibraryV2Importer.h"

#include "Exception.h"
#include "FetchRequest.h"
#include "ManagedObjectContext.h"
#include "ModelVersions.h"
#include "ObjectModel.h"
#include "OpenLibraryDocumentFixture.h"
#include "PersistentStoreCoordinator.h"
#include "PropertyListSerialization.h"
#include "SortDescriptor.h"
#include "TWLibraryManagedObjectContext.h"
#include "TWLibraryV2ArchivedShelfSettings.h"
#include "TWLibraryV3Importer.h"
#include "TWManagedLibrary.h"
#include "TWManagedMediaCreationReason.h"
#include "TWManagedPhysicalMedium.h"
#include "TWManagedShelf.h"
#include "TWManagedYourShelf.h"
#include "TestEnvironment.h"
#include "UndoManager.h"

#include <QtCore/QBuffer>
#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>

#include <QtGui/QImage>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

namespace {

using Importer = TWLibraryAbstractImporter;
using ObjectPtr = std::shared_ptr<coredata::ManagedObject>;

// Archived shelf settings as version 2 wrote them: a binary property list, sort descriptors tagged.
QVariantMap taggedSortDescriptor(const QString &key, bool ascending,
                                 const QString &selector = QStringLiteral("compare:"))
{
    // The class tag tells a sort descriptor from a plain dictionary such as a column. A boolean
    // like `ascending` is accepted inside such a tagged dictionary but refused on its own, as the
    // archive cases below show.
    return {{TWLibraryV2ArchivedShelfSettings::classKey, TWLibraryV2ArchivedShelfSettings::sortDescriptorClassName},
            {QStringLiteral("key"), key},
            {QStringLiteral("ascending"), ascending},
            {QStringLiteral("selector"), selector}};
}
// Binary is the default because the XML form of the same value is refused on reading; the XML
// format is passed only to test that refusal.
QByteArray archived(const QVariant &value,
                    foundation::PropertyListFormat format = foundation::PropertyListFormat::Binary)
{
    return foundation::PropertyListSerialization::dataWithPropertyList(value, format);
}
// The width is stored as a double, which is why the translated widths are later compared with
// 200.0, 150.0 and so on.
QVariantMap column(const QString &key, double width)
{
    return {{QStringLiteral("key"), key}, {QStringLiteral("width"), width}};
}

// Writes version-2 stores under the shipped version-2 model.
class Version2StoreWriter {
public:
    // GoogleTest's `ASSERT_*` macros cannot be used in a constructor, so failures are recorded
    // with `EXPECT_*`. Without a model the constructor returns early and leaves `context` null, so
    // a caller must check `context` before the first insert.
    explicit Version2StoreWriter(const QString &path)
    {
        foundation::Error error;
        const auto versions =
            coredata::ModelVersions::loadFromFolder(TWLibraryManagedObjectContext::managedObjectModelFolder(), &error);
        EXPECT_TRUE(versions) << error.debugDescription().toStdString();
        std::shared_ptr<coredata::ManagedObjectModel> model =
            versions ? versions->model(QStringLiteral("library2")) : nullptr;
        EXPECT_TRUE(model);
        if (!model)
            return;
        // The coordinator gets a copy, so the model object held by `versions` is not the one the
        // store works with.
        model = model->copy();
        coordinator = std::make_shared<coredata::PersistentStoreCoordinator>(model);
        EXPECT_TRUE(coordinator->addPersistentStore(coredata::SQLiteStoreType, path, {}, &error))
            << error.debugDescription().toStdString();
        context = std::make_shared<coredata::ManagedObjectContext>(
            coredata::ManagedObjectContext::ConcurrencyType::MainQueue);
        context->setPersistentStoreCoordinator(coordinator);
    }
    ~Version2StoreWriter()
    {
        // The context works through the coordinator, so it is let go first. The tests keep a
        // writer in an inner block or in a helper function so that this has run before the
        // importer opens the same file.
        context.reset();
        coordinator.reset();
    }

    // Sets the attributes one by one through key-value coding, so the keys must be the names the
    // version-2 model uses. The object exists only in the context until `save()` is called.
    ObjectPtr insert(const QString &entity, const QVariantMap &values = {})
    {
        ObjectPtr object = context->insertNewObjectForEntityForName(entity);
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            object->setValueForKey(it.value(), it.key());
        return object;
    }
    // For to-one relationships: the other object is wrapped in a variant and set like an
    // attribute. To-many relationships such as `includedShelves` go through
    // `addObjectToRelationship` instead.
    static void link(const ObjectPtr &object, const QString &key, const ObjectPtr &other)
    {
        object->setValueForKey(foundation::objectValue(other), key);
    }
    // A failed save is recorded but does not stop the caller, so the import that follows would
    // fail as well; the first failure in the log is the one to read.
    void save()
    {
        foundation::Error error;
        EXPECT_TRUE(context->save(&error)) << error.debugDescription().toStdString();
    }

    std::shared_ptr<coredata::PersistentStoreCoordinator> coordinator;
    std::shared_ptr<coredata::ManagedObjectContext> context;
};

// A small real cover, kept as it is since it needs no scaling.
QByteArray coverJPEG()
{
    // Called once to fill the store and once more for the expected value, so the two calls have to
    // encode to the same bytes.
    QImage image(8, 12, QImage::Format_RGB32);
    image.fill(Qt::darkBlue);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return data;
}

// One fixed moment, given in UTC so that it does not depend on the machine's time zone. It serves
// as acquisition date, lookup date and loan date, and as the date value that an archive must not
// contain.
const QDateTime lookupDate = QDateTime(QDate(2012, 3, 4), QTime(5, 6, 7), Qt::UTC);

// A version-2 library: a user shelf with archived columns and sorts, a rule-based shelf, a media-type shelf, a
// shelf of an entity the importer does not take, two friends and `mediaCount` items; the first item has a cover,
// online-lookup data with a synopsis, a user synopsis, a loan to the first friend and sits on the user shelf.
void writeVersion2Library(const QString &path, int mediaCount = 2)
{
    Version2StoreWriter store(path);
    // On failure this leaves only this function, not the test that called it; the test goes on and
    // fails at its own checks.
    ASSERT_TRUE(store.context);
    const ObjectPtr library =
        store.insert(QStringLiteral("Library"), {{QStringLiteral("name"), QStringLiteral("Mine")},
                                                 {QStringLiteral("uuidString"), QStringLiteral("L")}});
    // The library is its own root shelf, and the shelves and items below point to it. A store with
    // no such object is refused, see `StoreWithoutALibraryFailsWithTheMainShelfMessage`.
    Version2StoreWriter::link(library, QStringLiteral("rootShelf"), library);

    // The five columns cover the cases of the translation: a key that stays, a renamed attribute,
    // two keys with a new path or name, and an attribute that no longer exists. The obsolete sort
    // stands between two good ones, so the test also shows that the others keep their order when
    // it is dropped.
    const ObjectPtr favourites = store.insert(
        QStringLiteral("UserShelf"),
        {{QStringLiteral("name"), QStringLiteral("Favourites")},
         {QStringLiteral("uuidString"), QStringLiteral("shelf-1")},
         {QStringLiteral("archivedMediumTableColumns"),
          archived(QVariantList{column(QStringLiteral("title"), 200),
                                column(QStringLiteral("authorsCompositeString"), 150),
                                column(QStringLiteral("loan.borrower.name"), 90),
                                column(QStringLiteral("containingShelvesCompositeString"), 80),
                                column(QStringLiteral("obsoleteShelfMark"), 50)})},
         {QStringLiteral("archivedMediaSortDescriptors"),
          archived(QVariantList{taggedSortDescriptor(QStringLiteral("authorsCompositeStringForSorting"), false),
                                taggedSortDescriptor(QStringLiteral("obsoleteShelfMarkForSorting"), true),
                                taggedSortDescriptor(QStringLiteral("titleForSorting"), true)})}});
    Version2StoreWriter::link(favourites, QStringLiteral("rootShelf"), library);
    // This entity has no counterpart of its own after the import: it arrives as a `YourShelf` that
    // carries the same `predicateString`.
    const ObjectPtr smart = store.insert(QStringLiteral("SmartShelf"),
                                         {{QStringLiteral("name"), QStringLiteral("Unread")},
                                          {QStringLiteral("uuidString"), QStringLiteral("shelf-2")},
                                          {QStringLiteral("predicateString"), QStringLiteral("hasExperienced == NO")}});
    Version2StoreWriter::link(smart, QStringLiteral("rootShelf"), library);
    // Not one of the "2 shelves" the summary speaks of, and not mentioned at all when a second
    // import finds it unchanged.
    const ObjectPtr books =
        store.insert(QStringLiteral("AllMediaOfATypeShelf"), {{QStringLiteral("name"), QStringLiteral("Books")},
                                                              {QStringLiteral("uuidString"), QStringLiteral("shelf-3")},
                                                              {QStringLiteral("mediaType"), QStringLiteral("Book")}});
    Version2StoreWriter::link(books, QStringLiteral("rootShelf"), library);
    // The entity the importer leaves out; its name must not show up in the summary either.
    const ObjectPtr loaned =
        store.insert(QStringLiteral("LoanedItemsShelf"), {{QStringLiteral("name"), QStringLiteral("Loaned")},
                                                          {QStringLiteral("uuidString"), QStringLiteral("shelf-4")}});
    Version2StoreWriter::link(loaned, QStringLiteral("rootShelf"), library);

    // Ann has a first name of her own, which the import test reads back through the loan to tell
    // her from Bob.
    const ObjectPtr ann =
        store.insert(QStringLiteral("Friend"), {{QStringLiteral("name"), QStringLiteral("Ann")},
                                                {QStringLiteral("firstName"), QStringLiteral("Ann")},
                                                {QStringLiteral("uuidString"), QStringLiteral("friend-1")},
                                                {QStringLiteral("addressBookUniqueIDString"), QStringLiteral("AB-1")}});
    // A friend is its own root shelf, like the library, and is not linked to the library's.
    Version2StoreWriter::link(ann, QStringLiteral("rootShelf"), ann);
    // Bob borrows nothing, so the friend count rises by two only if friends are imported for
    // themselves and not just through loans.
    const ObjectPtr bob =
        store.insert(QStringLiteral("Friend"), {{QStringLiteral("name"), QStringLiteral("Bob")},
                                                {QStringLiteral("uuidString"), QStringLiteral("friend-2")},
                                                {QStringLiteral("addressBookUniqueIDString"), QStringLiteral("AB-2")}});
    Version2StoreWriter::link(bob, QStringLiteral("rootShelf"), bob);

    for (int index = 0; index < mediaCount; ++index) {
        // The index is padded to twelve digits to complete the UUID: index 2 gives a last group of
        // 000000000002 and the title "Item 2".
        const ObjectPtr medium = store.insert(
            QStringLiteral("PhysicalMedium"),
            {{QStringLiteral("uuidString"),
              QStringLiteral("00000000-0000-0000-0000-%1").arg(index, 12, 10, QLatin1Char('0'))},
             {QStringLiteral("title"), index == 0 ? QStringLiteral("Dune") : QStringLiteral("Item %1").arg(index)},
             {QStringLiteral("type"), QStringLiteral("Book")}});
        Version2StoreWriter::link(medium, QStringLiteral("rootShelf"), library);
        // Later items stay bare, so a larger `mediaCount` adds items without adding friends, loans
        // or synopses.
        if (index != 0)
            continue;
        // Written under the version-2 names; the import test looks for these two values as
        // `creatorsCompositeString` and `purchaseDate`.
        medium->setValueForKey(QStringLiteral("Frank Herbert"), QStringLiteral("authorsCompositeString"));
        medium->setValueForKey(lookupDate, QStringLiteral("dateAcquired"));
        medium->addObjectToRelationship(favourites, QStringLiteral("includedShelves"));

        // The large URL has to arrive on the item itself, while the tiny image data is one of the
        // attributes that must not be copied.
        const ObjectPtr cover =
            store.insert(QStringLiteral("CoverImage"),
                         {{QStringLiteral("coverImageLargeURLString"), QStringLiteral("http://example.org/l.jpg")},
                          {QStringLiteral("coverImageTinyImageData"), QByteArray("tiny")},
                          {QStringLiteral("uuidString"), QStringLiteral("cover-1")}});
        Version2StoreWriter::link(medium, QStringLiteral("coverImage"), cover);
        // The image bytes sit in an object of their own behind the cover, so the importer has to
        // follow two relationships from the item to reach them.
        const ObjectPtr holder = store.insert(QStringLiteral("CoverImageDataHolder"),
                                              {{QStringLiteral("compressedImageData"), coverJPEG()}});
        Version2StoreWriter::link(cover, QStringLiteral("lazyCoverImageData"), holder);

        // The fields of this entry part ways on import: `asin` and `price` end up in the item's
        // `networkDictionary`, the two lookup dates in attributes of the item.
        const ObjectPtr cache = store.insert(QStringLiteral("AmazonPerCountryCacheEntry"),
                                             {{QStringLiteral("asin"), QStringLiteral("B000DUNE")},
                                              {QStringLiteral("price"), QStringLiteral("9.99")},
                                              {QStringLiteral("amazonLastLookupDate"), lookupDate},
                                              {QStringLiteral("amazonLastSynopsesLookupDate"), lookupDate}});
        Version2StoreWriter::link(medium, QStringLiteral("amazonPerCountryCacheEntry"), cache);
        // A second cover that belongs to the lookup entry, not to the item. It holds only the
        // small URL, so the test can tell the two covers' data apart.
        const ObjectPtr cacheCover =
            store.insert(QStringLiteral("CoverImage"),
                         {{QStringLiteral("coverImageSmallURLString"), QStringLiteral("http://example.org/s.jpg")}});
        Version2StoreWriter::link(cache, QStringLiteral("coverImage"), cacheCover);
        const ObjectPtr synopsis = store.insert(QStringLiteral("Synopsis"),
                                                {{QStringLiteral("htmlString"), QStringLiteral("From the publisher")}});
        cache->addObjectToRelationship(synopsis, QStringLiteral("amazonSynopses"));

        // The text has to survive the import and the source must not, so both are given
        // recognisable values.
        const ObjectPtr userSynopsis =
            store.insert(QStringLiteral("UserSynopsis"), {{QStringLiteral("htmlString"), QStringLiteral("My notes")},
                                                          {QStringLiteral("source"), QStringLiteral("me")}});
        Version2StoreWriter::link(medium, QStringLiteral("userSynopsis"), userSynopsis);

        // The loan joins two objects that are imported separately, an item and a friend. It checks
        // that the importer ties it to the imported friend again.
        const ObjectPtr loan = store.insert(QStringLiteral("Loan"), {{QStringLiteral("loanDate"), lookupDate}});
        Version2StoreWriter::link(loan, QStringLiteral("borrower"), ann);
        Version2StoreWriter::link(medium, QStringLiteral("loan"), loan);
    }
    // One save for the whole graph, after the links are set, so the file never holds a half-linked
    // library.
    store.save();
}

// Hashes the file's whole content, so any byte an import wrote to it would show. A file that
// cannot be opened is recorded as a failure and the hash is then that of no data.
QByteArray checksum(const QString &path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// --- The archived shelf settings ---

struct ArchiveCase {
    // Becomes part of the test's name, where GoogleTest allows only letters, digits and
    // underscores and wants each name once.
    const char *name;
    QByteArray data;
    // Whether `unarchive` must return a value for `data`; what the value holds is not compared
    // here.
    bool accepted;
};

class TWLibraryV2ArchivedShelfSettingsTest : public ::testing::TestWithParam<ArchiveCase> {};

TEST_P(TWLibraryV2ArchivedShelfSettingsTest, AcceptsOnlyArraysDictionariesStringsNumbersAndSortDescriptors)
{
    EXPECT_EQ(TWLibraryV2ArchivedShelfSettings::unarchive(GetParam().data).has_value(), GetParam().accepted);
}

// Several refused cases differ from an accepted one in a single point: "XmlForm" holds the same
// column as "Columns" in another format, and "UnknownComparison" is a sort descriptor with a
// selector that is not accepted. "Garbage" starts like a binary property list, so looking at the
// header alone is not enough, and "NestedData" shows that the check goes down into dictionaries.
INSTANTIATE_TEST_SUITE_P(
    Archives, TWLibraryV2ArchivedShelfSettingsTest,
    ::testing::Values(
        ArchiveCase{"Columns", archived(QVariantList{column(QStringLiteral("title"), 200)}), true},
        ArchiveCase{"IntegerWidth",
                    archived(QVariantList{QVariantMap{{QStringLiteral("key"), QStringLiteral("t")},
                                                      {QStringLiteral("width"), qint64(3)}}}),
                    true},
        ArchiveCase{"SortDescriptors",
                    archived(QVariantList{taggedSortDescriptor(QStringLiteral("titleForSorting"), true)}), true},
        ArchiveCase{"Empty", QByteArray(), false}, ArchiveCase{"Garbage", QByteArray("bplist00garbage"), false},
        ArchiveCase{"XmlForm",
                    archived(QVariantList{column(QStringLiteral("title"), 200)}, foundation::PropertyListFormat::Xml),
                    false},
        ArchiveCase{"Data", archived(QVariantList{QByteArray("x")}), false},
        ArchiveCase{"Date", archived(QVariantList{lookupDate}), false},
        ArchiveCase{"BooleanOutsideADescriptor", archived(QVariantList{true}), false},
        ArchiveCase{"NestedData", archived(QVariantList{QVariantMap{{QStringLiteral("key"), QByteArray("x")}}}), false},
        ArchiveCase{
            "OtherTaggedClass",
            archived(QVariantList{QVariantMap{{TWLibraryV2ArchivedShelfSettings::classKey, QStringLiteral("NSURL")},
                                              {QStringLiteral("key"), QStringLiteral("a")}}}),
            false},
        ArchiveCase{
            "UnknownComparison",
            archived(QVariantList{taggedSortDescriptor(QStringLiteral("title"), true, QStringLiteral("launch:"))}),
            false}),
    [](const ::testing::TestParamInfo<ArchiveCase> &info) { return std::string(info.param.name); });

// Goes through the two typed readers instead of `unarchive`. They return plain lists, so a value
// of the wrong shape comes back as an empty list and not as an error.
TEST(TWLibraryV2ArchivedShelfSettings, ReadsColumnsAndSortDescriptors)
{
    const QVariantList columns = TWLibraryV2ArchivedShelfSettings::tableColumns(
        archived(QVariantList{column(QStringLiteral("title"), 200), column(QStringLiteral("pages"), 40)}));
    ASSERT_EQ(columns.size(), 2);
    // Looks at the second column, so a reader that returned only the first or changed the order
    // would fail.
    EXPECT_EQ(columns.at(1).toMap().value(QStringLiteral("key")).toString(), QStringLiteral("pages"));
    const auto descriptors = TWLibraryV2ArchivedShelfSettings::sortDescriptors(
        archived(QVariantList{taggedSortDescriptor(QStringLiteral("titleForSorting"), false)}));
    ASSERT_EQ(descriptors.size(), 1);
    EXPECT_EQ(descriptors.first().key(), QStringLiteral("titleForSorting"));
    EXPECT_FALSE(descriptors.first().ascending());
    // Columns where sort descriptors are expected (and the other way round) read as none.
    EXPECT_TRUE(
        TWLibraryV2ArchivedShelfSettings::sortDescriptors(archived(QVariantList{column(QStringLiteral("t"), 1)}))
            .isEmpty());
    // A dictionary where the list of columns should be also gives no columns.
    EXPECT_TRUE(TWLibraryV2ArchivedShelfSettings::tableColumns(archived(QVariantMap{})).isEmpty());
}

// --- The import ---

class TWLibraryV2ImporterTest : public OpenLibraryDocumentFixture {
protected:
    void SetUp() override
    {
        OpenLibraryDocumentFixture::SetUp();
        // A fatal failure in the base class's `SetUp` returns only from that function. Without
        // this check the code below would go on with a fixture that is not ready.
        if (HasFatalFailure())
            return;
        // The hooks are reached through a static accessor and shared by all importers, not held by
        // one of them, which is why `TearDown` has to put them back.
        Importer::Interaction &ui = Importer::interaction();
        // Reaching the summary is what counts as success here, so an import the user cancels also
        // sets `succeeded`. Calling `done` at once lets the import finish without a window.
        ui.runSummarySheet = [this](QWidget *, const QString &, const QString &text, const QStringList &,
                                    std::function<void(int)> done) {
            summary = text;
            succeeded = true;
            done(1000);
        };
        // Records the alert and answers it straight away, so a failing import does not wait for a
        // user.
        ui.runFailureAlert = [this](const QString &title, const QString &message, const QStringList &) {
            failureTitle = title;
            failureMessage = message;
            succeeded = false;
            return Importer::FailureChoice::ContinueAnyway;
        };
        ui.scheduleNotification = [](const QString &, const QString &, const QVariantMap &) {};
        // Grants whatever is asked, so no import stops for want of a permission.
        ui.requestPermission = [](const QString &, bool, bool, const QString &) { return true; };
        // Does nothing, so an importer that asks to quit cannot end the test program.
        ui.quit = [] {};
        ui.createCrashReport = [](const foundation::Exception &) {};
        // Kept apart from the failure alert: a file that is no library at all is reported here,
        // while an import that breaks down is reported through `runFailureAlert`.
        ui.presentError = [this](LibraryDocument *, const foundation::Error &error) { presented = error; };
        // The backup test expects the decompressed copy to bear this same file name, so the two
        // must be changed together.
        storePath = folder.filePath(QStringLiteral("Brambly Library Items.bramblylibrary2"));
    }
    void TearDown() override
    {
        // Several hooks capture `this`, so they must be gone before the fixture is. It happens
        // before the base class tears down.
        Importer::resetInteraction();
        OpenLibraryDocumentFixture::TearDown();
    }

    TWLibraryManagedObjectContext &context() { return *document->libraryManagedObjectContext(); }

    // Makes a new importer for each call. A test that needs another clock sets it on the result,
    // which replaces the one set here.
    std::shared_ptr<TWLibraryV2Importer> importer()
    {
        auto importing = Importer::importerWithLibraryDocument<TWLibraryV2Importer>(document);
        // A clock that stands still: only the first item pumps.
        importing->setPumpClock([] { return 0.0; });
        return importing;
    }
    // Runs one import from start to end; with the hooks answering at once, the tests read the
    // outcome as soon as this returns. Pass an importer to keep a clock or observer set on it,
    // otherwise a new one is used.
    void importFile(const QString &path, std::shared_ptr<TWLibraryV2Importer> importing = {})
    {
        if (!importing)
            importing = importer();
        importing->setDataFileURL(QUrl::fromLocalFile(path));
        importing->performImport();
        // Pending changes are worked off before the tests count objects or call undo.
        context().processPendingChanges();
    }

    QList<ObjectPtr> objects(const QString &entity)
    {
        coredata::FetchRequest request(entity);
        // Counts objects of exactly this entity, so a derived entity does not add to the count of
        // its parent.
        request.setIncludesSubentities(false);
        foundation::Error error;
        return context().executeFetchRequest(request, &error);
    }
    // Returns the first match, or null when there is none, which the tests also use to show that
    // an object is absent. The comparison is between variants, so pass the value in the
    // attribute's own type.
    ObjectPtr objectWith(const QString &entity, const QString &key, const QVariant &value)
    {
        for (const ObjectPtr &object : objects(entity))
            if (object->valueForKey(key) == value)
                return object;
        return nullptr;
    }
    // A snapshot that can be compared as a whole. After a refused or failed import the two maps
    // must be equal, so a stray loan, synopsis or creation reason shows up even where a test names
    // none of them.
    QMap<QString, qsizetype> counts()
    {
        QMap<QString, qsizetype> result;
        for (const char *entity : {"PhysicalMedium", "YourShelf", "AllMediaOfATypeShelf", "Friend", "Loan",
                                   "UserSynopsis", "Synopsis", "MediaCreationReason"})
            result.insert(QString::fromLatin1(entity), objects(QString::fromLatin1(entity)).size());
        return result;
    }

    // GoogleTest makes a new fixture for each test, so each has its own folder, which goes away
    // with it.
    QTemporaryDir folder;
    QString storePath;
    QString summary, failureTitle, failureMessage;
    // Set only by the hooks and not cleared between imports; a test that needs a fresh answer from
    // a later import has to reset it first.
    bool succeeded = false;
    foundation::Error presented;
};

// Offers each importer the other version's library and a text file, and expects an error that
// names the file and the version, with no failure alert and no change to the document.
TEST_F(TWLibraryV2ImporterTest, EachVersionRefusesTheOthersLibrariesAndOtherFilesPlainly)
{
    writeVersion2Library(storePath);
    foundation::Error error;
    ASSERT_TRUE(context().save(&error));
    // This is the database of the document that is open in the test, so the version-2 importer is
    // pointed at the very library it would import into.
    const QString version3 = LibraryDocument::libraryDatabaseURL().toLocalFile();
    const QString text = folder.filePath(QStringLiteral("Notes.bramblylibrary2"));
    {
        QFile file(text);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("just some notes\n");
    }
    // The same text under the backup extension. It must be refused as no library, unlike the file
    // in `BrokenBackupFailsAndChangesNothing`, which begins like bzip2 data and fails later,
    // during the import.
    const QString textBackup = folder.filePath(QStringLiteral("Notes.bramblylibrary2backup"));
    QFile::copy(text, textBackup);
    // Used in place of `importFile` because it takes importers of both versions and clears what
    // the previous round recorded.
    const auto importWith = [&](std::shared_ptr<TWLibraryAbstractImporter> importing, const QString &path) {
        presented = {};
        failureTitle.clear();
        succeeded = false;
        importing->setDataFileURL(QUrl::fromLocalFile(path));
        importing->performImport();
    };
    const auto before = counts();
    const struct {
        std::shared_ptr<TWLibraryAbstractImporter> importer;
        QString path;
        // The version number the error message must name, which is that of the importer and not of
        // the file.
        int version;
    } refused[] = {{importer(), version3, 2},
                   {importer(), text, 2},
                   {importer(), textBackup, 2},
                   {Importer::importerWithLibraryDocument<TWLibraryV3Importer>(document), storePath, 3},
                   {Importer::importerWithLibraryDocument<TWLibraryV3Importer>(document), text, 3}};
    for (const auto &each : refused) {
        importWith(each.importer, each.path);
        const QString name = QFileInfo(each.path).fileName();
        EXPECT_EQ(presented.code(), Importer::notALibraryErrorCode) << name.toStdString();
        // For the text file and version 2 this reads: “Notes.bramblylibrary2” is not a Brambly
        // Library 2 library.
        EXPECT_EQ(presented.localizedDescription(),
                  QStringLiteral("\u201c%1\u201d is not a Brambly Library %2 library.").arg(name).arg(each.version));
        EXPECT_FALSE(presented.localizedRecoverySuggestion().isEmpty()) << "what a right file would be";
        // An empty title shows that the refusal did not also go through the failure alert.
        EXPECT_TRUE(failureTitle.isEmpty()) << name.toStdString() << ": " << failureTitle.toStdString();
        EXPECT_FALSE(succeeded);
    }
    EXPECT_EQ(counts(), before);
}

TEST_F(TWLibraryV2ImporterTest, ImportsTheLibraryWithoutTouchingTheFile)
{
    writeVersion2Library(storePath);
    // Taken after `writeVersion2Library` has returned and its writer is gone, so a late write by
    // the writer cannot be mistaken for one by the importer.
    const QByteArray before = checksum(storePath);
    const auto countsBefore = counts();

    importFile(storePath);
    ASSERT_TRUE(succeeded) << failureMessage.toStdString();
    EXPECT_EQ(checksum(storePath), before) << "the chosen file is never written";

    auto countsAfter = counts();
    // Counts are compared with those from before the import, so anything the document already
    // contains does not matter.
    EXPECT_EQ(countsAfter.value(QStringLiteral("PhysicalMedium")),
              countsBefore.value(QStringLiteral("PhysicalMedium")) + 2);
    // The user shelf and the rule-based shelf; the shelf of another entity is not imported.
    EXPECT_EQ(countsAfter.value(QStringLiteral("YourShelf")), countsBefore.value(QStringLiteral("YourShelf")) + 2);
    EXPECT_EQ(countsAfter.value(QStringLiteral("Friend")), countsBefore.value(QStringLiteral("Friend")) + 2);
    EXPECT_EQ(countsAfter.value(QStringLiteral("Loan")), countsBefore.value(QStringLiteral("Loan")) + 1);
    // The two are "Favourites" and "Unread". The file holds four shelves, but the media-type shelf
    // and the loaned-items shelf are not part of this number.
    EXPECT_TRUE(summary.contains(QStringLiteral("Out of 2 shelves in the imported file, all were new.")))
        << summary.toStdString();
    EXPECT_FALSE(summary.contains(QStringLiteral("LoanedItemsShelf"))) << summary.toStdString();

    const auto dune = std::dynamic_pointer_cast<TWManagedPhysicalMedium>(
        objectWith(QStringLiteral("PhysicalMedium"), QStringLiteral("title"), QStringLiteral("Dune")));
    ASSERT_TRUE(dune);
    // The item keeps the identifier it had in the file instead of getting a new one.
    EXPECT_EQ(dune->uuidString(), QStringLiteral("00000000-0000-0000-0000-000000000000"));
    // Renamed attributes arrive under this version's names.
    EXPECT_EQ(dune->valueForKey(QStringLiteral("creatorsCompositeString")).toString(), QStringLiteral("Frank Herbert"));
    EXPECT_EQ(dune->valueForKey(QStringLiteral("purchaseDate")).toDateTime(), lookupDate);
    // Cover: its attributes, less the skipped ones, and its image data.
    EXPECT_EQ(dune->valueForKey(QStringLiteral("coverImageLargeURLString")).toString(),
              QStringLiteral("http://example.org/l.jpg"));
    EXPECT_NE(dune->valueForKey(QStringLiteral("coverImageTinyImageData")).toByteArray(), QByteArray("tiny"));
    EXPECT_EQ(dune->plainCoverImageData(), coverJPEG());
    // Online-lookup data.
    EXPECT_EQ(dune->valueForKey(QStringLiteral("amazonLastLookupDate")).toDateTime(), lookupDate);
    // The values of the lookup entry and of its cover are gathered in one flat dictionary, so the
    // small cover URL is found beside `asin` and `price`.
    const QVariantMap network = dune->valueForKey(QStringLiteral("networkDictionary")).toMap();
    EXPECT_EQ(network.value(QStringLiteral("asin")).toString(), QStringLiteral("B000DUNE"));
    EXPECT_EQ(network.value(QStringLiteral("price")).toString(), QStringLiteral("9.99"));
    EXPECT_EQ(network.value(QStringLiteral("coverImageSmallURLString")).toString(),
              QStringLiteral("http://example.org/s.jpg"));
    // The date has already been found on the item itself and must not be stored here a second
    // time.
    EXPECT_FALSE(network.contains(QStringLiteral("amazonLastLookupDate")));
    // A to-many relationship comes back as one variant; it is unpacked into a list, and each
    // element is then turned back into an object.
    const QVariantList synopses = foundation::collectionElements(dune->valueForKey(QStringLiteral("amazonSynopses")));
    ASSERT_EQ(synopses.size(), 1);
    const ObjectPtr synopsis = foundation::sharedObjectInValueAs<coredata::ManagedObject>(synopses.first());
    ASSERT_TRUE(synopsis);
    EXPECT_EQ(synopsis->valueForKey(QStringLiteral("htmlString")).toString(), QStringLiteral("From the publisher"));
    EXPECT_EQ(dune->valueForKey(QStringLiteral("amazonLastSynopsesLookupDate")).toDateTime(), lookupDate);
    // The user's synopsis, without its source.
    const ObjectPtr userSynopsis =
        foundation::sharedObjectInValueAs<coredata::ManagedObject>(dune->valueForKey(QStringLiteral("userSynopsis")));
    ASSERT_TRUE(userSynopsis);
    EXPECT_EQ(userSynopsis->valueForKey(QStringLiteral("htmlString")).toString(), QStringLiteral("My notes"));
    EXPECT_NE(userSynopsis->valueForKey(QStringLiteral("source")).toString(), QStringLiteral("me"));
    // Shelf membership and the loan to the imported friend.
    const ObjectPtr favourites =
        objectWith(QStringLiteral("YourShelf"), QStringLiteral("uuidString"), QStringLiteral("shelf-1"));
    ASSERT_TRUE(favourites);
    const QVariantList shelves = foundation::collectionElements(dune->valueForKey(QStringLiteral("includedShelves")));
    ASSERT_EQ(shelves.size(), 1);
    // Compares pointers: the shelf reached from the item must be the same object that the fetch by
    // identifier found.
    EXPECT_EQ(foundation::sharedObjectInValueAs<coredata::ManagedObject>(shelves.first()), favourites);
    const ObjectPtr loan =
        foundation::sharedObjectInValueAs<coredata::ManagedObject>(dune->valueForKey(QStringLiteral("loan")));
    ASSERT_TRUE(loan);
    const ObjectPtr borrower =
        foundation::sharedObjectInValueAs<coredata::ManagedObject>(loan->valueForKey(QStringLiteral("borrower")));
    ASSERT_TRUE(borrower);
    // Shows that the loan went to Ann and not to Bob, who has no first name in the file.
    EXPECT_EQ(borrower->valueForKey(QStringLiteral("firstName")).toString(), QStringLiteral("Ann"));
    EXPECT_EQ(loan->valueForKey(QStringLiteral("loanDate")).toDateTime(), lookupDate);
    // The rule-based shelf arrives as a user shelf with its rule.
    const ObjectPtr unread =
        objectWith(QStringLiteral("YourShelf"), QStringLiteral("uuidString"), QStringLiteral("shelf-2"));
    ASSERT_TRUE(unread);
    EXPECT_EQ(unread->valueForKey(QStringLiteral("predicateString")).toString(),
              QStringLiteral("hasExperienced == NO"));
    // Created items name the file they came from.
    const auto reason =
        foundation::sharedObjectInValueAs<coredata::ManagedObject>(dune->valueForKey(QStringLiteral("creationReason")));
    ASSERT_TRUE(reason);
    EXPECT_EQ(reason->valueForKey(QStringLiteral("reasonType")).toString(),
              TWCreationReasonTypeUpgradedFromEarlierVersion);
    // The origin is stored as a fully encoded URL, so the spaces in the file name appear as %20:
    // "Brambly%20Library%20Items.bramblylibrary2".
    EXPECT_EQ(reason->valueForKey(QStringLiteral("originIdentifier")).toString(),
              QUrl::fromLocalFile(storePath).toString(QUrl::FullyEncoded));

    // "Undo Import" takes everything away in one step.
    document->undoManager()->undo();
    // The undone changes are worked off first; `counts()` then fetches anew.
    context().processPendingChanges();
    EXPECT_EQ(counts().value(QStringLiteral("PhysicalMedium")), countsBefore.value(QStringLiteral("PhysicalMedium")));
    EXPECT_EQ(counts().value(QStringLiteral("YourShelf")), countsBefore.value(QStringLiteral("YourShelf")));
    EXPECT_EQ(counts().value(QStringLiteral("Friend")), countsBefore.value(QStringLiteral("Friend")));
}

// Follows the archived columns and sorts of "Favourites" through the import, checking keys,
// widths, directions and order.
TEST_F(TWLibraryV2ImporterTest, ShelfColumnsAndSortsAreTranslated)
{
    writeVersion2Library(storePath);
    importFile(storePath);
    ASSERT_TRUE(succeeded) << failureMessage.toStdString();
    const auto favourites = std::dynamic_pointer_cast<TWManagedYourShelf>(
        objectWith(QStringLiteral("YourShelf"), QStringLiteral("uuidString"), QStringLiteral("shelf-1")));
    ASSERT_TRUE(favourites);
    QStringList keys;
    QVariantList widths;
    for (const QVariant &value : favourites->mediaTableColumns()) {
        keys.append(value.toMap().value(QStringLiteral("key")).toString());
        widths.append(value.toMap().value(QStringLiteral("width")));
    }
    // The borrower's name and the shelves' titles have new keys, renamed attributes their new names, and the
    // column of an attribute this version lacks is dropped.
    EXPECT_EQ(keys, (QStringList{QStringLiteral("title"), QStringLiteral("creatorsCompositeString"),
                                 QStringLiteral("loan.borrower.fullName"),
                                 QStringLiteral("containingShelfTitlesCompositeString")}));
    // Each width stays with its column. Five columns go in and four come out; the missing 50
    // belonged to the dropped `obsoleteShelfMark`.
    EXPECT_EQ(widths, (QVariantList{200.0, 150.0, 90.0, 80.0}));

    // Leaves out the default sort descriptors, so the list holds only what came from the file.
    const QList<foundation::SortDescriptor> sorts = favourites->mediaSortDescriptorsWithoutDefaultSortDescriptors();
    ASSERT_EQ(sorts.size(), 2);
    // The key is renamed, the descending order is kept, and the archived selector `compare:` has
    // become the natural comparison.
    EXPECT_EQ(sorts.at(0), foundation::SortDescriptor(QStringLiteral("creatorsCompositeStringForSorting"), false,
                                                      foundation::SortDescriptor::Comparison::NaturalCompare));
    EXPECT_EQ(sorts.at(1), foundation::SortDescriptor(QStringLiteral("titleForSorting"), true,
                                                      foundation::SortDescriptor::Comparison::NaturalCompare));
}

// When nothing usable is left of the archived columns and sorts, a shelf that is already in the
// library must keep its own and not end up with empty lists.
TEST_F(TWLibraryV2ImporterTest, ColumnsThatAllDisappearLeaveTheShelfsOwn)
{
    {
        // The inner block ends the writer's life before the import opens the file.
        Version2StoreWriter store(storePath);
        ASSERT_TRUE(store.context);
        const ObjectPtr library = store.insert(QStringLiteral("Library"));
        Version2StoreWriter::link(library, QStringLiteral("rootShelf"), library);
        const ObjectPtr shelf =
            store.insert(QStringLiteral("UserShelf"),
                         {{QStringLiteral("uuidString"), QStringLiteral("shelf-x")},
                          {QStringLiteral("archivedMediumTableColumns"),
                           archived(QVariantList{column(QStringLiteral("obsoleteShelfMark"), 50)})},
                          // A refused archive (it holds data) reads as no sorts at all.
                          {QStringLiteral("archivedMediaSortDescriptors"), archived(QVariantList{QByteArray("x")})}});
        Version2StoreWriter::link(shelf, QStringLiteral("rootShelf"), library);
        store.save();
    }
    auto shelf = TWManagedShelf::insertNewShelfInRootShelf<TWManagedYourShelf>(document->library());
    // The same identifier as the shelf in the file, so the import meets a shelf that is already
    // there.
    shelf->setValueForKey(QStringLiteral("shelf-x"), QStringLiteral("uuidString"));
    const QVariantList ownColumns{column(QStringLiteral("title"), 120)};
    shelf->setMediaTableColumns(ownColumns);
    const QList<foundation::SortDescriptor> ownSorts{foundation::SortDescriptor(QStringLiteral("titleForSorting"))};
    shelf->setMediaSortDescriptorsWithoutDefaultSortDescriptors(ownSorts);
    foundation::Error error;
    // The shelf and its settings are saved before the import starts, so they are part of the
    // library and not pending changes.
    ASSERT_TRUE(context().save(&error));

    importFile(storePath);
    ASSERT_TRUE(succeeded) << failureMessage.toStdString();
    // Reads the shelf object made above, not one fetched by identifier, so it is the existing
    // shelf that must be unchanged.
    EXPECT_EQ(shelf->mediaTableColumns(), ownColumns);
    EXPECT_EQ(shelf->mediaSortDescriptorsWithoutDefaultSortDescriptors(), ownSorts);
}

TEST_F(TWLibraryV2ImporterTest, ImportingTheSameLibraryTwiceCreatesNoSecondCopy)
{
    writeVersion2Library(storePath);
    importFile(storePath);
    ASSERT_TRUE(succeeded) << failureMessage.toStdString();
    const auto once = counts();
    // The first summary says "all were new", which would make the check for "new" below fail if
    // the second import left the text as it was.
    summary.clear();

    importFile(storePath);
    ASSERT_TRUE(succeeded) << failureMessage.toStdString();
    // Compares all counted entities, so a second copy of a loan or synopsis is caught as well as
    // one of an item or shelf.
    EXPECT_EQ(counts(), once);
    EXPECT_FALSE(summary.contains(QStringLiteral("new"))) << summary.toStdString();
    EXPECT_FALSE(summary.contains(QStringLiteral("different"))) << summary.toStdString();
    // Unchanged media-type shelves are not mentioned.
    EXPECT_FALSE(summary.contains(QStringLiteral("AllMediaOfATypeShelf"))) << summary.toStdString();
}

TEST_F(TWLibraryV2ImporterTest, BackupIsDecompressedAndItsCopyImported)
{
    writeVersion2Library(storePath);
    const QString backup = folder.filePath(QStringLiteral("Library 2012.bramblylibrary2backup"));
    {
        // Needs the `bzip2` program on the search path. With `-c` it writes to standard output,
        // which goes into the backup file, and leaves the original store in place.
        QProcess bzip2;
        bzip2.setStandardOutputFile(backup);
        bzip2.start(QStringLiteral("bzip2"), {QStringLiteral("-c"), storePath});
        // False if the program could not be started or ran longer than 30 seconds; the exit code
        // is checked separately.
        ASSERT_TRUE(bzip2.waitForFinished(30000));
        ASSERT_EQ(bzip2.exitCode(), 0);
    }
    const QByteArray before = checksum(backup);
    const auto countsBefore = counts();

    importFile(backup);
    ASSERT_TRUE(succeeded) << failureMessage.toStdString();
    EXPECT_EQ(checksum(backup), before);
    EXPECT_EQ(counts().value(QStringLiteral("PhysicalMedium")),
              countsBefore.value(QStringLiteral("PhysicalMedium")) + 2);
    const ObjectPtr dune =
        objectWith(QStringLiteral("PhysicalMedium"), QStringLiteral("title"), QStringLiteral("Dune"));
    ASSERT_TRUE(dune);
    const auto reason =
        foundation::sharedObjectInValueAs<coredata::ManagedObject>(dune->valueForKey(QStringLiteral("creationReason")));
    ASSERT_TRUE(reason);
    // The reason names the decompressed copy, under the store's usual name, not the backup.
    const QString origin = QUrl(reason->valueForKey(QStringLiteral("originIdentifier")).toString()).toLocalFile();
    EXPECT_TRUE(origin.endsWith(QStringLiteral("/Brambly Library Items.bramblylibrary2"))) << origin.toStdString();
    // The uncompressed original lies beside the backup and has the same file name, so the check of
    // the name alone would also accept it. Only the different folder proves that a copy was
    // imported.
    EXPECT_NE(QFileInfo(origin).absolutePath(), QFileInfo(backup).absolutePath());
}

TEST_F(TWLibraryV2ImporterTest, BrokenBackupFailsAndChangesNothing)
{
    const QString backup = folder.filePath(QStringLiteral("Broken.bramblylibrary2backup"));
    {
        QFile file(backup);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Begins like a bzip2 file but holds no valid data, so the file gets as far as
        // decompression and the import fails there with an alert.
        file.write("BZh9 not really bzip2");
    }
    const auto before = counts();
    importFile(backup);
    EXPECT_FALSE(succeeded);
    EXPECT_EQ(failureTitle, QStringLiteral("Version 2 Library Import Failed"));
    EXPECT_EQ(counts(), before);
}

TEST_F(TWLibraryV2ImporterTest, StoreWithoutALibraryFailsWithTheMainShelfMessage)
{
    {
        Version2StoreWriter store(storePath);
        ASSERT_TRUE(store.context);
        // A shelf without any `Library` object, so there is no root shelf for the import to start
        // from.
        store.insert(QStringLiteral("UserShelf"), {{QStringLiteral("name"), QStringLiteral("Orphan")}});
        store.save();
    }
    const auto before = counts();
    importFile(storePath);
    EXPECT_FALSE(succeeded);
    EXPECT_EQ(failureTitle, QStringLiteral("Version 2 Library Import Failed"));
    // Only the end of the message is compared, so it may begin with a more general text.
    EXPECT_TRUE(failureMessage.endsWith(QStringLiteral("Your Library 2 file does not have a main shelf.")))
        << failureMessage.toStdString();
    EXPECT_EQ(counts(), before);
}

TEST_F(TWLibraryV2ImporterTest, SlowPumpDelaysTheNextOne)
{
    writeVersion2Library(storePath, 3);
    double clock = 0;
    int pumps = 0;
    auto importing = importer();
    // Replaces the still clock with one the test moves itself. It advances only in the pump
    // observer below, so the time is 0 before the first pump and 8 after it.
    importing->setPumpClock([&clock] { return clock; });
    // The first item always pumps; this pump takes 8 s.
    importing->setPumpObserver([&] {
        ++pumps;
        clock += 8;
    });
    importFile(storePath, importing);
    ASSERT_TRUE(succeeded) << failureMessage.toStdString();
    // Three items are imported, but the clock stays at 8 after the first pump and the next one is
    // not due until 20, so items 2 and 3 pass without pumping.
    EXPECT_EQ(pumps, 1);
    EXPECT_DOUBLE_EQ(importing->pump().nextPumpTime(), 8 + 12);
}

TEST_F(TWLibraryV2ImporterTest, CancellingKeepsWhatWasImportedAndSucceeds)
{
    writeVersion2Library(storePath, 3);
    const auto before = counts();
    // Each look at the clock is a second later: items 1 and 3 pump, and the user cancels at the second pump.
    double clock = 0;
    int pumps = 0;
    auto importing = importer();
    // Returns the raised value, so the first look gives 1, the second 2. The test therefore
    // depends on how often the importer reads the clock.
    importing->setPumpClock([&clock] { return clock += 1; });
    importing->setPumpObserver([&] {
        if (++pumps == 2)
            importing->setCancelled(true);
    });
    importFile(storePath, importing);
    ASSERT_TRUE(succeeded) << failureMessage.toStdString();
    EXPECT_EQ(pumps, 2);
    // The cancel comes at the pump for the third item: the first two are already imported and
    // stay, the third is left out.
    EXPECT_EQ(counts().value(QStringLiteral("PhysicalMedium")), before.value(QStringLiteral("PhysicalMedium")) + 2);
}

TEST_F(TWLibraryV2ImporterTest, ImportThatFailsHalfWayLeavesTheLibraryAsItWas)
{
    writeVersion2Library(storePath, 3);
    // An item of the library's own, saved beforehand. It must still be there afterwards, so
    // undoing more than the import would change the counts.
    ownedItem(QStringLiteral("Already here"), QStringLiteral("Book"));
    foundation::Error error;
    ASSERT_TRUE(context().save(&error));
    const auto before = counts();
    auto importing = importer();
    // Shelves and friends are saved by then, and the first item is on its way.
    importing->setPumpObserver(
        [] { throw foundation::Exception(foundation::InternalErrorException, QStringLiteral("disk gone")); });
    importFile(storePath, importing);
    EXPECT_FALSE(succeeded);
    EXPECT_EQ(failureTitle, QStringLiteral("Version 2 Library Import Failed"));
    // The shelves and friends had already been saved when the exception came, so equal counts mean
    // that saved objects were taken out again, not just pending ones.
    EXPECT_EQ(counts(), before);
    EXPECT_FALSE(objectWith(QStringLiteral("YourShelf"), QStringLiteral("uuidString"), QStringLiteral("shelf-1")));
}

} // namespace

namespace {

// The welcome view's road: the library where version 2 kept it is imported at once.
TEST_F(TWLibraryV2ImporterTest, ImportFromTheDefaultPlace)
{
    // The place comes from the importer itself, so the test follows along if the default is
    // changed.
    const QString defaultFile = TWLibraryV2Importer::defaultDataFileURL().toLocalFile();
    // The test creates this folder and deletes it with its content at the end, so it stops here
    // unless the path lies inside the test home.
    ASSERT_TRUE(defaultFile.startsWith(testing_support::testHomePath())) << defaultFile.toStdString();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(defaultFile).path()));
    writeVersion2Library(defaultFile);
    ASSERT_EQ(TWLibraryV2Importer::defaultDataFileURLIfPresent().toLocalFile(), defaultFile);
    const auto before = counts();

    auto importing = importer();
    // Calls `import()` without setting a file, so the importer has to find the library by itself.
    // `performImport()` in the other tests is given one.
    importing->import();
    context().processPendingChanges();
    EXPECT_TRUE(succeeded) << failureMessage.toStdString();
    EXPECT_TRUE(importing->isImportFromClean());
    EXPECT_EQ(counts().value(QStringLiteral("PhysicalMedium")), before.value(QStringLiteral("PhysicalMedium")) + 2);
    // The folder is outside the fixture's temporary folder and would otherwise stay for later
    // tests, which would then find a library in the default place.
    QDir(QFileInfo(defaultFile).path()).removeRecursively();
}

// The open panel offers the backups folder only when version 2 left one.
TEST_F(TWLibraryV2ImporterTest, PanelOffersTheBackupsFolderWhenThere)
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The same guard as above: the backups folder is removed recursively below, which must not
    // happen outside the test home.
    ASSERT_TRUE(documents.startsWith(testing_support::testHomePath())) << documents.toStdString();
    const QString backups =
        QDir(documents).filePath(QStringLiteral("Personal Data Backups/Brambly Library 2 Backups.localized"));
    // Clears what an earlier run may have left, since the first half of the test needs the folder
    // to be missing.
    QDir(backups).removeRecursively();
    // Opens the panel, passes each visible file dialog to `use` and then rejects it, so no file is
    // chosen and nothing is imported. It relies on the prompt returning while the dialog is still
    // open, and on the dialog being a Qt widget.
    auto openPanel = [this](const std::function<void(QFileDialog *)> &use) {
        importer()->promptForFileAndImport();
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *panel = qobject_cast<QFileDialog *>(widget);
            if (!panel || !panel->isVisible())
                continue;
            use(panel);
            panel->reject();
        }
    };
    // Finds the button by its visible text, so a change to the label has to be made here too. Null
    // means the panel does not offer it.
    auto backupsButton = [](QFileDialog *panel) -> QPushButton * {
        for (QPushButton *button : panel->findChildren<QPushButton *>())
            if (button->text() == QStringLiteral("Go to Library 2 Backups"))
                return button;
        return nullptr;
    };

    EXPECT_TRUE(TWLibraryV2Importer::defaultBackupsFolderURLIfPresent().isEmpty());
    // If no dialog were found, the callback would not run and its checks would pass unnoticed.
    // Counting the calls rules that out.
    int panels = 0;
    openPanel([&](QFileDialog *panel) {
        ++panels;
        EXPECT_FALSE(backupsButton(panel));
    });
    EXPECT_EQ(panels, 1);

    ASSERT_TRUE(QDir().mkpath(backups));
    EXPECT_EQ(TWLibraryV2Importer::defaultBackupsFolderURLIfPresent().toLocalFile(), backups);
    panels = 0;
    openPanel([&](QFileDialog *panel) {
        ++panels;
        QPushButton *button = backupsButton(panel);
        // Leaves only the lambda on failure, so the panel is still rejected and the clean-up at
        // the end still runs.
        ASSERT_TRUE(button);
        button->click();
        // Canonical paths are compared because the same folder can be reached through a symbolic
        // link under another name.
        EXPECT_EQ(QFileInfo(panel->directory().absolutePath()).canonicalFilePath(),
                  QFileInfo(backups).canonicalFilePath());
    });
    EXPECT_EQ(panels, 1);
    // Removes the outer folder too, since `mkpath` created it along with the inner one.
    QDir(QDir(documents).filePath(QStringLiteral("Personal Data Backups"))).removeRecursively();
}

} // namespace
