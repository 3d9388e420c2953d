/*
 * Checks the published shared-library files from both ends: what the writer puts into the control
 * file and the dump, and what the reading functions accept. Writer tests fill a fake site with
 * sources, items and a privacy level, ask a new writer for its output and compare keys and values.
 * Many of them decode the result with bzip2 and Python instead of the program's own reader, so an
 * error shared by writer and reader can't hide. The last tests need no open library and call the
 * encoding, decoding, version and date functions directly.
 */
#include "TWReadOnlySharedLibraryTestSupport.h"

#include "BKDataBzip2.h"
#include "PersistentStoreCoordinator.h"
#include "TWAllMediaOfATypeShelfSourceViewController.h"
#include "TWAllOwnedItemsShelfSourceViewController.h"
#include "TWLibraryHeaderSource.h"
#include "TWReadOnlySharedLibraryWriter.h"
#include "TWRootSource.h"
#include "TWYourShelfSourceViewController.h"
#include "TWiTunesShelfSourceViewController.h"
#include "VCardReader.h"

#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <gtest/gtest.h>

namespace {

using TW::TWBookMediaType;
using TW::TWMovieMediaType;

// The site the writer asks: its sources, the items of each and the privacy level, as the test sets them.
class FakeSite : public TWReadOnlySharedLibraryWriterSite {
public:
    TWSourceList sources;
    // Keyed by the address of the source, so a lookup succeeds only for the very object that was
    // published, not for an equal one.
    QHash<const TWSourceViewController *, TWMediaList> media;
    // At this default no name or address is published; tests that want them lower it to 1 or 0.
    qint32 level = 2;
    LibraryDocument *document = nullptr;

    TWSourceList sourcesToPublish() const override { return sources; }
    TWMediaList mediaToPublishForSouce(const TWSourceViewController &source) const override
    {
        // A source that was not registered gives an empty list, the same as one registered with no
        // items.
        return media.value(&source);
    }
    qint32 publishUserInformationIntegerLevel() const override { return level; }
    LibraryDocument *publishingLibraryDocument() const override { return document; }
};

// The decompressed file as Python reads it, as JSON (bytes become their length).
QJsonObject readWithReferenceTools(const QByteArray &compressed)
{
    // JSON has no byte or date type, so the script turns bytes into an object holding their length
    // and dates into ISO text. A test can therefore see that binary data is present and how long
    // it is, but not its content.
    const QByteArray json = SharedLibraryFixture::runWithInput(
        QStringLiteral("bzip2 -dc | python3 -c '"
                       "import json, plistlib, sys\n"
                       "def plain(v):\n"
                       "    if isinstance(v, dict): return {k: plain(x) for k, x in v.items()}\n"
                       "    if isinstance(v, list): return [plain(x) for x in v]\n"
                       "    if isinstance(v, bytes): return {\"bytes\": len(v)}\n"
                       "    if hasattr(v, \"isoformat\"): return v.isoformat()\n"
                       "    return v\n"
                       "print(json.dumps(plain(plistlib.loads(sys.stdin.buffer.read()))))'"),
        compressed);
    // Output that isn't a JSON object becomes an empty object here, so a failed decode shows up as
    // missing keys in the caller.
    return QJsonDocument::fromJson(json).object();
}

// List comparison depends on order, so the expected lists must be in sorted order as well.
QStringList sortedKeys(const QJsonObject &object)
{
    QStringList keys = object.keys();
    keys.sort();
    return keys;
}

struct SharedLibraryWriterTest : SharedLibraryFixture {
    std::shared_ptr<FakeSite> site = std::make_shared<FakeSite>();

    // The base setup runs first, so the site gets the document as that setup leaves it.
    void SetUp() override
    {
        SharedLibraryFixture::SetUp();
        site->document = document;
    }

