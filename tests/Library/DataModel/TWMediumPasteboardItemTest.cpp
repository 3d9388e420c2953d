/*
 * Checks what a medium puts on a pasteboard: the HTML table fragment, the types it offers with
 * their writing options, and the mime data that a receiver reads. PictureDocument supplies the
 * picture for the fragment and records how it was asked. The copy and drag tests build the mime
 * data first, change the title next and read last, so the title that comes back tells whether a
 * value was written at once or made on request. That order must stay, because reading the HTML
 * before the change would settle the promise too early.
 */
#include "MediumTestSupport.h"

#include "Image.h"
#include "TWAmazonFetchOperation.h"
#include "TWMediumPasteboardItem.h"
#include "PasteboardMimeData.h"
#include "PasteboardTypes.h"
#include "UniformType.h"

#include <QtCore/QRegularExpression>
#include <QtGui/QImage>

#include <gtest/gtest.h>

namespace {

// Renders every item as a wide red picture and counts the renderings, so a test sees when the HTML is made.
class PictureDocument : public FakeMediumDocument {
public:
    // The picture is 400 by 200 whatever size is asked for, so shrinking it is left to the code
    // under test. The counter goes up before the hasPictures check, so a request that gets no
    // picture counts as a rendering too.
    graphics::ImageRef CGImageForMedium(const TWManagedAbstractMedium &, const QSize &sizeInPixels, bool) const override
    {
        ++renderings;
        requestedSize = sizeInPixels;
        if (!hasPictures)
            return nullptr;
        QImage picture(400, 200, QImage::Format_ARGB32);
        picture.fill(Qt::red);
        return graphics::Image::create(picture);
    }

    bool hasPictures = true;
    // Mutable because the override that records the request is const.
    mutable int renderings = 0;
    mutable QSize requestedSize;
};

// Mime data is keyed by mime names while the item speaks in pasteboard types, so the tests
// translate before they compare formats or fetch bytes.
QString mime(const QString &type)
{
    return appkit::PasteboardTypes::mimeTypeForType(type);
}

// Builds mime data holding a single item. The pasteboard name is passed along because it decides
// which values are written immediately and which are promised.
std::unique_ptr<appkit::PasteboardMimeData> onPasteboard(std::shared_ptr<TWManagedAbstractMedium> medium,
                                                         const QString &pasteboardName)
{
    return std::make_unique<appkit::PasteboardMimeData>(
        QList<appkit::PasteboardItem>{TWMediumPasteboardItem::pasteboardItem(std::move(medium), pasteboardName)});
}

// The first item's value of one of the application's own types, as a receiver reads it from the bytes.
QVariant privateValue(const QMimeData &data, const QString &type)
{
    // The decoded value is a list, and its first entry belongs to the first item. An empty list
    // gives an invalid QVariant instead of an out-of-range access, so a missing value fails the
    // comparison in the test and doesn't crash it.
    return appkit::PasteboardTypes::valueForData(type, data.data(mime(type))).toList().value(0);
}

// The Base64 text of the picture in a fragment.
QString pictureText(const QString &fragment)
{
    // The match ends at the apostrophe that closes the src attribute, which can't occur in Base64.
    // Without a match the captured text is a null string.
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("base64,([A-Za-z0-9+/=]*)'")).match(fragment);
    return match.captured(1);
}

class TWMediumPasteboardItemTest : public ::testing::Test {
protected:
    PictureDocument document;
    const QString isbn = QStringLiteral("0140449132");
};

