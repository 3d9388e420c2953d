/*
 * Checks the completions a library document offers while the user types in a field. The fixture
 * saves four books whose creators share beginnings, and the tests then ask with a binding key
 * path, a text and the range of the partial word. The text from the start of the value or line up
 * to the end of that word must begin a stored value, and what is offered replaces just the word.
 * The selected index is an output as well: each query starts it at another number and expects -1,
 * so a call that leaves it alone is noticed.
 */
#include "OpenLibraryDocumentFixture.h"

#include "KeyValueBinding.h"
#include "TWLibraryManagedObjectContext.h"
#include "TWManagedMediaCreationReason.h"
#include "TWManagedPhysicalMedium.h"

#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>

namespace {

// The part after "undoProxy." names the attribute whose stored values are searched.
const QString creatorsBinding = QStringLiteral("selection.undoProxy.creatorsCompositeString");

struct FieldCompletion : OpenLibraryDocumentFixture {
    void SetUp() override
    {
        OpenLibraryDocumentFixture::SetUp();
        const auto reason = TWManagedMediaCreationReason::fetchOrInsertReasonWithType(
            TWCreationReasonTypeNewEmpty, {}, *document->libraryManagedObjectContext());
        // The first book has two creators separated by a line break, and each counts as a value of
        // its own. "Stephen Ki" is a full value and also the beginning of "Stephen King", which
        // the tests on partly typed words rely on.
        for (const char *creators : {"Stephen King\nPeter Straub", "Steven Brust", "Stefan Zweig", "Stephen Ki"})
            items.append(document->createPhysicalMediumWithAttributeDictionary(
                {{"type", "Book"}, {"title", "Some title"}, {"creatorsCompositeString", QString::fromUtf8(creators)}},
                {}, reason));
        foundation::Error error;
        ASSERT_TRUE(document->libraryManagedObjectContext()->save(&error)) << error.debugDescription().toStdString();
    }

    // The completions the document offers, with the range given as the text before the partial word and the word.
    QStringList complete(const QString &keyPath, bool multiLine, const QString &before, const QString &word,
                         const QString &after = {})
    {
        // Any value but -1 would do; it shows that the document really wrote the index.
        selectedIndex = 7;
        return document->controlTextViewCompletions(keyPath, multiLine, before + word + after, before.size(),
                                                    word.size(), &selectedIndex);
    }

