/*
 * Checks how pasteboard contents become proxies that carry a medium's attributes, and what such a
 * proxy offers when it is written to a pasteboard itself. Items made from library media, plain
 * dictionaries, browser links, web pages and rich text go in through two entry points:
 * initWithPasteboardItem reads one item as one medium, while
 * pasteboardProxiesWithEmbeddedURLsInPasteboardItem collects the product links inside a page or
 * text. Both take the library document, which is where a UUID is matched with a live medium. Tests
 * that delete a medium must process the context's pending changes before they look again.
 */
#include "MediumTestSupport.h"

#include "Image.h"
#include "PasteboardMimeData.h"
#include "PasteboardTypes.h"
#include "TWAmazonFetchOperation.h"
#include "TWMediumAttributesPasteboardProxy.h"
#include "TWMediumPasteboardItem.h"
#include "UniformType.h"

#include <QtCore/QBuffer>
#include <QtCore/QMimeData>
#include <QtGui/QImage>
#include <QtGui/QTextDocument>

#include <gtest/gtest.h>

namespace {

using Proxy = TWMediumAttributesPasteboardProxy;

// Every item renders as a small picture, so the HTML of a copied item can be made.
class PictureDocument : public FakeMediumDocument {
public:
    // Ignores the medium and the requested size, so the picture is the same 40 by 40 square for
    // each call.
    graphics::ImageRef CGImageForMedium(const TWManagedAbstractMedium &, const QSize &, bool) const override
    {
        QImage picture(40, 40, QImage::Format_ARGB32);
        picture.fill(Qt::blue);
        return graphics::Image::create(picture);
    }
};

// Returns real PNG bytes of the given size, so the code under test has to decode them as it would
// a copied picture. The fill is needed because a new QImage starts with undefined pixels.
QByteArray pngData(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::green);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}

// Builds the link with the application's own function, so the tests follow its hosts and paths
// instead of repeating them. Full encoding leaves plain ASCII that can be placed in HTML, RTF or a
// browser link.
QString productPage(const QString &asin, const QString &countryCode)
{
    return TWAmazonFetchOperation::urlToViewMediumOnAmazonWithASIN(asin, countryCode).toString(QUrl::FullyEncoded);
}

// A browser's link with its title, as another program puts it on the clipboard (UTF-16, URL then title).
QByteArray mozURL(const QString &url, const QString &title)
{
    const QString text = url + QStringLiteral("\n") + title;
    // The length is in bytes, two for each UTF-16 unit: "a\nb" has three units and gives six
    // bytes, in the machine's byte order and without a terminator. The constructor copies them, so
    // the result outlives `text`.
    return QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
}

// GoogleTest makes a new fixture object for each test, so every test starts with a document of its
// own and sees no media inserted by another.
class TWMediumAttributesPasteboardProxyTest : public ::testing::Test {
protected:
    PictureDocument document;
    const QString dune = QStringLiteral("0441172717");
    const QString odyssey = QStringLiteral("0140449132");
};

TEST_F(TWMediumAttributesPasteboardProxyTest, ItemDraggedInsideTheLibraryReferencesTheLiveItem)
{
    const auto medium = document.insertMedium(
        {{QStringLiteral("title"), QStringLiteral("Dune")}, {QStringLiteral("type"), QStringLiteral("Book")}});
    // The item is made before the title changes. Whatever it carries by value still says "Dune",
    // which lets the checks below tell live attributes from copied ones.
    const appkit::PasteboardItem item = TWMediumPasteboardItem::pasteboardItem(medium, TWDragPasteboardName);
    medium->setTitle(QStringLiteral("Dune Messiah"));

    const auto proxy = Proxy::initWithPasteboardItem(item, &document);
    ASSERT_TRUE(proxy);
    EXPECT_EQ(proxy->libraryDocument(), &document);
    EXPECT_EQ(proxy->referencedPhysicalMedium(), medium);
    EXPECT_EQ(proxy->referencedConceptualMedium(), medium);
    EXPECT_EQ(proxy->attributeDictionary(), medium->attributeDictionary());
    EXPECT_EQ(proxy->attributeDictionary().value(QStringLiteral("title")).toString(), QStringLiteral("Dune Messiah"))
        << "the live item's attributes, not the dragged ones";
    EXPECT_TRUE(proxy->dragImage().isNull());
    EXPECT_FALSE(Proxy::initWithPasteboardItem(item, nullptr)) << "never without a document";
}

