/*
 * Exercises a library document's photograph cache against a fake renderer, so a test can tell a
 * cached photograph from a fresh rendering. A request goes through the fixture to the helper,
 * which picks a step of 128, 256, 512 or 1024 pixels, looks for a usable entry and otherwise asks
 * a photographer made by FakeRendering. FakeRendering logs what it was asked and which
 * photographers exist, and its flags make it fail or report a forced tiny cover. The rendering is
 * installed on the class rather than on one helper, so each test installs its own and withdraws it
 * at the end.
 */
#include "LibraryDocumentPhotographHelper.h"

#include "KeyValueCoding.h"
#include "LogCapture.h"
#include "ManagedObjectContext.h"
#include "NotificationCenter.h"
#include "OpenLibraryDocumentFixture.h"
#include "TWApplicationDelegate.h"
#include "TWMediumPhotographCacheEntry.h"

#include <QtCore/QThread>
#include <QtGui/QGuiApplication>

#include <cmath>

namespace {

// Photographers that answer plain square pictures and count what they were asked, so the cache's choices show.
struct FakeRendering {
    // Logged before failRendering is looked at, so a rendering that fails still counts as a
    // request.
    struct Request {
        unsigned dimension;
        QString uuidString;
        bool avoidLoadingFullCover;
    };
    QList<Request> requests;
    // The side lengths in the order the photographers were made; an attempt refused by failMaking
    // is not listed.
    QList<unsigned> madePhotographers;
    // Kept by the constructor and destructor of Photographer, which shows when the helper lets its
    // photographers go.
    int photographersAlive = 0;
    // Takes effect only for requests that avoid the full cover; others report false whatever this
    // says.
    bool forceTinyCover = false;
    bool failRendering = false;
    // Refuses the photographer itself, whereas failRendering hands one out that then answers null
    // images.
    bool failMaking = false;

    // Refers back to the FakeRendering that made it, down to its destructor, so it must not
    // outlive that object.
    class Photographer : public LibraryDocumentPhotographHelper::Photographer {
    public:
        Photographer(FakeRendering &owner, unsigned dimension) : m_owner(owner), m_dimension(dimension)
        {
            ++m_owner.photographersAlive;
        }
        ~Photographer() override { --m_owner.photographersAlive; }
        graphics::ImageRef CGImageForMedium(const std::shared_ptr<TWManagedAbstractMedium> &medium,
                                            bool avoidLoadingFullCover, bool *tinyCoverWasForced) override
        {
            m_owner.requests.append({m_dimension, medium->uuidString(), avoidLoadingFullCover});
            // The caller may pass null when it has no interest in the flag. It is set before the
            // failure check, so it is written even when no image follows.
            if (tinyCoverWasForced)
                *tinyCoverWasForced = avoidLoadingFullCover && m_owner.forceTinyCover;
            if (m_owner.failRendering)
                return nullptr;
            // Half as wide as high.
            QImage image(int(m_dimension) / 2, int(m_dimension), QImage::Format_ARGB32_Premultiplied);
            // The height equals the step, so tests read the step back from it: 512 gives a picture
            // of 256 x 512. The opaque colour lets the drag test compare a pixel exactly.
            image.fill(QColor(200, 20, 160));
            return graphics::Image::create(image);
        }

    private:
        FakeRendering &m_owner;
        unsigned m_dimension;
    };

    // The first function makes a photographer and captures this, so the FakeRendering must stay
    // alive while the rendering is installed. The second names the attributes whose change makes
    // an item's photographs stale.
    LibraryDocumentPhotographHelper::Rendering rendering()
    {
        return {[this](const QSizeF &size) -> std::unique_ptr<LibraryDocumentPhotographHelper::Photographer> {
                    // Photographers are asked for squares, which is why the width alone can stand
                    // for the step from here on.
                    EXPECT_EQ(size.width(), size.height());
                    if (failMaking)
                        return nullptr;
                    madePhotographers.append(unsigned(size.width()));
                    return std::make_unique<Photographer>(*this, unsigned(size.width()));
                },
                [] {
                    return QSet<QString>{QStringLiteral("explicitPhysicalFormat"), QStringLiteral("pages")};
                }};
    }

