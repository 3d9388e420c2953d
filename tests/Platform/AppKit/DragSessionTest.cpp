/*
 * Follows dragged items from the pasteboard to a receiver. Items hold ready values or providers
 * that run on demand; a DragSession turns them into one QDrag with a composed picture and one
 * payload, and PasteboardMimeData::items turns a payload back into items. Within the process the
 * payload still leads to the original items and the session's own data, while a copy of its
 * formats has to be taken apart again. The later tests check the tables behind this: drag
 * operations against Qt drop actions, and pasteboard types against MIME types and their encodings.
 */
#include "DragSession.h"
#include "PasteboardMimeData.h"
#include "PasteboardTypes.h"
#include "PropertyListSerialization.h"

#include <QtGui/QDrag>
#include <QtGui/QImage>
#include <gtest/gtest.h>

#include <memory>

using appkit::DragOperation;
using appkit::DragOperations;
using appkit::DragSession;
using appkit::PasteboardItem;
using appkit::PasteboardMimeData;
using appkit::PasteboardTypes;

namespace {

const QString uuidType = QStringLiteral("com.bramblykestrane.library3.medium-uuid");
const QString dictionaryType = QStringLiteral("com.bramblykestrane.library3.attribute-dictionary");
// A private type travels under its own name behind application/x-.
const QString uuidMime = QStringLiteral("application/x-com.bramblykestrane.library3.medium-uuid");

// Stands in for a library item: the pasteboard reads it only when a receiver asks.
struct Item {
    QString uuid;
    QString title;
    // Counts provider calls, which shows both when the data is fetched and whether it is fetched
    // again.
    int reads = 0;
};

// The uuid is stored at once, while the dictionary and the text are promised. Both providers
// capture the bare pointer, so the Item must stay alive at the same address until they have run or
// been materialized.
PasteboardItem pasteboardItem(Item *item)
{
    PasteboardItem written;
    written.setValue(uuidType, item->uuid);
    written.setProvider(dictionaryType, [item] {
        ++item->reads;
        return QVariantMap{{QStringLiteral("title"), item->title}};
    });
    written.setProvider(PasteboardTypes::String, [item] {
        ++item->reads;
        return item->title;
    });
    return written;
}

// The items are declared before the session because its initializer calls get() on them, and
// members are initialized in declaration order. Holding them by pointer lets a test delete them
// while the session lives on.
struct TwoItems : ::testing::Test {
    std::unique_ptr<Item> first =
        std::make_unique<Item>(Item{QStringLiteral("0B8E7E9E-1111-4C7A-9C53-6F3A2A1B0001"), QStringLiteral("Dune")});
    std::unique_ptr<Item> second =
        std::make_unique<Item>(Item{QStringLiteral("0B8E7E9E-2222-4C7A-9C53-6F3A2A1B0002"), QStringLiteral("Emma")});
    DragSession session{{pasteboardItem(first.get()), pasteboardItem(second.get())},
                        DragOperation::Copy | DragOperation::Generic | DragOperation::Move};
    QObject source;
};

// A plain colour lets a single pixel tell which cover is visible. The fill is needed because a new
// QImage starts with uninitialized pixels.
QImage cover(QColor color, QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}

TEST_F(TwoItems, OneComposedPixmapAndOnePayloadWithThePrivateTypeAndText)
{
    // Both covers fit the 96-point square, and one step of 6 for the second makes 96 + 6 = 102.
    session.setDragImages({cover(Qt::red, QSize(60, 90)), cover(Qt::blue, QSize(90, 60))}, QSize(96, 96));
    QDrag *drag = session.prepare(&source);
    const QPixmap pixmap = drag->pixmap();
    ASSERT_FALSE(pixmap.isNull());
    EXPECT_EQ(pixmap.deviceIndependentSize().toSize(), QSize(102, 102)) << "the second image stacked 6 pt below";
    // The first item lies on top, centred in its square; the second shows where the first leaves room.
    const QImage composed = pixmap.toImage();
    // Positions are given in device-independent points but toImage holds device pixels: at a ratio
    // of 2, point (48, 48) is pixel (96, 96).
    const qreal ratio = pixmap.devicePixelRatio();
    EXPECT_EQ(composed.pixelColor((QPointF(48, 48) * ratio).toPoint()), QColor(Qt::red));
    // Unscaled and centred in a square at the left edge, the 60-wide red cover spans x 18 to 78,
    // so at x 12 the blue one shows.
    EXPECT_EQ(composed.pixelColor((QPointF(12, 50) * ratio).toPoint()), QColor(Qt::blue));

    const QMimeData *data = drag->mimeData();
    EXPECT_TRUE(data->hasFormat(uuidMime));
    EXPECT_TRUE(data->hasFormat(QStringLiteral("text/plain")));
    // Text is joined with one line per item, whereas the private type carries a property list with
    // one entry per item, in item order.
    EXPECT_EQ(data->text(), QStringLiteral("Dune\nEmma"));
    const QVariant uuids = foundation::PropertyListSerialization::propertyListWithData(data->data(uuidMime));
    EXPECT_EQ(uuids.toList(), (QVariantList{first->uuid, second->uuid}));
}

TEST_F(TwoItems, PromisedDataIsReadOnlyWhenAskedAndOnce)
{
    QDrag *drag = session.prepare(&source);
    EXPECT_EQ(first->reads, 0);
    EXPECT_EQ(second->reads, 0);
    // The first call runs the text provider of each item and the second uses the kept result, so
    // the counts end at 1, not 2. The dictionary providers do not run at all, or the counts would
    // be higher.
    drag->mimeData()->text();
    drag->mimeData()->text();
    EXPECT_EQ(first->reads, 1);
    EXPECT_EQ(second->reads, 1);
}

TEST_F(TwoItems, ItemsDeletedAfterTheDragStartsCanStillBeDropped)
{
    QDrag *drag = session.prepare(&source);
    // What deleting an item does first: every pasteboard item naming it delivers its promises.
    for (std::unique_ptr<Item> *item : {&first, &second}) {
        // This has to come before reset(): the providers point into the Item, so afterwards they
        // could no longer be run. Once materialized, the values are held by the pasteboard item
        // itself.
        PasteboardMimeData::materializeItemsWithValue(uuidType, (*item)->uuid);
        item->reset();
    }
    const QList<PasteboardItem> dropped = PasteboardMimeData::items(drag->mimeData());
    ASSERT_EQ(dropped.size(), 2);
    EXPECT_EQ(dropped.at(1).value(dictionaryType).toMap().value(QStringLiteral("title")), QStringLiteral("Emma"));
    EXPECT_EQ(drag->mimeData()->text(), QStringLiteral("Dune\nEmma"));
}

TEST_F(TwoItems, AnotherProcessReadsTheItemsBackFromTheFormats)
{
    QDrag *drag = session.prepare(&source);
    // What a receiver in another process sees: the formats, copied.
    QMimeData foreign;
    for (const QString &format : drag->mimeData()->formats())
        foreign.setData(format, drag->mimeData()->data(format));
    // With nothing but formats to go by, the items are rebuilt from the lists of the private
    // types: entry 0 of each list belongs to the first item, entry 1 to the second.
    const QList<PasteboardItem> items = PasteboardMimeData::items(&foreign);
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items.at(0).value(uuidType), first->uuid);
    EXPECT_EQ(items.at(1).value(dictionaryType).toMap().value(QStringLiteral("title")), QStringLiteral("Emma"));
    EXPECT_FALSE(items.at(0).hasType(PasteboardTypes::String)) << "text of several items belongs to none";