TEST_F(TWMediumAttributesPasteboardProxyTest, ItemOfAnotherLibraryArrivesAsItsDictionary)
{
    const auto ours = document.insertMedium({{QStringLiteral("title"), QStringLiteral("Ours")}});
    // An empty uuidOnItem leaves the UUID type off the item altogether. An empty uuidInDictionary
    // puts the number 42 under "uuidString" instead, a value that must not be taken for a UUID.
    struct Case {
        const char *name;
        QString uuidOnItem;
        QString uuidInDictionary;
        bool matchesOurs;
    };
    const QString foreign = QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF");
    const QList<Case> cases{
        {"unknown UUID and dictionary", foreign, foreign, false},
        {"dictionary naming our item", QString(), ours->uuidString(), true},
        {"UUID of a dictionary that is not a string", QString(), QString(), false},
    };
    for (const Case &testCase : cases) {
        appkit::PasteboardItem item;
        if (!testCase.uuidOnItem.isEmpty())
            item.setValue(TWMediumUUIDPasteboardType, testCase.uuidOnItem);
        QVariantMap dictionary{{QStringLiteral("title"), QStringLiteral("Theirs")}};
        dictionary.insert(QStringLiteral("uuidString"),
                          testCase.uuidInDictionary.isEmpty() ? QVariant(42) : QVariant(testCase.uuidInDictionary));
        item.setValue(TWMediumAttributeDictionaryPasteboardType, dictionary);

        const auto proxy = Proxy::initWithPasteboardItem(item, &document);
        ASSERT_TRUE(proxy) << testCase.name;
        // The dictionary comes back as it arrived, even when its UUID names our item: the title
        // stays "Theirs", though the medium found is called "Ours".
        EXPECT_EQ(proxy->attributeDictionary(), dictionary) << testCase.name;
        EXPECT_EQ(proxy->referencedAbstractMedium() != nullptr, testCase.matchesOurs) << testCase.name;
    }

    // A value of the wrong kind under the dictionary type must give no proxy, rather than one with
    // empty attributes.
    appkit::PasteboardItem notADictionary;
    notADictionary.setValue(TWMediumAttributeDictionaryPasteboardType, QStringLiteral("not a dictionary"));
    EXPECT_FALSE(Proxy::initWithPasteboardItem(notADictionary, &document));
}

TEST_F(TWMediumAttributesPasteboardProxyTest, UUIDOfADeletedItemWithoutDictionaryGivesNoProxy)
{
    const auto medium = document.insertMedium({{QStringLiteral("title"), QStringLiteral("Gone")}});
    appkit::PasteboardItem item;
    item.setValue(TWMediumUUIDPasteboardType, medium->uuidString());
    // Shows that the UUID alone is enough while the medium exists, so the failure further down can
    // only come from the deletion.
    ASSERT_TRUE(Proxy::initWithPasteboardItem(item, &document));

    document.libraryManagedObjectContext()->deleteObject(medium);
    // Makes the context carry out the deletion now, before the UUID is looked up again.
    document.libraryManagedObjectContext()->processPendingChanges();
    EXPECT_FALSE(Proxy::initWithPasteboardItem(item, &document));
    // No list at all is expected here, which is different from the empty list that a web page
    // without links gives.
    const auto embedded = Proxy::pasteboardProxiesWithEmbeddedURLsInPasteboardItem(item, &document);
    EXPECT_FALSE(embedded) << "no web page or rich text to look into either";
}

