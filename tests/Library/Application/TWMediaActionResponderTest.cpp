#include "OpenLibraryDocumentFixture.h"

#include "Exception.h"
#include "FetchRequest.h"
#include "KeyValueCoding.h"
#include "MenuValidation.h"
#include "PasteboardMimeData.h"
#include "ResponderChain.h"
#include "TWDocumentWindowController.h"
#include "TWLibraryWindow.h"
#include "TWManagedITunesBook.h"
#include "TWManagedYourShelf.h"
#include "TWMediaActionResponder.h"
#include "TWRootSource.h"
#include "TWShelfSourceViewController.h"
#include "UndoManager.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QMimeData>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrlQuery>
#include <QtGui/QAction>
#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>

namespace {

// Returns encoded PNG bytes, the form in which covers are stored and pasted here. The uneven 60 by
// 90 size is checked again in the preview test, where it shows that the large file kept the full
// picture.
QByteArray pngData()
{
    QImage image(60, 90, QImage::Format_ARGB32);
    image.fill(Qt::darkCyan);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}

// Puts a fake xdg-open first in PATH: every address the desktop is asked to open lands in a file, one per line.
struct FakeDesktopOpener {
    // Holds both the script and its log, and is removed from disk together with this struct.
    QTemporaryDir folder;
    // Read by the member initializer, so before the constructor body changes PATH; the destructor
    // can then put back the exact old value.
    QByteArray previousPath = qgetenv("PATH");

    // Create this before sending a command that opens something, since a program is looked up in
    // PATH at the moment it is started.
    FakeDesktopOpener()
    {
        const QString script = folder.filePath(QStringLiteral("xdg-open"));
        QFile file(script);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // Only %1 is filled in by arg(), with the path of the log; the %s stays for the shell's
        // printf. The quotes around $1 keep an address in one piece, and >> appends, so two
        // openers started one after the other both leave their line.
        file.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '%1'\n").arg(log()).toUtf8());
        file.close();
        // Without the execute permission the lookup in PATH would pass over the script and go on
        // to a real xdg-open.
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The old folders stay behind the new one, so other programs are still found.
        qputenv("PATH", folder.path().toUtf8() + ":" + previousPath);
    }
    ~FakeDesktopOpener() { qputenv("PATH", previousPath); }

    QString log() const { return folder.filePath(QStringLiteral("opened.txt")); }
    // Waits for the detached openers to write what they were given.
    QStringList opened(qsizetype expected) const
    {
        // Polls up to 100 times with 20 ms between reads, about two seconds in all. When time runs
        // out it returns what was read last, which may be fewer lines than expected, so callers
        // have to check the size themselves.
        QStringList lines;
        for (int attempt = 0; attempt < 100; ++attempt) {
            QFile file(log());
            // The log does not exist until the first opener has run; until then the open fails and
            // the list stays empty.
            if (file.open(QIODevice::ReadOnly))
                lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            if (lines.size() >= expected)
                break;
            // Keeps the event loop turning while waiting, which a plain sleep would not do.
            QTest::qWait(20);
        }
        return lines;
    }
};

struct MediaActionResponderTest : OpenLibraryDocumentFixture {
    // Starts empty for each test. A test may change it or put another object in its place, since
    // the hook asks for the current pointer at every call.
    std::unique_ptr<QMimeData> pasteboard = std::make_unique<QMimeData>();

    void SetUp() override
    {
        // The base comes first because it provides the document used in the lines below.
        OpenLibraryDocumentFixture::SetUp();
        document->makeWindowControllers();
        // Lets work queued while the windows were made finish before a test starts looking at
        // them.
        QCoreApplication::processEvents();
        // The commands read this in place of the desktop's clipboard.
        TWMediaActionResponder::setGeneralPasteboardForTesting([this] { return pasteboard.get(); });
    }

    void TearDown() override
    {
        // The hook is static and its lambda captures this fixture, so it must be gone before the
        // fixture is destroyed; a later test would otherwise reach through a dangling pointer.
        TWMediaActionResponder::setGeneralPasteboardForTesting(nullptr);
        OpenLibraryDocumentFixture::TearDown();
    }

    // Gives the items to a separate responder, without touching the selection of the displayed
    // shelf. The caller owns the responder, and the document must outlive it. Making one needs the
    // item menu in the main menu, as the last test shows.
    std::unique_ptr<TWMediaActionResponder> responderFor(const QList<std::shared_ptr<TWManagedPhysicalMedium>> &media)
    {
        auto responder = std::make_unique<TWMediaActionResponder>(document);
        TWMediaActionResponder::MediaList selection;
        for (const auto &medium : media)
            selection.append(medium);
        responder->setSelectedMedia(selection);
        return responder;
    }

