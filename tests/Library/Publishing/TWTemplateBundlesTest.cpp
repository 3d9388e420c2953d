/*
 * Builds small template bundles in two temporary folders and checks how the template classes find,
 * name, sort, read and watch them. The fixture hands its folders to the template code as search
 * directories, so a test writes bundles first and then asks a class for its templates. One test
 * edits a bundle on disk and runs the event loop until the change notifications arrive. The last
 * one takes the listed templates into the chooser widgets.
 */
#include "TWPublishingTestSupport.h"

#include "NotificationCenter.h"
#include "TWPrintTemplate.h"
#include "TWTemplateCollectionView.h"
#include "TWTemplateCollectionViewItem.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>

#include <QtCore/QDeadlineTimer>

namespace {

// Writes a bundle "<name>" into the folder: a page, and a Template.strings when a name is given.
void makeBundle(const QString &folder, const QString &bundle, const QString &localizedName,
                const QByteArray &stringsEncoding = "UTF-8")
{
    const QDir root(QDir(folder).filePath(bundle));
    writeFile(root.filePath(QStringLiteral("Contents/Template/library.html")), QByteArrayLiteral("<html/>"));
    writeFile(root.filePath(QStringLiteral("Contents/Template/deep/er/style.css")), QByteArrayLiteral("a {}"));
    // A null name stops here and leaves the bundle without a Resources folder, while an empty but
    // non-null name would still write a strings file.
    if (localizedName.isNull())
        return;
    const QString strings =
        QStringLiteral("/* chooser */\n\"Name\" = \"%1\";\n\"Description\" = \"About %1\";\n").arg(localizedName);
    QByteArray bytes = strings.toUtf8();
    if (stringsEncoding == "UTF-16") {
        // The two leading bytes are the little-endian byte order mark. utf16() yields code units
        // in the byte order of the host, so mark and text agree on a little-endian machine. size()
        // counts code units, hence two bytes for each.
        bytes =
            QByteArray("\xff\xfe", 2) + QByteArray(reinterpret_cast<const char *>(strings.utf16()), strings.size() * 2);
    }
    writeFile(root.filePath(QStringLiteral("Contents/Resources/en.lproj/Template.strings")), bytes);
}

// The auto parameter lets one helper take the lists of web and of print templates. It keeps the
// order of the list, so callers can check sorting with it.
QStringList namesOf(const auto &templates)
{
    QStringList names;
    for (const auto &found : templates)
        names.append(found->localizedName());
    return names;
}

class TWTemplateBundlesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The middle folder is never created, so each test also shows that a missing search
        // directory does not hide the bundles of the one after it.
        TWAbstractTemplate::setTemplateSearchDirectoriesForTesting(
            {first.path(), QDir(second.path()).filePath(QStringLiteral("missing")), second.path()});
    }
    // The temporary folders are deleted with the fixture, so their paths must not stay behind in
    // the static search list.
    void TearDown() override { TWAbstractTemplate::setTemplateSearchDirectoriesForTesting({}); }

    QTemporaryDir first;
    QTemporaryDir second;
};

TEST_F(TWTemplateBundlesTest, EachKindListsItsOwnBundlesByName)
{
    // Five entries, of which two count as web templates: a, and c, which has no strings and is
    // therefore listed as "Untitled". The others are a print template, a folder with an unknown
    // extension, and a plain file that has the right extension but is no folder.
    makeBundle(first.path(), QStringLiteral("a.libraryhtmltemplate"), QStringLiteral("Zeta"));
    makeBundle(first.path(), QStringLiteral("c.libraryhtmltemplate"), QString());
    makeBundle(second.path(), QStringLiteral("b.libraryprinttemplate"), QStringLiteral("Bee"));
    makeBundle(second.path(), QStringLiteral("d.somethingelse"), QStringLiteral("Other"));
    writeFile(QDir(second.path()).filePath(QStringLiteral("plain.libraryhtmltemplate")), "not a folder");

    const auto web = TWPublishingTemplate::templates();
    EXPECT_EQ(namesOf(web), (QStringList{QStringLiteral("Untitled"), QStringLiteral("Zeta")}));
    ASSERT_EQ(web.size(), 2);
    // The bundle name is the folder name without its extension, independent of the localized name
    // that decides the order.
    EXPECT_EQ(web[1]->bundleName(), QStringLiteral("a"));
    EXPECT_EQ(web[1]->localizedDescription(), QStringLiteral("About Zeta"));
    EXPECT_EQ(web[0]->localizedDescription(), QString());

    const auto print = TWPrintTemplate::templates();
    ASSERT_EQ(print.size(), 1);
    EXPECT_EQ(print[0]->bundleName(), QStringLiteral("b"));
    EXPECT_TRUE(TWAbstractTemplate::templates().isEmpty()) << "the base class has no extension";

    // This compares pointers: a second listing must return the same object, not an equal copy.
    EXPECT_EQ(TWPublishingTemplate::templates()[1], web[1]) << "instances are cached by path";
}