TEST_F(TWMediumAttributesPasteboardProxyTest, StoreLinkFromABrowserGivesItsAttributes)
{
    struct Case {
        const char *name;
        QString url;
        QString linkName;
        bool withImage;
        QVariantMap expected;
        bool expectImage;
    };
    // The link's name becomes the title, except "Product Image", which names a picture and is left
    // out. A host that is no known marketplace still gives the ASIN from its path, but no country.
    // The last case has a bare space in the query part, and the ASIN must still be found.
    const QList<Case> cases{
        {"titled link with picture", productPage(dune, QStringLiteral("ca")), QStringLiteral("Dune (Paperback)"), true,
         {{"asin", dune}, {"countryCode", "ca"}, {"title", "Dune (Paperback)"}}, true},
        {"the product's image link", productPage(dune, QStringLiteral("us")), QStringLiteral("Product Image"), false,
         {{"asin", dune}, {"countryCode", "us"}}, false},
        {"host that is no marketplace", QStringLiteral("https://shop.example.org/dp/") + odyssey, QString(), false,
         {{"asin", odyssey}}, false},
        {"unescaped characters in the link", productPage(dune, QStringLiteral("us")) + QStringLiteral("&x=a b"),
         QString(), false, {{"asin", dune}, {"countryCode", "us"}}, false},
    };
    for (const Case &testCase : cases) {
        QMimeData data;
        data.setData(QStringLiteral("text/x-moz-url"), mozURL(testCase.url, testCase.linkName));
        if (testCase.withImage)
            data.setData(QStringLiteral("image/png"), pngData(300, 100));
        // Goes through the same conversion from mime data that a real paste or drop would use, so
        // link, name and picture must end up together in one item.
        const QList<appkit::PasteboardItem> items = appkit::PasteboardMimeData::items(&data);
        ASSERT_EQ(items.size(), 1) << testCase.name;

        const auto proxy = Proxy::initWithPasteboardItem(items.first(), &document);
        ASSERT_TRUE(proxy) << testCase.name;
        EXPECT_EQ(proxy->attributeDictionary(), testCase.expected) << testCase.name;
        EXPECT_EQ(!proxy->dragImage().isNull(), testCase.expectImage) << testCase.name;
        // A store link names a product, not something in the library, so no medium is referenced
        // even though the document was passed in.
        EXPECT_FALSE(proxy->referencedAbstractMedium()) << testCase.name;
    }
}

TEST_F(TWMediumAttributesPasteboardProxyTest, LinkThatIsNoProductPageGivesNoProxy)
{
    QMimeData data;
    data.setUrls({QUrl(QStringLiteral("https://www.example.org/about"))});
    const QList<appkit::PasteboardItem> items = appkit::PasteboardMimeData::items(&data);
    // Makes sure the link did arrive as an item; otherwise the missing proxy below would show
    // nothing about the link itself.
    ASSERT_EQ(items.size(), 1);
    EXPECT_FALSE(Proxy::initWithPasteboardItem(items.first(), &document));
    EXPECT_TRUE(Proxy::primordialAttributesDictionaryFromAmazonURL(QUrl(QStringLiteral("https://www.example.org/about")))
                    .isEmpty());
}

// What another program puts on the clipboard as a web page: three links to two products, and one elsewhere.
TEST_F(TWMediumAttributesPasteboardProxyTest, WebPageWithLinksGivesOneProxyPerProductInLinkOrder)
{
    QMimeData data;
    // Of the five links, the second one to the Odyssey repeats the first and the home page names
    // no product, so three proxies remain. The link to the unknown host has the same ASIN as the
    // first but no country, and therefore counts separately. Passing all three values to one arg()
    // call replaces them in a single pass, so percent signs in an encoded URL are not taken for
    // placeholders.
    data.setHtml(QStringLiteral("<html><body><p><a href='%1'>Odyssey</a> and <a href='%2'>Dune</a>, "
                                "again <a href='%1'>the Odyssey</a>, <a href='https://www.example.org/'>home</a>, "
                                "<a href='https://shop.example.org/gp/product/%3'>elsewhere</a></p></body></html>")
                     .arg(productPage(odyssey, QStringLiteral("ca")), productPage(dune, QStringLiteral("us")),
                          odyssey));
    const QList<appkit::PasteboardItem> items = appkit::PasteboardMimeData::items(&data);
    ASSERT_EQ(items.size(), 1);
    EXPECT_FALSE(Proxy::initWithPasteboardItem(items.first(), &document)) << "a page is no item by itself";

    const auto proxies = Proxy::pasteboardProxiesWithEmbeddedURLsInPasteboardItem(items.first(), &document);
    ASSERT_TRUE(proxies);
    ASSERT_EQ(proxies->size(), 3);
    EXPECT_EQ(proxies->at(0).attributeDictionary(),
              (QVariantMap{{"asin", odyssey}, {"countryCode", "ca"}}));
    EXPECT_EQ(proxies->at(1).attributeDictionary(), (QVariantMap{{"asin", dune}, {"countryCode", "us"}}));
    EXPECT_EQ(proxies->at(2).attributeDictionary(), (QVariantMap{{"asin", odyssey}})) << "unknown host: no country";
    for (const Proxy &proxy : *proxies) {
        EXPECT_FALSE(proxy.referencedAbstractMedium());
        EXPECT_TRUE(proxy.dragImage().isNull());
    }
}