    // The session's number is not among the formats, so a payload from elsewhere reports 0.
    EXPECT_EQ(DragSession::sequenceNumber(&foreign), 0);
    // Without a session the operations are derived from the actions Qt offers; the Generic and
    // Move this session allowed are lost.
    EXPECT_EQ(DragSession::sourceOperations(&foreign, Qt::CopyAction | Qt::LinkAction),
              DragOperation::Copy | DragOperation::Link);
}

TEST_F(TwoItems, TheSessionKeepsItsNumberAndTheOperationsQtCannotCarry)
{
    QDrag *drag = session.prepare(&source);
    // A session without items still takes a number, and a later session gets a higher one.
    DragSession next({}, DragOperation::Copy);
    EXPECT_GT(next.sequenceNumber(), session.sequenceNumber());
    EXPECT_EQ(DragSession::sequenceNumber(drag->mimeData()), session.sequenceNumber());
    // Qt is said to offer just Copy, yet all three operations come back, because the payload still
    // knows its session. Generic could not come through Qt, having no drop action.
    EXPECT_EQ(DragSession::sourceOperations(drag->mimeData(), Qt::CopyAction),
              DragOperation::Copy | DragOperation::Generic | DragOperation::Move);
}

TEST(DragSessionTest, OperationsMapToDropActions)
{
    struct Case {
        DragOperation operation;
        Qt::DropActions actions;
    };
    const Case cases[] = {
        {DragOperation::Copy, Qt::CopyAction}, {DragOperation::Link, Qt::LinkAction},
        {DragOperation::Move, Qt::MoveAction}, {DragOperation::Generic, {}},
        {DragOperation::Private, {}},          {DragOperation::Delete, {}},
    };
    for (const Case &test : cases) {
        EXPECT_EQ(DragSession::dropActions(test.operation), test.actions) << int(test.operation);
        // Generic, Private and Delete all map to no action, so there is no way back from them and
        // the reverse is checked for the other three.
        if (test.actions)
            EXPECT_EQ(DragSession::operation(Qt::DropAction(test.actions.toInt())), test.operation);
    }
    EXPECT_EQ(DragSession::operation(Qt::IgnoreAction), DragOperation::None);
    // A set of actions is translated flag by flag.
    EXPECT_EQ(DragSession::operations(Qt::CopyAction | Qt::MoveAction), DragOperation::Copy | DragOperation::Move);
}