    QList<std::shared_ptr<TWManagedPhysicalMedium>> items;
    qsizetype selectedIndex = 0;
};

// In "Peter Straub\nSte" the word starts at 13, right after the line break, so just "Ste" is
// matched. Four values begin with it and come back sorted, among them "Stephen King" from the
// middle of a two-creator value.
TEST_F(FieldCompletion, MultiLineFieldCompletesOnlyTheCurrentLine)
{
    EXPECT_EQ(complete(creatorsBinding, true, QStringLiteral("Peter Straub\n"), QStringLiteral("Ste")),
              (QStringList{"Stefan Zweig", "Stephen Ki", "Stephen King", "Steven Brust"}));
    EXPECT_EQ(selectedIndex, -1);
    // A single-line field asks with all of its text, which no value begins with.
    EXPECT_TRUE(complete(creatorsBinding, false, QStringLiteral("Peter Straub\n"), QStringLiteral("Ste")).isEmpty());
    EXPECT_EQ(selectedIndex, -1);
    // The first line of a multi-line field, and the start of any field.
    EXPECT_EQ(complete(creatorsBinding, true, QString(), QStringLiteral("Stev"), QStringLiteral("\nX")),
              QStringList{"Steven Brust"});
    // Matching ignores case, and the offered value keeps its stored spelling.
    EXPECT_EQ(complete(creatorsBinding, false, QString(), QStringLiteral("peter")), QStringList{"Peter Straub"});
}

TEST_F(FieldCompletion, WordInsideALineIsCompletedByTheRestOfTheValueWithoutRepeatingItself)
{
    // "Stephen Ki" is typed in full, so only the longer value is offered, cut to the word being completed.
    EXPECT_EQ(complete(creatorsBinding, true, QStringLiteral("Peter Straub\nStephen "), QStringLiteral("Ki")),
              QStringList{"King"});
    EXPECT_EQ(selectedIndex, -1);
    // The typed beginning is "Stephen K", which two values continue. The 8 characters before the
    // word are cut off, leaving "Ki" and "King"; inserting the whole value would write "Stephen "
    // twice.
    EXPECT_EQ(complete(creatorsBinding, false, QStringLiteral("Stephen "), QStringLiteral("K")),
              (QStringList{"Ki", "King"}));
    EXPECT_EQ(complete(creatorsBinding, false, QStringLiteral("Stephen "), QStringLiteral("Ki")), QStringList{"King"});
}

TEST_F(FieldCompletion, FieldNotBoundThroughTheUndoProxyGetsNothing)
{
    // The paths fail in different ways: no proxy at all, an empty path, a proxy with no attribute
    // after it, and a component that merely begins with the proxy's name.
    for (const QString &keyPath : {QStringLiteral("selection.creatorsCompositeString"), QString(),
                                   QStringLiteral("undoProxy"), QStringLiteral("selection.undoProxyX.title")}) {
        EXPECT_TRUE(complete(keyPath, true, QString(), QStringLiteral("Ste")).isEmpty()) << keyPath.toStdString();
        EXPECT_EQ(selectedIndex, -1) << keyPath.toStdString();
    }
}

TEST_F(FieldCompletion, RangeOutsideTheTextGetsNothing)
{
    const QString text = QStringLiteral("Ste");
    // The text has 3 characters. The ranges have a negative start, an end at 7, a start beyond the
    // end and a negative length; each must give an empty list without reading outside the text.
    for (const auto &[start, length] : {std::pair<qsizetype, qsizetype>{-1, 2}, {2, 5}, {4, 0}, {0, -1}}) {
        selectedIndex = 3;
        EXPECT_TRUE(
            document->controlTextViewCompletions(creatorsBinding, true, text, start, length, &selectedIndex).isEmpty())
            << start << "," << length;
        EXPECT_EQ(selectedIndex, -1);
    }
}

TEST_F(FieldCompletion, WidgetsAreKnownByTheirValueBinding)
{
    const auto &item = items.first();
    QPlainTextEdit creators;
    // The widgets are bound to the item directly, so their paths lack the "selection." prefix used
    // elsewhere, and completion has to work with both forms.
    appkit::KeyValueBinding::bind(&creators, "plainText", item.get(),
                                  QStringLiteral("undoProxy.creatorsCompositeString"));
    QLineEdit title;
    appkit::KeyValueBinding::bind(&title, "text", item.get(), QStringLiteral("undoProxy.title"));
    QLineEdit unbound;

    EXPECT_EQ(LibraryDocument::valueBindingKeyPathOfControl(&creators),
              QStringLiteral("undoProxy.creatorsCompositeString"));
    EXPECT_EQ(LibraryDocument::valueBindingKeyPathOfControl(&title), QStringLiteral("undoProxy.title"));
    // Null, not merely empty: a widget without a binding has no key path.
    EXPECT_TRUE(LibraryDocument::valueBindingKeyPathOfControl(&unbound).isNull());

    qsizetype index = 5;
    // The wrapping text edit is a multi-line field: only its second line is completed.
    EXPECT_EQ(document->controlTextViewCompletions(&creators, QStringLiteral("Peter Straub\nSteve"), 13, 5, &index),
              QStringList{"Steven Brust"});
    EXPECT_EQ(index, -1);
    index = 5;
    // All four books have this title, yet it is offered once: equal values are merged.
    EXPECT_EQ(document->controlTextViewCompletions(&title, QStringLiteral("Some"), 0, 4, &index),
              QStringList{"Some title"});
    EXPECT_EQ(index, -1);
    index = 5;
    EXPECT_TRUE(document->controlTextViewCompletions(&unbound, QStringLiteral("Some"), 0, 4, &index).isEmpty());
    EXPECT_EQ(index, -1);
}

} // namespace