TEST_F(TWMediumAttributesPasteboardProxyTest, RichTextLinksAndTextsWithoutLinks)
{
    appkit::PasteboardItem richText;
    // Both fields hold the same address, as arg() fills in each %1, so the two links must give a
    // single proxy. The text is set as bytes, the form in which RTF is exchanged.
    richText.setValue(foundation::kUTTypeRTF,
                      QStringLiteral("{\\rtf1\\ansi {\\field{\\*\\fldinst{HYPERLINK \"%1\"}}{\\fldrslt Dune}} and "
                                     "{\\field{\\*\\fldinst{HYPERLINK \"%1\"}}{\\fldrslt again}}}")
                          .arg(productPage(dune, QStringLiteral("ca")))
                          .toLatin1());
    const auto fromRichText = Proxy::pasteboardProxiesWithEmbeddedURLsInPasteboardItem(richText, &document);
    ASSERT_TRUE(fromRichText);
    ASSERT_EQ(fromRichText->size(), 1);
    EXPECT_EQ(fromRichText->first().attributeDictionary(), (QVariantMap{{"asin", dune}, {"countryCode", "ca"}}));

    appkit::PasteboardItem page;
    // The anchor has no href and so counts as no link. The result is a list with nothing in it,
    // because the item was a page that could be searched.
    page.setValue(foundation::kUTTypeHTML, QStringLiteral("<p>No <b>links</b> <a>here</a></p>"));
    const auto fromPage = Proxy::pasteboardProxiesWithEmbeddedURLsInPasteboardItem(page, &document);
    ASSERT_TRUE(fromPage);
    EXPECT_TRUE(fromPage->isEmpty());

    appkit::PasteboardItem text;
    // The text is a valid product address, so it is the type of the item that decides here, not
    // its content.
    text.setValue(foundation::kUTTypePlainText, productPage(dune, QStringLiteral("us")));
    EXPECT_FALSE(Proxy::pasteboardProxiesWithEmbeddedURLsInPasteboardItem(text, &document))
        << "plain text is neither a web page nor rich text";
}

// A proxy needs a document and, besides that, either some attributes or a medium. The four calls
// leave out the document, then both of the others, then the attributes, then the medium; only the
// first two must fail.
TEST_F(TWMediumAttributesPasteboardProxyTest, DesignatedInitialiserKeepsTheInvariant)
{
    const auto medium = document.insertMedium();
    EXPECT_FALSE(Proxy::initWithAttributeDictionary({{"asin", dune}}, {}, nullptr, nullptr));
    EXPECT_FALSE(Proxy::initWithAttributeDictionary({}, {}, nullptr, &document));
    EXPECT_TRUE(Proxy::initWithAttributeDictionary({}, {}, medium, &document));
    EXPECT_TRUE(Proxy::initWithAttributeDictionary({{"asin", dune}}, {}, nullptr, &document));
}

