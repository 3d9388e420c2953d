/*
 * Checks several small views, mostly by rendering them at a chosen size and reading pixels at
 * points worked out from that size. The delegating view is tested through its lookup of action
 * targets instead, first directly and then through the responder chain. The clipping box is
 * checked twice, by its mask and by the picture that results. Controller declares Q_OBJECT in a
 * source file, which is why the generated .moc file is included at the end.
 */
#include "ReferenceImage.h"
#include "ResponderChain.h"
#include "TWClippingBox.h"
#include "TWColorRespectingLineBox.h"
#include "TWColoredProgressIndicator.h"
#include "TWIgnoreClicksImageView.h"
#include "TWViewControllerDelegatingView.h"

#include <gtest/gtest.h>

#include <memory>

TEST(TWColorRespectingLineBox, SeparatorIsOnePointOfBorderColourThroughTheMiddle)
{
    TWColorRespectingLineBox box;
    box.setBoxType(appkit::Box::BoxType::Separator);
    box.setBorderColor(Qt::blue);
    // The separator covers one row or column of its area, so it must not promise Qt an opaque
    // paint or fill its background: the rest has to stay see-through.
    EXPECT_FALSE(box.testAttribute(Qt::WA_OpaquePaintEvent));
    EXPECT_FALSE(box.autoFillBackground());

    const QImage wide = testing_support::renderWidget(box, QSize(100, 5));
    // Of five rows, 0 to 4, the middle one is 2. Both end columns are read, so the line has to run
    // the full width.
    for (int y = 0; y < 5; ++y) {
        const QColor expected = y == 2 ? QColor(Qt::blue) : QColor(Qt::transparent);
        EXPECT_EQ(wide.pixelColor(0, y).rgba(), expected.rgba()) << y;
        EXPECT_EQ(wide.pixelColor(99, y).rgba(), expected.rgba()) << y;
    }
    // The same box made taller than wide turns its line upright, now in column 2.
    const QImage tall = testing_support::renderWidget(box, QSize(5, 100));
    for (int x = 0; x < 5; ++x)
        EXPECT_EQ(tall.pixelColor(x, 50).rgba(), (x == 2 ? QColor(Qt::blue) : QColor(Qt::transparent)).rgba()) << x;

    // Other kinds of box draw as boxes do.
    box.setBoxType(appkit::Box::BoxType::Custom);
    box.setFillColor(Qt::green);
    // Without a border the fill reaches the top row, which is the row read next.
    box.setBorderWidth(0);
    EXPECT_EQ(testing_support::renderWidget(box, QSize(100, 5)).pixelColor(50, 0), QColor(Qt::green));
}

TEST(TWColoredProgressIndicator, BarIsRecolouredGreenWhereItDraws)
{
    TWColoredProgressIndicator bar;
    bar.setRange(0, 100);
    bar.setValue(60);
    const QImage drawn = testing_support::renderWidget(bar, QSize(120, 20));
    int covered = 0;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            const QRgb pixel = drawn.pixel(x, y);
            // A clear pixel has no colour to judge, so the checks apply just where the bar
            // painted.
            if (qAlpha(pixel) == 0)
                continue;
            ++covered;
            ASSERT_EQ(qRed(pixel), 0) << x << "," << y;
            ASSERT_EQ(qBlue(pixel), 0) << x << "," << y;
            ASSERT_GT(qGreen(pixel), 0) << x << "," << y;
        }
    }
    // Without this a bar that painted nothing would pass the loop above.
    EXPECT_GT(covered, 0);
    // Fully covered pixels have the indicator colour itself.
    EXPECT_EQ(drawn.pixelColor(60, 10), TWColoredProgressIndicator::indicatorColor());
}

TEST(TWIgnoreClicksImageView, ClicksReachTheViewBehind)
{
    QWidget window;
    window.resize(50, 50);
    TWIgnoreClicksImageView image(&window);
    image.setGeometry(0, 0, 50, 50);
    // The image covers the whole window, so a null child at its centre means that the point
    // belongs to the window itself.
    EXPECT_EQ(window.childAt(25, 25), nullptr);
}

namespace {

// Stands in for a view controller with one action. Q_INVOKABLE enters the method in the
// meta-object, where it can be found by name at run time.
class Controller : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE void showInspector(QObject *) {}
};

} // namespace

TEST(TWViewControllerDelegatingView, ActionsTheViewDoesNotTakeGoToItsController)
{
    QWidget window;
    auto *view = new TWViewControllerDelegatingView(&window);
    // Owned apart from the view, which belongs to the window, so that the test can destroy the
    // controller while the view lives on.
    auto controller = std::make_unique<Controller>();
    view->setViewController(controller.get());
    EXPECT_EQ(view->supplementalTargetForAction("showInspector", nullptr), controller.get());
    EXPECT_EQ(view->supplementalTargetForAction("noSuchAction", nullptr), nullptr);

    // Through the responder chain, from the view as focus.
    view->setFocusPolicy(Qt::StrongFocus);
    // The action name ends in a colon here but not in the direct calls above; both spellings must
    // lead to the same method.
    EXPECT_EQ(appkit::ResponderChain::targetConsideringSupplementForAction(view, "showInspector:", nullptr),
              controller.get());

    // The controller is held weakly.
    controller.reset();
    EXPECT_EQ(view->viewController(), nullptr);
    EXPECT_EQ(view->supplementalTargetForAction("showInspector", nullptr), nullptr);
}

TEST(TWClippingBox, ContentIsClippedToTheRoundedInterior)
{
    QWidget window;
    auto *box = new TWClippingBox(&window);
    box->setBorderWidth(2);
    box->setCornerRadius(10);
    box->setFillColor(Qt::white);
    auto *content = new QWidget(box);
    content->setAutoFillBackground(true);
    QPalette palette = content->palette();
    palette.setColor(QPalette::Window, Qt::red);
    content->setPalette(palette);
    box->setGeometry(0, 0, 60, 40);
    // The content covers the border and the corners as well, so nothing but the clipping can keep
    // them free of red.
    content->setGeometry(0, 0, 60, 40);

    EXPECT_TRUE(box->mask().contains(QPoint(30, 20)));
    // With a radius of 10 the corner's arc is centred at (10, 10); the middle of pixel (2, 2) is
    // about 10.6 away and so falls outside. Pixel (1, 20) in the next check lies in the 2-point
    // border.
    EXPECT_FALSE(box->mask().contains(QPoint(2, 2)));
    EXPECT_FALSE(box->mask().contains(QPoint(1, 20)));

    const QImage drawn = testing_support::renderWidget(window, QSize(60, 40));
    EXPECT_EQ(drawn.pixelColor(30, 20), QColor(Qt::red));
    // Outside the mask even the box's own white fill is missing, so the alpha is 0.
    EXPECT_EQ(drawn.pixelColor(3, 3).alpha(), 0);
    EXPECT_EQ(drawn.pixelColor(57, 37).alpha(), 0);
}

#include "SmallViewsTest.moc"
