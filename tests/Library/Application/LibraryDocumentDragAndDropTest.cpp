/*
 * Checks what a library document does with things brought in from outside: item stub files,
 * address cards, links, images and its own items on a pasteboard. Stub files go through openURLs
 * or a drop and lead to a question sheet that appears only once the event queue has run, so tests
 * process events, press a button and then compare the library with an earlier snapshot. Address
 * cards go to a friend source creator, which the fixture replaces with one that hands out existing
 * shelves. The remaining tests ask the document directly how it reads a given pasteboard item.
 */
#include "OpenLibraryDocumentFixture.h"

#include "DragSession.h"
#include "PasteboardItem.h"
#include "PasteboardMimeData.h"
#include "PropertyListSerialization.h"
#include "TWAmazonFetchOperation.h"
#include "TWDocumentWindowController.h"
#include "TWManagedMediaCreationReason.h"
#include "TWMediumAttributesPasteboardProxy.h"
#include "TWMediumPasteboardItem.h"
#include "TWRootSource.h"
#include "TWShelfSourceViewController.h"
#include "UndoManager.h"
#include "UniformType.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QMimeData>
#include <QtCore/QTemporaryDir>
#include <QtGui/QDropEvent>
#include <QtGui/QImage>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QMessageBox>

namespace {

// A real encoded image made in memory, so the cover test needs no image file among its resources.
// QBuffer writes straight into the returned array.
QByteArray pngData()
{
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}

// Wraps the given lines in a minimal card with CRLF line ends. Each card ends with a line break,
// so cards can be joined by plain concatenation into one multi-person value.
QString card(const QStringList &lines)
{
    return QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\n") + lines.join(QStringLiteral("\r\n")) +
           QStringLiteral("\r\nEND:VCARD\r\n");
}

struct LibraryDocumentDragAndDropTest : OpenLibraryDocumentFixture {
    // Removed with its contents when the fixture is destroyed, so stub files need no cleanup of
    // their own.
    QTemporaryDir folder;
    // Holds every identifier asked for, including people for whom no source was made; madeFriends
    // holds just the answers handed back.
    QStringList friendRequests;
    QList<std::shared_ptr<TWSourceViewController>> madeFriends;

    void SetUp() override
    {
        OpenLibraryDocumentFixture::SetUp();
        // The source list and the selection belong to the document's windows, so the windows are
        // made here and their queued work is run before a test begins.
        document->makeWindowControllers();
        QCoreApplication::processEvents();
        // The friends' subsystem makes a friend source per person; the stand-in answers with shelves of the source
        // list (a person already a friend, "known", gets none) and records what it was asked.
        LibraryDocument::setFriendSourceCreator([this](const QString &uniqueID, LibraryDocument *owner) {
            // Recorded before the check for "known", so the test can see that this person was
            // asked about even though nothing came back.
            friendRequests.append(uniqueID);
            if (uniqueID == QLatin1String("known"))
                return std::shared_ptr<TWSourceViewController>();
            // Shelves, since the source list selects several sources only when they are all shelves or friends.
            TWSourceList shelves;
            for (const auto &source : owner->rootSource()->flattenedVisibleChildSources())
                if (std::dynamic_pointer_cast<TWShelfSourceViewController>(source))
                    shelves.append(source);
            // The number of friends made so far picks the next shelf: the first person gets shelf
            // 0, the second shelf 1. Past the last shelf, value() yields a null pointer, which the
            // test rules out explicitly.
            auto source = shelves.value(madeFriends.size());
            madeFriends.append(source);
            // Undoing this does nothing; it puts an action on the undo stack, whose name the drop
            // test then reads.
            owner->undoManager()->registerUndoWithTarget(this, [] {});
            return source;
        });
    }

    void TearDown() override
    {
        // The creator is set on the class, not on the document, and captures this fixture. Left in
        // place, it would be called in a later test with a dangling pointer.
        LibraryDocument::setFriendSourceCreator(nullptr);
        OpenLibraryDocumentFixture::TearDown();
    }

    // A desktop-search stub file as the application writes it.
    QUrl stubFile(const QString &name, const QVariantMap &dictionary)
    {
        const QString path = folder.filePath(name + QStringLiteral(".brambly3medium"));
        QFile file(path);
        // EXPECT instead of ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. The file is closed when it goes out of scope, so its content is
        // complete by the time the caller uses the URL.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(foundation::PropertyListSerialization::dataWithPropertyList(dictionary,
                                                                               foundation::PropertyListFormat::Binary));
        return QUrl::fromLocalFile(path);
    }

    // The sheet is opened from the event queue, so asking for it right after openURLs would be too
    // early. Null means that the document had no question to ask.
    QMessageBox *sheetAfterTheQueue()
    {
        QCoreApplication::processEvents();
        return document->addDraggedInItemsAlert();
    }

    // Finds the button by its exact visible text, which pins the wording too. It returns straight
    // after the click, since that may close the sheet, and a missing button is reported as a
    // failure.
    static void press(QMessageBox *sheet, const QString &title)
    {
        for (QAbstractButton *button : sheet->buttons())
            if (button->text() == title) {
                button->click();
                return;
            }
        ADD_FAILURE() << "no button " << qPrintable(title);
    }

    // Compares by identity against a list taken before the action, so items the library already
    // held do not disturb the result.
    TWMediaList newItemsSince(const TWMediaList &before) const
    {
        TWMediaList added;
        for (const auto &medium : document->physicalMedia())
            if (!before.contains(medium))
                added.append(medium);
        return added;
    }
};

