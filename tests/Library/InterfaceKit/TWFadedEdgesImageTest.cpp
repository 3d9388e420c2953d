/*
 * Scrolls a document larger than its view so that content is clipped on all four sides, then
 * compares the shaded edges with a stored picture. The clip view has to be in place before the
 * document is set and the edges are switched on, and the events are processed before the strengths
 * are read.
 */
#include "BKFadedEdgeView.h"
#include "ReferenceImage.h"
#include "TWClipView.h"
#include "TWScrollView.h"

#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <gtest/gtest.h>

namespace {

// Light document with a grid of lines, so the shading over it shows.
class GridDocument : public QWidget {
protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(250, 248, 240));
        painter.setPen(QColor(120, 160, 210));
        for (int x = 0; x < width(); x += 20)
            painter.drawLine(x, 0, x, height());
        for (int y = 0; y < height(); y += 20)
            painter.drawLine(0, y, width(), y);
    }
};

TEST(TWFadedEdgesImageTest, ShadesGrowWithTheClippedContent)
{
    testing_support::useReferenceFonts();
    TWScrollView scroll;
    scroll.setUsesTWClipView(true);
    // Without scroll bars the clip view can use the whole 160 by 120, so the clipped amounts
    // follow from the sizes alone.
    scroll.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *clip = qobject_cast<TWClipView *>(scroll.contentView());
    auto *document = new GridDocument;
    document->resize(400, 600);
    clip->setDocumentView(document);
    scroll.resize(160, 120);
    scroll.show();
    QApplication::processEvents();
    clip->setShowFadedEdges(true);
    // Left: 8 points clipped, half strength; top drawn extra dark; right and bottom at full strength.
    clip->fadedEdgeViews().at(1)->setIsConstantExtraDark(true);
    // This leaves 8 points clipped on the left, 200 at the top, 400 - 160 - 8 = 232 on the right
    // and 600 - 120 - 200 = 280 at the bottom.
    clip->scrollToPoint(QPointF(8, 200), false);
    QApplication::processEvents();
    ASSERT_DOUBLE_EQ(clip->fadedEdgeViews().at(0)->alphaValue(), 0.5);

    const QImage image = testing_support::renderWidget(scroll, QSize(160, 120), 2.0);
    EXPECT_TRUE(testing_support::matchesReferenceImage(image, TEST_DATA_DIR "/TWFadedEdges.png"));
}

} // namespace
