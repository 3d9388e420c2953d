/*
 * Checks the two passes that replace $variables in template text. The item pass fills in the
 * values of one medium, escapes them and drops names it does not know; the page pass then takes
 * values from a dictionary, inserts them unescaped and leaves unknown names alone. Pictures take
 * two routes: for the web the text refers to a file that is recorded in a table, for printing the
 * image is put inline as base64. Some settings, such as the shared address book, are global, so
 * the fixture resets them after each test.
 */
#include "TWPublishingTestSupport.h"

#include "InMemoryAddressBook.h"
#include "TWAmazonFetchOperation.h"
#include "TWTemplateExtensions.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QTimeZone>

namespace {

QString star(const char *kind, const QString &folder = {})
{
    // The two-argument form of arg replaces both markers in one go, so a percent sign in the
    // folder could not be taken for a marker.
    return QStringLiteral("<img src=\"%1images/star-%2.png\" alt=\"*\"/>").arg(folder, QString::fromLatin1(kind));
}

// Builds the expected row in the fixed order filled, half, empty. Callers choose counts that add
// up to five.
QString stars(int filled, int half, int empty, const QString &folder = {})
{
    QString text;
    for (int i = 0; i < filled; ++i)
        text += star("filled", folder);
    for (int i = 0; i < half; ++i)
        text += star("half", folder);
    for (int i = 0; i < empty; ++i)
        text += star("empty", folder);
    return text;
}

class TWTemplateLanguageTest : public ::testing::Test {
protected:
    // These settings live outside the fixture and would otherwise leak into the next test. The
    // picture name is reset after the address book is removed, so it cannot stay tied to a card of
    // the old book.
    void TearDown() override
    {
        TW::setMediumRealWorldSizeFunction({});
        TW::setPrintingResolutionFactor(1.0);
        addressbook::AddressBook::setShared(nullptr);
        TW::resetAddressBookImageBaseName();
    }

    std::shared_ptr<TWManagedPhysicalMedium> item(const QVariantMap &values) { return document.insertMedium(values); }

    // Works on a copy of the text, so one template can be filled several times. Entries in
    // generators add up over the calls of one test, which the cover tests count on.
    QString fillItem(const QString &text, const std::shared_ptr<TWManagedPhysicalMedium> &medium,
                     const QString &images = QStringLiteral("covers"), bool printing = false)
    {
        QString filled = text;
        TW::fillInPropertyVariablesFromMedium(filled, *medium, &generators, images, printing);
        return filled;
    }

    // Noon leaves twelve hours to either side, so a moderate time zone shift cannot move the value
    // to another calendar day.
    static QDateTime localNoon(int year, int month, int day)
    {
        return QDateTime(QDate(year, month, day), QTime(12, 0));
    }

