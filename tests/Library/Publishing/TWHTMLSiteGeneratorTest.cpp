/*
 * Checks how a page template, a set of shelves and their items become a tree of files. The fixture
 * holds one publishing page that the helpers fill: useTemplate() writes a template, addShelf()
 * adds shelves, and build() runs a fresh builder over them and hands back the root folder of the
 * result. Tests read pages from that tree and query them with the external xmllint program, so the
 * markup is judged by a parser other than the generator's own. A few tests make the builder
 * themselves, for single pages or cancelling, and two test the shelf's navigation strings alone.
 */
#include "TWPublishingTestSupport.h"

#include "Bundle.h"
#include "TWGhostedPublishingSite.h"
#include "TWPublishingHTMLFileWrapperBuilder.h"
#include "TWPublishingHTMLShelf.h"

#include <QtCore/QProcess>

namespace {

using foundation::FileWrapper;
using foundation::FileWrapperPtr;

// A missing file records a failure but does not stop the test, which goes on with empty bytes, so
// look at this message first when a template test fails.
QByteArray fixture(const QString &name)
{
    QFile file(QStringLiteral(TEST_DATA_DIR "/") + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return file.readAll();
}

// Answers of xmllint, the independent reader of the generated pages.
struct XmlLint {
    int exitCode = -1;
    QString output;
    QString errors;
};

// The page goes through a temporary file that is gone when this returns. Waiting comes before
// reading, since the exit code and the full output exist only once the process has ended; a
// program that cannot be started fails the same check.
XmlLint xmllint(const QStringList &arguments, const QByteArray &page)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("page.html"));
    writeFile(path, page);
    QProcess process;
    process.start(QStringLiteral("xmllint"), arguments + QStringList{path});
    EXPECT_TRUE(process.waitForFinished(60000)) << "xmllint did not finish";
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

// Queries without the XHTML namespace the serialiser gives the root, so expressions stay short.
QString xpath(QByteArray page, const QString &expression)
{
    // In XPath a plain name such as td matches only elements without a namespace, so with the
    // declaration left in, these queries would find nothing. The page is taken by value, so the
    // caller's bytes stay as they were.
    page.replace(" xmlns=\"http://www.w3.org/1999/xhtml\"", "");
    return xmllint({QStringLiteral("--xpath"), expression}, page).output.trimmed();
}

class TWHTMLSiteGeneratorTest : public ::testing::Test {
protected:
    // The page gets a plain pointer to the site, which is a member of the fixture and so is there
    // as long as the test runs.
    void SetUp() override { page->site = &site; }

    // Numbering starts at 1 and starts again with each call, so two calls give items with equal
    // titles that are still separate items, as the counts of 25 further down need.
    TWMediaList makeItems(int count, const QString &prefix = QStringLiteral("Item"))
    {
        TWMediaList media;
        for (int i = 1; i <= count; ++i)
            media.append(document.insertMedium({{QStringLiteral("title"), QStringLiteral("%1 %2").arg(prefix).arg(i)},
                                                {QStringLiteral("type"), QStringLiteral("Book")}}));
        return media;
    }

    // The order of the calls matters: the first shelf with items gets the index page.
    std::shared_ptr<PublishingTestShelf> addShelf(const QString &title, const TWMediaList &media)
    {
        auto shelf = std::make_shared<PublishingTestShelf>(title, media);
        page->shelves.append(shelf);
        return shelf;
    }

    // The keys are paths within the template, so "sub/library.html" puts a second page template
    // into a subfolder.
    void useTemplate(const QMap<QString, QByteArray> &files)
    {
        page->chosenTemplate = makePublishingTemplate(templates.path(), QStringLiteral("test"), files);
    }