    // Looks the menu up by its tag, so the title plays no part. Returns null when no entry of the
    // menu bar carries the tag.
    QMenu *itemMenu() const
    {
        for (QAction *item : document->windowController()->window()->menuBar()->actions())
            if (appkit::MenuValidation::tag(item) == TWMediaActionResponder::itemActionMenuTag)
                return item->menu();
        return nullptr;
    }

    // Validates a menu item of the action with the responder; the title is that of the validated item, empty when
    // the command is disabled.
    struct Validation {
        bool enabled;
        QString title;
        // Separate from enabled: a command may be disabled and still be shown, so tests check the
        // two on their own.
        bool hidden;
    };
    // The item starts out as "Untitled", so a title that validation leaves alone is easy to spot.
    // Validation writes the title and the hidden flag into the passed structure; both are returned
    // whether or not the command is enabled, which lets a test read "Check in Book" from a
    // disabled command.
    Validation validate(TWMediaActionResponder &responder, const QByteArray &action)
    {
        QAction item(QStringLiteral("Untitled"));
        appkit::UserInterfaceItem validated{appkit::ResponderChain::methodName(action), 0, item.text()};
        validated.sender = &item;
        const bool enabled = responder.validateUserInterfaceItem(validated);
        return {enabled, validated.title, validated.hidden};
    }