    // Makes a new writer for each call, so changes to the site between calls are picked up. The
    // fixture's own pointer keeps the site alive meanwhile.
    std::shared_ptr<TWReadOnlySharedLibraryWriter> writer() const
    {
        return TWReadOnlySharedLibraryWriter::readOnlySharedLibraryWriterForPublishingSiteSourceViewController(site);
    }

    // The root decides whose shelf it is: passing the document's library makes a shelf of the
    // user, passing a friend makes one of that friend.
    std::shared_ptr<TWYourShelfSourceViewController> userShelfSource(const QString &name,
                                                                     const std::shared_ptr<TWManagedRootShelf> &root)
    {
        auto shelf = TWManagedShelf::insertNewShelfInRootShelf<TWManagedYourShelf>(root);
        shelf->setName(name);
        context().processPendingChanges();
        return std::make_shared<TWYourShelfSourceViewController>(document->rootSource(), shelf);
    }

    // Registers the source and its items together, under the same object. The order of calls is
    // the order in which the site offers the sources, and the dump test relies on it for its shelf
    // positions.
    void publish(const std::shared_ptr<TWSourceViewController> &source, const TWMediaList &items)
    {
        site->sources.append(source);
        site->media.insert(source.get(), items);
    }

    addressbook::Person ownerCard() const
    {
        addressbook::Person me;
        me.uniqueId = QStringLiteral("me-card");
        me.firstName = QStringLiteral("Ann");
        me.lastName = QStringLiteral("Lee");
        me.nickname = QStringLiteral("Annie");
        // The URL labelled with the program's name comes second, so a writer that simply took the
        // first URL would be caught.
        me.urls = {{QStringLiteral("home"), QStringLiteral("http://ann.example/")},
                   {QStringLiteral("Brambly Library"), QStringLiteral("http://ann.example/bramblylibrary")}};
        me.addresses = {{QStringLiteral("work"), QStringLiteral("Bergen"), QString(), QStringLiteral("no")},
                        {QStringLiteral("home"), QStringLiteral("Oslo"), QStringLiteral("Oslo"), QStringLiteral("no")}};
        // Zero-based: index 1 is the Oslo address, and Bergen at index 0 must not be published.
        me.primaryAddressIndex = 1;
        return me;
    }
};

TEST_F(SharedLibraryWriterTest, ControlFileCarriesOnlyWhatThePrivacyLevelAllows)
{
    addressBook->addPerson(ownerCard());
    addressBook->setMeUniqueId(QStringLiteral("me-card"));
    // These five are expected at each level tried. The first comes from the labelled URL on the
    // owner's card, so it depends on the card and not on the level.
    const QStringList fixed{QStringLiteral("Brambly Library"),
                            QStringLiteral("earliest compatible file format version"),
                            QStringLiteral("file format version"),
                            QStringLiteral("modification time interval since reference date"), QStringLiteral("uuid")};
    struct Case {
        qint32 level;
        QStringList extra;
    };
    // A lower non-negative level publishes more: 2 gives the 5 fixed keys, 1 adds three names for
    // 8, and 0 adds city, state and country code as well for 11.
    const Case cases[] = {
        {2, {}},
        {-1, {}}, // any level but 0 and 1 publishes no name
        {1, {QStringLiteral("First"), QStringLiteral("Last"), QStringLiteral("Nickname")}},
        {0,
         {QStringLiteral("City"), QStringLiteral("CountryCode"), QStringLiteral("First"), QStringLiteral("Last"),
          QStringLiteral("Nickname"), QStringLiteral("State")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.level);
        site->level = c.level;
        const auto wrapper = writer()->fileWrapperForReadOnlySharedLibraryControlFile();
        // Fatal, since the wrapper is dereferenced next.
        ASSERT_TRUE(wrapper);
        EXPECT_EQ(wrapper->preferredFilename(), QStringLiteral("BramblyLibrary2ControlFile.bramblyShareControl"));
        const QJsonObject control = readWithReferenceTools(wrapper->regularFileContents());
        // Compared as a whole list, so a key that leaks out at too strict a level fails just as a
        // missing one does.
        QStringList expected = fixed + c.extra;
        expected.sort();
        EXPECT_EQ(sortedKeys(control), expected);
        // The file identifies the library by the UUID of its managed object context.
        EXPECT_EQ(control.value("uuid").toString(), context().uuidString());
        EXPECT_DOUBLE_EQ(control.value("file format version").toDouble(), 1.1);
        EXPECT_DOUBLE_EQ(control.value("earliest compatible file format version").toDouble(), 1.0);
        EXPECT_EQ(control.value("Brambly Library").toString(), QStringLiteral("http://ann.example/bramblylibrary"));
        if (c.level == 0) {
            // The address marked primary, not the first one.
            EXPECT_EQ(control.value("City").toString(), QStringLiteral("Oslo"));
            EXPECT_EQ(control.value("CountryCode").toString(), QStringLiteral("no"));
            EXPECT_EQ(control.value("Nickname").toString(), QStringLiteral("Annie"));
        }
    }
}

TEST_F(SharedLibraryWriterTest, ControlFileWithoutOwnerCardHasTheFourFixedKeys)
{
    // The most open level, so the missing name and address keys can only be due to the missing
    // card. The labelled URL is gone too, which leaves four of the five usual keys.
    site->level = 0;
    const QJsonObject control =
        readWithReferenceTools(writer()->fileWrapperForReadOnlySharedLibraryControlFile()->regularFileContents());
    EXPECT_EQ(
        sortedKeys(control),
        (QStringList{QStringLiteral("earliest compatible file format version"), QStringLiteral("file format version"),
                     QStringLiteral("modification time interval since reference date"), QStringLiteral("uuid")}));
}

TEST_F(SharedLibraryWriterTest, OwnerCardFromVCardFeedsTheControlFile)
{
    // Labels and country codes of grouped lines, a preferred address and a nickname list.
    const QByteArray card = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:vcard-me\r\nN:Lee;Ann;;;\r\nFN:Ann Lee\r\n"
                            "NICKNAME:Annie,Nan\r\n"
                            "item1.URL:http://ann.example/bramblylibrary\r\nitem1.X-ABLabel:Brambly Library\r\n"
                            "ADR;TYPE=work:;;1 Road;Bergen;;5003;Norway\r\n"
                            "item2.ADR;TYPE=home,pref:;;2 Street;Oslo;Oslo;0150;Norway\r\nitem2.X-ABADR:NO\r\n"
                            "END:VCARD\r\n";
    // The prefixes item1 and item2 tie a label or country code to the URL or address of the same
    // group. The parser has to join those lines before the writer can find the labelled URL.
    const QList<addressbook::Person> people = addressbook::VCardReader::peopleFromData(card);
    ASSERT_EQ(people.size(), 1);
    addressBook->addPerson(people.first());
    addressBook->setMeUniqueId(QStringLiteral("vcard-me"));
    site->level = 0;
    const QJsonObject control =
        readWithReferenceTools(writer()->fileWrapperForReadOnlySharedLibraryControlFile()->regularFileContents());
    EXPECT_EQ(control.value("Brambly Library").toString(), QStringLiteral("http://ann.example/bramblylibrary"));
    // The card lists two nicknames, "Annie,Nan"; the first is the one published.
    EXPECT_EQ(control.value("Nickname").toString(), QStringLiteral("Annie"));
    // Bergen stands first in the card, but the pref type marks the Oslo address as primary.
    EXPECT_EQ(control.value("City").toString(), QStringLiteral("Oslo"));
    EXPECT_EQ(control.value("State").toString(), QStringLiteral("Oslo"));
    // The card's X-ABADR line says NO and the published code is lower case, while the country name
    // Norway is not what ends up here.
    EXPECT_EQ(control.value("CountryCode").toString(), QStringLiteral("no"));
}

TEST_F(SharedLibraryWriterTest, ModificationTimeIsTheLatestOfTheStoreFiles)
{
    ownedItem(QStringLiteral("Dune"), TWBookMediaType);
    foundation::Error error;
    // Saving puts the item into the store on disk, so that there are files whose times can be
    // compared.
    ASSERT_TRUE(context().save(&error)) << error.debugDescription().toStdString();
    const QString database = document->userLibraryStore()->path();
    // SQLite keeps this side file next to the database in write-ahead logging mode while a
    // connection is open.
    ASSERT_TRUE(QFile::exists(database + QStringLiteral("-shm")));
    // A change that is only in the log: the -shm file is the newest.
    const QDateTime later = QDateTime::currentDateTimeUtc().addSecs(3600);
    QFile shm(database + QStringLiteral("-shm"));
    ASSERT_TRUE(shm.open(QIODevice::ReadWrite));
    ASSERT_TRUE(shm.setFileTime(later, QFileDevice::FileModificationTime));
    shm.close();
    // Property lists count seconds from the start of 2001 in UTC, not from the Unix epoch.
    const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    const QVariantMap control = writer()->readOnlySharedLibraryControlDictionary();
    // The millisecond difference is divided by 1000 to get seconds; the 0.01 tolerance allows for
    // rounding of the stored file time.
    EXPECT_NEAR(control.value(TWSharedLibraryControlModificationTimeKey).toDouble(), reference.msecsTo(later) / 1000.0,
                0.01);
}

TEST_F(SharedLibraryWriterTest, DumpHoldsEachItemOnceAndEachPublishedUserShelf)
{
    auto dune = ownedItem(QStringLiteral("Dune"), TWBookMediaType);
    auto alien = ownedItem(QStringLiteral("Alien"), TWMovieMediaType);
    auto untyped = ownedItem(QStringLiteral("Thing"), TWBookMediaType);
    // An invalid value clears the type. The item can still sit on a shelf, but there is no media
    // type left to file it under.
    untyped->setValueForKey(QVariant(), QStringLiteral("type"));
    dune->setValueForKey(4.5, QStringLiteral("rating"));
    // An attribute that is set but not exportable, so its absence from the dump below is down to
    // the writer and not to an empty value.
    dune->setValueForKey(QStringLiteral("kept to myself"), QStringLiteral("creationFetchKeyName"));
    auto reading = userShelfSource(QStringLiteral("Reading"), document->library());
    auto favourites = userShelfSource(QStringLiteral("Favourites"), document->library());
    auto empty = userShelfSource(QStringLiteral("Empty"), document->library());
    // This source collects movies by type. It adds its item to the media part but must not produce
    // a shelf entry, unlike the three user shelves.
    auto books = std::make_shared<TWAllMediaOfATypeShelfSourceViewController>(document->rootSource(),
                                                                              document->library(), TWMovieMediaType);
    // Dune goes on two shelves and the untyped item on one, which sets up both the duplicate and
    // the missing-type checks.
    publish(reading, {dune, untyped});
    publish(favourites, {dune});
    publish(empty, {});
    publish(books, {alien});

    const auto wrapper = writer()->fileWrapperForReadOnlySharedLibrary();
    ASSERT_TRUE(wrapper);
    EXPECT_EQ(wrapper->preferredFilename(), QStringLiteral("BramblyLibrary2Dump.bramblyShare"));
    const QJsonObject dump = readWithReferenceTools(wrapper->regularFileContents());
    EXPECT_EQ(sortedKeys(dump), (QStringList{QStringLiteral("media"), QStringLiteral("shelves")}));

    const QJsonObject media = dump.value("media").toObject();
    // Media are grouped under their type, so only the two types that occur appear as keys.
    EXPECT_EQ(sortedKeys(media), (QStringList{TWBookMediaType, TWMovieMediaType}));
    const QJsonArray bookEntries = media.value(TWBookMediaType).toArray();
    ASSERT_EQ(bookEntries.size(), 1) << "an item on two shelves stands once; an untyped item not at all";
    const QJsonObject duneEntry = bookEntries.first().toObject();
    EXPECT_EQ(duneEntry.value("uuidString").toString(), dune->uuidString());
    EXPECT_EQ(duneEntry.value("title").toString(), QStringLiteral("Dune"));
    EXPECT_DOUBLE_EQ(duneEntry.value("rating").toDouble(), 4.5);
    EXPECT_FALSE(duneEntry.contains("creationFetchKeyName")) << "only exportable attributes are published";
    EXPECT_FALSE(duneEntry.contains("pages")) << "values equal to their defaults are left out";

    const QJsonArray shelves = dump.value("shelves").toObject().value("YourShelf").toArray();
    // Four sources were published but only three are user shelves.
    ASSERT_EQ(shelves.size(), 3);
    EXPECT_EQ(shelves.at(0).toObject().value("name").toString(), QStringLiteral("Reading"));
    EXPECT_EQ(shelves.at(0).toObject().value("uuidString").toString(), reading->yourShelf()->uuidString());
    // The untyped item is listed on the shelf although it has no entry under media, so a reader of
    // the dump has to expect a UUID that leads to no item.
    EXPECT_EQ(shelves.at(0).toObject().value("media").toArray(),
              QJsonArray::fromStringList({dune->uuidString(), untyped->uuidString()}));
    EXPECT_EQ(shelves.at(1).toObject().value("media").toArray(), QJsonArray::fromStringList({dune->uuidString()}));
    EXPECT_FALSE(shelves.at(2).toObject().contains("media")) << "a shelf publishing nothing lists no media";
}

TEST_F(SharedLibraryWriterTest, OnlyTypeShelvesGiveEmptyShelves)
{
    auto dune = ownedItem(QStringLiteral("Dune"), TWBookMediaType);
    publish(std::make_shared<TWAllMediaOfATypeShelfSourceViewController>(document->rootSource(), document->library(),
                                                                         TWBookMediaType),
            {dune});
    // Takes the dictionary before it is encoded, so no external tools are needed here.
    const QVariantMap dump = writer()->readOnlySharedLibraryDumpDictionaryWithSources(site->sources);
    // Without user shelves there is not even an empty list of them, yet the item still reaches the
    // media part.
    EXPECT_TRUE(dump.value(QStringLiteral("shelves")).toMap().isEmpty());
    EXPECT_EQ(dump.value(QStringLiteral("media")).toMap().value(TWBookMediaType).toList().size(), 1);
}

TEST_F(SharedLibraryWriterTest, CoverTravelsInFullOnlyWhenTheUserSuppliedIt)
{
    auto custom = ownedItem(QStringLiteral("Custom"), TWBookMediaType);
    custom->setPlainCoverImageData(pngData(40, 60));
    // This flag is what separates the two items: both have full image data and the same tiny
    // image.
    custom->setValueForKey(true, QStringLiteral("coverImageIsCustom"));
    // Given a tiny image too, so that leaving it out below is a choice of the writer and not a
    // lack of data.
    custom->setValueForKey(QByteArray("tiny bytes"), QStringLiteral("coverImageTinyImageData"));
    auto catalogue = ownedItem(QStringLiteral("Catalogue"), TWBookMediaType);
    // A cover the loader fetched from the catalogue; its tiny image stays as the catalogue made it.
    catalogue->setPlainCoverImageData(pngData(30, 30));
    catalogue->setValueForKey(QByteArray("tiny bytes"), QStringLiteral("coverImageTinyImageData"));
    catalogue->setValueForKey(QStringLiteral("https://images.example/l.jpg"),
                              QStringLiteral("coverImageLargeURLString"));
    // A width of zero leaves no usable area of interest, which the last check on this item depends
    // on.
    catalogue->setValueForKey(0, QStringLiteral("coverImageLargestWidthInPixels"));
    context().processPendingChanges();

    // Building an entry needs only the medium, so no site or writer object is involved.
    const QVariantMap customCover = TWReadOnlySharedLibraryWriter::mediumEntryForPhysicalMedium(*custom)
                                        .value(QStringLiteral("CoverImage"))
                                        .toMap();
    EXPECT_TRUE(customCover.contains(QStringLiteral("plainCoverImageData")));
    EXPECT_FALSE(customCover.contains(QStringLiteral("tinyCoverGif")));
    // The custom flag travels under a different name, inside the nested cover dictionary.
    EXPECT_EQ(customCover.value(QStringLiteral("isCoverImageDraggedIn")), QVariant(true));
    EXPECT_TRUE(customCover.contains(QStringLiteral("areaOfInterestRectangularVectorKeyedUnarchiveData")));

    const QVariantMap catalogueCover = TWReadOnlySharedLibraryWriter::mediumEntryForPhysicalMedium(*catalogue)
                                           .value(QStringLiteral("CoverImage"))
                                           .toMap();
    // The catalogue cover goes out as its small image plus the URL of the large one, so the full
    // picture stays out of the dump.
    EXPECT_EQ(catalogueCover.value(QStringLiteral("tinyCoverGif")).toByteArray(), QByteArray("tiny bytes"));
    EXPECT_EQ(catalogueCover.value(QStringLiteral("largeImageURL")).toString(),
              QStringLiteral("https://images.example/l.jpg"));
    EXPECT_FALSE(catalogueCover.contains(QStringLiteral("plainCoverImageData")));
    EXPECT_FALSE(catalogueCover.contains(QStringLiteral("areaOfInterestRectangularVectorKeyedUnarchiveData")))
        << "a zero-width area of interest is not published";

    // And Python sees the same through bzip2.
    auto source = userShelfSource(QStringLiteral("Covers"), document->library());
    publish(source, {custom});
    const QJsonObject dump =
        readWithReferenceTools(writer()->fileWrapperForReadOnlySharedLibrary()->regularFileContents());
    const QJsonObject cover = dump.value("media")
                                  .toObject()
                                  .value(TWBookMediaType)
                                  .toArray()
                                  .first()
                                  .toObject()
                                  .value("CoverImage")
                                  .toObject();
    // Only presence can be checked here, because the script has replaced the image bytes with
    // their length.
    EXPECT_TRUE(cover.contains("plainCoverImageData"));
    EXPECT_FALSE(cover.contains("tinyCoverGif"));
}

TEST_F(SharedLibraryWriterTest, KeyPathTableCoversExactlyTheExportableAttributes)
{
    const auto table = TWReadOnlySharedLibraryWriter::attributeNamesToNetworkDictionaryKeyPathsForEntityName(
        QStringLiteral("PhysicalMedium"));
    ASSERT_EQ(table.size(), 1);
    // Maps each attribute name to its place in the published entry. A dot means nesting:
    // CoverImage.tinyCoverGif is the key tinyCoverGif inside the CoverImage dictionary, as the
    // cover test reads it.
    const QMap<QString, QString> pairs = table.value(QStringLiteral("PhysicalMedium"));
    EXPECT_EQ(pairs.value(QStringLiteral("uuidString")), QStringLiteral("uuidString"));
    EXPECT_EQ(pairs.value(QStringLiteral("coverImageTinyImageData")), QStringLiteral("CoverImage.tinyCoverGif"));
    EXPECT_EQ(pairs.value(QStringLiteral("plainCoverImageData")), QStringLiteral("CoverImage.plainCoverImageData"));
    // Attributes that must stay out of the files; finding one in the table would mean that it gets
    // published.
    for (const QString &unpublished :
         {QStringLiteral("creationFetchKeyName"), QStringLiteral("foreignUUIDString"),
          QStringLiteral("customAttributesDictionary"), QStringLiteral("amazonProductGroup")})
        EXPECT_FALSE(pairs.contains(unpublished)) << unpublished.toStdString();
    // An entity without a table gives an empty result rather than an error.
    EXPECT_TRUE(TWReadOnlySharedLibraryWriter::attributeNamesToNetworkDictionaryKeyPathsForEntityName(
                    QStringLiteral("YourShelf"))
                    .isEmpty());
}

TEST_F(SharedLibraryWriterTest, PublishableSources)
{
    auto friendObject = makeFriend(QStringLiteral("Bo"), QStringLiteral("Berg"));
    TWLibraryHeaderSource *header = document->rootSource()->libraryHeaderSource();
    // A row fills either the owning pointer, for sources made here, or the plain one, for sources
    // reached through the document's root, which must not be given a second owner.
    struct Case {
        const char *what;
        std::shared_ptr<TWSourceViewController> source;
        const TWSourceViewController *plain;
        bool publishable;
    };
    // Both conditions matter: the kind of source has to be a user shelf or a type shelf, and it
    // has to belong to the user's library. The friend rows use the same two kinds and fail only on
    // ownership.
    const Case cases[] = {
        {"user shelf of the user's library", userShelfSource(QStringLiteral("Mine"), document->library()), nullptr,
         true},
        {"user's books",
         std::make_shared<TWAllMediaOfATypeShelfSourceViewController>(document->rootSource(), document->library(),
                                                                      TWBookMediaType),
         nullptr, true},
        {"a friend's user shelf", userShelfSource(QStringLiteral("Theirs"), friendObject), nullptr, false},
        {"a friend's books",
         std::make_shared<TWAllMediaOfATypeShelfSourceViewController>(document->rootSource(), friendObject,
                                                                      TWBookMediaType),
         nullptr, false},
        {"all items", nullptr, header->allOwnedItemsSource(), false},
        {"media library", nullptr, header->iTunesItemsSource(), false},
        {"the root", nullptr, document->rootSource(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The owning pointer is used if it is set, otherwise the plain one.
        EXPECT_EQ(TWReadOnlySharedLibraryWriter::canPublishSource(c.source ? c.source.get() : c.plain), c.publishable);
    }
    // Null is a valid question with the answer no, so callers needn't check first.
    EXPECT_FALSE(TWReadOnlySharedLibraryWriter::canPublishSource(nullptr));
}

TEST_F(SharedLibraryWriterTest, NoSiteNoFiles)
{
    // An empty weak pointer stands for a site that is gone. Both calls must then return null
    // instead of a file with nothing in it.
    auto orphan = TWReadOnlySharedLibraryWriter::readOnlySharedLibraryWriterForPublishingSiteSourceViewController(
        std::weak_ptr<TWReadOnlySharedLibraryWriterSite>());
    EXPECT_FALSE(orphan->fileWrapperForReadOnlySharedLibrary());
    EXPECT_FALSE(orphan->fileWrapperForReadOnlySharedLibraryControlFile());
}

TEST(SharedLibraryFiles, EncodingReadsBackThroughTheReferenceTools)
{
    // The non-ASCII letter shows that text survives the encoding; a plain ASCII value would pass
    // even with the wrong character set.
    const QByteArray file = TW::sharedLibraryFileDataWithPropertyList({{QStringLiteral("key"), QStringLiteral("é")}});
    ASSERT_TRUE(file.startsWith("BZh9")) << "one bzip2 stream of block size 9, no header of our own";
    // The script writes the bare value without a newline, so the bytes can be compared exactly.
    EXPECT_EQ(SharedLibraryFixture::runWithInput(
                  QStringLiteral("bzip2 -dc | python3 -c 'import plistlib,sys; "
                                 "sys.stdout.write(plistlib.loads(sys.stdin.buffer.read())[\"key\"])'"),
                  file),
              QStringLiteral("é").toUtf8());
}

TEST(SharedLibraryFiles, ControlFileReaderAcceptsAnyFormatAndRefusesTheRest)
{
    const QVariantMap control{{TWSharedLibraryControlModificationTimeKey, 10.5}};
    // The writer uses XML, so the binary form is built by hand to show that the reader doesn't
    // depend on it.
    const QByteArray binary =
        foundation::PropertyListSerialization::dataWithPropertyList(control, foundation::PropertyListFormat::Binary);
    struct Case {
        const char *what;
        QByteArray compressed;
        bool readable;
    };
    // The refused rows fail for different reasons: a root that is no dictionary, data that can't
    // be decompressed, and content one byte over the maximum length.
    const Case cases[] = {
        {"XML", TW::sharedLibraryFileDataWithPropertyList(control), true},
        {"binary", BK::dataCompressedWithBzip2(binary), true},
        {"array root", BK::dataCompressedWithBzip2(SharedLibraryFixture::xmlPropertyList(QVariantList{1, 2})), false},
        {"not bzip2", QByteArray("plain text"), false},
        {"too long", BK::dataCompressedWithBzip2(QByteArray(TWSharedLibraryControlFileMaximumLength + 1, ' ')), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        foundation::Error error;
        const auto dictionary = TW::sharedLibraryControlDictionaryWithData(c.compressed, &error);
        EXPECT_EQ(dictionary.has_value(), c.readable);
        // Result and error exclude each other: success leaves the error null, and a refusal always
        // sets it.
        EXPECT_EQ(error.isNull(), c.readable);
        // The stored 10.5 seconds after the start of 2001 must read as 00:00:10.500, so the
        // fraction has to be kept.
        if (dictionary)
            EXPECT_EQ(TW::sharedLibraryControlModificationDate(*dictionary),
                      QDateTime(QDate(2001, 1, 1), QTime(0, 0, 10, 500), Qt::UTC));
    }
}

TEST(SharedLibraryFiles, CompatibilityAndModificationTime)
{
    struct Case {
        QVariant earliest;
        bool compatible;
    };
    // A missing version counts as compatible, and so does one up to and including 1.1, the version
    // the writer puts in its files. Both 1.2 and the integer 2 are too new. The text "1.0" is
    // refused although it would convert to an acceptable number, so the type matters as well.
    const Case cases[] = {{QVariant(), true}, {1.0, true}, {1.1, true}, {1.2, false}, {2, false}, {"1.0", false}};
    for (const Case &c : cases) {
        QVariantMap dictionary;
        // An invalid value means that the key is left out altogether, not stored as empty.
        if (c.earliest.isValid())
            dictionary.insert(TWSharedLibraryControlEarliestCompatibleFileFormatVersionKey, c.earliest);
        EXPECT_EQ(TW::sharedLibraryFileIsCompatible(dictionary), c.compatible) << c.earliest.toString().toStdString();
    }
    EXPECT_FALSE(TW::sharedLibraryControlModificationDate({}).has_value()) << "absent: counts as later";
    // A time that is present but not a number differs from an absent one: the optional holds a
    // value, but the date in it is invalid. Callers have to test for both.
    EXPECT_FALSE(
        TW::sharedLibraryControlModificationDate({{TWSharedLibraryControlModificationTimeKey, "soon"}})->isValid());
    // The base has no trailing slash, and ordinary relative resolution would replace its last
    // part. The file name has to be added after bramblylibrary instead, with the ~a part left as
    // it is.
    EXPECT_EQ(
        TW::sharedLibraryFileURL(QUrl(QStringLiteral("http://h/~a/bramblylibrary")), TWReadOnlySharedLibraryFilename),
        QUrl(QStringLiteral("http://h/~a/bramblylibrary/BramblyLibrary2Dump.bramblyShare")));
}

} // namespace