    // One element per rendering, in order, so comparing the list checks both the steps chosen and
    // how often anything was rendered.
    QList<unsigned> renderedDimensions() const
    {
        QList<unsigned> dimensions;
        for (const Request &request : requests)
            dimensions.append(request.dimension);
        return dimensions;
    }
};

class LibraryDocumentPhotographHelperTest : public OpenLibraryDocumentFixture {
protected:
    void SetUp() override
    {
        OpenLibraryDocumentFixture::SetUp();
        LibraryDocumentPhotographHelper::setRendering(fake.rendering());
        item = ownedItem(QStringLiteral("Photographed"), QStringLiteral("Book"));
    }

    void TearDown() override
    {
        // The base fixture is torn down while the rendering is still in place. Clearing it
        // afterwards matters because it is static state and would otherwise refer to this test's
        // fake after the fixture is gone.
        OpenLibraryDocumentFixture::TearDown();
        LibraryDocumentPhotographHelper::setRendering({});
    }

    LibraryDocumentPhotographHelper &helper() { return *document->photographHelper(); }
    // A null medium stands for item. The result is null when nothing could be photographed.
    graphics::ImageRef request(double width, double height, bool avoid = false,
                               const std::shared_ptr<TWManagedPhysicalMedium> &medium = nullptr)
    {
        return helper().CGImageForMedium(medium ? medium : item, QSizeF(width, height), avoid);
    }
    void process() { document->libraryManagedObjectContext()->processPendingChanges(); }
    // A lookup may answer with a larger photograph than asked for, so an entry counts only where
    // its height equals the step. With just 512 px cached, the lookups at 128 and 256 find it too,
    // but 512 differs from both and only the 512 px key is listed. Forced tiny covers are counted
    // as well.
    QStringList cachedKeys(const std::shared_ptr<TWManagedAbstractMedium> &medium)
    {
        QStringList keys;
        for (unsigned dimension : helper().dimensions())
            if (helper().cacheEntryForMediumUUID(medium->uuidString(), dimension, true) &&
                helper().cacheEntryForMediumUUID(medium->uuidString(), dimension, true)->cgImage()->height() ==
                    int(dimension))
                keys.append(LibraryDocumentPhotographHelper::cacheKeyForMediumUUID(medium->uuidString(), dimension));
        return keys;
    }

    FakeRendering fake;
    std::shared_ptr<TWManagedPhysicalMedium> item;
};

// Posts of LibraryDocumentMediumPhotographsDidChange while alive.
struct PhotographChangeRecorder {
    // Listens to any sender, leaving the test to check who posted.
    PhotographChangeRecorder()
    {
        token = foundation::NotificationCenter::defaultCenter().addObserver(
            LibraryDocumentMediumPhotographsDidChange, nullptr,
            [this](const foundation::Notification &notification) { posts.append(notification); });
    }
    // The observer captures this, so it has to be removed before the recorder goes.
    ~PhotographChangeRecorder() { foundation::NotificationCenter::defaultCenter().removeObserver(token); }
    // The plain pointers serve only to compare identity with an item the test still holds.
    QList<TWManagedAbstractMedium *> updatedObjects(int post) const
    {
        QList<TWManagedAbstractMedium *> objects;
        for (const QVariant &value :
             foundation::collectionElements(posts.at(post).userInfo.value(coredata::UpdatedObjectsKey)))
            objects.append(foundation::sharedObjectInValueAs<TWManagedAbstractMedium>(value).get());
        return objects;
    }
    QList<foundation::Notification> posts;
    foundation::NotificationCenter::Token token = 0;
};

} // namespace