    PublishingTestDocument document;
    TWCoverImageGeneratingBlocks generators;
};

TEST_F(TWTemplateLanguageTest, ItemPassFillsTitleStarsYearAndCover)
{
    const auto medium = item({{QStringLiteral("title"), QStringLiteral("Tom & Jerry")},
                              {QStringLiteral("rating"), 3.5},
                              {QStringLiteral("publishDate"), localNoon(1999, 5, 1)}});
    const QString filled =
        fillItem(QStringLiteral("$title $rating $publishYearInParenthesisString $coverImage128"), medium);
    const QString cover = medium->uuidString() + QStringLiteral("-128.png");
    EXPECT_EQ(
        filled,
        QStringLiteral("Tom &amp; Jerry ") + stars(3, 1, 1) +
            QStringLiteral(" (1999) <img class='coverimage' src='covers/%1' width='128' height='128' />").arg(cover));
    // The key is the bare file name, without the covers folder that appears in the image source.
    EXPECT_EQ(generators.keys(), QStringList{cover});
    EXPECT_EQ(document.renders, 0) << "the web pass only promises the cover";
}

TEST_F(TWTemplateLanguageTest, StarsFollowTheRating)
{
    struct Case {
        double rating;
        QString web;
        QString printed;
    };
    const QString filled = QStringLiteral("&#9733;");
    const QString empty = QStringLiteral("&#9734;");
    // The web column behaves like rounding to the nearest half star: 3.2 gives 3, 3.75 gives 4 and
    // 0.3 gives a half. Print has no half star and drops it, so 3.5 prints three filled stars and
    // 0.3 prints five empty ones. Ratings above five are capped, and 0.009 counts as unrated,
    // which gives no stars at all instead of five empty ones.
    const Case cases[] = {
        {3.5, stars(3, 1, 1), filled.repeated(3) + empty.repeated(2)},
        {3.75, stars(4, 0, 1), filled.repeated(4) + empty},
        {3.2, stars(3, 0, 2), filled.repeated(3) + empty.repeated(2)},
        {7.0, stars(5, 0, 0), filled.repeated(5)},
        {0.0, QString(), QString()},
        {0.009, QString(), QString()},
        {0.3, stars(0, 1, 4), empty.repeated(5)},
    };
    for (const Case &c : cases) {
        const auto medium = item({{QStringLiteral("rating"), c.rating}});
        EXPECT_EQ(fillItem(QStringLiteral("$rating"), medium), c.web) << c.rating;
        EXPECT_EQ(fillItem(QStringLiteral("$rating"), medium, QStringLiteral("covers"), true), c.printed) << c.rating;
    }
    const auto medium = item({{QStringLiteral("rating"), 5.0}});
    // The star folder is derived from the covers folder: with ../covers the stars come from
    // ../images.
    EXPECT_EQ(fillItem(QStringLiteral("$rating"), medium, QStringLiteral("../covers")),
              stars(5, 0, 0, QStringLiteral("../")))
        << "stars live beside the covers folder";
}

TEST_F(TWTemplateLanguageTest, NamesAreTakenGreedilyAndOnlyLowercaseStartsAName)
{
    const auto medium = item({{QStringLiteral("title"), QStringLiteral("a--b")},
                              {QStringLiteral("subtitle"), QStringLiteral("one\ntwo")},
                              {QStringLiteral("creatorsCompositeString"), QStringLiteral("Ann\nBob")}});
    struct Case {
        QString text;
        QString expected;
    };
    // A name runs on over letters, digits and underscores, so $title_x9 is one unknown name and
    // becomes empty rather than the title followed by _x9. A dot, hyphen, angle bracket or another
    // dollar sign ends it. A dollar sign before a digit, a capital or a second dollar sign is
    // plain text. The rows also cover value clean-up: a double hyphen turns into a dash, a line
    // break into a br tag, and creators are joined with commas.
    const Case cases[] = {
        {QStringLiteral("$title"), QStringLiteral("a\u2014b")},
        {QStringLiteral("[$title_x9]"), QStringLiteral("[]")},
        {QStringLiteral("$9 and $Title"), QStringLiteral("$9 and $Title")},
        {QStringLiteral("$title.$title-$title<"), QStringLiteral("a\u2014b.a\u2014b-a\u2014b<")},
        {QStringLiteral("$title$title"), QStringLiteral("a\u2014ba\u2014b")},
        {QStringLiteral("x $nothingHere y"), QStringLiteral("x  y")},
        {QStringLiteral("$subtitle"), QStringLiteral("one<br />two")},
        {QStringLiteral("$creatorsCompositeString"), QStringLiteral("Ann, Bob")},
        {QStringLiteral("$publishYearString"), QString()},
        {QStringLiteral("$amazonURL"), QString()},
        {QStringLiteral("$$title"), QStringLiteral("$a\u2014b")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(fillItem(c.text, medium), c.expected) << c.text.toStdString();
}

TEST_F(TWTemplateLanguageTest, ItemValuesAreEscapedAndKeepNoVariables)
{
    // The title itself contains something that looks like a page variable. Its dollar sign is
    // written as &#36;, so the later pass finds no name there. The real $totalItems in the text is
    // unknown to the item pass and vanishes, leaving the space before it.
    const auto medium = item({{QStringLiteral("title"), QStringLiteral("Save $totalItems <now> & \"then\"")}});
    QString page = fillItem(QStringLiteral("<p>$title</p> $totalItems"), medium);
    EXPECT_EQ(page, QStringLiteral("<p>Save &#36;totalItems &lt;now&gt; &amp; &quot;then&quot;</p> "));
    // The dictionary does hold a value for totalItems, so the unchanged page proves that no
    // variable was left to expand.
    TW::fillInWithPageReplacementDictionary(page, {{QStringLiteral("totalItems"), QStringLiteral("3 Items")}}, nullptr,
                                            QStringLiteral("covers"), false);
    EXPECT_EQ(page, QStringLiteral("<p>Save &#36;totalItems &lt;now&gt; &amp; &quot;then&quot;</p> "))
        << "the page pass cannot expand a variable written by an item";
}

TEST_F(TWTemplateLanguageTest, YearPrefersTheTheatricalDate)
{
    // Both year variables use 1977 from the theatrical date, whereas $publishDate still shows the
    // publish date itself.
    const auto both = item({{QStringLiteral("publishDate"), localNoon(1999, 5, 1)},
                            {QStringLiteral("theatricalDate"), localNoon(1977, 5, 25)}});
    EXPECT_EQ(fillItem(QStringLiteral("$publishYearString $publishYearInParenthesisString"), both),
              QStringLiteral("1977 (1977)"));
    EXPECT_EQ(fillItem(QStringLiteral("$publishDate"), both), QStringLiteral("May 1, 1999"));
}

TEST_F(TWTemplateLanguageTest, StoreLinksAreEscapedWithoutDollarSigns)
{
    // Taking the first available marketplace keeps the test independent of which countries are in
    // the list.
    const QStringList &marketplaces = TWAmazonFetchOperation::availableAmazonISOCountryCodes();
    ASSERT_FALSE(marketplaces.isEmpty());
    const QString marketplace = marketplaces.first();
    // The dollar sign in the creator name is there for the author link: left as it is, the page
    // pass could read it as the start of a variable.
    const auto medium = item({{QStringLiteral("asin"), QStringLiteral("0441172717")},
                              {QStringLiteral("countryCode"), marketplace},
                              {QStringLiteral("type"), QStringLiteral("Book")},
                              {QStringLiteral("creatorsCompositeString"), QStringLiteral("Ann $Lee")}});
    const QString link = fillItem(QStringLiteral("$amazonURL"), medium);
    EXPECT_TRUE(link.startsWith(QStringLiteral("https://")))
        << link.toStdString() << " in " << marketplace.toStdString();
    EXPECT_FALSE(link.contains(QLatin1Char('$')));
    // The pattern matches an ampersand that is not followed by amp; and so finds a query separator
    // that was not escaped for HTML.
    EXPECT_FALSE(link.contains(QRegularExpression(QStringLiteral("&(?!amp;)"))));
    const QString author = fillItem(QStringLiteral("$amazonAuthorURL"), medium);
    EXPECT_FALSE(author.isEmpty());
    EXPECT_FALSE(author.contains(QLatin1Char('$')));
}

TEST_F(TWTemplateLanguageTest, CoverSizesAndBoxes)
{
    const auto medium = item({});
    const QString uuid = medium->uuidString();
    struct Case {
        QString variable;
        QString expected;
    };
    // A missing size and a size of 0 both fall back to 64. In $coverImage32px the digits give the
    // size, and the letters after them are swallowed as part of the name.
    const Case cases[] = {
        {QStringLiteral("$coverImage"),
         QStringLiteral("<img class='coverimage' src='covers/%1-64.png' width='64' height='64' />").arg(uuid)},
        {QStringLiteral("$coverImage0"),
         QStringLiteral("<img class='coverimage' src='covers/%1-64.png' width='64' height='64' />").arg(uuid)},
        {QStringLiteral("$coverImage32px"),
         QStringLiteral("<img class='coverimage' src='covers/%1-32.png' width='32' height='32' />").arg(uuid)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(fillItem(c.variable, medium), c.expected) << c.variable.toStdString();
    // By now 64 has been asked for repeatedly and 32 once. Each use writes its own image tag, but
    // the table keeps only the two distinct files.
    EXPECT_EQ(fillItem(QStringLiteral("$coverImage $coverImage"), medium).count(QStringLiteral("-64.png")), 2);
    EXPECT_EQ(generators.size(), 2) << "one entry per file name";

    // A real box 2 wide and 3 high fits 64 points as 42.67 × 64.
    TW::setMediumRealWorldSizeFunction([](const TWManagedAbstractMedium &) { return QSizeF(2, 3); });
    EXPECT_TRUE(fillItem(QStringLiteral("$coverImage"), medium).endsWith(QStringLiteral("width='43' height='64' />")));
    // A default QSizeF is invalid, so no proportions can be taken from it and the cover falls back
    // to the square box.
    TW::setMediumRealWorldSizeFunction([](const TWManagedAbstractMedium &) { return QSizeF(); });
    EXPECT_TRUE(fillItem(QStringLiteral("$coverImage"), medium).endsWith(QStringLiteral("width='64' height='64' />")));

    const auto odd = item({{QStringLiteral("uuidString"), QStringLiteral("../../etc/x")}});
    // The table still holds the covers from above and has to be emptied before it can show that
    // the odd identifier adds none.
    generators.clear();
    EXPECT_EQ(fillItem(QStringLiteral("[$coverImage]"), odd), QStringLiteral("[]"))
        << "a cover file is named only after a canonical UUID";
    EXPECT_TRUE(generators.isEmpty());
}

TEST_F(TWTemplateLanguageTest, PrintedCoversAreDrawnInline)
{
    const auto medium = item({});
    // The factor is about 8.33, which would make a 10 point cover 83 pixels high. Capped at 6 it
    // is 60.
    TW::setPrintingResolutionFactor(600.0 / 72.0);
    const QString printed = fillItem(QStringLiteral("$coverImage10"), medium, QStringLiteral("covers"), true);
    // The anchored pattern checks the whole tag and captures the base64 data. Width and height
    // stay at 10, the size on paper, although the embedded image has more pixels.
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^<img class='coverimage' src='data:image/png;base64,([A-Za-z0-9+/=]+)' "
                                          "width='10' height='10' />$"))
            .match(printed);
    ASSERT_TRUE(match.hasMatch()) << printed.left(120).toStdString();
    const QImage image = QImage::fromData(QByteArray::fromBase64(match.captured(1).toLatin1()), "PNG");
    EXPECT_EQ(image.height(), 60) << "600 dpi is more than 6 times 72: the scale stops at 6";
    // Printing renders the cover during the pass itself, unlike the web pass, which leaves the
    // renderer untouched.
    EXPECT_EQ(document.renders, 1);
}

TEST_F(TWTemplateLanguageTest, PagePassKeepsUnknownNamesAndInsertsValuesAsTheyStand)
{
    // One name for each case: markup inserted unescaped, a number, a name not in the dictionary, a
    // date in medium format, and a capitalized name that is no variable. The image table may be
    // null here because no picture is asked for.
    QString page = QStringLiteral("$shelfName|$currentPage|$unknownName|$when|$Shelf");
    TW::fillInWithPageReplacementDictionary(page,
                                            {{QStringLiteral("shelfName"), QStringLiteral("<b>x</b>")},
                                             {QStringLiteral("currentPage"), 3},
                                             {QStringLiteral("when"), localNoon(2024, 3, 9)}},
                                            nullptr, QStringLiteral("covers"), false);
    EXPECT_EQ(page, QStringLiteral("<b>x</b>|3|$unknownName|Mar 9, 2024|$Shelf"));
}

TEST_F(TWTemplateLanguageTest, AddressBookPictureIsMadeOncePerTable)
{
    // An empty address book has no card for the user, which leads to the generic picture. The name
    // is reset after the book is set, so that it is worked out from this book.
    addressbook::AddressBook::setShared(std::make_shared<addressbook::InMemoryAddressBook>());
    TW::resetAddressBookImageBaseName();
    TWGeneratedPageImages images;
    // The dictionary passed below is empty, so both names are recognized by containing
    // addressBookImage in any letter case. The 64 does not alter the file name, and one entry
    // serves both.
    QString first = QStringLiteral("<img src=\"$addressBookImage64\"/> <img src=\"$myADDRESSBOOKIMAGE\"/>");
    TW::fillInWithPageReplacementDictionary(first, {}, &images, QStringLiteral("covers"), false);
    EXPECT_EQ(first, QStringLiteral("<img src=\"covers/genericAddressBookPicture.png\"/> "
                                    "<img src=\"covers/genericAddressBookPicture.png\"/>"));
    ASSERT_EQ(images.keys(), QStringList{QStringLiteral("genericAddressBookPicture.png")});
    // 128 points at 144 dots per inch are 128 × 144 / 72 = 256 pixels. PNG stores the resolution
    // per metre, here 5669.
    const QImage picture = QImage::fromData(images.first(), "PNG");
    EXPECT_EQ(picture.size(), QSize(256, 256)) << "128 points at 144 dots per inch";
    EXPECT_EQ(picture.dotsPerMeterX(), qRound(144 / 0.0254));

    // Replaces the picture with bytes that are no image. If a later pass encoded it again, this
    // marker would be overwritten.
    images.insert(QStringLiteral("genericAddressBookPicture.png"), QByteArrayLiteral("kept"));
    QString second = QStringLiteral("$addressBookImage16");
    TW::fillInWithPageReplacementDictionary(second, {}, &images, QStringLiteral("../covers"), false);
    EXPECT_EQ(second, QStringLiteral("../covers/genericAddressBookPicture.png"));
    EXPECT_EQ(images.first(), QByteArrayLiteral("kept")) << "a second page encodes nothing again";

    // Printing takes the bytes from the same table, so the marker turns up inline as a2VwdA==
    // instead of a fresh picture.
    QString printed = QStringLiteral("$addressBookImage");
    TW::fillInWithPageReplacementDictionary(printed, {}, &images, QStringLiteral("covers"), true);
    EXPECT_EQ(printed, QStringLiteral("data:image/png;base64,") + QString::fromLatin1(QByteArray("kept").toBase64()))
        << "printing inlines the picture as PNG";
}

TEST_F(TWTemplateLanguageTest, OwnCardPictureIsNamedByAHashOfItsWholeIdentifier)
{
    auto book = std::make_shared<addressbook::InMemoryAddressBook>();
    addressbook::Person me;
    me.uniqueId = QStringLiteral("urn:uuid:0b3c8f6e-1d2a-4c5b-9e8f-7a6b5c4d3e2f");
    me.firstName = QStringLiteral("Ann");
    book->addPerson(me);
    book->setMeUniqueId(me.uniqueId);
    addressbook::AddressBook::setShared(book);
    TW::resetAddressBookImageBaseName();
    const QString first = TW::addressBookImageBaseName();
    EXPECT_FALSE(first.startsWith(QStringLiteral("urn")));
    EXPECT_NE(first, QStringLiteral("genericAddressBookPicture"));
    // The colons of the identifier must not reach the file name, so only letters, digits and
    // hyphens are accepted.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z0-9-]+$")).match(first).hasMatch());

    // The new identifier differs from the first only after urn:uuid:, so a name made from the
    // leading part alone would be the same for both cards.
    me.uniqueId = QStringLiteral("urn:uuid:ffffffff-1d2a-4c5b-9e8f-7a6b5c4d3e2f");
    book->addPerson(me);
    book->setMeUniqueId(me.uniqueId);
    // The reset makes the next call work out the name for the new card rather than return the
    // earlier one.
    TW::resetAddressBookImageBaseName();
    EXPECT_NE(TW::addressBookImageBaseName(), first) << "cards that share a prefix get different pictures";
}

} // namespace
