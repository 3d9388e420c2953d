#include "BKResizingPopUpButton.h"
#include "TWBugFixExpansionOnWrapTextFieldCell.h"
#include "TWDraggableInTableCellTabView.h"
#include "TWKeyAcceptAndIgnoreView.h"
#include "TWTrivialFlippedView.h"

#include "ReferenceImage.h"

#include <QtGui/QPainter>
#include <QtGui/QStandardItemModel>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QTableView>
#include <gtest/gtest.h>

namespace {

// Records the mouse presses and keys that reach it.
class RecordingWidget : public QWidget {
public:
    using QWidget::QWidget;
    int presses = 0;
    int keys = 0;

protected:
    void mousePressEvent(QMouseEvent *) override { ++presses; }
    void keyPressEvent(QKeyEvent *) override { ++keys; }
};

void showActive(QWidget &window)
{
    window.show();
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
}

// The number of rows of `image` holding dark ink, counted in separate runs (lines of text).
int linesOfInk(const QImage &image)
{
    int lines = 0;
    bool inLine = false;
    for (int y = 0; y < image.height(); ++y) {
        bool ink = false;
        for (int x = 0; x < image.width() && !ink; ++x)
            ink = qGray(image.pixel(x, y)) < 128 && qAlpha(image.pixel(x, y)) > 128;
        if (ink && !inLine)
            ++lines;
        inLine = ink;
    }
    return lines;
}

} // namespace

// The button measures its shown item, not its widest.
TEST(BKResizingPopUpButton, WidthFollowsTheShownItem)
{
    BKResizingPopUpButton button;
    button.addItems({QStringLiteral("Short"), QStringLiteral("A considerably longer item than the first")});
    button.setCurrentIndex(0);

    QComboBox onlyShort;
    onlyShort.addItem(QStringLiteral("Short"));
    QComboBox both;
    both.addItems({QStringLiteral("Short"), QStringLiteral("A considerably longer item than the first")});

    EXPECT_EQ(button.intrinsicContentSize().width(), onlyShort.sizeHint().width());
    EXPECT_LT(button.intrinsicContentSize().width(), both.sizeHint().width());
    EXPECT_EQ(button.intrinsicContentSize().height(), both.sizeHint().height());
    EXPECT_EQ(button.sizeHint(), button.intrinsicContentSize());
    EXPECT_EQ(button.minimumSizeHint(), button.intrinsicContentSize());

    button.setCurrentIndex(1);
    EXPECT_EQ(button.intrinsicContentSize().width(), both.sizeHint().width());
}

// In a layout the button narrows and widens as the choice changes.
TEST(BKResizingPopUpButton, LayoutResizesItWhenTheChoiceChanges)
{
    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    auto *button = new BKResizingPopUpButton;
    button->addItems({QStringLiteral("Short"), QStringLiteral("A considerably longer item than the first")});
    layout->addWidget(button);
    layout->addStretch();
    window.resize(600, 50);
    window.show();
    QCoreApplication::sendPostedEvents();
    const int narrow = button->width();
    button->setCurrentIndex(1);
    QTRY_VERIFY_WITH_TIMEOUT(button->width() > narrow, 2000);
    button->setCurrentIndex(0);
    QTRY_COMPARE_WITH_TIMEOUT(button->width(), narrow, 2000);
}

// Tab reaches the view; keys typed there go nowhere else, and Tab still moves on.
TEST(TWKeyAcceptAndIgnoreView, TakesFocusAndSwallowsKeys)
{
    RecordingWidget window;
    auto *layout = new QHBoxLayout(&window);
    auto *before = new QLineEdit;
    auto *view = new TWKeyAcceptAndIgnoreView;
    auto *after = new QLineEdit;
    layout->addWidget(before);
    layout->addWidget(view);
    layout->addWidget(after);
    showActive(window);
    EXPECT_TRUE(view->acceptsFirstResponder());

    before->setFocus();
    QTest::keyClick(before, Qt::Key_Tab);
    ASSERT_TRUE(view->hasFocus());
    QTest::keyClicks(view, QStringLiteral("typed"));
    QTest::keyClick(view, Qt::Key_Return);
    QTest::keyClick(view, Qt::Key_Escape);
    EXPECT_EQ(window.keys, 0);
    EXPECT_TRUE(before->text().isEmpty());
    EXPECT_TRUE(after->text().isEmpty());
    EXPECT_TRUE(view->hasFocus());

    QTest::keyClick(view, Qt::Key_Tab);
    EXPECT_TRUE(after->hasFocus());
}

// With no tabs showing, a click goes on to the cell behind; with tabs, the tab view keeps it.
TEST(TWDraggableInTableCellTabView, PassesClicksOnOnlyWithoutTabs)
{
    for (const bool tabsShown : {false, true}) {
        RecordingWidget cell;
        cell.resize(200, 100);
        auto *tabView = new TWDraggableInTableCellTabView(&cell);
        tabView->addTab(new QWidget, QStringLiteral("One"));
        tabView->addTab(new QWidget, QStringLiteral("Two"));
        tabView->tabBar()->setVisible(tabsShown);
        tabView->setGeometry(0, 0, 200, 100);
        cell.show();
        QCoreApplication::sendPostedEvents();
        QTest::mouseClick(tabView->currentWidget(), Qt::LeftButton, {}, QPoint(20, 20));
        EXPECT_EQ(cell.presses, tabsShown ? 0 : 1) << "tabs shown: " << tabsShown;
    }
}