// 128 doubled three times gives 1024, hence four steps, and one key per step for each item.
TEST_F(LibraryDocumentPhotographHelperTest, StepsDoubleFromTheTinyCoverUntilOneReachesTheFullCover)
{
    EXPECT_EQ(helper().dimensions(), (QList<unsigned>{128, 256, 512, 1024}));
    EXPECT_EQ(LibraryDocumentPhotographHelper::cacheKeyForMediumUUID(QStringLiteral("ABC"), 256),
              QStringLiteral("ABC/256px"));
    EXPECT_EQ(helper().cacheKeysForMediumUUID(QStringLiteral("ABC")),
              (QStringList{"ABC/128px", "ABC/256px", "ABC/512px", "ABC/1024px"}));
}

TEST_F(LibraryDocumentPhotographHelperTest, RequestsAreRenderedAtTheSmallestStepNotBelowTheirLargerSide)
{
    // The larger side decides and is not rounded down: 60 x 300 needs 512 because 256 is below
    // 300, and 128.2 already needs 256. Anything above 1024 gets 1024.
    const struct {
        QSizeF size;
        unsigned step;
    } cases[] = {{{100, 60}, 128}, {{128, 10}, 128},  {{128.2, 10}, 256}, {{130, 130}, 256},
                 {{60, 300}, 512}, {{512, 512}, 512}, {{513, 1}, 1024},   {{2000, 2000}, 1024}};
    for (const auto &testCase : cases) {
        // A new item for each case, since a photograph cached by an earlier case could serve a
        // later one: 100 x 60 would leave a 128 px entry that also covers 128 x 10.
        auto medium = ownedItem(QStringLiteral("Sized"), QStringLiteral("Book"));
        fake.requests.clear();
        const graphics::ImageRef image = request(testCase.size.width(), testCase.size.height(), false, medium);
        ASSERT_TRUE(image);
        EXPECT_EQ(fake.renderedDimensions(), QList<unsigned>{testCase.step})
            << testCase.size.width() << " x " << testCase.size.height();
        EXPECT_EQ(image->height(), int(testCase.step));
    }
    // One photographer per step, made once.
    EXPECT_EQ(fake.madePhotographers, (QList<unsigned>{128, 256, 512, 1024}));
}

TEST_F(LibraryDocumentPhotographHelperTest, ALargerPhotographServesSmallerRequestsWithoutRendering)
{
    const graphics::ImageRef large = request(512, 512);
    ASSERT_TRUE(large);
    // Equality here means the very same image. On its own, 200 would call for the 256 px step, but
    // the 512 px entry covers it.
    EXPECT_EQ(request(200, 200), large);
    EXPECT_EQ(request(100, 60), large);
    EXPECT_EQ(request(512, 300), large);
    EXPECT_EQ(fake.renderedDimensions(), QList<unsigned>{512});
    EXPECT_EQ(cachedKeys(item), QStringList{item->uuidString() + "/512px"});
}

TEST_F(LibraryDocumentPhotographHelperTest, RequestsBeyondTheLargestStepAreRenderedEveryTimeAndReplaceIt)
{
    const graphics::ImageRef first = request(2000, 2000);
    // 1500 is rendered at 1024 like the request before it, yet the cached 1024 px photograph is
    // smaller than what was asked for and so does not count as a hit.
    const graphics::ImageRef second = request(1500, 10);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    EXPECT_EQ(fake.renderedDimensions(), (QList<unsigned>{1024, 1024}));
    EXPECT_EQ(helper().cacheEntryForMediumUUID(item->uuidString(), 1024, true)->cgImage(), second);
    // A request the largest step covers takes it from the cache.
    EXPECT_EQ(request(1024, 1024), second);
    EXPECT_EQ(fake.requests.size(), 2);
}