    // The builder is kept in a member, so tests can ask it for totals and cover generators
    // afterwards. A full build must leave the error null even when a template yields no page,
    // which is why the check sits here for all callers.
    FileWrapperPtr build()
    {
        builder = TWPublishingHTMLFileWrapperBuilder::publisherWithPublishingSiteSource(page);
        foundation::Error error;
        FileWrapperPtr site = builder->publishingDirectoryWrapperError(&error);
        EXPECT_TRUE(error.isNull()) << "a full build leaves the error alone";
        return site;
    }

    // A null tree or a missing file records a failure and gives empty bytes, so a test reports
    // what is missing instead of crashing.
    static QByteArray contents(const FileWrapperPtr &site, const QString &path)
    {
        const FileWrapperPtr file = site ? site->fileWrapperAtPath(path) : nullptr;
        EXPECT_TRUE(file) << "missing " << path.toStdString();
        return file ? file->regularFileContents() : QByteArray();
    }

    static QStringList names(const FileWrapperPtr &directory)
    {
        return directory ? directory->fileWrappers().keys() : QStringList();
    }

    PublishingTestDocument document;
    QTemporaryDir templates;
    std::shared_ptr<PublishingTestSitePage> page = std::make_shared<PublishingTestSitePage>();
    TWGhostedPublishingSite site;
    std::shared_ptr<TWPublishingHTMLFileWrapperBuilder> builder;
};

TEST_F(TWHTMLSiteGeneratorTest, ItemsFillColumnsTopToBottomAcrossPages)
{
    // This template asks for 5 items a column and 2 columns a page, so 10 items a page. Twelve
    // items give 5 and 5 on the first page and 2 and 0 on the second.
    useTemplate({{QStringLiteral("library.html"), fixture(QStringLiteral("grid-library.html"))},
                 {QStringLiteral("style.css"), QByteArrayLiteral("body {}")}});
    addShelf(QStringLiteral("Books"), makeItems(12));
    const FileWrapperPtr result = build();
    ASSERT_TRUE(result);

    QStringList entries = names(result);
    // The two shared library files are taken out before counting, so the four entries left are the
    // two pages, the style sheet and the covers folder.
    entries.removeAll(TWReadOnlySharedLibraryFilename);
    entries.removeAll(TWReadOnlySharedLibraryControlFileFilename);
    EXPECT_EQ(entries.size(), 4) << entries.join(QLatin1Char(' ')).toStdString();
    for (const QString &name : {QStringLiteral("index.html"), QStringLiteral("books-2.html"),
                                QStringLiteral("style.css"), QStringLiteral("covers")})
        EXPECT_TRUE(result->fileWrapperNamed(name)) << name.toStdString();
    EXPECT_FALSE(result->fileWrapperNamed(QStringLiteral("library.html"))) << "page templates are not copied";
    EXPECT_EQ(contents(result, QStringLiteral("style.css")), QByteArrayLiteral("body {}"));

    const QByteArray first = contents(result, QStringLiteral("index.html"));
    EXPECT_EQ(xpath(first, QStringLiteral("count(//tr/td)")), QStringLiteral("2"));
    EXPECT_EQ(xpath(first, QStringLiteral("count(//tr/td[1]/div[@class='medium'])")), QStringLiteral("5"));
    EXPECT_EQ(xpath(first, QStringLiteral("count(//tr/td[2]/div[@class='medium'])")), QStringLiteral("5"));
    EXPECT_EQ(xpath(first, QStringLiteral("string(//tr/td[2]/div[1]/span[@class='title'])")), QStringLiteral("Item 6"))
        << "the second column continues where the first ended";

    const QByteArray second = contents(result, QStringLiteral("books-2.html"));
    // The second page keeps both cells although two items fill only part of the first, so the
    // table has the same shape on each page.
    EXPECT_EQ(xpath(second, QStringLiteral("count(//tr/td)")), QStringLiteral("2"));
    EXPECT_EQ(xpath(second, QStringLiteral("count(//tr/td[1]/div[@class='medium'])")), QStringLiteral("2"));
    EXPECT_EQ(xpath(second, QStringLiteral("count(//tr/td[2]/*)")), QStringLiteral("0")) << "an empty cell";
    EXPECT_EQ(xpath(second, QStringLiteral("count(//td[@class or @width])")), QStringLiteral("0"))
        << "generated cells are plain td elements";
    // Only the start is compared, the page number and the page count; the text after them is left
    // open.
    EXPECT_EQ(xpath(second, QStringLiteral("string(//p[@class='page'])")).left(4), QStringLiteral("2/2 "));
    EXPECT_EQ(xpath(second, QStringLiteral("string(//tr/td[1]/div[1]/span[@class='page-variable'])")), QString())
        << "a page variable inside the item prototype is emptied by the item pass";
    // One page template means one copy of each item, so the 12 items are also the 12 steps of the
    // progress count.
    EXPECT_EQ(builder->totalMediaProcessed(), 12u);
    EXPECT_EQ(builder->totalMediaToBeProcessed(), 12u);
    EXPECT_EQ(builder->numberOfCopiesOfEachMedium(), 1u);
}

TEST_F(TWHTMLSiteGeneratorTest, WithoutLayoutEveryShelfIsOnePageOfOneCell)
{
    QByteArray html = fixture(QStringLiteral("grid-library.html"));
    // The replacement works only on this exact text. If the fixture's meta lines change, nothing
    // is removed, the layout stays in force and the single cell expected below does not come
    // about.
    html.replace("<meta name=\"media-per-column\" content=\"5\" />", "");
    html.replace("<meta name=\"columns-per-page\" content=\"2\" />", "");
    useTemplate({{QStringLiteral("library.html"), html}});
    addShelf(QStringLiteral("Books"), makeItems(23));
    const FileWrapperPtr result = build();
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->fileWrapperNamed(QStringLiteral("index.html")));
    EXPECT_FALSE(result->fileWrapperNamed(QStringLiteral("books-2.html")));
    const QByteArray index = contents(result, QStringLiteral("index.html"));
    EXPECT_EQ(xpath(index, QStringLiteral("count(//tr/td)")), QStringLiteral("1"));
    EXPECT_EQ(xpath(index, QStringLiteral("count(//tr/td/div[@class='medium'])")), QStringLiteral("23"));
}