TEST_F(LibraryDocumentDragAndDropTest, OpeningTheStubOfAnOwnedItemRevealsItAndAsksNothing)
{
    // The file is named after the item's UUID and its dictionary has just a title, no product
    // number. An item already owned is selected instead of being offered for adding.
    const auto owned = ownedItem(QStringLiteral("Dune"), QStringLiteral("Book"));
    const QUrl stub = stubFile(owned->uuidString(), {{"TWQuickLookTitleStringKey", "Dune"}});
    EXPECT_TRUE(document->openURLs({stub}));
    EXPECT_FALSE(sheetAfterTheQueue());
    EXPECT_TRUE(document->selectedMedia().contains(owned));
}

// Five URLs go in and two items come out. The first stub has an ASIN and the second an ISBN; the
// third has a title but no number, the garbage file begins like a binary property list without
// being one, and the text file has another extension and is never even written. The unusable ones
// sit between the good ones, so one bad file must not stop the rest.
TEST_F(LibraryDocumentDragAndDropTest, TwoUnknownStubsAreOfferedAndAddedWithTheirFilesAsOrigin)
{
    const TWMediaList before = document->physicalMedia();
    const QUrl first = stubFile(QStringLiteral("first"), {{"TWQuickLookAmazonASINStringKey", "0441172717"},
                                                           {"TWQuickLookAmazonCountryCodeStringKey", "ca"},
                                                           {"TWQuickLookTitleStringKey", "Dune"}});
    const QUrl second = stubFile(QStringLiteral("second"), {{"TWQuickLookISBNStringKey", "0140449132"},
                                                            {"TWQuickLookTitleStringKey", "The Odyssey"}});
    const QUrl neither = stubFile(QStringLiteral("neither"), {{"TWQuickLookTitleStringKey", "Nothing"}});
    QFile garbage(folder.filePath(QStringLiteral("garbage.brambly3medium")));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write("bplist00 but not really");
    garbage.close();
    const QUrl text = QUrl::fromLocalFile(folder.filePath(QStringLiteral("notes.txt")));

    EXPECT_TRUE(document->openURLs({first, neither, QUrl::fromLocalFile(garbage.fileName()), text, second}));
    EXPECT_TRUE(newItemsSince(before).isEmpty()) << "nothing is added before the user agrees";
    QMessageBox *sheet = sheetAfterTheQueue();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->text(), QStringLiteral("Add 2 Items to your Library?"));
    EXPECT_TRUE(sheet->informativeText().isEmpty());
    press(sheet, QStringLiteral("Add Items"));
    QCoreApplication::processEvents();

    const TWMediaList added = newItemsSince(before);
    // Fatal, so that the loop below does not pass on an empty list.
    ASSERT_EQ(added.size(), 2);
    QStringList origins;
    for (const auto &object : added) {
        auto *medium = dynamic_cast<TWManagedPhysicalMedium *>(object.get());
        ASSERT_TRUE(medium);
        auto reason = std::dynamic_pointer_cast<TWManagedMediaCreationReason>(medium->creationReason());
        ASSERT_TRUE(reason);
        // The creation reason records where an item came from; for a stub file, the origin is the
        // file's fully encoded URL.
        EXPECT_EQ(reason->reasonType(), TWCreationReasonTypeImportFromFile);
        origins.append(reason->originIdentifier());
        // The two items are told apart by number, as the order in which the library lists them is
        // not what this test is about.
        if (medium->matchesNumericIdentifierString(QStringLiteral("0140449132")))
            EXPECT_EQ(medium->countryCode(), QStringLiteral("us")) << "no country in the file: the default one";
        else
            EXPECT_EQ(medium->countryCode(), QStringLiteral("ca"));
    }
    // Sorting makes the comparison independent of that order; "first" sorts before "second" in the
    // same folder.
    origins.sort();
    EXPECT_EQ(origins, (QStringList{first.toString(QUrl::FullyEncoded), second.toString(QUrl::FullyEncoded)}));
}