TEST_F(LibraryDocumentPhotographHelperTest, AForcedTinyCoverServesOnlyRequestsThatAvoidTheFullCover)
{
    fake.forceTinyCover = true;
    // 200 falls into the 256 px step, and so does 150 below, so both sizes meet the same entry.
    const graphics::ImageRef tiny = request(200, 200, true);
    ASSERT_TRUE(tiny);
    EXPECT_TRUE(helper().cacheEntryForMediumUUID(item->uuidString(), 200, true)->tinyCoverWasForced());
    // The last argument says whether a forced tiny cover is acceptable. With false the lookup
    // finds nothing, although the entry is there.
    EXPECT_EQ(helper().cacheEntryForMediumUUID(item->uuidString(), 200, false), nullptr);
    EXPECT_EQ(request(150, 150, true), tiny);
    EXPECT_EQ(fake.requests.size(), 1);

    // Without the avoid flag the same step is rendered again, with the full cover, and replaces the entry.
    const graphics::ImageRef full = request(150, 150, false);
    ASSERT_TRUE(full);
    EXPECT_NE(full, tiny);
    ASSERT_EQ(fake.requests.size(), 2);
    EXPECT_FALSE(fake.requests.last().avoidLoadingFullCover);
    EXPECT_FALSE(helper().cacheEntryForMediumUUID(item->uuidString(), 200, false)->tinyCoverWasForced());
    // An entry with the full cover serves both kinds of request, so the replacement works in one
    // direction only.
    EXPECT_EQ(request(150, 150, true), full);
}

TEST_F(LibraryDocumentPhotographHelperTest, AShapeChangeDropsEveryStepAndIsAnnouncedWithTheItem)
{
    auto other = ownedItem(QStringLiteral("Other"), QStringLiteral("Book"));
    // The sides fall into the steps 128, 256, 512 and 1024. They must ascend, because a large
    // photograph made first would serve the smaller requests and leave a single entry.
    for (double side : {100, 200, 400, 800})
        ASSERT_TRUE(request(side, side));
    ASSERT_TRUE(request(100, 100, false, other));
    ASSERT_EQ(cachedKeys(item).size(), 4);

    PhotographChangeRecorder recorder;
    item->setValueForKey(QStringLiteral("hardcover"), QStringLiteral("explicitPhysicalFormat"));
    // The change reaches the cache only when the context processes it; setting the value alone
    // drops nothing.
    process();
    EXPECT_TRUE(cachedKeys(item).isEmpty());
    EXPECT_EQ(cachedKeys(other).size(), 1) << "other items keep theirs";
    // One post for the item, though four entries were dropped.
    ASSERT_EQ(recorder.posts.size(), 1);
    EXPECT_EQ(recorder.posts.first().object, static_cast<const void *>(&helper()));
    EXPECT_EQ(recorder.updatedObjects(0), QList<TWManagedAbstractMedium *>{item.get()});
}

TEST_F(LibraryDocumentPhotographHelperTest, OtherChangesKeepThePhotographsAndPostNothing)
{
    ASSERT_TRUE(request(100, 100));
    PhotographChangeRecorder recorder;
    // The title is not among the keys FakeRendering names as affecting the shape.
    item->setTitle(QStringLiteral("Renamed"));
    process();
    EXPECT_EQ(cachedKeys(item).size(), 1);
    EXPECT_TRUE(recorder.posts.isEmpty());
}

TEST_F(LibraryDocumentPhotographHelperTest, DeletingAnItemDropsItsPhotographsSilently)
{
    ASSERT_TRUE(request(100, 100));
    ASSERT_TRUE(request(300, 300));
    PhotographChangeRecorder recorder;
    // Read before the deletion, so the lookups below need nothing from the deleted object.
    const QString uuidString = item->uuidString();
    document->libraryManagedObjectContext()->deleteObject(item);
    process();
    for (unsigned dimension : helper().dimensions())
        EXPECT_EQ(helper().cacheEntryForMediumUUID(uuidString, dimension, true), nullptr) << dimension;
    EXPECT_TRUE(recorder.posts.isEmpty());
}