TEST_F(TWTemplateBundlesTest, NamesSortNaturallyAndStringsMayBeUTF16)
{
    // Compared character by character, "Shelf 10" would come before "Shelf 9", because 1 sorts
    // before 9. The expected order therefore needs the digits to be compared as numbers. One of
    // the two "Shelf 9" names is stored as UTF-16 and must decode to the same text as its UTF-8
    // twin.
    makeBundle(first.path(), QStringLiteral("x.libraryhtmltemplate"), QStringLiteral("Shelf 10"));
    makeBundle(first.path(), QStringLiteral("y.libraryhtmltemplate"), QStringLiteral("Shelf 9"), "UTF-16");
    makeBundle(second.path(), QStringLiteral("y.libraryhtmltemplate"), QStringLiteral("Shelf 9"));
    const auto web = TWPublishingTemplate::templates();
    EXPECT_EQ(namesOf(web),
              (QStringList{QStringLiteral("Shelf 9"), QStringLiteral("Shelf 9"), QStringLiteral("Shelf 10")}))
        << "a bundle in two folders is listed twice";
}

TEST_F(TWTemplateBundlesTest, TreeAndThumbnailComeFromTheBundle)
{
    makeBundle(first.path(), QStringLiteral("a.libraryhtmltemplate"), QStringLiteral("A"));
    // Width and height differ so that swapped dimensions would show. Saving works because
    // makeBundle already created the Resources folder for the strings file; QImage::save creates
    // no folders.
    QImage thumbnail(8, 6, QImage::Format_ARGB32);
    thumbnail.fill(Qt::red);
    const QString resources = QDir(first.path()).filePath(QStringLiteral("a.libraryhtmltemplate/Contents/Resources"));
    ASSERT_TRUE(thumbnail.save(QDir(resources).filePath(QStringLiteral("thumbnail.png"))));
    // The link sits inside the template folder but its target is outside the bundle, so the tree
    // must leave it out.
    ASSERT_TRUE(
        QFile::link(QStringLiteral("/etc/passwd"),
                    QDir(first.path()).filePath(QStringLiteral("a.libraryhtmltemplate/Contents/Template/link"))));

    const auto web = TWPublishingTemplate::templates();
    ASSERT_EQ(web.size(), 1);
    EXPECT_EQ(web[0]->thumbnail().size(), QSize(8, 6));
    const foundation::FileWrapperPtr tree = web[0]->templateFileWrapper();
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->fileWrapperAtPath(QStringLiteral("deep/er/style.css"))->regularFileContents(),
              QByteArrayLiteral("a {}"));
    EXPECT_FALSE(tree->fileWrapperNamed(QStringLiteral("link"))) << "links could lead outside the bundle";

    // With no name there is no Resources folder, and removing Contents/Template leaves only an
    // empty Contents. The template then has to answer with a null tree and a null image.
    makeBundle(first.path(), QStringLiteral("bare.libraryhtmltemplate"), QString());
    QDir(QDir(first.path()).filePath(QStringLiteral("bare.libraryhtmltemplate/Contents/Template"))).removeRecursively();
    for (const auto &found : TWPublishingTemplate::templates())
        if (found->bundleName() == QLatin1String("bare")) {
            EXPECT_FALSE(found->templateFileWrapper());
            EXPECT_TRUE(found->thumbnail().isNull());
        }
}