TEST(TWTrivialFlippedView, IsFlippedAndKeepsItsFrameWhenItsParentResizes)
{
    QWidget parent;
    parent.resize(300, 200);
    auto *view = new TWTrivialFlippedView(&parent);
    view->setGeometry(10, 20, 100, 50);
    EXPECT_TRUE(view->isFlipped());
    parent.resize(600, 400);
    view->resizeWithOldSuperviewSize(QSize(300, 200));
    EXPECT_EQ(view->geometry(), QRect(10, 20, 100, 50));
}

namespace {

const QString longText = QStringLiteral("A title long enough that it cannot fit the narrow column it is shown in");

// A one-column table of narrow rows whose first row's text is cut off.
struct TableFixture {
    explicit TableFixture(bool wrapping)
    {
        model.appendRow(new QStandardItem(longText));
        model.appendRow(new QStandardItem(QStringLiteral("Short")));
        auto *withToolTip = new QStandardItem(longText);
        withToolTip->setToolTip(QStringLiteral("Its own tip"));
        model.appendRow(withToolTip);
        table.setModel(&model);
        table.setItemDelegate(&cell);
        table.setWordWrap(wrapping);
        table.setColumnWidth(0, 120);
        table.resize(300, 200);
        showActive(table);
    }

    QWidget *expansionToolTip() const
    {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (widget->objectName() == QLatin1String("TWExpansionToolTip") && widget->isVisible())
                return widget;
        return nullptr;
    }

    void showToolTip(int row)
    {
        const QRect rect = table.visualRect(model.index(row, 0));
        QHelpEvent event(QEvent::ToolTip, rect.center(), table.viewport()->mapToGlobal(rect.center()));
        QApplication::sendEvent(table.viewport(), &event);
    }

    QStandardItemModel model;
    TWBugFixExpansionOnWrapTextFieldCell cell;
    QTableView table;
};

} // namespace

// Drawn in its expansion frame, the cell wraps its text onto several lines instead of cutting it off.
TEST(TWBugFixExpansionOnWrapTextFieldCell, ExpansionFrameDrawingWraps)
{
    testing_support::useReferenceFonts();
    TWBugFixExpansionOnWrapTextFieldCell cell;
    QStandardItemModel model;
    model.appendRow(new QStandardItem(longText));
    const QRect frame(0, 0, 120, 80);
    QStyleOptionViewItem option;
    option.rect = frame;
    option.state = QStyle::State_Enabled | QStyle::State_Active;
    option.palette = QApplication::palette();
    option.font = QApplication::font();
    option.fontMetrics = QFontMetrics(option.font);

    auto draw = [&](bool expansion) {
        QImage image(frame.size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        if (expansion)
            cell.drawWithExpansionFrame(&painter, frame, option, model.index(0, 0));
        else
            cell.paint(&painter, option, model.index(0, 0));
        return image;
    };
    EXPECT_EQ(linesOfInk(draw(false)), 1);
    EXPECT_GE(linesOfInk(draw(true)), 3);
}

// A wrapping cell's tip keeps the column's width and grows downwards to hold every line.
TEST(TWBugFixExpansionOnWrapTextFieldCell, WrappingCellsTipIsTallerNotWider)
{
    TableFixture fixture(true);
    const QRect cellRect = fixture.table.visualRect(fixture.model.index(0, 0));
    fixture.showToolTip(0);
    QWidget *tip = fixture.expansionToolTip();
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->width(), cellRect.width());
    EXPECT_GT(tip->height(), cellRect.height() * 2);
    EXPECT_EQ(tip->geometry().topLeft(), fixture.table.viewport()->mapToGlobal(cellRect.topLeft()));

    // Drawn, the tip shows its text on several lines.
    EXPECT_GE(linesOfInk(tip->grab().toImage().convertToFormat(QImage::Format_ARGB32)), 3);

    // Leaving the cell closes it.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(fixture.table.viewport(), &leave);
    QTRY_VERIFY_WITH_TIMEOUT(fixture.expansionToolTip() == nullptr, 2000);
}

// A single-line cell's tip is as wide as its whole line, at the row's height.
TEST(TWBugFixExpansionOnWrapTextFieldCell, SingleLineCellsTipIsWider)
{
    TableFixture fixture(false);
    const QRect cellRect = fixture.table.visualRect(fixture.model.index(0, 0));
    fixture.showToolTip(0);
    QWidget *tip = fixture.expansionToolTip();
    ASSERT_NE(tip, nullptr);
    EXPECT_GT(tip->width(), QFontMetrics(fixture.table.font()).horizontalAdvance(longText));
    EXPECT_EQ(tip->height(), cellRect.height());
    EXPECT_EQ(linesOfInk(tip->grab().toImage().convertToFormat(QImage::Format_ARGB32)), 1);
    tip->close();
}

// Text that fits shows no tip; a cell with a tool tip of its own shows that instead.
TEST(TWBugFixExpansionOnWrapTextFieldCell, NoExpansionForTextThatFitsOrACellsOwnTip)
{
    TableFixture fixture(false);
    fixture.showToolTip(1);
    EXPECT_EQ(fixture.expansionToolTip(), nullptr);
    fixture.showToolTip(2);
    EXPECT_EQ(fixture.expansionToolTip(), nullptr);
}