TEST_F(TWMediumAttributesPasteboardProxyTest, DragImageIsScaledToTheShorterSideOfTheSize)
{
    const QImage image = QImage::fromData(pngData(400, 200));
    const auto proxy = Proxy::initWithAttributeDictionary({{"asin", dune}}, image, nullptr, &document);
    ASSERT_TRUE(proxy);
    // The shorter side of 100 by 80 is 80, and the picture is fitted into a square of that size
    // with its proportions kept: 400 by 200 shrinks by five to 80 by 40.
    const auto provider = proxy->imageComponentsProviderForSize(QSizeF(100, 80));
    ASSERT_TRUE(provider);
    // The provider is a function that makes the components when called; nothing is checked about
    // the picture until then.
    const QList<TWDraggingImageComponent> components = provider();
    ASSERT_EQ(components.size(), 1);
    EXPECT_EQ(components.first().key, QStringLiteral("icon"));
    EXPECT_EQ(components.first().frame, QRectF(0, 0, 80, 40));
    EXPECT_EQ(components.first().contents.size(), QSize(80, 40));

    const auto withoutImage = Proxy::initWithAttributeDictionary({{"asin", dune}}, {}, nullptr, &document);
    // Without a picture there is no provider at all, rather than one that returns an empty list.
    EXPECT_FALSE(withoutImage->imageComponentsProviderForSize(QSizeF(100, 80)));
}

TEST_F(TWMediumAttributesPasteboardProxyTest, ProxyWritesItsDictionaryPromised)
{
    const QVariantMap dictionary{{"asin", dune}, {"title", "Dune"}};
    const auto proxy = Proxy::initWithAttributeDictionary(dictionary, {}, nullptr, &document);
    ASSERT_TRUE(proxy);
    // The dictionary is the one type offered, and for a drag it is written as promised. Asking
    // about any other type, such as HTML below, must give no options.
    EXPECT_EQ(proxy->writableTypesForPasteboard(TWGeneralPasteboardName),
              QStringList{TWMediumAttributeDictionaryPasteboardType});
    EXPECT_EQ(proxy->writingOptionsForType(TWMediumAttributeDictionaryPasteboardType, TWDragPasteboardName),
              TWPasteboardWritingOptions::Promised);
    EXPECT_EQ(proxy->writingOptionsForType(foundation::kUTTypeHTML, TWDragPasteboardName),
              TWPasteboardWritingOptions::None);
    // Asked for a URL, the proxy still answers with its dictionary, so the requested type does not
    // change what it hands out here.
    EXPECT_EQ(proxy->pasteboardPropertyListForType(foundation::kUTTypeURL).toMap(), dictionary);
    // Comparing string lists also checks the order of the types, not just which ones are handled.
    EXPECT_EQ(Proxy::handledPasteboardTypes(),
              (QStringList{TWMediumAttributeDictionaryPasteboardType, foundation::kUTTypeURL,
                           TWMediumUUIDPasteboardType, foundation::kUTTypeHTML, foundation::kUTTypeRTF}));
}

TEST_F(TWMediumAttributesPasteboardProxyTest, CopiedItemStaysReadableAfterItIsDeleted)
{
    const auto medium = document.insertMedium({{QStringLiteral("title"), QStringLiteral("Solaris")}});
    const auto other = document.insertMedium({{QStringLiteral("title"), QStringLiteral("Stalker")}});
    // Nothing asks for the HTML yet. The medium has to be deleted before the first call to html(),
    // or the test would only show that an earlier result was kept.
    appkit::PasteboardMimeData copied(
        {TWMediumPasteboardItem::pasteboardItem(medium, TWGeneralPasteboardName)});
    appkit::PasteboardMimeData unrelated({TWMediumPasteboardItem::pasteboardItem(other, TWGeneralPasteboardName)});

    document.libraryManagedObjectContext()->deleteObject(medium);
    document.libraryManagedObjectContext()->processPendingChanges();
    EXPECT_TRUE(copied.html().contains(QStringLiteral("Solaris"))) << qPrintable(copied.html());
    // The title changes after copying and still shows up in the HTML, so the deletion of one
    // medium must not have fixed the contents of items made from others.
    other->setTitle(QStringLiteral("Roadside Picnic"));
    EXPECT_TRUE(unrelated.html().contains(QStringLiteral("Roadside Picnic")))
        << "items of other media stay promised";
}

} // namespace