TEST_F(TWMediumPasteboardItemTest, FragmentEscapesTextAndKeepsThePictureSmall)
{
    const auto medium =
        document.insertMedium({{QStringLiteral("type"), QStringLiteral("Book")},
                               {QStringLiteral("title"), QStringLiteral("A & <B>")},
                               {QStringLiteral("creatorsCompositeString"), QStringLiteral("O'Brien & Co\nSmith")},
                               {QStringLiteral("asin"), isbn}});
    const QString fragment = medium->simpleTableHTMLFragment();
    // The request names a square box of 130 by 130, not the final size, since the proportions are
    // known once the picture has arrived.
    EXPECT_EQ(document.requestedSize, QSize(130, 130));
    EXPECT_TRUE(fragment.contains(QStringLiteral("<b style='font-size:16px;'>A &amp; &lt;B&gt;</b>")))
        << qPrintable(fragment);
    // The creators' text holds two lines, and the part before the line break is what appears, with
    // its apostrophe and ampersand escaped.
    EXPECT_TRUE(fragment.contains(QStringLiteral("><i>O&apos;Brien &amp; Co</i></a><br>"))) << qPrintable(fragment);
    EXPECT_FALSE(fragment.contains(QStringLiteral("Smith"))) << "only the first creator";
    // No value of a single-quoted attribute may hold an apostrophe or a bare ampersand.
    const QRegularExpression attribute(QStringLiteral("=\\s*'([^']*)'"));
    // The lookahead finds an ampersand that doesn't start one of the five named entities. A link
    // with several query parameters would trip it if its separators were written unescaped.
    for (const QRegularExpressionMatch &match : attribute.globalMatch(fragment))
        EXPECT_FALSE(match.captured(1).contains(QRegularExpression(QStringLiteral("&(?!amp;|apos;|quot;|lt;|gt;)"))))
            << qPrintable(match.captured(1));

    // The expected link is built by the same function that makes the store address, then escaped
    // for use inside an attribute. The fragment must contain it twice, once around the picture and
    // once around the title.
    QString storeLink = TWAmazonFetchOperation::urlToViewMediumOnAmazonWithASIN(isbn, QStringLiteral("us"))
                            .toString(QUrl::FullyEncoded);
    storeLink.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    EXPECT_TRUE(fragment.startsWith(QStringLiteral("<table><tr><td align='right'><a href='") + storeLink + "'><img "))
        << qPrintable(fragment);
    EXPECT_TRUE(fragment.contains(QStringLiteral("</a></td><td><a style='text-decoration:none; color:black;' href='") +
                                  storeLink + "'><b "));
    EXPECT_TRUE(fragment.endsWith(QStringLiteral("</td></tr></table><br>")));

    // At most 130 pixels on the longer side, in the picture's proportions.
    EXPECT_TRUE(fragment.contains(QStringLiteral("width='130' height='65'"))) << qPrintable(fragment);
    // Decoding the embedded PNG shows that the pixels themselves were reduced: 400 by 200 scaled
    // by 130/400 gives 130 by 65. Correct width and height attributes alone would also pass with a
    // full-size picture inside.
    const QImage picture = QImage::fromData(QByteArray::fromBase64(pictureText(fragment).toLatin1()), "PNG");
    EXPECT_EQ(picture.size(), QSize(130, 65));
}

TEST_F(TWMediumPasteboardItemTest, FragmentWithoutStoreLinkOrCreators)
{
    // With neither a store number nor creators, the fragment must have no link around the picture
    // or the title and no italic line.
    const auto medium = document.insertMedium({{QStringLiteral("title"), QStringLiteral("Notes")}});
    const QString fragment = medium->simpleTableHTMLFragment();
    // The picture text is taken from the fragment itself, so everything around it can be compared
    // exactly without fixing the PNG encoder's output in the test.
    EXPECT_EQ(fragment, QStringLiteral("<table><tr><td align='right'><img border='0px' src='data:image/png;base64,") +
                            pictureText(fragment) +
                            QStringLiteral("' width='130' height='65'></td><td><b style='font-size:16px;'>Notes</b>"
                                           "<br></td></tr></table><br>"));

    // The flag is read at every rendering, so switching it off affects the next fragment of the
    // same medium.
    document.hasPictures = false;
    EXPECT_TRUE(medium->simpleTableHTMLFragment().isNull()) << "no picture, no fragment";
    const auto copied = onPasteboard(medium, TWGeneralPasteboardName);
    // The HTML has to be requested before the formats are looked at. The request is what reveals
    // that the promise yields nothing, and the format is dropped after that.
    EXPECT_TRUE(copied->html().isEmpty());
    EXPECT_FALSE(copied->formats().contains(QStringLiteral("text/html"))) << "once asked, an empty promise is gone";
}

TEST_F(TWMediumPasteboardItemTest, WritingOptionsByPasteboard)
{
    const auto medium = document.insertMedium();
    // The order matters twice: writableTypesForPasteboard must return exactly this sequence, and
    // the option lists below are matched to it by position.
    const QStringList types{TWMediumUUIDPasteboardType,
                            TWMediumAttributeDictionaryPasteboardType,
                            TWPromisedFileContentTypePasteboardType,
                            foundation::kUTTypeHTML,
                            foundation::kUTTypePlainText,
                            foundation::kUTTypeURL};
    const auto promised = TWPasteboardWritingOptions::Promised;
    const auto none = TWPasteboardWritingOptions::None;
    struct Case {
        QString pasteboard;
        QList<TWPasteboardWritingOptions> options;
    };
    // Entry i of the options belongs to entry i of types. At index 3 the HTML is promised on both
    // pasteboards, while at index 4 plain text is written at once for the general pasteboard and
    // promised for a drag.
    const QList<Case> cases{
        {TWGeneralPasteboardName, {none, none, none, promised, none, none}},
        {TWDragPasteboardName, {none, promised, promised, promised, promised, none}},
    };
    for (const Case &testCase : cases) {
        EXPECT_EQ(medium->writableTypesForPasteboard(testCase.pasteboard), types);
        for (qsizetype i = 0; i < types.size(); ++i)
            EXPECT_EQ(medium->writingOptionsForType(types[i], testCase.pasteboard), testCase.options[i])
                << qPrintable(testCase.pasteboard) << " " << qPrintable(types[i]);
    }
    // A type that the medium doesn't offer gives a null value, not an empty one.
    EXPECT_TRUE(medium->pasteboardPropertyListForType(QStringLiteral("public.tiff")).isNull());
}