TEST_F(LibraryDocumentPhotographHelperTest, TheCostLimitEvictsTheLeastRecentlyUsedPhotographs)
{
    // Room for three 128 px photographs (each 64 x 128 pixels).
    helper().setCacheCostLimit(3 * 64 * 128 + 10);
    // Four items, one more than fits: each photograph costs 64 * 128 = 8192 pixels, so three take
    // 24576 of the 24586 allowed and a fourth would bring the sum to 32768.
    QList<std::shared_ptr<TWManagedPhysicalMedium>> items{item};
    for (int i = 0; i < 3; ++i)
        items.append(ownedItem(QStringLiteral("Item %1").arg(i), QStringLiteral("Book")));
    for (const auto &medium : items)
        ASSERT_TRUE(request(100, 100, false, medium));
    EXPECT_LE(helper().cachedPixelCount(), helper().cacheCostLimit());
    // The first item was photographed first and not asked for since, which makes it the one to go.
    EXPECT_EQ(helper().cacheEntryForMediumUUID(items.first()->uuidString(), 128, true), nullptr);
    EXPECT_NE(helper().cacheEntryForMediumUUID(items.last()->uuidString(), 128, true), nullptr);
    fake.requests.clear();
    ASSERT_TRUE(request(100, 100, false, items.first()));
    EXPECT_EQ(fake.requests.size(), 1) << "the evicted photograph is rendered again";
}

TEST_F(LibraryDocumentPhotographHelperTest, FailuresYieldNullAndAreTriedAgain)
{
    fake.failMaking = true;
    EXPECT_FALSE(request(100, 100));
    // The null photographer is not remembered for the step, so the next request tries to make one
    // again.
    EXPECT_FALSE(helper().hasPhotographerForDimension(128));
    fake.failMaking = false;
    fake.failRendering = true;
    EXPECT_FALSE(request(100, 100));
    // A null image leaves no entry behind; otherwise the failure would be served from the cache.
    EXPECT_EQ(helper().cacheEntryForMediumUUID(item->uuidString(), 128, true), nullptr);
    fake.failRendering = false;
    EXPECT_TRUE(request(100, 100));
    // The failed rendering and the successful one. The first attempt never got a photographer, so
    // it logged no request.
    EXPECT_EQ(fake.requests.size(), 2);
}

TEST_F(LibraryDocumentPhotographHelperTest, NothingIsPhotographedWithoutRenderingOrAfterInvalidation)
{
    LibraryDocumentPhotographHelper::setRendering({});
    EXPECT_FALSE(LibraryDocumentPhotographHelper::hasRendering());
    EXPECT_FALSE(request(100, 100));

    LibraryDocumentPhotographHelper::setRendering(fake.rendering());
    // The refusal above does not last: the same helper photographs as soon as a rendering is
    // installed again.
    ASSERT_TRUE(request(100, 100));
    // Invalidation does last. Even the photograph just cached is no longer served, and the
    // photographers are destroyed.
    helper().invalidate();
    EXPECT_FALSE(request(100, 100));
    EXPECT_EQ(fake.photographersAlive, 0);
    EXPECT_EQ(fake.requests.size(), 1);
}

TEST_F(LibraryDocumentPhotographHelperTest, MemoryPressureFromAnyThreadDropsThePhotographersButKeepsThePhotographs)
{
    const graphics::ImageRef kept = request(100, 100);
    ASSERT_TRUE(kept);
    ASSERT_EQ(fake.photographersAlive, 1);
    QThread *poster = QThread::create([] {
        foundation::NotificationCenter::defaultCenter().postNotification(TWApplicationDelegatePleaseFreeMemory);
    });
    poster->start();
    // Once the thread has ended the post is over, so a photographer still alive after this shows
    // that the posting thread did not drop it.
    poster->wait();
    delete poster;
    EXPECT_EQ(fake.photographersAlive, 1) << "dropped on the main thread, not the posting one";
    // Runs the work that was queued for the main thread, which is where the photographers go.
    QCoreApplication::processEvents();
    EXPECT_EQ(fake.photographersAlive, 0);
    EXPECT_EQ(request(100, 100), kept);
    // The next miss makes its step's photographer anew (300 px is served by the 512 px step).
    ASSERT_TRUE(request(300, 300));
    // 128 appears once, because the repeated 100 px request was a cache hit and needed no
    // photographer.
    EXPECT_EQ(fake.madePhotographers, (QList<unsigned>{128, 512}));
}

