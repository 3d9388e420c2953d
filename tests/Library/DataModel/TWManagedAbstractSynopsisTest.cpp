/*
 * Checks how synopsis text is stored, read back, ranked, swept and restored by undo, and how
 * removing a wishlist item names its undo step. The tests work on items inserted through a
 * document fixture, and synopses reach an item either by the fixture's helper, which joins them to
 * a relationship, or by the item's own user-text setter. Saves between steps set the baseline for
 * later change checks and precede each sweep of dangling objects, so their order matters.
 */
#include "MediumTestSupport.h"

#include "TWManagedAbstractSynopsis.h"
#include "TWManagedWishlistMedium.h"
#include "TWRichTextFormat.h"

#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>

#include <gtest/gtest.h>

namespace {

// An empty string still yields a non-null document, which lets tests tell "empty text" apart from
// a null pointer.
TWAttributedString plainText(const QString &text)
{
    auto document = std::make_shared<QTextDocument>();
    document->setPlainText(text);
    return document;
}

class TWManagedAbstractSynopsisTest : public ::testing::Test {
protected:
    // The text goes in unconverted through setHtmlString, so callers can pass RTF, HTML or a null
    // string. The cast result is not checked: the entity name must produce a TWManagedSynopsis.
    std::shared_ptr<TWManagedSynopsis> downloadedSynopsis(const std::shared_ptr<TWManagedConceptualMedium> &medium,
                                                          const QString &text, double order)
    {
        auto synopsis =
            std::dynamic_pointer_cast<TWManagedSynopsis>(document.temporaryLibrary.insert(QStringLiteral("Synopsis")));
        synopsis->setHtmlString(text);
        synopsis->setOrder(order);
        medium->addObjectToRelationship(synopsis, QStringLiteral("amazonSynopses"));
        return synopsis;
    }