TEST_F(LibraryDocumentDragAndDropTest, OneUnknownStubIsNamedAndCancellingAddsNothing)
{
    const TWMediaList before = document->physicalMedia();
    const QUrl stub = stubFile(QStringLiteral("one"), {{"TWQuickLookAmazonASINStringKey", "0441172717"},
                                                        {"TWQuickLookTitleStringKey", "Dune %@ %1"}});
    // True means that the files were accepted for asking, not that anything was added: the call
    // returns before the user answers, and here the answer is Cancel.
    EXPECT_TRUE(document->openURLs({stub}));
    QMessageBox *sheet = sheetAfterTheQueue();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->text(), QString::fromUtf8("Add “Dune %@ %1” to your Library?")) << "the title is not a format";
    press(sheet, QStringLiteral("Cancel"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(newItemsSince(before).isEmpty());
    EXPECT_FALSE(document->openURLs({QUrl::fromLocalFile(folder.filePath(QStringLiteral("notes.txt")))}))
        << "files that are no item files lead to nothing";
}

// Four cards give two people. The padded X-ABUID is trimmed to "ann-1", Bob's card has just a UID
// and that is used instead, the second "ann-1" is dropped as a duplicate, and the card without an
// identifier is skipped.
TEST_F(LibraryDocumentDragAndDropTest, AddressCardsNamePeopleOnceInOrder)
{
    appkit::PasteboardItem cards;
    cards.setValue(foundation::kUTTypeVCard,
                   card({QStringLiteral("FN:Ann"), QStringLiteral("X-ABUID:  ann-1 \t")}) +
                       card({QStringLiteral("FN:Bob"), QStringLiteral("UID:bob-2")}) +
                       card({QStringLiteral("FN:Ann again"), QStringLiteral("X-ABUID:ann-1")}) +
                       card({QStringLiteral("FN:Nobody")}));
    EXPECT_EQ(LibraryDocument::addressBookPersonUniqueIDsForPasteboardItem(cards),
              (QStringList{QStringLiteral("ann-1"), QStringLiteral("bob-2")}));
    // The type decides, not the text: an identifier line in plain text names nobody.
    appkit::PasteboardItem text;
    text.setValue(foundation::kUTTypePlainText, QStringLiteral("X-ABUID:not a card"));
    EXPECT_TRUE(LibraryDocument::addressBookPersonUniqueIDsForPasteboardItem(text).isEmpty());
    EXPECT_EQ(LibraryDocument::libraryDocumentDragTypeList(),
              (QStringList{foundation::kUTTypeVCard, foundation::kUTTypeURL}));
}

TEST_F(LibraryDocumentDragAndDropTest, DroppedCardsBecomeSelectedFriends)
{
    QMimeData data;
    data.setData(QStringLiteral("text/vcard"),
                 (card({QStringLiteral("X-ABUID:ann")}) + card({QStringLiteral("X-ABUID:known")}) +
                  card({QStringLiteral("X-ABUID:bob")}))
                     .toUtf8());
    // The event keeps just a pointer to the mime data, so the data has to be declared first and
    // outlive it.
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    EXPECT_EQ(document->draggingEntered(drop), appkit::DragOperation::Copy);
    EXPECT_TRUE(document->performDragOperation(drop));
    // Each card leads to one request, in the order of the cards.
    EXPECT_EQ(friendRequests, (QStringList{"ann", "known", "bob"}));
    ASSERT_EQ(madeFriends.size(), 2) << "the person who already is a friend is skipped";
    ASSERT_TRUE(madeFriends[0] && madeFriends[1]);
    // The stand-ins are plain shelves, of which the source list keeps the selection its own rules allow; what was
    // selected came from the drop.
    const TWSourceList selected = document->rootSource()->selectedSources();
    ASSERT_FALSE(selected.isEmpty());
    for (const auto &source : selected)
        EXPECT_TRUE(madeFriends.contains(source));
    // The name counts the friends that were made, 2, and not the three cards that were dropped.
    EXPECT_EQ(document->undoManager()->undoActionName(), QStringLiteral("Add 2 Friends"));
}

TEST_F(LibraryDocumentDragAndDropTest, PlainWebLinksAreNotTakenByTheWindow)
{
    QMimeData link;
    link.setUrls({QUrl(QStringLiteral("https://www.example.org/page"))});
    QDropEvent linkDrop(QPointF(10, 10), Qt::CopyAction, &link, Qt::LeftButton, Qt::NoModifier);
    // With nothing but a web link the drag is refused on entry, before any drop could happen.
    EXPECT_EQ(document->draggingEntered(linkDrop), appkit::DragOperation::None);

    // Dropped anyway with an item file: the file counts, the link is ignored.
    const QUrl stub = stubFile(QStringLiteral("dropped"), {{"TWQuickLookAmazonASINStringKey", "0441172717"},
                                                            {"TWQuickLookTitleStringKey", "Dune"}});
    QMimeData both;
    both.setUrls({QUrl(QStringLiteral("https://www.example.org/page")), stub});
    QDropEvent bothDrop(QPointF(10, 10), Qt::CopyAction, &both, Qt::LeftButton, Qt::NoModifier);
    EXPECT_EQ(document->draggingEntered(bothDrop), appkit::DragOperation::Copy);
    EXPECT_TRUE(document->performDragOperation(bothDrop));
    QMessageBox *sheet = sheetAfterTheQueue();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->text(), QString::fromUtf8("Add “Dune” to your Library?"));
    // Answers the question, so no sheet is left open when the document is torn down.
    press(sheet, QStringLiteral("Cancel"));
}

