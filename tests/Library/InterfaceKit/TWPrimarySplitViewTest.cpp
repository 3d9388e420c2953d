/*
 * Checks that the split view has dividers without thickness, takes its drag types from a delegate
 * that is a library document, and tells that document when a matching drag enters and leaves. The
 * drag events themselves stay unaccepted. SplitFixture connects the view to a fake document that
 * counts the start and stop calls, and the tests hand the events straight to the view.
 */
#include "TWPrimarySplitView.h"
#include "FakeLibraryWindowDocument.h"
#include "PasteboardTypes.h"

#include <QtCore/QMimeData>
#include <QtGui/QDragEnterEvent>
#include <QtWidgets/QApplication>
#include <gtest/gtest.h>

namespace {

// Qt hands a drag-leave event only to the target of a drag in progress; a test has none, so it calls the handler.
class LeavableSplitView : public TWPrimarySplitView {
public:
    using TWPrimarySplitView::dragLeaveEvent;
};

struct SplitFixture {
    SplitFixture()
    {
        // The splitter becomes the parent of both panes and deletes them.
        split.addWidget(new QWidget);
        split.addWidget(new QWidget);
        split.setDelegate(&document);
        split.resize(300, 200);
    }

    // Declared before the split view so that it is destroyed after it and the delegate stays valid
    // for the view's whole life.
    FakeLibraryWindowDocument document;
    LeavableSplitView split;
};

TEST(TWPrimarySplitViewTest, DividersAreZeroPointsThick)
{
    TWPrimarySplitView split;
    EXPECT_EQ(split.handleWidth(), 0);
}

TEST(TWPrimarySplitViewTest, RegistersTheDocumentsDragTypesInOrder)
{
    SplitFixture fixture;
    EXPECT_EQ(fixture.split.libraryDocument(), &fixture.document);
    EXPECT_EQ(fixture.split.delegate(), &fixture.document);
    EXPECT_TRUE(fixture.split.acceptDrops());
    // The list comparison depends on order: the vCard type has to come before the URL type.
    EXPECT_EQ(fixture.split.registeredDragMimeTypes(),
              (QStringList{appkit::PasteboardTypes::mimeTypeForType(QStringLiteral("public.vcard")),
                           appkit::PasteboardTypes::mimeTypeForType(QStringLiteral("public.url"))}));
}

TEST(TWPrimarySplitViewTest, DragOfARegisteredTypeStartsAndStopsTrackingButIsNeverAccepted)
{
    SplitFixture fixture;
    // The events keep only a pointer to this data, so it has to outlive them.
    QMimeData data;
    data.setData(appkit::PasteboardTypes::mimeTypeForType(QStringLiteral("public.url")), "https://example.org/");
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&fixture.split, &enter);
    EXPECT_EQ(fixture.document.startTrackingCount, 1);
    EXPECT_FALSE(enter.isAccepted());
    // Copy and link were both on offer, so the ignored action is the view's own answer and not a
    // lack of choices.
    EXPECT_EQ(enter.dropAction(), Qt::IgnoreAction);

    QDragMoveEvent move(QPoint(20, 20), Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&fixture.split, &move);
    EXPECT_FALSE(move.isAccepted());

    QDragLeaveEvent leave;
    fixture.split.dragLeaveEvent(&leave);
    EXPECT_EQ(fixture.document.stopTrackingCount, 1);
}

TEST(TWPrimarySplitViewTest, DragOfOtherTypesIsNotTracked)
{
    SplitFixture fixture;
    QMimeData data;
    data.setText(QStringLiteral("plain words"));
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&fixture.split, &enter);
    QDragLeaveEvent leave;
    // A leave event must not stop tracking that never started, so both counts stay at 0.
    fixture.split.dragLeaveEvent(&leave);
    EXPECT_EQ(fixture.document.startTrackingCount, 0);
    EXPECT_EQ(fixture.document.stopTrackingCount, 0);
    EXPECT_FALSE(enter.isAccepted());
}

TEST(TWPrimarySplitViewTest, WithoutADocumentNothingIsRegistered)
{
    TWPrimarySplitView split;
    // A plain QObject can be set as delegate but does not count as a document, so the view must
    // not accept drops.
    QObject notADocument;
    split.setDelegate(&notADocument);
    EXPECT_EQ(split.libraryDocument(), nullptr);
    EXPECT_FALSE(split.acceptDrops());
}

} // namespace