TEST(PasteboardTypesTest, TypesAndMimeTypesMapBothWays)
{
    struct Case {
        QString type;
        QString mimeType;
    };
    const Case cases[] = {
        {PasteboardTypes::String, QStringLiteral("text/plain")},
        {QStringLiteral("public.html"), QStringLiteral("text/html")},
        {QStringLiteral("public.url"), QStringLiteral("text/uri-list")},
        {QStringLiteral("public.rtf"), QStringLiteral("text/rtf")},
        {QStringLiteral("public.png"), QStringLiteral("image/png")},
        {uuidType, uuidMime},
        {dictionaryType, QStringLiteral("application/x-com.bramblykestrane.library3.attribute-dictionary")},
    };
    for (const Case &test : cases) {
        EXPECT_EQ(PasteboardTypes::mimeTypeForType(test.type), test.mimeType) << test.type.toStdString();
        EXPECT_EQ(PasteboardTypes::typeForMimeType(test.mimeType), test.type) << test.mimeType.toStdString();
    }
    // Parameters after the semicolon, such as the charset, do not affect the type.
    EXPECT_EQ(PasteboardTypes::typeForMimeType(QStringLiteral("text/plain;charset=utf-8")), PasteboardTypes::String);
    // File promises have no format here; the writer leaves them out.
    EXPECT_EQ(PasteboardTypes::mimeTypeForType(QStringLiteral("com.apple.pasteboard.promised-file-content-type")),
              QString());
    // The application/x- prefix alone is not enough for a name to be taken as a pasteboard type.
    EXPECT_EQ(PasteboardTypes::typeForMimeType(QStringLiteral("application/x-com.bramblykestrane.library3.library")),
              QString())
        << "a declared file type is not a pasteboard payload";
}

TEST(PasteboardTypesTest, OutsideDataIsReadByItsType)
{
    // In a URI list, lines starting with # are comments and lines end in CRLF; the value is the
    // first real address, and the second one is dropped.
    EXPECT_EQ(
        PasteboardTypes::valueForData(QStringLiteral("public.url"),
                                      "# a comment\r\nhttps://example.org/dp/B000000001\r\nhttps://example.org/b\r\n"),
        QStringLiteral("https://example.org/dp/B000000001"));
    // Private types are read as property lists, and bytes that do not parse give an invalid
    // QVariant.
    EXPECT_FALSE(PasteboardTypes::valueForData(uuidType, "not a property list").isValid());
    // Writing percent-encodes characters outside ASCII by their UTF-8 bytes, so ä becomes %C3%A4,
    // and ends the line with CRLF.
    EXPECT_EQ(PasteboardTypes::dataForValue(QStringLiteral("public.url"), QStringLiteral("https://example.org/ä")),
              QByteArray("https://example.org/%C3%A4\r\n"));

    // A page dragged from a browser is one item with every public format.
    QMimeData browser;
    browser.setData(QStringLiteral("text/uri-list"), "https://example.org/dp/B000000001\r\n");
    browser.setHtml(QStringLiteral("<a href='https://example.org/dp/B000000001'>Dune</a>"));
    const QList<PasteboardItem> items = PasteboardMimeData::items(&browser);
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items.at(0).value(QStringLiteral("public.url")), QStringLiteral("https://example.org/dp/B000000001"));
    EXPECT_TRUE(items.at(0).value(QStringLiteral("public.html")).toString().contains(QStringLiteral("Dune")));
}

} // namespace