TEST_F(LibraryDocumentDragAndDropTest, WhatMayBecomeACover)
{
    const QString textFile = folder.filePath(QStringLiteral("notes.txt"));
    QFile file(textFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("plain words");
    // Closing flushes the text to disk before the document may look at the file; the image below
    // is closed for the same reason.
    file.close();
    const QString imageFile = folder.filePath(QStringLiteral("cover.png"));
    QFile image(imageFile);
    ASSERT_TRUE(image.open(QIODevice::WriteOnly));
    image.write(pngData());
    image.close();

    const auto withValue = [](const QString &type, const QVariant &value) {
        appkit::PasteboardItem item;
        item.setValue(type, value);
        return item;
    };
    struct Case {
        const char *name;
        appkit::PasteboardItem item;
        bool expected;
    };
    // Declared before the cases, because one of them puts this item on a pasteboard.
    const auto owned = ownedItem(QStringLiteral("Dune"), QStringLiteral("Book"));
    // The URL cases share one type and differ by what they point to: an image file and an ordinary
    // web address qualify, a text file and a store product page do not. Image data counts
    // directly, while plain text and an item of the library are turned down.
    const QList<Case> cases{
        {"PNG data", withValue(foundation::kUTTypePNG, pngData()), true},
        {"text file", withValue(foundation::kUTTypeURL, QUrl::fromLocalFile(textFile).toString()), false},
        {"image file", withValue(foundation::kUTTypeURL, QUrl::fromLocalFile(imageFile).toString()), true},
        {"web page", withValue(foundation::kUTTypeURL, QStringLiteral("https://www.example.org/cover")), true},
        {"store product page",
         withValue(foundation::kUTTypeURL,
                   TWAmazonFetchOperation::urlToViewMediumOnAmazonWithASIN(QStringLiteral("0441172717"), "us")
                       .toString()),
         false},
        {"one of our items", TWMediumPasteboardItem::pasteboardItem(owned, TWDragPasteboardName), false},
        {"plain text", withValue(foundation::kUTTypePlainText, QStringLiteral("Dune")), false},
    };
    for (const Case &testCase : cases)
        EXPECT_EQ(document->canSetCoverImageFromPasteboardItem(&testCase.item), testCase.expected) << testCase.name;
    // Null is a permitted argument and means that there is nothing to use.
    EXPECT_FALSE(document->canSetCoverImageFromPasteboardItem(nullptr));
}

TEST_F(LibraryDocumentDragAndDropTest, PasteboardItemsReadAsItemsOrTheirLinks)
{
    const auto owned = ownedItem(QStringLiteral("Dune"), QStringLiteral("Book"));
    // An item copied from the library comes back as a reference to the very same object, not as a
    // set of attributes to create another one from.
    const auto ours = document->mediumAttributesPasteboardProxiesWithPasteboardItem(
        TWMediumPasteboardItem::pasteboardItem(owned, TWGeneralPasteboardName));
    ASSERT_EQ(ours.size(), 1);
    EXPECT_EQ(ours.first().referencedPhysicalMedium(), owned);

    // A web page copied in another program, as the clipboard hands it over.
    QMimeData page;
    const QString link = TWAmazonFetchOperation::urlToViewMediumOnAmazonWithASIN(QStringLiteral("0140449132"), "ca")
                             .toString(QUrl::FullyEncoded);
    // Both anchors get the same link, since arg() replaces every %1. The page must therefore yield
    // one result, not two.
    page.setHtml(QStringLiteral("<a href='%1'>one</a> <a href='%1'>two</a>").arg(link));
    const QList<appkit::PasteboardItem> items = appkit::PasteboardMimeData::items(&page);
    ASSERT_EQ(items.size(), 1);
    const auto fromPage = document->mediumAttributesPasteboardProxiesWithPasteboardItem(items.first());
    ASSERT_EQ(fromPage.size(), 1);
    // The attributes are taken from the link alone: the product number and the country "ca" it was
    // built with.
    EXPECT_EQ(fromPage.first().attributeDictionary(),
              (QVariantMap{{"asin", "0140449132"}, {"countryCode", "ca"}}));
}

} // namespace