TEST_F(TWHTMLSiteGeneratorTest, PagesAreNamedFromShelfTitlesAndEmptyShelvesAreLeftOut)
{
    useTemplate({{QStringLiteral("library.html"), fixture(QStringLiteral("grid-library.html"))}});
    // An empty shelf comes first on purpose: "First" must still get index.html, since a shelf
    // without items takes no name and no place in the lists.
    addShelf(QStringLiteral("Empty"), {});
    addShelf(QStringLiteral("First"), makeItems(1));
    // A page number has a dash and a repeated title has none: the first "My Books!" gives mybooks
    // and mybooks-2, the second mybooks2 and mybooks2-2. A title with no usable character falls
    // back to "shelf", and accented letters are dropped, so "Café Crème" gives cafcrme.
    addShelf(QStringLiteral("My Books!"), makeItems(11));
    addShelf(QStringLiteral("My Books!"), makeItems(11));
    addShelf(QStringLiteral("!!! ???"), makeItems(1));
    addShelf(QStringLiteral("Café Crème"), makeItems(1));
    const FileWrapperPtr result = build();
    ASSERT_TRUE(result);
    const QStringList expected{QStringLiteral("index.html"),      QStringLiteral("mybooks.html"),
                               QStringLiteral("mybooks-2.html"),  QStringLiteral("mybooks2.html"),
                               QStringLiteral("mybooks2-2.html"), QStringLiteral("shelf.html"),
                               QStringLiteral("cafcrme.html")};
    for (const QString &name : expected)
        EXPECT_TRUE(result->fileWrapperNamed(name)) << name.toStdString();
    EXPECT_FALSE(result->fileWrapperNamed(QStringLiteral("empty.html")));
    EXPECT_FALSE(result->fileWrapperNamed(QStringLiteral("mybooks-3.html"))) << "11 items fit two pages of 10";

    const QByteArray index = contents(result, QStringLiteral("index.html"));
    EXPECT_EQ(xpath(index, QStringLiteral("count(//div[@class='shelf_selection']/a)")), QStringLiteral("5"))
        << "the empty shelf is in no list";
    EXPECT_EQ(xpath(index, QStringLiteral("string(//div[@class='shelf_selection']/a[1]/@class)")),
              QStringLiteral("shelf selected"));
    // The third link is the second "My Books!", so the lists use the names made unique and not the
    // bare titles.
    EXPECT_EQ(xpath(index, QStringLiteral("string(//div[@class='shelf_selection']/a[3]/@href)")),
              QStringLiteral("mybooks2.html"));
    EXPECT_EQ(xpath(index, QStringLiteral("string(//select/option[@selected='selected']/@value)")),
              QStringLiteral("index.html"));
    // The shelves hold 1, 11, 11, 1 and 1 items, all of them different, which makes 25.
    EXPECT_EQ(xpath(index, QStringLiteral("string(//p[@class='count'])")), QStringLiteral("25 Items"))
        << "an item counts once however many shelves it is on";
}