    // Gives the item real image data, without which there would be no picture for the preview test
    // to write.
    std::shared_ptr<TWManagedPhysicalMedium> itemWithCover(const QString &title)
    {
        auto medium = ownedItem(title, QStringLiteral("Book"));
        medium->setPlainCoverImageData(pngData());
        return medium;
    }
};

// The commands that the empty selection test runs through. A new command gets that check only once
// it is added here. The list is built on the first call and shared afterwards, hence the const
// reference.
const QList<QByteArray> &itemActions()
{
    static const QList<QByteArray> actions{"makeNewShelfFromSelectedMedia:",
                                           "shareSelectedMedia:",
                                           "revealSelectedMediaOnShelf:",
                                           "refreshDetailsFromAmazonForSelectedMedia:",
                                           "overwriteDetailsFromAmazonForSelectedMedia:",
                                           "openBestAssociatedURLForSelectedMedia:",
                                           "revealInFinderBestAssociatedURLForSelectedMedia:",
                                           "chooseFileWithOpenPanelForAssociatedURL:",
                                           "checkInSelectedMedia:",
                                           "removeCustomCoverFromSelectedMedia:",
                                           "searchForCoverArtForSelectedMedia:",
                                           "previewCoverArtForSelectedMedia:",
                                           "viewSelectedMediaOnAmazon:",
                                           "viewSelectedMediaUsedOnAmazon:",
                                           "sellSelectedMediaOnAmazon:",
                                           "paste:"};
    return actions;
}

// One type gives its own name, several items of one type give the plural, and mixed types fall
// back to "Items": one book gives "New Shelf with Book", two books "Books", a book and a movie
// "Items".
TEST_F(MediaActionResponderTest, TitlesNameTheTypesOfTheSelection)
{
    const auto book = ownedItem(QStringLiteral("Dune"), QStringLiteral("Book"));
    book->setAssociatedURL(QStringLiteral("https://www.example.org/dune"));
    const auto movie = ownedItem(QStringLiteral("Alien"), QStringLiteral("Movie"));

    const auto one = responderFor({book});
    EXPECT_EQ(validate(*one, "makeNewShelfFromSelectedMedia:").title, QStringLiteral("New Shelf with Book"));
    const Validation open = validate(*one, "openBestAssociatedURLForSelectedMedia:");
    EXPECT_TRUE(open.enabled);
    EXPECT_EQ(open.title, QStringLiteral("Open Book Content"));
    // The title is filled in with the type even though the command is both disabled and hidden for
    // lack of a loan.
    const Validation checkIn = validate(*one, "checkInSelectedMedia:");
    EXPECT_EQ(checkIn.title, QStringLiteral("Check in Book"));
    EXPECT_FALSE(checkIn.enabled) << "no loan";
    EXPECT_TRUE(checkIn.hidden);
    EXPECT_EQ(validate(*one, "refreshDetailsFromAmazonForSelectedMedia:").title,
              QStringLiteral("Refresh Details from Internet"));
    EXPECT_EQ(validate(*one, "chooseFileWithOpenPanelForAssociatedURL:").title, QString::fromUtf8("Choose File…"));

    const auto two = responderFor({book, movie});
    EXPECT_EQ(validate(*two, "makeNewShelfFromSelectedMedia:").title, QStringLiteral("New Shelf with Items"));
    const auto books = responderFor({book, ownedItem(QStringLiteral("Emma"), QStringLiteral("Book"))});
    EXPECT_EQ(validate(*books, "makeNewShelfFromSelectedMedia:").title, QStringLiteral("New Shelf with Books"));
}

// Both items have an address, so the number of items is the only thing left that can disable the
// command.
TEST_F(MediaActionResponderTest, OpenContentWantsExactlyOneItem)
{
    const auto first = ownedItem(QStringLiteral("One"), QStringLiteral("Book"));
    const auto second = ownedItem(QStringLiteral("Two"), QStringLiteral("Book"));
    first->setAssociatedURL(QStringLiteral("https://www.example.org/one"));
    second->setAssociatedURL(QStringLiteral("https://www.example.org/two"));
    const auto responder = responderFor({first, second});
    const Validation open = validate(*responder, "openBestAssociatedURLForSelectedMedia:");
    EXPECT_FALSE(open.enabled);
    EXPECT_TRUE(open.hidden);
}

// Through the library window's own chain: nothing displayed is selected, so the window's stand-by responder answers.
TEST_F(MediaActionResponderTest, EmptySelectionDisablesEveryCommandChooseFileToo)
{
    QWidget *window = document->windowController()->window();
    for (const QByteArray &action : itemActions()) {
        QAction item(QStringLiteral("Untitled"));
        appkit::UserInterfaceItem validated{action, 0, item.text()};
        validated.sender = &item;
        // Makes sure that somebody answers the action. Without this check the refusal below could
        // also come from a chain in which no target was found.
        ASSERT_TRUE(appkit::ResponderChain::targetForAction(action, window, nullptr)) << action.constData();
        EXPECT_FALSE(appkit::ResponderChain::validate(validated, window)) << action.constData();
        if (action == "paste:")
            EXPECT_EQ(validated.title, QStringLiteral("Paste"));
    }
    // And "Choose File…" with nothing selected attaches nothing, even when sent.
    TWMediaActionResponder responder(document);
    // Sends the command directly, past validation, so the method itself has to cope with an empty
    // selection.
    responder.chooseFileWithOpenPanelForAssociatedURL(nullptr);
    EXPECT_FALSE(responder.openPanel());
}

TEST_F(MediaActionResponderTest, SharedSelectionFollowsTheShelfAndTheShelfAnswersFirst)
{
    // The test depends on the document showing a shelf when it opens; with another kind of source
    // the cast gives null and the test stops here.
    auto *shelf = dynamic_cast<TWShelfSourceViewController *>(document->displayedSource().get());
    ASSERT_TRUE(shelf);
    const auto book = ownedItem(QStringLiteral("Dune"), QStringLiteral("Book"));
    // Runs what creating the item may have queued before the shelf is asked to select it.
    QCoreApplication::processEvents();
    shelf->setSelectedMedia({book});
    // The search starts at the window, yet the shelf's own responder has to be found, ahead of the
    // window's stand-by one that answers when nothing is selected.
    QObject *target = appkit::ResponderChain::targetForAction("makeNewShelfFromSelectedMedia:",
                                                              document->windowController()->window(), nullptr);
    EXPECT_EQ(target, shelf->mediaActionResponder());
    ASSERT_EQ(shelf->mediaActionResponder()->selectedMedia().size(), 1);
    EXPECT_EQ(shelf->mediaActionResponder()->selectedMedia().first(), book);
}

TEST_F(MediaActionResponderTest, MediaLibraryItemsAreNotRefreshedFromTheStore)
{
    auto &context = *document->libraryManagedObjectContext();
    // Inserted through the context by entity name, then cast to the type that responderFor takes;
    // a failed cast is caught by the assertion below.
    auto mirrored = std::dynamic_pointer_cast<TWManagedPhysicalMedium>(
        context.insertNewObjectForEntityForName(TWManagedITunesBook::classObject().entityName()));
    ASSERT_TRUE(mirrored);
    const auto onlyMirrored = responderFor({mirrored});
    EXPECT_FALSE(validate(*onlyMirrored, "refreshDetailsFromAmazonForSelectedMedia:").enabled);
    EXPECT_FALSE(validate(*onlyMirrored, "overwriteDetailsFromAmazonForSelectedMedia:").enabled);
    // One ordinary book next to the mirrored one is enough to enable both commands, so they are
    // refused only when nothing in the selection can be refreshed.
    const auto mixed = responderFor({mirrored, ownedItem(QStringLiteral("Dune"), QStringLiteral("Book"))});
    EXPECT_TRUE(validate(*mixed, "refreshDetailsFromAmazonForSelectedMedia:").enabled);
    EXPECT_TRUE(validate(*mixed, "overwriteDetailsFromAmazonForSelectedMedia:").enabled);
}

// Of 100 items the first 64 are shared, each with one picture and one text. Numbering starts at 0,
// so the last title has to be "Item 63"; this also shows that the order of the selection is kept.
TEST_F(MediaActionResponderTest, SharingTakesTheFirst64Items)
{
    QList<std::shared_ptr<TWManagedPhysicalMedium>> media;
    for (int index = 0; index < 100; ++index)
        media.append(ownedItem(QStringLiteral("Item %1").arg(index), QStringLiteral("Book")));
    const auto responder = responderFor(media);
    const QList<TWShareItem> items = responder->shareItemsIncludingLinks(false, true);
    qsizetype images = 0;
    QStringList titles;
    for (const TWShareItem &item : items) {
        if (item.isImage()) {
            ++images;
            // The items were given no cover here, yet each still brings a picture of 200 by 200.
            EXPECT_EQ(item.image.size(), QSize(200, 200));
        } else {
            titles.append(item.plainText());
        }
    }
    EXPECT_EQ(images, 64);
    ASSERT_EQ(titles.size(), 64);
    EXPECT_EQ(titles.last(), QStringLiteral("Item 63"));
}

TEST_F(MediaActionResponderTest, ShareSubmenuListsServicesEvenWithoutSelection)
{
    TWMediaActionResponder responder(document);
    // Owns the submenu made from it, so nothing has to be deleted by hand.
    QMenu holder;
    QMenu *share = holder.addMenu(QStringLiteral("Share"));
    // The tag tells the responder which menu it is asked to fill.
    appkit::MenuValidation::setTag(share->menuAction(), TWMediaActionResponder::shareMenuTag);
    responder.menuNeedsUpdate(share);
    ASSERT_FALSE(share->actions().isEmpty()) << "the placeholder item \"anything\" finds the services";
    EXPECT_FALSE(share->actions().first()->isEnabled()) << "but sharing nothing is disabled";
}

// An ampersand separates the parameters of a query. Left as it is, the one in "Tom & Jerry" would
// end the q parameter after "Tom" and the rest of the title would be lost. The test checks the
// built URL first and then the text that reaches the desktop, since an escape can also be undone
// on the way.
TEST_F(MediaActionResponderTest, CoverArtSearchEscapesTheAmpersand)
{
    const auto medium = ownedItem(QStringLiteral("Tom & Jerry"), QStringLiteral("Movie"));
    const QUrl url = TWMediaActionResponder::coverArtSearchURLForMedium(*medium);
    ASSERT_TRUE(url.isValid());
    EXPECT_EQ(url.path(), QStringLiteral("/search"));
    const QUrlQuery query(url);
    // The title stands in quotes and the type follows outside them.
    EXPECT_EQ(query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded), QStringLiteral("\"Tom & Jerry\" Movie"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("tbm")), QStringLiteral("isch"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("source")), QStringLiteral("lnms"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("tbs"), QUrl::FullyDecoded), QStringLiteral("isz:m"));