TEST_F(TWTemplateBundlesTest, EditingABundleGivesOneNotificationPairAndANewTree)
{
    // Three phases: list the bundle once, write a burst of edits that must collapse into one pair
    // of notifications, then make a single edit that gives the second pair.
    makeBundle(first.path(), QStringLiteral("a.libraryhtmltemplate"), QStringLiteral("A"));
    const auto web = TWPublishingTemplate::templates();
    ASSERT_EQ(web.size(), 1);
    const auto instance = web[0];

    int willChange = 0;
    int didChange = 0;
    QByteArray treeAtDidChange;
    auto &center = foundation::NotificationCenter::defaultCenter();
    const auto willToken =
        center.addObserver(TWTemplatesWillChange, nullptr, [&](const foundation::Notification &) { ++willChange; });
    const auto didToken = center.addObserver(TWTemplatesDidChange, nullptr, [&](const foundation::Notification &) {
        ++didChange;
        // The tree is read inside the observer because the point is what a listener sees at that
        // moment, not what it would see later. A missing file gives an empty array, which fails
        // the comparison below.
        const auto file = instance->templateFileWrapper()->fileWrapperAtPath(QStringLiteral("deep/er/style.css"));
        treeAtDidChange = file ? file->regularFileContents() : QByteArray();
    });
    // Processes events in slices of up to 50 ms, for at most 30 seconds, since a plain sleep would
    // let no event through. The condition is evaluated once more at the end, so success in the
    // last slice still counts.
    auto waitFor = [](const std::function<bool()> &condition) {
        QDeadlineTimer deadline(30000);
        while (!condition() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        return condition();
    };

    const QString deep =
        QDir(first.path()).filePath(QStringLiteral("a.libraryhtmltemplate/Contents/Template/deep/er/style.css"));
    // No events are processed between these writes, so the observers cannot run until the third is
    // done, and the tree they see must hold "d {}".
    for (const char *contents : {"b {}", "c {}", "d {}"})
        writeFile(deep, contents);
    ASSERT_TRUE(waitFor([&] { return didChange >= 1; }));
    EXPECT_EQ(treeAtDidChange, QByteArrayLiteral("d {}")) << "the tree is current when choosers list again";

    // A later edit gives the second pair; a stray pair from the first burst would show up as a third.
    const QString page =
        QDir(first.path()).filePath(QStringLiteral("a.libraryhtmltemplate/Contents/Template/library.html"));
    writeFile(page, QByteArrayLiteral("<html>new</html>"));
    // Waiting for the count alone could end on a stray pair from the burst, so the new page
    // content is required as well. The exact counts are checked afterwards.
    ASSERT_TRUE(waitFor([&] {
        const auto file = instance->templateFileWrapper()->fileWrapperNamed(QStringLiteral("library.html"));
        return didChange >= 2 && file && file->regularFileContents() == QByteArrayLiteral("<html>new</html>");
    }));
    EXPECT_EQ(willChange, 2);
    EXPECT_EQ(didChange, 2);
    // The edits replace the tree, but the template object itself stays the same, so pointers held
    // by callers remain usable.
    EXPECT_EQ(TWPublishingTemplate::templates()[0], instance);
    // The observers refer to local variables of this test and must be gone before those variables
    // are.
    center.removeObserver(willToken);
    center.removeObserver(didToken);
}

TEST_F(TWTemplateBundlesTest, ChooserGridShowsNamesAndOffersTheTemplatesFolder)
{
    makeBundle(first.path(), QStringLiteral("a.libraryhtmltemplate"), QStringLiteral("Zeta"));
    TWTemplateCollectionView view;
    // The caller owns the returned menu, hence the unique_ptr. A null event is accepted, and the
    // menu holds its one entry even so.
    std::unique_ptr<QMenu> menu(view.menuForEvent(nullptr));
    EXPECT_TRUE(menu->title().isEmpty());
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Open Templates Directory"));
    EXPECT_TRUE(menu->actions()[0]->shortcut().isEmpty());

    TWTemplateCollectionViewItem item;
    // value(0) yields a null pointer for an empty list where an index would be out of range.
    item.setRepresentedObject(TWPublishingTemplate::templates().value(0), {});
    EXPECT_EQ(item.textField()->text(), QStringLiteral("Zeta"));
}

} // namespace