TEST_F(TWHTMLSiteGeneratorTest, SameItemsOnTwoShelvesCountOnce)
{
    useTemplate({{QStringLiteral("library.html"), fixture(QStringLiteral("grid-library.html"))}});
    const TWMediaList media = makeItems(3);
    addShelf(QStringLiteral("A"), media);
    // Shelf B holds the second and third items of shelf A. Its page must say 3, the number of
    // different items on the whole site, and neither its own 2 nor the sum of 5.
    addShelf(QStringLiteral("B"), media.mid(1));
    const FileWrapperPtr result = build();
    ASSERT_TRUE(result);
    EXPECT_EQ(xpath(contents(result, QStringLiteral("b.html")), QStringLiteral("string(//p[@class='count'])")),
              QStringLiteral("3 Items"));
}

TEST(TWPublishingHTMLShelfTest, PageNavigationShowsAWindowOfFivePages)
{
    struct Case {
        int pages;
        int current;
        QString expected;
    };
    const QString left = QStringLiteral("<span class=\"arrow left\">&nbsp;&nbsp;&nbsp;</span> ");
    const QString right = QStringLiteral("<span class=\"arrow right\">&nbsp;&nbsp;&nbsp;</span> ");
    // Pages are counted from 0 in the file names and from 1 in the text, so link(3) leads to
    // p3.html and shows 4.
    auto link = [](int page) {
        return QStringLiteral("<a class=\"page\" href=\"p%1.html\">%2</a> ").arg(page).arg(page + 1);
    };
    auto arrow = [](const char *side, int page) {
        return QStringLiteral("<a class=\"arrow %1\" href=\"p%2.html\">&nbsp;&nbsp;&nbsp;</a> ")
            .arg(QString::fromLatin1(side))
            .arg(page);
    };
    auto current = [](int page) { return QStringLiteral("<span class=\"page\">%1</span> ").arg(page + 1); };
    const QString open = QStringLiteral("<span class=\"pages\">");
    const QString close = QStringLiteral("</span>");
    // The current page sits in the middle where there is room: page 5 of 0 to 7 shows 3 to 7. At
    // an end the window is pushed back inside, so page 0 shows 0 to 4 and page 7 shows 3 to 7.
    // With fewer than five pages all are shown. An arrow that would leave the range is a span
    // instead of a link.
    const Case cases[] = {
        {8, 5,
         arrow("left", 4) + open + link(3) + link(4) + current(5) + link(6) + link(7) + close + arrow("right", 6)},
        {8, 0, left + open + current(0) + link(1) + link(2) + link(3) + link(4) + close + arrow("right", 1)},
        {8, 7, arrow("left", 6) + open + link(3) + link(4) + link(5) + link(6) + current(7) + close + right},
        {3, 1, arrow("left", 0) + open + link(0) + current(1) + link(2) + close + arrow("right", 2)},
        {1, 0, left + open + current(0) + close + right},
    };
    for (const Case &c : cases) {
        // The shelf has no items; the number of pages comes from the file names set below.
        TWPublishingHTMLShelf shelf(QStringLiteral("S"), {}, 1, 1);
        QStringList names;
        for (int i = 0; i < c.pages; ++i)
            names.append(QStringLiteral("p%1.html").arg(i));
        shelf.setPageFilenames(names);
        EXPECT_EQ(shelf.pageNavigationStringForPage(c.current), c.expected)
            << c.pages << " pages, page " << c.current + 1;
    }
}