    // What the desktop is handed.
    FakeDesktopOpener opener;
    const auto responder = responderFor({medium});
    ASSERT_TRUE(validate(*responder, "searchForCoverArtForSelectedMedia:").enabled);
    responder->searchForCoverArtForSelectedMedia(nullptr);
    const QStringList opened = opener.opened(1);
    ASSERT_EQ(opened.size(), 1);
    // Takes the text after the first "q=" up to the next ampersand. With a bare ampersand in the
    // title this piece would stop after "Tom", and both checks below would fail.
    const QString q = opened.first().section(QStringLiteral("q="), 1).section(QLatin1Char('&'), 0, 0);
    EXPECT_TRUE(q.contains(QStringLiteral("%26"))) << qPrintable(opened.first());
    EXPECT_TRUE(q.contains(QStringLiteral("Jerry"))) << "the whole title stays in the q parameter: "
                                                      << qPrintable(opened.first());
}

TEST_F(MediaActionResponderTest, CoverPreviewWritesOnlyIntoItsPrivateFolder)
{
    FakeDesktopOpener opener;
    const auto good = itemWithCover(QStringLiteral("Good"));
    const auto crafted = itemWithCover(QStringLiteral("Crafted"));
    // The identifier becomes part of the file name. Joined to the preview folder as it stands,
    // this one would lead two folders up.
    crafted->setUuidString(QStringLiteral("../../x"));
    const QString folder = TWMediaActionResponder::coverArtPreviewDirectory();
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_NE(QDir::cleanPath(folder), QDir::cleanPath(QDir::tempPath())) << "a private folder, not the shared one";

    const auto refused = responderFor({crafted});
    // The item has a cover, so validation lets it through; the refusal comes only when the file is
    // to be written.
    EXPECT_TRUE(validate(*refused, "previewCoverArtForSelectedMedia:").enabled);
    refused->previewCoverArtForSelectedMedia(nullptr);
    EXPECT_EQ(beeps, 1) << "nothing could be written";
    EXPECT_FALSE(QFile::exists(QDir(folder).filePath(QStringLiteral("../../x.large.png"))));
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty());

    // One item that can be written is enough: it is shown, the other is skipped, and the beep
    // count stays at 1.
    const auto shown = responderFor({good, crafted});
    shown->previewCoverArtForSelectedMedia(nullptr);
    EXPECT_EQ(beeps, 1);
    const QString large = QDir(folder).filePath(good->uuidString() + QStringLiteral(".large.png"));
    EXPECT_TRUE(QImage(large).size() == QSize(60, 90)) << qPrintable(large);
    const QString small = QDir(folder).filePath(good->uuidString() + QStringLiteral(".small.png"));
    EXPECT_FALSE(QImage(small).isNull()) << "the tiny cover made with the full one";
    // The openers run detached and may log in either order, so the list is sorted before
    // comparing. Both names share the identifier, and ".large.png" sorts before ".small.png",
    // which gives the expected order.
    QStringList opened = opener.opened(2);
    for (QString &line : opened)
        line = QUrl(line).toLocalFile();
    opened.sort();
    EXPECT_EQ(opened, (QStringList{large, small}));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 2) << "nothing for the crafted item";
}