    // GoogleTest constructs the fixture anew for each test, so no library content or undo steps
    // carry over.
    FakeMediumDocument document;
};

TEST_F(TWManagedAbstractSynopsisTest, TextIsReadAsRTFOrAsAnHTMLFragment)
{
    auto medium = document.insertMedium();
    // Once C++ unescapes the literal, the space after \b only ends the control word, so the text
    // is "Bold tale" with a single space.
    auto rtf = downloadedSynopsis(medium, QStringLiteral("{\\rtf1\\ansi {\\b Bold} tale}"), 1);
    ASSERT_TRUE(rtf->attributedString());
    EXPECT_EQ(rtf->string(), QStringLiteral("Bold tale"));

    auto html = downloadedSynopsis(medium, QStringLiteral("<b>x</b> y"), 2);
    const TWAttributedString text = html->attributedString();
    ASSERT_TRUE(text);
    EXPECT_EQ(html->string(), QStringLiteral("x y"));
    // QTextCursor accepts only a non-const document; the cursor is used here just for reading.
    QTextCursor cursor(const_cast<QTextDocument *>(text.get()));
    // charFormat() describes the character before the cursor. In "x y", position 1 therefore
    // checks the bold x and position 3 the plain y.
    cursor.setPosition(1);
    EXPECT_EQ(cursor.charFormat().fontWeight(), QFont::Bold);
    cursor.setPosition(3);
    EXPECT_NE(cursor.charFormat().fontWeight(), QFont::Bold);
    EXPECT_FALSE(html->isEditable());
    EXPECT_TRUE(html->isAutomaticallyDeleted());

    // The cached forms follow the text.
    html->setHtmlString(QStringLiteral("<i>changed</i>"));
    EXPECT_EQ(html->string(), QStringLiteral("changed"));
    html->setHtmlString(QString());
    EXPECT_FALSE(html->attributedString());
    // Qt treats null and empty strings as equal, so this holds for either; the check above is the
    // one that demands a null result.
    EXPECT_EQ(html->string(), QString(""));
}

TEST_F(TWManagedAbstractSynopsisTest, StylesAreStoredAsRTFAndEmptyTextAsNothing)
{
    auto medium = document.insertMedium();
    auto synopsis = downloadedSynopsis(medium, QString(), 0);
    auto styled = std::make_shared<QTextDocument>();
    QTextCursor cursor(styled.get());
    QTextCharFormat italic;
    italic.setFontItalic(true);
    cursor.insertText(QStringLiteral("Arrakis"), italic);
    synopsis->setAttributedString(styled);
    EXPECT_TRUE(TW::textLooksLikeRTF(synopsis->htmlString()));
    EXPECT_EQ(synopsis->string(), QStringLiteral("Arrakis"));

    int textNotices = 0;
    // Registered after the italic text was set, so the counter sees only the clearing that
    // follows.
    synopsis->addObserver(QStringLiteral("attributedString"), {},
                          [&](const foundation::KeyValueChange &) { ++textNotices; });
    // Takes the generic key-value route with a non-null but empty document, which must be stored
    // as null rather than as RTF without text.
    synopsis->setValueForKey(TW::attributedStringValue(plainText(QString())), QStringLiteral("attributedString"));
    EXPECT_TRUE(synopsis->primitiveValueForKey(QStringLiteral("htmlString")).isNull());
    EXPECT_TRUE(foundation::isNil(synopsis->valueForKey(QStringLiteral("attributedString"))));
    // Exactly one notice is expected, although both the styled text and the stored text behind it
    // change.
    EXPECT_EQ(textNotices, 1) << "the styled text changes with the stored text";
    synopsis->setAttributedString(nullptr);
    EXPECT_TRUE(synopsis->primitiveValueForKey(QStringLiteral("htmlString")).isNull());
}

TEST_F(TWManagedAbstractSynopsisTest, UserSynopsisSortsFirstAndEmptyOnesAreSwept)
{
    auto medium = document.insertMedium();
    medium->setUserSynopsisAttributedString(plainText(QStringLiteral("Mine")));
    auto own = medium->userSynopsis();
    ASSERT_TRUE(own);
    // The assigned 5 must not show: accessor and key lookup both keep answering -1000, which puts
    // user text ahead of downloaded orders such as 1 and 2.
    own->setOrder(5);
    EXPECT_EQ(own->order(), -1000.0);
    EXPECT_EQ(own->valueForKey(QStringLiteral("order")).toDouble(), -1000.0);
    EXPECT_EQ(own->source(), QStringLiteral("Your Description"));
    EXPECT_TRUE(own->isEditable());

    // Inserted in reverse of their order values, so picking by insertion would return "Second" and
    // fail the later check.
    auto second = downloadedSynopsis(medium, QStringLiteral("Second"), 2);
    auto first = downloadedSynopsis(medium, QStringLiteral("First"), 1);
    EXPECT_EQ(medium->synopsisForPrimaryDescription(), own);
    EXPECT_EQ(medium->primaryDescriptionString(), QStringLiteral("Mine"));

    // Clearing keeps the object, so the downloaded synopsis that sorts first takes over.
    medium->setUserSynopsisAttributedString(nullptr);
    EXPECT_EQ(medium->userSynopsis(), own);
    EXPECT_EQ(medium->synopsisForPrimaryDescription(), first);
    EXPECT_EQ(medium->primaryDescriptionString(), QStringLiteral("First"));

    document.temporaryLibrary.save();
    // The user synopsis is empty by now and gets swept, while "First" has text and an owning item.
    document.temporaryLibrary.context->deleteDanglingManagedObjects();
    EXPECT_TRUE(own->isDeleted());
    EXPECT_FALSE(first->isDeleted()) << "downloaded synopses of a living item stay";
}

TEST_F(TWManagedAbstractSynopsisTest, UnchangedUserTextMarksNothingAsEdited)
{
    auto medium = document.insertMedium();
    auto styled = std::make_shared<QTextDocument>();
    QTextCursor cursor(styled.get());
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    cursor.insertText(QStringLiteral("Spice "), bold);
    cursor.insertText(QStringLiteral("must flow"), QTextCharFormat());
    medium->setUserSynopsisAttributedString(styled);
    // Saving resets the change flags, so the checks below react only to the later assignments.
    document.temporaryLibrary.save();
    ASSERT_FALSE(medium->userSynopsis()->hasChanges());

    // The clone has equal content at a different address, so comparing pointers would wrongly
    // report an edit. The shared_ptr takes ownership of the raw pointer clone() returns.
    auto copy = std::shared_ptr<QTextDocument>(styled->clone());
    medium->setUserSynopsisAttributedString(copy);
    EXPECT_FALSE(medium->userSynopsis()->hasChanges());
    EXPECT_FALSE(document.temporaryLibrary.context->hasChanges());

    // The characters equal "Spice " plus "must flow", leaving the formatting as the sole
    // difference.
    medium->setUserSynopsisAttributedString(plainText(QStringLiteral("Spice must flow")));
    EXPECT_TRUE(medium->userSynopsis()->hasChanges()) << "losing the bold is a change";
}

TEST_F(TWManagedAbstractSynopsisTest, UndoOfTypingIsRecordedOnTheItemAndSurvivesTheSweep)
{
    auto medium = document.insertMedium();
    medium->setUserSynopsisAttributedString(plainText(QStringLiteral("First thoughts")));
    document.temporaryLibrary.save();
    // Emptying the stack ensures that canUndo() below can only be true because of the clearing
    // step.
    document.undoManager()->removeAllActions();

    auto own = medium->userSynopsis();
    ASSERT_TRUE(
        own->setValue(TW::attributedStringValue(plainText(QString())), QStringLiteral("attributedString"), true));
    EXPECT_TRUE(document.undoManager()->canUndo());
    document.temporaryLibrary.save();
    document.temporaryLibrary.context->deleteDanglingManagedObjects();
    ASSERT_TRUE(own->isDeleted());
    document.temporaryLibrary.save();

    // The synopsis that was edited is gone by now, so undo has to bring the text back through the
    // item, on a new object.
    document.undoManager()->undo();
    ASSERT_TRUE(medium->userSynopsis());
    // The test still holds the old object, so its address cannot be reused and the comparison is
    // reliable.
    EXPECT_NE(medium->userSynopsis(), own);
    EXPECT_EQ(medium->userSynopsis()->string(), QStringLiteral("First thoughts"));
}

TEST_F(TWManagedAbstractSynopsisTest, RemovingAWishNamesTheUndoStepAfterTheItem)
{
    auto wish = document.insertMedium<TWManagedWishlistMedium>({{QStringLiteral("title"), QStringLiteral("Dune")}});
    document.temporaryLibrary.save();
    ASSERT_TRUE(wish->userRequestsDeleteWithUndo(true));
    EXPECT_TRUE(wish->isDeleted());
    // The curly quotes lie outside ASCII, hence the explicit UTF-8 conversion.
    EXPECT_EQ(document.undoManager()->undoActionName(), QString::fromUtf8("Remove “Dune” from Wishlist"));
    EXPECT_TRUE(document.temporaryLibrary.context->managedObjectWithUUIDString<TWManagedWishlistMedium>(
                    wish->uuidString()) == nullptr);

    // Undoing and redoing leave the name alone.
    document.undoManager()->undo();
    // Looked up again by UUID, which has to survive the undo, instead of relying on the deleted
    // object held in wish.
    const auto again =
        document.temporaryLibrary.context->managedObjectWithUUIDString<TWManagedWishlistMedium>(wish->uuidString());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->title(), QStringLiteral("Dune"));
    EXPECT_EQ(document.undoManager()->redoActionName(), QString::fromUtf8("Remove “Dune” from Wishlist"));
    document.undoManager()->redo();
    EXPECT_EQ(document.undoManager()->undoActionName(), QString::fromUtf8("Remove “Dune” from Wishlist"));
}

} // namespace