TEST(TWPublishingHTMLShelfTest, ShelfListsEscapeNamesAndMarkTheirShelf)
{
    auto a = std::make_shared<TWPublishingHTMLShelf>(QStringLiteral("Tom & Jerry"),
                                                     QList<std::shared_ptr<TWManagedAbstractMedium>>{}, 1, 1);
    auto b = std::make_shared<TWPublishingHTMLShelf>(QStringLiteral("<b>"),
                                                     QList<std::shared_ptr<TWManagedAbstractMedium>>{}, 1, 1);
    a->setPageFilenames({QStringLiteral("index.html")});
    b->setPageFilenames({QStringLiteral("b.html")});
    // Both strings go through the same list, but each marks the shelf it is called on: b is
    // selected in the links and a in the popup. A link leads to the first page of its shelf, and
    // titles are escaped in both.
    const QList<std::shared_ptr<TWPublishingHTMLShelf>> shelves{a, b};
    EXPECT_EQ(b->shelfNavigationStringWithShelves(shelves),
              QStringLiteral("<div class=\"shelf_selection\"><a class=\"shelf\" href=\"index.html\">Tom &amp; Jerry</a>"
                             "<a class=\"shelf selected\" href=\"b.html\">&lt;b&gt;</a></div>"));
    EXPECT_EQ(a->shelfNavigationPopupStringWithShelves(shelves),
              QStringLiteral("<select class=\"shelf_selection\" onchange=\"location.href = "
                             "this.options[this.selectedIndex].value;\"><option value=\"index.html\" "
                             "selected=\"selected\">Tom &amp; Jerry</option><option value=\"b.html\">&lt;b&gt;"
                             "</option></select>"));
}

TEST_F(TWHTMLSiteGeneratorTest, PrototypeOutsideATableRowYieldsNoPages)
{
    useTemplate({{QStringLiteral("library.html"), fixture(QStringLiteral("div-grandparent-library.html"))},
                 {QStringLiteral("a.css"), QByteArrayLiteral("a {}")}});
    addShelf(QStringLiteral("Books"), makeItems(2));
    const FileWrapperPtr result = build();
    ASSERT_TRUE(result);
    // A full build passes over a template it cannot use: the page is missing, build() has already
    // checked that no error was set, and the style sheet is still copied.
    EXPECT_FALSE(result->fileWrapperNamed(QStringLiteral("index.html")));
    EXPECT_TRUE(result->fileWrapperNamed(QStringLiteral("a.css"))) << "the rest of the site is still made";

    // Single page mode reports the same template as an error. It still returns a folder, so a
    // caller has to look at the error and not at the pointer to learn that the page was not made.
    auto single = TWPublishingHTMLFileWrapperBuilder::publisherWithPublishingSiteSource(page);
    foundation::Error error;
    const FileWrapperPtr preview =
        single->publishingDirectoryWrapperOnlyForPageAtPath(QStringLiteral("index.html"), &error);
    ASSERT_TRUE(preview);
    EXPECT_FALSE(preview->fileWrapperNamed(QStringLiteral("index.html")));
    EXPECT_EQ(error.domain(), QStringLiteral("Brambly Library"));
    EXPECT_EQ(error.code(), 100);
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("Invalid publishing template"));
}