TEST_F(MediaActionResponderTest, PasteTakesAnImageAsCoverAndOnlyAnImage)
{
    const auto medium = ownedItem(QStringLiteral("Dune"), QStringLiteral("Book"));
    const auto responder = responderFor({medium});

    pasteboard->setText(QStringLiteral("just text"));
    Validation paste = validate(*responder, "paste:");
    EXPECT_FALSE(paste.enabled);
    EXPECT_EQ(paste.title, QStringLiteral("Paste"));
    // Sent although validation refused it, to see what the command does on its own when there is
    // no image.
    responder->paste(nullptr);
    EXPECT_EQ(beeps, 1) << "nothing to paste is passed on, which beeps";

    // A new object drops the earlier text, so the image is all that the clipboard offers.
    pasteboard = std::make_unique<QMimeData>();
    pasteboard->setData(QStringLiteral("image/png"), pngData());
    paste = validate(*responder, "paste:");
    EXPECT_TRUE(paste.enabled);
    EXPECT_EQ(paste.title, QStringLiteral("Paste Cover Artwork"));
    responder->paste(nullptr);
    EXPECT_TRUE(medium->coverImageIsCustom());

    // And back, named after what changed.
    ASSERT_TRUE(validate(*responder, "removeCustomCoverFromSelectedMedia:").enabled);
    responder->removeCustomCoverFromSelectedMedia(nullptr);
    EXPECT_FALSE(medium->coverImageIsCustom());
    // The undo name carries the type of the item, just as the command titles do.
    EXPECT_EQ(document->undoManager()->undoActionName(), QStringLiteral("Remove Custom Cover from Book"));
}

