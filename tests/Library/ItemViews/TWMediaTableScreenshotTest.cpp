/*
 * Draws a media table with covers, loan badges and ratings in three row sizes and compares each
 * drawing with a stored reference image. The items are set up once; each pass then changes the row
 * height, the badge font and the cells' size style, draws to start the cover decoding, waits, and
 * draws again for the comparison. The reference fonts and an emptied shared cover cache come
 * first, so that earlier tests do not influence the pictures.
 */
#include "MediaTableTestSupport.h"

#include "ReferenceImage.h"
#include "TWCoverImageCache.h"

#include <QtCore/QBuffer>
#include <QtCore/QElapsedTimer>
#include <QtGui/QPainter>
#include <QtTest/QTest>

namespace {

// Returns PNG bytes of a 48 by 72 cover whose upper 24 rows differ in colour from the 48 below, so
// a cover drawn upside down would not match.
QByteArray coverData(const QColor &top, const QColor &bottom)
{
    QImage image(48, 72, QImage::Format_RGB32);
    image.fill(bottom);
    QPainter painter(&image);
    painter.fillRect(QRect(0, 0, 48, 24), top);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

struct TWMediaTableScreenshotTest : MediaTableFixture {};

} // namespace

TEST_F(TWMediaTableScreenshotTest, AListWithCoversLoanBadgesAndRatingsInTheThreeRowSizes)
{
    testing_support::useReferenceFonts();
    TWCoverImageCache::shared().clear();
    showItems({"Out Today", "Late Since Yesterday", "At Home"}, {"title", "rating"});
    items[0]->setValueForKey(QStringLiteral("Ann Author"), QStringLiteral("creatorsCompositeString"));
    items[1]->setValueForKey(QStringLiteral("Bob Writer\nCy Poet"), QStringLiteral("creatorsCompositeString"));
    items[0]->setValueForKey(4.0, QStringLiteral("rating"));
    items[1]->setValueForKey(2.0, QStringLiteral("rating"));
    items[0]->setCoverImageTinyImageData(coverData(QColor(220, 80, 40), QColor(250, 230, 200)));
    items[1]->setCoverImageTinyImageData(coverData(QColor(40, 120, 60), QColor(200, 240, 210)));
    // Both dates follow the current day, so on any day one loan is due today and the other is a
    // day late.
    lend(items[0], QDateTime(QDate::currentDate(), QTime(23, 0)));
    lend(items[1], QDateTime(QDate::currentDate().addDays(-1), QTime(9, 0)));
    table->setColumnWidth(0, 240);
    table->setColumnWidth(1, 90);

    struct Size {
        int style;
        int rowHeight;
        double badgeFontSize;
        const char *name;
    };
    const Size sizes[] = {{1, 30, 8, "small"}, {2, 42, 12, "medium"}, {3, 49, 14, "large"}};
    for (const Size &size : sizes) {
        table->verticalHeader()->setDefaultSectionSize(size.rowHeight);
        table->setTableRowOutBadgeFontSize(size.badgeFontSize);
        for (int column = 0; column < 2; ++column)
            table->cellForColumn(column)->adjustSizeForMediaTableViewRowSizeStyle(size.style);
        // The covers decode on workers; the first drawing asks for them.
        testing_support::renderWidget(*table, QSize(340, 190));
        QElapsedTimer clock;
        clock.start();
        // Waiting in short steps keeps the event loop running while the workers decode. After 5
        // seconds the test goes on regardless and lets the comparison decide.
        while (TWCoverImageCache::shared().hasPendingWork() && clock.elapsed() < 5000)
            QTest::qWait(5);
        const QImage drawn = testing_support::renderWidget(*table, QSize(340, 190));
        EXPECT_TRUE(testing_support::matchesReferenceImage(
            drawn, QStringLiteral(TEST_DATA_DIR "/TWMediaTableView-%1.png").arg(QLatin1String(size.name))))
            << size.name;
    }
}
