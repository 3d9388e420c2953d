/*
 * Checks how a cover view places, draws, loads and accepts its picture. Most drawing tests paint
 * into an image and read single pixels, using flat colours chosen so that one pixel tells cover,
 * shadow, ring and placeholder apart. The geometry and painting tests need no library, while the
 * rest take their items from a document fixture. Covers decode in the shared cache on another
 * thread, so a test renders once, waits for the cache and renders again.
 */
#include "TWCoverImageView.h"

#include "LibraryDocumentPhotographHelper.h"
#include "ManagedObjectContext.h"
#include "NotificationCenter.h"
#include "OpenLibraryDocumentFixture.h"
#include "ReferenceImage.h"
#include "TWCoverImageCache.h"
#include "TWImageHelpers.h"
#include "TWManagedWishlistMedium.h"

#include <QtCore/QBuffer>
#include <QtCore/QElapsedTimer>
#include <QtCore/QMimeData>
#include <QtCore/QTemporaryDir>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QPainter>
#include <QtTest/QTest>

namespace {

// A cover with two bands, so its orientation and placement show in the picture.
QImage sampleCover(int width = 60, int height = 90)
{
    // At the default size rows 0 to 29 are yellow and rows 30 to 89 blue, so the centre of an
    // upright cover is always blue.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(30, 90, 160));
    QPainter painter(&image);
    painter.fillRect(QRect(0, 0, width, height / 3), QColor(230, 200, 40));
    return image;
}

QByteArray encoded(const QImage &image, const char *format)
{
    // The tests that compare exact colours ask for PNG, which is lossless; JPEG would shift them
    // slightly.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

bool waitForCovers()
{
    // Polls every 5 ms for at most five seconds. Each qWait also runs the event loop, so finished
    // covers can be delivered to the main thread.
    QElapsedTimer clock;
    clock.start();
    while (TWCoverImageCache::shared().hasPendingWork() && clock.elapsed() < 5000)
        QTest::qWait(5);
    // Delivers whatever the last decode posted after the loop's final turn. The result is false if
    // work was still pending at the time limit.
    QCoreApplication::sendPostedEvents();
    return !TWCoverImageCache::shared().hasPendingWork();
}

bool acceptsDragOf(TWCoverImageView &view, QMimeData &data)
{
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // Cleared first, so an accepted event can only be the view's doing.
    enter.ignore();
    QCoreApplication::sendEvent(&view, &enter);
    return enter.isAccepted();
}

struct TWCoverImageViewTest : OpenLibraryDocumentFixture {};

} // namespace

TEST(TWCoverImageViewGeometry, InsetsByAnEighteenthAndRaisesByASeventySecondOfTheShorterSide)
{
    qreal radius = 0, offset = 0;
    // The shorter side is 72, so the radius is 72 / 18 = 4 and the offset 72 / 72 = 1. Insetting
    // by 4 gives (4, 4, 64, 136), and raising that by 1 gives the top edge of 3. The third
    // argument is the device scale.
    const QRectF bounds = TWCoverImageView::getImageBoundsWithShadowRadius(QRectF(0, 0, 72, 144), 1, &radius, &offset);
    EXPECT_DOUBLE_EQ(radius, 4);
    EXPECT_DOUBLE_EQ(offset, 1);
    EXPECT_EQ(bounds, QRectF(4, 3, 64, 136));
    // Edges go to the nearest device pixel.
    const QRectF odd = TWCoverImageView::getImageBoundsWithShadowRadius(QRectF(0, 0, 50, 50), 2, nullptr, nullptr);
    // At scale 2 a device pixel is half a point, so an edge lies on one exactly when twice its
    // value is whole. Unrounded, the inset would be 50 / 18, about 2.78.
    for (qreal edge : {odd.left(), odd.top(), odd.right(), odd.bottom()})
        EXPECT_DOUBLE_EQ(edge * 2, std::round(edge * 2));
}

TEST(TWCoverImageViewPainting, DrawsTheCoverWithItsShadowAndTheSelectionRing)
{
    const QImage cover = sampleCover();
    for (bool selected : {false, true}) {
        QImage image(QSize(90, 90), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        QPalette palette;
        // Set here so that the ring's colour does not depend on the platform's theme.
        palette.setColor(QPalette::Highlight, QColor(40, 110, 220));
        TWCoverImageView::drawCover(painter, QRectF(0, 0, 90, 90), cover, selected, palette);
        painter.end();
        const QRectF imageBounds =
            TWCoverImageView::getImageBoundsWithShadowRadius(QRectF(0, 0, 90, 90), 1, nullptr, nullptr);
        // The shadow lands below the cover, the ring (when selected) beside it with a gap.
        const int below = int(imageBounds.bottom()) + 2;
        EXPECT_GT(image.pixelColor(45, below).alpha(), 0);
        // The yellow band takes only the top third of the cover, so the centre must be blue,
        // selected or not.
        EXPECT_EQ(image.pixelColor(45, 45).rgb(), QColor(30, 90, 160).rgb());
        // The cover is narrower than its bounds: 60 by 90 fitted into a height of 80 is about 53
        // wide. The ring is therefore looked for beside the fitted picture and not beside the
        // bounds.
        const int left = int(TWAspectFitRect(60, 90, imageBounds).left());
        // One check for both passes: the highlight's blue is 220, well above 150, while an
        // unselected cover must leave this pixel below that.
        EXPECT_EQ(image.pixelColor(left - 4, 45).blue() > 150, selected);
        EXPECT_TRUE(testing_support::matchesReferenceImage(
            image, QStringLiteral(TEST_DATA_DIR "/TWCoverImageView-%1.png").arg(selected ? "selected" : "plain")));
    }
}

TEST(TWCoverImageViewPainting, AnEmptyWellShowsOnlyAFaintFrame)
{
    TWCoverImageView well;
    const QImage drawn = testing_support::renderWidget(well, QSize(100, 100));
    // The middle must be fully transparent, and the frame near the top present but under 40 of 255
    // in alpha.
    EXPECT_EQ(drawn.pixelColor(50, 50).alpha(), 0);
    EXPECT_GT(drawn.pixelColor(50, 10).alpha(), 0);
    EXPECT_LT(drawn.pixelColor(50, 10).alpha(), 40);
}

TEST_F(TWCoverImageViewTest, DecodesTheTinyCoverOffTheMainThreadAndShowsThePlaceholderMeanwhile)
{
    // The cache is shared by the whole process, so a picture left by another test could otherwise
    // be there for the first render.
    TWCoverImageCache::shared().clear();
    auto medium = ownedItem(QStringLiteral("Covered"), QStringLiteral("Book"));
    medium->setCoverImageTinyImageData(encoded(sampleCover(), "PNG"));
    TWCoverImageView well;
    well.setObjectValue(foundation::objectValue(medium));
    EXPECT_EQ(well.abstractMedium(), medium);

    const QImage first = testing_support::renderWidget(well, QSize(90, 90));
    // The first render only starts the decode. The centre must not yet have the cover's blue,
    // which shows that painting did not wait for it.
    EXPECT_NE(first.pixelColor(45, 45).rgb(), QColor(30, 90, 160).rgb());
    ASSERT_TRUE(waitForCovers());
    const QImage second = testing_support::renderWidget(well, QSize(90, 90));
    // Probed below the middle, well inside the blue part.
    EXPECT_EQ(second.pixelColor(45, 60).rgb(), QColor(30, 90, 160).rgb());
}

TEST_F(TWCoverImageViewTest, ShowsTheItemsPhotographWhenTheDocumentHasOneAndAsksAgainAfterAChange)
{
    // A stand-in for the 3-D bookshelf's photographers: a plain magenta picture of the requested step, counted.
    struct Photographer : LibraryDocumentPhotographHelper::Photographer {
        Photographer(int side, QList<std::pair<int, bool>> &asked) : side(side), asked(asked) {}
        graphics::ImageRef CGImageForMedium(const std::shared_ptr<TWManagedAbstractMedium> &, bool avoid,
                                            bool *) override
        {
            asked.append({side, avoid});
            // Two thirds as wide as high, like a book: a side of 128 gives 85 by 128.
            QImage picture(side * 2 / 3, side, QImage::Format_ARGB32_Premultiplied);
            picture.fill(QColor(220, 0, 200));
            return graphics::Image::create(picture);
        }
        int side;
        // A reference to the test's own list, because a photographer may be made anew for each
        // size while the count has to run across all of them.
        QList<std::pair<int, bool>> &asked;
    };
    QList<std::pair<int, bool>> asked;
    LibraryDocumentPhotographHelper::setRendering(
        {[&asked](const QSizeF &size) { return std::make_unique<Photographer>(int(size.width()), asked); },
         [] { return QSet<QString>{QStringLiteral("explicitPhysicalFormat")}; }});
    // The rendering is set for the whole process and its lambda refers to the local list. Undoing
    // it in a destructor also covers a failed assertion, and as this object is declared after the
    // list it is destroyed before it.
    struct Uninstall {
        ~Uninstall() { LibraryDocumentPhotographHelper::setRendering({}); }
    } uninstall;

    auto medium = ownedItem(QStringLiteral("Photographed"), QStringLiteral("Book"));
    TWCoverImageView well;
    // Set to a value the photographer records, so the test can see that the well passes its own
    // flag on.
    well.setAvoidLoadingFullCover(true);
    well.setAbstractMedium(medium);
    const QImage drawn = testing_support::renderWidget(well, QSize(90, 90));
    EXPECT_EQ(drawn.pixelColor(45, 45).rgb(), QColor(220, 0, 200).rgb());
    // The well's image bounds (80 px) are served by the 128 px step, with the well's own avoid flag.
    EXPECT_EQ(asked, (QList<std::pair<int, bool>>{{128, true}}));
    testing_support::renderWidget(well, QSize(90, 90));
    EXPECT_EQ(asked.size(), 1) << "the well keeps its image";

    // A change of shape drops the photograph; the well asks again.
    medium->setValueForKey(QStringLiteral("hardcover book"), QStringLiteral("explicitPhysicalFormat"));
    // Lets the context handle the change now, so the well can learn of it before the next render.
    document->libraryManagedObjectContext()->processPendingChanges();
    testing_support::renderWidget(well, QSize(90, 90));
    EXPECT_EQ(asked.size(), 2);
}

TEST_F(TWCoverImageViewTest, APhotographChangeRedrawsOnlyTheWellsOfThatItem)
{
    auto shown = ownedItem(QStringLiteral("Shown"), QStringLiteral("Book"));
    auto other = ownedItem(QStringLiteral("Other"), QStringLiteral("Book"));
    TWCoverImageView well;
    well.setAbstractMedium(shown);
    well.resize(60, 60);
    well.show();
    // Gets the first paints over with before the filter below starts counting.
    QCoreApplication::processEvents();

    int paints = 0;
    struct Counter : QObject {
        int *count;
        explicit Counter(int *c) : count(c) {}
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                ++*count;
            // False lets the event go on to the well, so counting does not stop it from painting.
            return false;
        }
    } counter(&paints);
    well.installEventFilter(&counter);

    auto post = [](const std::shared_ptr<TWManagedPhysicalMedium> &medium) {
        foundation::NotificationCenter::defaultCenter().postNotification(
            LibraryDocumentMediumPhotographsDidChange, nullptr,
            {{coredata::UpdatedObjectsKey, QVariantList{foundation::objectValue(medium)}}});
        // A repaint request only queues a paint event; this delivers it, so the count is up to
        // date when post returns.
        QCoreApplication::processEvents();
    };
    // The other item comes first, while the count is still zero, so a needless repaint cannot be
    // mistaken for the wanted one.
    post(other);
    EXPECT_EQ(paints, 0);
    post(shown);
    EXPECT_EQ(paints, 1);
}

TEST_F(TWCoverImageViewTest, AnEditableWellOfAnOwnedItemTakesAnImageFileOrAWebImage)
{
    auto medium = ownedItem(QStringLiteral("Droppable"), QStringLiteral("Book"));
    TWCoverImageView well;
    well.setAbstractMedium(medium);
    QTemporaryDir folder;
    const QString jpeg = folder.filePath(QStringLiteral("cover.jpg"));
    ASSERT_TRUE(sampleCover().save(jpeg, "JPEG"));

    QMimeData file;
    file.setUrls({QUrl::fromLocalFile(jpeg)});
    QMimeData webImage;
    // The host is under a reserved name that never resolves, so accepting this drag cannot depend
    // on a download. The image and the page differ in their file endings.
    webImage.setUrls({QUrl(QStringLiteral("https://images.example.invalid/cover.png"))});
    QMimeData webPage;
    webPage.setUrls({QUrl(QStringLiteral("https://example.invalid/book.html"))});

    EXPECT_FALSE(acceptsDragOf(well, file)) << "not editable";
    // The same file was refused just above, so being editable is the only thing that has changed.
    well.setEditable(true);
    EXPECT_TRUE(well.acceptDrops());
    EXPECT_TRUE(acceptsDragOf(well, file));
    EXPECT_TRUE(acceptsDragOf(well, webImage));
    EXPECT_FALSE(acceptsDragOf(well, webPage));

    QUrl url;
    QByteArray data;
    ASSERT_TRUE(TWCoverImageView::coverFromMimeData(webImage, &url, &data));
    EXPECT_EQ(url, QUrl(QStringLiteral("https://images.example.invalid/cover.png")));
    // A web image comes back as its address alone, with no bytes.
    EXPECT_TRUE(data.isEmpty());

    // The local file is used for the real drop, since its picture can be read without a network.
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &file, Qt::LeftButton, Qt::NoModifier);
    drop.ignore();
    QCoreApplication::sendEvent(&well, &drop);
    EXPECT_TRUE(drop.isAccepted());
    // Acceptance alone would not show that the picture was kept, so the item is checked for both
    // the custom mark and the tiny image data.
    EXPECT_TRUE(medium->coverImageIsCustom());
    EXPECT_FALSE(medium->coverImageTinyImageData().isEmpty());
}

TEST_F(TWCoverImageViewTest, AWellOfAWishlistItemRefusesImagesEvenWhenEditable)
{
    const auto wish = document->createWishlistMediumWithAttributeDictionary(
        {{"title", "Wanted"}, {"asin", "0441013597"}},
        TWManagedMediaCreationReason::fetchOrInsertReasonWithType(TWCreationReasonTypeDraggedIn, {},
                                                                  *document->libraryManagedObjectContext()));
    ASSERT_TRUE(wish);
    TWCoverImageView well;
    well.setAbstractMedium(wish);
    // Editable on purpose, so that the refusal can only come from the kind of item. The drag
    // carries plain image data, which rules out a file or an address as the cause.
    well.setEditable(true);
    QMimeData image;
    image.setImageData(sampleCover());
    EXPECT_FALSE(acceptsDragOf(well, image));
}