TEST_F(MediaActionResponderTest, ContextMenuHoldsTheEnabledCommandsWithoutStraySeparators)
{
    const auto medium = ownedItem(QStringLiteral("Dune"), QStringLiteral("Book"));
    const auto responder = responderFor({medium});
    QMenu menu;
    // Fills an empty menu with what applies to this one book, which has no loan and no custom
    // cover.
    responder->populateActionMenu(&menu);
    const QList<QAction *> items = menu.actions();
    ASSERT_FALSE(items.isEmpty());
    EXPECT_FALSE(items.first()->isSeparator());
    // Naming the exact last title also rules out a separator at the end.
    EXPECT_EQ(items.last()->text(), QStringLiteral("Show Raw Cover Art"));
    QStringList titles;
    for (qsizetype index = 0; index < items.size(); ++index) {
        if (index > 0)
            EXPECT_FALSE(items[index]->isSeparator() && items[index - 1]->isSeparator()) << "two separators in a row";
        titles.append(items[index]->text());
    }
    EXPECT_TRUE(titles.contains(QStringLiteral("New Shelf with Book")));
    EXPECT_TRUE(titles.contains(QStringLiteral("Share"))) << "submenu holders always";
    EXPECT_FALSE(titles.contains(QStringLiteral("Check in Book"))) << "only enabled commands";
    EXPECT_FALSE(titles.contains(QStringLiteral("Remove Custom Cover")));
}

TEST_F(MediaActionResponderTest, NewShelfHoldsTheOwnedItemsAndIsUndoable)
{
    const auto first = ownedItem(QStringLiteral("Dune"), QStringLiteral("Book"));
    const auto second = ownedItem(QStringLiteral("Alien"), QStringLiteral("Movie"));
    auto &context = *document->libraryManagedObjectContext();
    // Fetches anew at each call, so the numbers before, after and after undo come from the context
    // and not from a kept list.
    const auto countShelves = [&] {
        foundation::Error error;
        return context.executeFetchRequest(
            coredata::FetchRequest(TWManagedYourShelf::classObject().entityName()), &error).size();
    };
    const qsizetype before = countShelves();

    // The responder is a temporary and is gone at the end of this statement; the new shelf and its
    // undo step must not depend on it.
    responderFor({first, second})->makeNewShelfFromSelectedMedia(nullptr);
    EXPECT_EQ(countShelves(), before + 1);
    EXPECT_EQ(document->undoManager()->undoActionName(), QStringLiteral("Make New Shelf"));
    document->undoManager()->undo();
    // Lets the context take in the undone changes before the shelves are counted again.
    context.processPendingChanges();
    EXPECT_EQ(countShelves(), before);

    TWMediaActionResponder nothing(document);
    nothing.makeNewShelfFromSelectedMedia(nullptr);
    EXPECT_EQ(countShelves(), before) << "nothing of the user's library: nothing happens";
}

TEST_F(MediaActionResponderTest, ChosenFileBecomesTheAssociatedURLWithUndo)
{
    const auto medium = ownedItem(QStringLiteral("Dune"), QStringLiteral("Book"));
    const auto responder = responderFor({medium});
    responder->chooseFileWithOpenPanelForAssociatedURL(nullptr);
    ASSERT_TRUE(responder->openPanel());
    // The panel is only checked for having been opened. The choice itself is played below by
    // calling the end handler directly, so no dialog has to be operated.
    responder->openPanel()->close();

    QTemporaryDir folder;
    // No such file is created: the address is built from the path alone, and it is stored in its
    // fully encoded form.
    const QUrl chosen = QUrl::fromLocalFile(folder.filePath(QStringLiteral("dune.epub")));
    responder->chooseFileOpenPanelDidEnd({chosen});
    EXPECT_EQ(medium->associatedURL(), chosen.toString(QUrl::FullyEncoded));
    EXPECT_TRUE(document->undoManager()->canUndo());
    // An empty list stands for a cancelled panel and must leave the earlier address in place.
    responder->chooseFileOpenPanelDidEnd({});
    EXPECT_EQ(medium->associatedURL(), chosen.toString(QUrl::FullyEncoded)) << "cancelling changes nothing";
}

TEST_F(MediaActionResponderTest, ResponderNeedsTheItemMenuOfTheMainMenu)
{
    QMenu *menu = itemMenu();
    ASSERT_TRUE(menu);
    // Takes the entry out of the menu bar without deleting the menu. The search by tag then finds
    // nothing, and the constructor has to throw.
    document->windowController()->window()->menuBar()->removeAction(menu->menuAction());
    try {
        TWMediaActionResponder responder(document);
        FAIL() << "a responder was made without the item menu";
    } catch (const foundation::Exception &exception) {
        EXPECT_EQ(exception.name(), QStringLiteral("NSInternalInconsistencyException"));
        // The tag is spelled out in the expected text, so changing the value of the tag means
        // changing this string too.
        EXPECT_EQ(exception.reason(),
                  QStringLiteral("Expected to find a menu in the main menu with tag 66 (to be used as item action menu)"));
    }
}

} // namespace
