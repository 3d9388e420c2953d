/*
 * Checks how a document view in a scroll area arrives at its width and height, and how a text
 * field picks the width it wraps at. The view remembers its first width, prefers that width less
 * any scroll bar that takes space, stretches to a wider viewport and takes its height from its
 * contents. A proxy style fixes the scroll bar's width and kind, so the expected numbers do not
 * depend on the platform.
 */
#include "TWVerticallyResizingDocumentView.h"
#include "TWVerticallyResizingTextField.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QProxyStyle>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// Scroll bars of a known width that either take space or float over the content.
class ScrollerStyle : public QProxyStyle {
public:
    // Based on Fusion by name, so the remaining metrics do not come from the platform's own style.
    ScrollerStyle(int extent, bool overlay)
        : QProxyStyle(QStringLiteral("Fusion")), m_extent(extent), m_overlay(overlay)
    {}

    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override
    {
        return metric == PM_ScrollBarExtent ? m_extent : QProxyStyle::pixelMetric(metric, option, widget);
    }
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        return hint == SH_ScrollBar_Transient ? m_overlay : QProxyStyle::styleHint(hint, option, widget, returnData);
    }

private:
    int m_extent;
    bool m_overlay;
};

TEST(TWVerticallyResizingDocumentView, PreferredWidthLeavesRoomForAScrollerThatTakesSpace)
{
    // With a bar of 15 pixels, 300 - 15 = 285 remains when the bar takes space, even if it appears
    // only as needed. A floating bar or one switched off leaves the full 300.
    const struct {
        bool overlay;
        Qt::ScrollBarPolicy policy;
        int width;
    } cases[] = {
        {false, Qt::ScrollBarAsNeeded, 285},
        {false, Qt::ScrollBarAlwaysOn, 285},
        {true, Qt::ScrollBarAsNeeded, 300},
        {false, Qt::ScrollBarAlwaysOff, 300},
    };
    for (const auto &entry : cases) {
        QScrollArea scrollArea;
        ScrollerStyle style(15, entry.overlay);
        scrollArea.verticalScrollBar()->setStyle(&style);
        scrollArea.setVerticalScrollBarPolicy(entry.policy);
        auto *view = new TWVerticallyResizingDocumentView(QRect(0, 0, 300, 120));
        scrollArea.setWidget(view);
        EXPECT_EQ(view->initialWidth(), 300);
        EXPECT_EQ(view->sizeHint().width(), entry.width) << entry.overlay << " " << entry.policy;
        // The bar does not own its style, and the style, declared after the scroll area, is
        // destroyed before it. Detaching it first keeps the bar from using a dead style.
        scrollArea.verticalScrollBar()->setStyle(nullptr);
    }
    // Outside a scroll area there is no scroller to leave room for.
    TWVerticallyResizingDocumentView alone(QRect(0, 0, 300, 50));
    EXPECT_EQ(alone.sizeHint().width(), 300);
}

TEST(TWVerticallyResizingDocumentView, InitialWidthIsRecordedOnce)
{
    TWVerticallyResizingDocumentView view(QRect(0, 0, 240, 60));
    view.resize(500, 60);
    // Neither the resize to 500 nor this second call may replace the 240 recorded at construction.
    view.commonAwakeWithInitialWidth(999);
    EXPECT_EQ(view.initialWidth(), 240);
    EXPECT_EQ(view.sizeHint().width(), 240);
}

TEST(TWVerticallyResizingDocumentView, StaysAtTheLeadingEdgeStretchesToTheViewportAndFollowsItsContentsHeight)
{
    QScrollArea scrollArea;
    ScrollerStyle style(15, false);
    scrollArea.verticalScrollBar()->setStyle(&style);
    scrollArea.setFrameShape(QFrame::NoFrame);
    scrollArea.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto *view = new TWVerticallyResizingDocumentView(QRect(0, 0, 300, 10));
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *rule = new QWidget();
    rule->setFixedHeight(120);
    layout->addWidget(rule);
    scrollArea.setWidget(view);
    scrollArea.resize(515, 200);
    scrollArea.show();

    EXPECT_EQ(view->x(), 0);
    // Without a frame, 515 less the 15 pixel bar leaves 500, more than the preferred 285, so the
    // view stretches.
    EXPECT_EQ(view->width(), scrollArea.viewport()->width());
    EXPECT_EQ(view->height(), 120);

    // A second rule makes it taller; the scroll area can then scroll.
    auto *another = new QWidget();
    another->setFixedHeight(150);
    layout->addWidget(another);
    another->show();
    // Layout requests are posted and not handled at once, so the new height, 120 + 150 = 270, is
    // there only after delivery.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(view->height(), 270);

    // Never narrower than its preferred width.
    scrollArea.resize(200, 200);
    QCoreApplication::sendPostedEvents();
    // The viewport is now 200 - 15 = 185 wide, less than the view prefers, so the view keeps 285
    // and extends past the edge.
    EXPECT_EQ(view->width(), 285);
    EXPECT_EQ(view->x(), 0);
    scrollArea.verticalScrollBar()->setStyle(nullptr);
}

TEST(TWVerticallyResizingTextField, WrappingWidthFollowsTheParentLessTheFirstFieldsMargin)
{
    QWidget parent;
    parent.resize(400, 100);
    auto *field = new TWVerticallyResizingTextField(QStringLiteral("A longer note that wraps"), &parent);
    field->setGeometry(20, 10, 360, 40);
    // The first field to awake sets the shared margin: parent 400 less field 360 gives 40. The
    // value is static and lasts beyond this test.
    field->awakeFromNib();
    EXPECT_EQ(TWVerticallyResizingTextField::sharedMargin(), 40);

    field->setFrame(QRect(20, 10, 200, 40));
    // The wrapping width is the parent's 400 less 40, whatever width the field itself was given.
    EXPECT_EQ(field->preferredMaxLayoutWidth(), 360);
    EXPECT_EQ(field->width(), 200);

    parent.resize(600, 100);
    field->setFrame(QRect(20, 10, 560, 40));
    EXPECT_EQ(field->preferredMaxLayoutWidth(), 560);
    EXPECT_EQ(field->sizeHint().width(), 560);

    // A later field reuses the first one's margin.
    QWidget other;
    other.resize(300, 100);
    auto *second = new TWVerticallyResizingTextField(QStringLiteral("Another"), &other);
    second->setGeometry(0, 0, 300, 20);
    second->awakeFromNib();
    EXPECT_EQ(TWVerticallyResizingTextField::sharedMargin(), 40);
    second->setFrame(QRect(0, 0, 100, 20));
    // Its own margin would be 300 - 300 = 0; with the shared one it wraps at 300 - 40 = 260.
    EXPECT_EQ(second->preferredMaxLayoutWidth(), 260);
}

} // namespace