TEST_F(LibraryDocumentPhotographHelperTest, RequestsForItemsWithPendingShapeChangesAreServedWithAWarning)
{
    ASSERT_TRUE(request(100, 100));
    // Left pending on purpose: process() comes only at the end, so both requests below meet an
    // item whose shape has changed but whose cache has not been cleared.
    item->setValueForKey(QStringLiteral("tradePaperback"), QStringLiteral("explicitPhysicalFormat"));
    {
        LogCapture log;
        EXPECT_TRUE(request(100, 100));
        EXPECT_TRUE(log.contains("was passed medium that has pending changes affecting geometry; cached image will be "
                                 "out-of-date"));
    }
    {
        LogCapture log;
        // 300 needs the 512 px step, which is not cached, so this one is rendered and gets the
        // other warning.
        EXPECT_TRUE(request(300, 300));
        EXPECT_TRUE(log.contains("was passed medium that has pending changes affecting geometry; newly generated "
                                 "image will be discarded on -processPendingChanges"));
    }
    // Drops both the old 128 px photograph and the 512 px one made while the change was pending.
    process();
    EXPECT_TRUE(cachedKeys(item).isEmpty());
}

TEST_F(LibraryDocumentPhotographHelperTest, DragImagesShowThePhotographWithASoftShadowWhenAsked)
{
    // Frames are in points and the contents in device pixels, so pixel positions below are scaled
    // by this ratio.
    const qreal ratio = qGuiApp->devicePixelRatio();
    LibraryDocumentPhotographHelper::ImageComponentsProvider provider =
        helper().draggingImageComponentsProvider(QSizeF(96, 96), item);
    EXPECT_TRUE(fake.requests.isEmpty()) << "rendered only when the drag asks";

    const QList<TWDraggingImageComponent> components = provider();
    ASSERT_EQ(components.size(), 1);
    const TWDraggingImageComponent &cover = components.first();
    EXPECT_EQ(cover.key, TWDraggingImageComponent::iconKey);
    // The 1 : 2 photograph fits 48 x 96 points, centred; the shadow's blur is a tenth of the mean side.
    const double blur = (48 + 96) * 0.1 * 0.5;
    // The blur is 7.2 points. Centring puts the cover at (96 - 48) / 2 = 24, and the frame grows
    // by the blur on each side: left 16.8, top -7.2, width 62.4, height 110.4.
    EXPECT_NEAR(cover.frame.left(), 24 - blur, 0.01);
    EXPECT_NEAR(cover.frame.top(), -blur, 0.01);
    EXPECT_NEAR(cover.frame.width(), 48 + 2 * blur, 0.01);
    EXPECT_NEAR(cover.frame.height(), 96 + 2 * blur, 0.01);
    ASSERT_FALSE(cover.contents.isNull());
    EXPECT_EQ(cover.contents.size(), (cover.frame.size() * ratio).toSize());
    const QColor middle = cover.contents.pixelColor(cover.contents.width() / 2, cover.contents.height() / 2);
    EXPECT_EQ(middle, QColor(200, 20, 160));
    // Halfway into the margin above the cover, 3.6 points from the top edge, where only the shadow
    // is drawn; it must be visible but still translucent.
    const QColor shadow = cover.contents.pixelColor(cover.contents.width() / 2, int(blur * ratio / 2));
    EXPECT_GT(shadow.alpha(), 0);
    EXPECT_LT(shadow.alpha(), 120);
    EXPECT_LT(cover.contents.pixelColor(0, 0).alpha(), 10) << "the shadow fades out towards the corners";

    // A type local to this test is accepted, so setDraggingFrame has to be a template that relies
    // on these two member names.
    struct DraggingItem {
        QRectF draggingFrame;
        LibraryDocumentPhotographHelper::ImageComponentsProvider imageComponentsProvider;
    } dragged;
    // Stores the frame unchanged and a provider that still has to be called to get the image.
    helper().setDraggingFrame(QRectF(10, 20, 48, 48), dragged, item);
    EXPECT_EQ(dragged.draggingFrame, QRectF(10, 20, 48, 48));
    ASSERT_TRUE(dragged.imageComponentsProvider);
    EXPECT_EQ(dragged.imageComponentsProvider().size(), 1);
}