TEST_F(TWHTMLSiteGeneratorTest, PageWithoutPrototypeFailsInSinglePageMode)
{
    // Here no item prototype exists at all, while the test before has one in the wrong place; both
    // end in the same error code.
    useTemplate({{QStringLiteral("library.html"),
                  QByteArrayLiteral("<html><head><title>x</title></head><body><p>none</p></body></html>")}});
    addShelf(QStringLiteral("Books"), makeItems(1));
    auto single = TWPublishingHTMLFileWrapperBuilder::publisherWithPublishingSiteSource(page);
    foundation::Error error;
    single->publishingDirectoryWrapperOnlyForPageAtPath(QStringLiteral("index.html"), &error);
    EXPECT_EQ(error.code(), 100);
}

TEST_F(TWHTMLSiteGeneratorTest, SinglePageModeBuildsOnlyTheRequestedPage)
{
    useTemplate({{QStringLiteral("library.html"), fixture(QStringLiteral("grid-library.html"))},
                 {QStringLiteral("sub/library.html"), fixture(QStringLiteral("grid-library.html"))},
                 {QStringLiteral("images/star-filled.png"), QByteArrayLiteral("png")}});
    // At 10 items a page, 25 items make three pages, so books-2.html is a page from the middle and
    // not the first or last.
    addShelf(QStringLiteral("Books"), makeItems(25));
    auto single = TWPublishingHTMLFileWrapperBuilder::publisherWithPublishingSiteSource(page);
    foundation::Error error;
    const FileWrapperPtr result =
        single->publishingDirectoryWrapperOnlyForPageAtPath(QStringLiteral("sub/books-2.html"), &error);
    ASSERT_TRUE(result);
    // The template in the root makes no page here, and the shared library file is left out, but
    // pictures and the covers folder are there because the page refers to them.
    EXPECT_TRUE(error.isNull());
    EXPECT_EQ(names(result->fileWrapperNamed(QStringLiteral("sub"))), QStringList{QStringLiteral("books-2.html")});
    EXPECT_FALSE(result->fileWrapperNamed(QStringLiteral("index.html")));
    EXPECT_TRUE(result->fileWrapperAtPath(QStringLiteral("images/star-filled.png")));
    EXPECT_TRUE(result->fileWrapperNamed(QStringLiteral("covers")));
    EXPECT_FALSE(result->fileWrapperNamed(TWReadOnlySharedLibraryFilename));
    const QString html = QString::fromUtf8(contents(result, QStringLiteral("sub/books-2.html")));
    // Covers lie in one folder at the root, so a page in "sub" needs "../" before the path; a page
    // at the root would need none.
    EXPECT_TRUE(html.contains(QStringLiteral("src=\"../covers/"))) << "a page one folder down looks one folder up";
    EXPECT_TRUE(html.contains(QStringLiteral("src=\"../covers/genericAddressBookPicture.png\"")));
}

TEST_F(TWHTMLSiteGeneratorTest, EveryFolderNamesItsPagesAfresh)
{
    useTemplate({{QStringLiteral("library.html"), fixture(QStringLiteral("grid-library.html"))},
                 {QStringLiteral("sub/library.html"), fixture(QStringLiteral("grid-library.html"))}});
    addShelf(QStringLiteral("Books"), makeItems(3));
    const FileWrapperPtr result = build();
    ASSERT_TRUE(result);
    // Names need to be unique only within a folder, so both templates give an index.html for the
    // same shelf.
    EXPECT_TRUE(result->fileWrapperAtPath(QStringLiteral("index.html")));
    EXPECT_TRUE(result->fileWrapperAtPath(QStringLiteral("sub/index.html")));
    // Each page template shows each item once: 3 items in 2 templates make 6 steps of progress.
    EXPECT_EQ(builder->numberOfCopiesOfEachMedium(), 2u);
    EXPECT_EQ(builder->totalMediaProcessed(), 6u);
}