TEST_F(TWMediumPasteboardItemTest, CopyingWritesAtOnceAndPromisesOnlyTheHTML)
{
    const auto medium =
        document.insertMedium({{QStringLiteral("title"), QStringLiteral("Dune")}, {QStringLiteral("asin"), isbn}});
    const auto copied = onPasteboard(medium, TWGeneralPasteboardName);
    // List equality also checks the order, which follows the order of the writable types. The HTML
    // is listed although nothing has been rendered yet.
    EXPECT_EQ(copied->formats(),
              (QStringList{mime(TWMediumUUIDPasteboardType), mime(TWMediumAttributeDictionaryPasteboardType),
                           mime(TWPromisedFileContentTypePasteboardType), QStringLiteral("text/html"),
                           QStringLiteral("text/plain"), QStringLiteral("text/uri-list")}));
    EXPECT_EQ(mime(TWMediumUUIDPasteboardType),
              QStringLiteral("application/x-com.bramblykestrane.library3.medium-uuid"));
    EXPECT_EQ(document.renderings, 0) << "the HTML waits for a receiver";

    // What was copied stays as it was when the item changes.
    medium->setTitle(QStringLiteral("Dune Messiah"));
    EXPECT_EQ(privateValue(*copied, TWMediumUUIDPasteboardType), medium->uuidString());
    // These attributes were stored when the item was copied, so they still carry the title from
    // before the change.
    const QVariantMap attributes = privateValue(*copied, TWMediumAttributeDictionaryPasteboardType).toMap();
    EXPECT_EQ(attributes.value(QStringLiteral("uuidString")).toString(), medium->uuidString());
    EXPECT_EQ(attributes.value(QStringLiteral("title")).toString(), QStringLiteral("Dune"));
    EXPECT_EQ(privateValue(*copied, TWPromisedFileContentTypePasteboardType), foundation::kMediumStubType);
    EXPECT_EQ(copied->text(), QStringLiteral("Dune"));
    // Stops the test here if the list is empty, since first() on an empty list is not allowed.
    ASSERT_EQ(copied->urls().size(), 1);
    EXPECT_EQ(copied->urls().first(), TWAmazonFetchOperation::urlToViewMediumOnAmazonWithASIN(isbn, "us"));

    // Unlike the plain text above, the HTML is made now, after the change of title, so it shows
    // the new one. The whole value is the table fragment wrapped in html and body tags.
    const QString html = copied->html();
    EXPECT_TRUE(html.startsWith(QStringLiteral("<html><body><table>")) &&
                html.endsWith(QStringLiteral("</body></html>")))
        << qPrintable(html);
    EXPECT_TRUE(html.contains(QStringLiteral("Dune Messiah")));
    // Reading the HTML again must return the stored result. Together with the count of one
    // rendering this shows that the promise was kept, not carried out a second time.
    EXPECT_EQ(copied->html(), html);
    EXPECT_EQ(document.renderings, 1) << "made once, on the first request";
}

TEST_F(TWMediumPasteboardItemTest, DraggingPromisesAllButTheUUIDAndTheURL)
{
    // This medium has no store number, which is what the last check of the test relies on.
    const auto medium = document.insertMedium({{QStringLiteral("title"), QStringLiteral("Dune")}});
    const auto dragged = onPasteboard(medium, TWDragPasteboardName);
    medium->setTitle(QStringLiteral("Dune Messiah"));
    EXPECT_EQ(privateValue(*dragged, TWMediumUUIDPasteboardType), medium->uuidString());
    EXPECT_EQ(dragged->text(), QStringLiteral("Dune Messiah")) << "promised content is made when asked for";
    // The URL type is among the writable types, but without a value it must not show up as a
    // format.
    EXPECT_FALSE(dragged->formats().contains(QStringLiteral("text/uri-list"))) << "no store link without a store number";
}

} // namespace
