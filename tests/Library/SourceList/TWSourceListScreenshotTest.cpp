/*
 * Renders the source list to images and compares them with stored references in normal, halfway
 * and full editing mode. The fixture builds a small tree of fake sources, mirrors it by hand into
 * an item model and shows that in a real, active window with one shelf selected. Each test then
 * sets only the editing transition value, renders and, where dragging matters, inspects the row
 * view of a user shelf. Row numbers and list positions used by the tests depend on the order in
 * which the fixture creates its sources.
 */
#include "ReferenceImage.h"
#include "SourceListViewsTestSupport.h"
#include "TWSourceListGrabberImageView.h"

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyleFactory>
#include <gtest/gtest.h>

using views_test::FakeDelegate;
using views_test::FakeViewSource;
using views_test::itemFor;
using views_test::solidIcon;

namespace {

// The source list as the window shows it, on the private X server ctest starts for this test (see CMakeLists.txt):
// the library with three per-type shelves, two user shelves and a smart shelf, in normal and in editing mode.
class SourceListUnderX : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping in SetUp keeps the test body from running, but TearDown still runs, so it must
        // cope with an outline that never got a model.
        if (qEnvironmentVariableIsEmpty("BRAMBLY_PRIVATE_X_SERVER") || qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "runs under xvfb-run, as its own ctest entry";
        testing_support::useReferenceFonts();
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

        auto header = [&](const QString &title) {
            auto source = root.addChild(title);
            source->header = true;
            return source;
        };
        // Appends to sources in call order, and the tests index that list: the four library
        // shelves take 0 to 3, so sources[4] is Favourites, the first user shelf. Adding a shelf
        // earlier shifts these positions.
        auto shelf = [&](const std::shared_ptr<FakeViewSource> &parent, const QString &title, const QColor &color,
                         quint64 count, bool userShelf) {
            auto source = parent->addChild(title);
            source->iconImage = solidIcon(color);
            source->setCount(count);
            source->deletable = userShelf;
            source->reorderable = userShelf;
            sources.append(source);
            return source;
        };
        library = header(QStringLiteral("LIBRARY"));
        shelves = header(QStringLiteral("SHELVES"));
        shelf(library, QStringLiteral("Library"), QColor(120, 90, 60), 1204, false);
        books = shelf(library, QStringLiteral("Books"), QColor(200, 80, 60), 612, false);
        movies = shelf(library, QStringLiteral("Movies"), QColor(60, 120, 200), 340, false);
        shelf(library, QStringLiteral("Music"), QColor(150, 80, 190), 252, false);
        shelf(shelves, QStringLiteral("Favourites"), QColor(230, 170, 40), 12, true);
        shelf(shelves, QStringLiteral("To Read"), QColor(80, 170, 90), 5, true);
        shelf(shelves, QStringLiteral("Recent Additions"), QColor(110, 110, 120), 30, true);
        movies->setProgress(0.4);
        // The ghost stays out of sources, so the loop below does not list it and normal mode
        // renders without it.
        ghost = shelves->addChild(QStringLiteral("Add Shelf"));
        ghost->ghost = true;

        // Library becomes row 0 and shelves row 1 of the model; the editing test relies on that.
        for (const auto &headerSource : {library, shelves}) {
            QStandardItem *headerItem = itemFor(headerSource.get());
            for (const auto &source : std::as_const(sources))
                if (source->parentSource() == headerSource.get())
                    headerItem->appendRow(itemFor(source.get()));
            model.appendRow(headerItem);
        }
        outline.setSourceListDelegate(&delegate);
        outline.setModel(&model);
        QPalette palette = outline.palette();
        palette.setColor(QPalette::Base, QColor(221, 227, 234));
        outline.setPalette(palette);
        outline.resize(240, 320);
        outline.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&outline));
        // Qt can paint a selection differently in an inactive window or an unfocused view, so both
        // states are settled before anything is rendered.
        outline.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&outline));
        outline.setFocus();
        outline.setCurrentIndex(outline.indexForSource(books.get()));
    }
    // Detaches the view while the model, the delegate and the sources are all still alive.
    void TearDown() override { outline.setModel(nullptr); }
    QImage render() { return testing_support::renderWidget(outline, QSize(240, 320)); }

    // Declared before the other members, so it is destroyed after the sources hung below it.
    FakeViewSource root{nullptr, QStringLiteral("root")};
    std::shared_ptr<FakeViewSource> library, shelves, books, movies, ghost;
    QList<std::shared_ptr<FakeViewSource>> sources;
    QStandardItemModel model;
    FakeDelegate delegate;
    TWSourceListOutlineView outline;
};

TEST_F(SourceListUnderX, NormalModeShowsCountsAndNoEditingControls)
{
    const QImage image = render();
    EXPECT_TRUE(testing_support::matchesReferenceImage(image, TEST_DATA_DIR "/SourceList-normal.png"));
}

TEST_F(SourceListUnderX, EditingModeShowsDeleteButtonsHandlesAndTheGhostRow)
{
    // The ghost entry is listed only while editing, as the root lists it.
    QStandardItem *shelvesItem = model.item(1);
    // Appended last, the ghost row leaves the rows of the real shelves where they were.
    shelvesItem->appendRow(itemFor(ghost.get()));
    outline.setEditingTransitionValue(1);
    const QImage image = render();
    EXPECT_TRUE(testing_support::matchesReferenceImage(image, TEST_DATA_DIR "/SourceList-editing.png"));
    // The handle of a user shelf is where a press finds it, and it drags only now.
    TWSourceListTableRowView *row = outline.rowViewForIndex(outline.indexForSource(sources[4].get()));
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->dragHandle()->isVisible());
    EXPECT_TRUE(row->dragHandle()->allowsDragging());
    // Visibility alone would not show that the handle can be hit: childAt returns the topmost
    // child at that point, so another child covering the centre would fail here.
    EXPECT_EQ(row->childAt(row->dragHandle()->geometry().center()), static_cast<QWidget *>(row->dragHandle()));
}

TEST_F(SourceListUnderX, HalfwayTheHandlesShowButDoNotDrag)
{
    // The transition runs from 0 to 1, and at 0.5 the handle is already drawn while dragging is
    // still refused.
    outline.setEditingTransitionValue(0.5);
    const QImage image = render();
    EXPECT_TRUE(testing_support::matchesReferenceImage(image, TEST_DATA_DIR "/SourceList-halfway.png"));
    TWSourceListTableRowView *row = outline.rowViewForIndex(outline.indexForSource(sources[4].get()));
    ASSERT_TRUE(row);
    EXPECT_FALSE(row->dragHandle()->allowsDragging());
}

} // namespace