TEST_F(TWHTMLSiteGeneratorTest, PagesAreWellFormedAndTextValuesAreEscaped)
{
    useTemplate({{QStringLiteral("library.html"), fixture(QStringLiteral("grid-library.html"))}});
    site.setName(QStringLiteral("Ann & <Bob>"));
    TWMediaList media = makeItems(2);
    // The title holds a page variable's name, markup characters and a double hyphen. The first
    // must stay as it is, the second must be escaped, and the double hyphen comes out as a dash.
    media.append(document.insertMedium({{QStringLiteral("title"), QStringLiteral("Save $totalItems & <more> -- now")},
                                        {QStringLiteral("rating"), 4.5}}));
    addShelf(QStringLiteral("Tom & Jerry"), media);
    // A shelf title that is itself a tag must give a harmless file name, script.html, and still
    // read as "<script>" in the page's title.
    addShelf(QStringLiteral("<script>"), makeItems(30));
    const FileWrapperPtr result = build();
    ASSERT_TRUE(result);
    int pages = 0;
    for (auto it = result->fileWrappers().cbegin(); it != result->fileWrappers().cend(); ++it) {
        if (!it.key().endsWith(QLatin1String(".html")))
            continue;
        ++pages;
        const XmlLint check = xmllint({QStringLiteral("--noout")}, it.value()->regularFileContents());
        EXPECT_EQ(check.exitCode, 0) << it.key().toStdString() << ": " << check.errors.toStdString();
    }
    // The first shelf's 3 items fit on index.html, and the second shelf's 30 items take three
    // pages at 10 each. Counting the pages also shows that the loop above really checked some.
    EXPECT_EQ(pages, 4);
    const QByteArray index = contents(result, QStringLiteral("index.html"));
    EXPECT_EQ(xpath(index, QStringLiteral("string(//title)")), QStringLiteral("Tom & Jerry"));
    EXPECT_EQ(xpath(index, QStringLiteral("string(//h1)")), QStringLiteral("Ann & <Bob>"));
    // The third block of the first column is the rated item, which was appended after the two
    // plain ones.
    EXPECT_EQ(xpath(index, QStringLiteral("string(//tr/td[1]/div[3]/span[@class='title'])")),
              QStringLiteral("Save $totalItems & <more> \u2014 now"))
        << "an item's dollar sign is not read as a page variable";
    // A rating of 4.5 gives five pictures with this alternative text.
    EXPECT_EQ(xpath(index, QStringLiteral("count(//tr/td[1]/div[3]/img[@alt='*'])")), QStringLiteral("5"));
    EXPECT_EQ(xpath(contents(result, QStringLiteral("script.html")), QStringLiteral("string(//title)")),
              QStringLiteral("<script>"));
}

TEST_F(TWHTMLSiteGeneratorTest, CoversArePromisedAndDrawnOnlyWhenAsked)
{
    useTemplate({{QStringLiteral("library.html"), fixture(QStringLiteral("grid-library.html"))}});
    const TWMediaList media = makeItems(2);
    addShelf(QStringLiteral("Books"), media);
    const FileWrapperPtr result = build();
    ASSERT_TRUE(result);
    // Rendering is put off until a generator is called, so a build stays cheap and unused covers
    // cost nothing.
    EXPECT_EQ(document.renders, 0) << "building renders no cover";
    const auto &generators = builder->generatedCoverImageFilenamesToGeneratingBlocks();
    // The file name joins the item's identifier to the size in points, so one cover asked for at
    // two sizes would get two files. The cast is needed to reach uuidString() from the list's
    // element type.
    const QString name = std::dynamic_pointer_cast<TWManagedObject>(media[0])->uuidString() + QStringLiteral("-64.png");
    ASSERT_TRUE(generators.contains(name));
    EXPECT_EQ(generators.size(), 2);
    // The scale is given at call time and multiplies the points: 64 at scale 2.0 gives 128 pixels
    // in height, while the name keeps saying 64.
    const QImage cover = QImage::fromData(generators[name](2.0), "PNG");
    EXPECT_EQ(cover.height(), 128) << "64 points at scale 2";
    EXPECT_EQ(cover.width(), 64) << "fitted without distortion";
    EXPECT_EQ(builder->coverImagesFileWrapper(), result->fileWrapperNamed(QStringLiteral("covers")));
    EXPECT_TRUE(result->fileWrapperAtPath(QStringLiteral("covers/genericAddressBookPicture.png")))
        << "the page pass's pictures go into the covers folder";
}

