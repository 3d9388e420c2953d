#include "TWSelectableShadowedCollectionItemImageView.h"

#include "ReferenceImage.h"

#include <QtGui/QPainter>
#include <QtGui/QStandardItemModel>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QListView>
#include <gtest/gtest.h>

namespace {

constexpr QRgb imageColor = 0xff2060c0;

QPixmap solidImage(int width, int height)
{
    QPixmap pixmap(width, height);
    pixmap.fill(QColor(imageColor));
    return pixmap;
}

// The smallest rectangle holding the image's colour.
QRect imageBounds(const QImage &image)
{
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == imageColor)
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

// A collection view with one item whose image view sits over it, in a shown window.
struct CollectionFixture {
    CollectionFixture()
    {
        model.appendRow(new QStandardItem(QStringLiteral("one")));
        model.appendRow(new QStandardItem(QStringLiteral("two")));
        collectionView.setModel(&model);
        collectionView.resize(200, 200);
        // Laid over the item inside the view, as an item's own views are.
        imageView = new TWSelectableShadowedCollectionItemImageView(collectionView.viewport());
        imageView->setPixmap(solidImage(64, 64));
        imageView->setCollectionViewItem(model.index(0, 0));
        imageView->setGeometry(0, 0, 74, 74);
        collectionView.show();
        collectionView.activateWindow();
        QApplication::setActiveWindow(&collectionView);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&collectionView));
    }

    QImage draw()
    {
        QImage image(74, 74, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        imageView->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
        return image.convertToFormat(QImage::Format_ARGB32);
    }

    void select(bool selected)
    {
        collectionView.selectionModel()->select(model.index(0, 0), selected ? QItemSelectionModel::ClearAndSelect
                                                                            : QItemSelectionModel::Clear);
    }

    QStandardItemModel model;
    QListView collectionView;
    TWSelectableShadowedCollectionItemImageView *imageView = nullptr;
};

} // namespace

// Images are shrunk to fit 5 points in from the edges and centred, never enlarged.
TEST(TWSelectableShadowedCollectionItemImageView, ImageFitsWithinTheMargin)
{
    const struct {
        QSize image;
        QRect drawn;
    } cases[] = {
        {{64, 64}, {5, 5, 64, 64}},
        {{200, 100}, {5, 21, 64, 32}},
        {{20, 10}, {27, 32, 20, 10}},
        {{100, 200}, {21, 5, 32, 64}},
    };
    for (const auto &entry : cases) {
        TWSelectableShadowedCollectionItemImageView view;
        view.setPixmap(solidImage(entry.image.width(), entry.image.height()));
        const QImage image = testing_support::renderWidget(view, QSize(74, 74)).convertToFormat(QImage::Format_ARGB32);
        EXPECT_EQ(imageBounds(image), entry.drawn) << entry.image.width() << "x" << entry.image.height();
    }
}

// Without an item (or unselected) the image casts a shadow two points down.
TEST(TWSelectableShadowedCollectionItemImageView, UnselectedImageCastsAShadowDownwards)
{
    TWSelectableShadowedCollectionItemImageView view;
    view.setPixmap(solidImage(64, 64));
    const QImage image = testing_support::renderWidget(view, QSize(74, 74)).convertToFormat(QImage::Format_ARGB32);
    const int below = qAlpha(image.pixel(37, 70));
    const int above = qAlpha(image.pixel(37, 3));
    EXPECT_GT(below, above + 10);
    EXPECT_GT(above, 0);
    EXPECT_LT(qGray(image.pixel(37, 70)), 30) << "black shadow";
}

// A selected item in a collection view without focus: the selection colour 3 points around the image, no shadow.
TEST(TWSelectableShadowedCollectionItemImageView, SelectedInAnUnfocusedViewShowsThePlate)
{
    CollectionFixture fixture;
    fixture.collectionView.clearFocus();
    fixture.select(true);
    const QImage image = fixture.draw();
    const QColor highlight = fixture.imageView->palette().color(QPalette::Highlight);
    for (const QPoint point : {QPoint(3, 37), QPoint(70, 37), QPoint(37, 3), QPoint(37, 70)})
        EXPECT_EQ(QColor(image.pixel(point)), highlight) << point.x() << "," << point.y();
    // Beyond the plate: nothing, so no shadow either.
    EXPECT_EQ(qAlpha(image.pixel(37, 72)), 0);
    EXPECT_EQ(qAlpha(image.pixel(1, 37)), 0);
    EXPECT_EQ(imageBounds(image), QRect(5, 5, 64, 64));

    fixture.select(false);
    const QImage unselected = fixture.draw();
    EXPECT_NE(QColor(unselected.pixel(3, 37)), highlight);
    EXPECT_GT(qAlpha(unselected.pixel(37, 72)), 0) << "the shadow is back";
}

// With the collection view focused, a selected item has a focus ring around the image, not the plate.
TEST(TWSelectableShadowedCollectionItemImageView, SelectedInAFocusedViewShowsAFocusRing)
{
    CollectionFixture fixture;
    fixture.collectionView.setFocus();
    ASSERT_TRUE(fixture.collectionView.hasFocus());
    ASSERT_EQ(fixture.collectionView.window()->focusWidget(), &fixture.collectionView);
    fixture.select(true);
    const QImage image = fixture.draw();
    const QColor highlight = fixture.imageView->palette().color(QPalette::Highlight);
    // The ring hugs the image (within 3 points), tinted with the highlight colour, no solid plate.
    const QColor ring = QColor::fromRgba(image.pixel(3, 37));
    EXPECT_GT(ring.alpha(), 60);
    EXPECT_LT(ring.alpha(), 255);
    EXPECT_NEAR(ring.hue(), highlight.hue(), 10);
    EXPECT_EQ(qAlpha(image.pixel(37, 72)), 0) << "no shadow";
}

// Gaining and losing focus in the collection view redraws the item's image.
TEST(TWSelectableShadowedCollectionItemImageView, RedrawsWhenTheCollectionViewsFocusChanges)
{
    CollectionFixture fixture;
    int paints = 0;
    struct Counter : QObject {
        int *paints;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                ++*paints;
            return false;
        }
    } counter;
    counter.paints = &paints;
    fixture.imageView->installEventFilter(&counter);
    auto *sibling = new QWidget(&fixture.collectionView);
    sibling->setFocusPolicy(Qt::StrongFocus);
    sibling->show();

    fixture.collectionView.setFocus();
    QCoreApplication::processEvents();
    paints = 0;
    sibling->setFocus();
    QTRY_VERIFY_WITH_TIMEOUT(paints > 0, 2000);
    paints = 0;
    fixture.collectionView.setFocus();
    QTRY_VERIFY_WITH_TIMEOUT(paints > 0, 2000);
}

// Clicks pass through to what lies behind the image.
TEST(TWSelectableShadowedCollectionItemImageView, ClicksGoToTheViewsBehind)
{
    QWidget parent;
    parent.resize(100, 100);
    auto *view = new TWSelectableShadowedCollectionItemImageView(&parent);
    view->setGeometry(0, 0, 100, 100);
    EXPECT_EQ(parent.childAt(50, 50), nullptr);
}

TEST(TWSelectableShadowedCollectionItemImageView, ItemIsHeldWeakly)
{
    QStandardItemModel model;
    model.appendRow(new QStandardItem(QStringLiteral("one")));
    TWSelectableShadowedCollectionItemImageView view;
    view.setCollectionViewItem(model.index(0, 0));
    EXPECT_TRUE(view.collectionViewItem().isValid());
    model.removeRow(0);
    EXPECT_FALSE(view.collectionViewItem().isValid());
}