TEST_F(TWHTMLSiteGeneratorTest, CancelledBuildAnswersNothing)
{
    useTemplate({{QStringLiteral("library.html"), fixture(QStringLiteral("grid-library.html"))}});
    addShelf(QStringLiteral("Books"), makeItems(2));
    // build() makes its builder and runs it in one go, so this test makes its own in order to
    // cancel it before the run.
    builder = TWPublishingHTMLFileWrapperBuilder::publisherWithPublishingSiteSource(page);
    builder->setCancelled(true);
    foundation::Error error;
    // Cancelling gives a null folder with a null error, so callers can tell it from a failure,
    // which sets the error.
    EXPECT_FALSE(builder->publishingDirectoryWrapperError(&error));
    EXPECT_TRUE(error.isNull());
}

TEST_F(TWHTMLSiteGeneratorTest, MissingTemplateGivesOnlyTheCoversFolder)
{
    // No template was chosen, so there is nothing to copy and no page to make, but the result is
    // still a folder and not null.
    addShelf(QStringLiteral("Books"), makeItems(2));
    const FileWrapperPtr result = build();
    ASSERT_TRUE(result);
    QStringList entries = names(result);
    entries.removeAll(TWReadOnlySharedLibraryFilename);
    entries.removeAll(TWReadOnlySharedLibraryControlFileFilename);
    EXPECT_EQ(entries, QStringList{QStringLiteral("covers")});
}

TEST_F(TWHTMLSiteGeneratorTest, ShippedTemplateMakesAWellFormedSiteWithItsStars)
{
    // The search directory is global. It is put back right after the templates are loaded and
    // before the first assertion that can leave the test, so a failure here does not change the
    // templates that other tests find.
    TWAbstractTemplate::setTemplateSearchDirectoriesForTesting(
        {QDir(foundation::Bundle::main().resourcePath()).filePath(QStringLiteral("Templates"))});
    const auto shipped = TWPublishingTemplate::templates();
    TWAbstractTemplate::setTemplateSearchDirectoriesForTesting({});
    ASSERT_FALSE(shipped.isEmpty());
    page->chosenTemplate = shipped.first();
    TWMediaList media = makeItems(30);
    media.append(
        document.insertMedium({{QStringLiteral("title"), QStringLiteral("Rated")}, {QStringLiteral("rating"), 3.5}}));
    addShelf(QStringLiteral("Books"), media);
    const FileWrapperPtr result = build();
    ASSERT_TRUE(result);
    // Decoding each picture shows that it came through the copy as a usable PNG and not just as a
    // file of the right name.
    for (const char *star : {"images/star-filled.png", "images/star-half.png", "images/star-empty.png"})
        EXPECT_FALSE(QImage::fromData(contents(result, QString::fromLatin1(star)), "PNG").isNull()) << star;
    int pages = 0;
    for (auto it = result->fileWrappers().cbegin(); it != result->fileWrappers().cend(); ++it) {
        if (!it.key().endsWith(QLatin1String(".html")))
            continue;
        ++pages;
        const XmlLint check = xmllint({QStringLiteral("--noout")}, it.value()->regularFileContents());
        EXPECT_EQ(check.exitCode, 0) << it.key().toStdString() << ": " << check.errors.toStdString();
    }
    // The first page takes 24 items and the second the remaining 7, the rated one among them.
    EXPECT_EQ(pages, 2) << "31 items at 24 a page";
    EXPECT_TRUE(result->fileWrapperNamed(QStringLiteral("style.css")));
}

} // namespace
