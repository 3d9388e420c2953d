/*
 * Runs the inspector's fields section against a real library document and checks which rows it
 * shows, what they hold and what they write back. The fixture puts an array controller and the
 * section in one window; show() hands items to the controller, selects them and resets the
 * section, and the tests then read the rows through fieldControlDictionaries(). In the other
 * direction, key clicks, activated signals and triggered menu actions stand in for the user, after
 * which the items, their loans and the document's undo manager are checked. Tests that count undo
 * steps first empty the undo manager, because setting up the items may leave actions on it. Two
 * tests near the end exercise the vertically fitting text field alone, without a document.
 */
#include "TWDetailsFieldsViewController.h"
#include "ArrayController.h"
#include "KeyValueBinding.h"
#include "KeyValueCoding.h"
#include "LibraryDocumentMediumKeys.h"
#include "OpenLibraryDocumentFixture.h"
#include "SelectionMarker.h"
#include "TWAmazonFetchOperation.h"
#include "TWDetailsFieldsPopUpButton.h"
#include "TWDetailsFieldsVerticallyFittingTextField.h"
#include "TWDetailsLabelActionPopUpButton.h"
#include "TWLibraryManagedObjectContext.h"
#include "TWManagedFriend.h"
#include "TWManagedLoan.h"
#include "TWManagedPhysicalMedium.h"
#include "UndoManager.h"
#include "Uuid.h"

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QListView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

// Readable failures.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &string, std::ostream *os)
{
    *os << '"' << string.toStdString() << '"';
}
// GoogleTest finds PrintTo by argument-dependent lookup, so these overloads must stand in the
// namespace of Qt's own types; the surrounding macros open it when Qt was built with one and are
// empty otherwise. The entries are joined without quotes, so an entry that itself contains a comma
// looks like two in a failure message.
inline void PrintTo(const QStringList &list, std::ostream *os)
{
    *os << '[' << list.join(QStringLiteral(", ")).toStdString() << ']';
}
QT_END_NAMESPACE

namespace {

// The fields section over an array controller of the test's items, in a window of its own, as the inspector hosts
// it.
struct DetailsFieldsFixture : OpenLibraryDocumentFixture {
    // Controller and section are created with this window as parent and are never deleted by the
    // fixture, so the two raw pointers below must not be used once TearDown() has reset the
    // window.
    std::unique_ptr<QWidget> window;
    appkit::ArrayController *controller = nullptr;
    TWDetailsFieldsViewController *section = nullptr;

    void SetUp() override
    {
        // The base fixture has to run first, since the controller below takes its undo manager
        // from the document.
        OpenLibraryDocumentFixture::SetUp();
        window = std::make_unique<QWidget>();
        window->resize(420, 1400);
        controller = new appkit::ArrayController(window.get());
        // The controller gets the document's undo manager, the same one on which the tests later
        // call undo() and canUndo().
        controller->setUndoManager(document->undoManager());
        section = new TWDetailsFieldsViewController(window.get());
        section->setMediaArrayController(controller);
        section->view()->setParent(window.get());
        // No layout manages the view, so its geometry is set by hand to fill the window.
        section->view()->setGeometry(0, 0, 420, 1400);
    }

    void TearDown() override
    {
        // Reverse order of SetUp(): the window goes while the document still exists, because the
        // controller in it was given the document's undo manager.
        window.reset();
        OpenLibraryDocumentFixture::TearDown();
    }

    // Replaces whatever was shown before, so a test can call it again with other items.
    void show(const QList<std::shared_ptr<TWManagedPhysicalMedium>> &items)
    {
        QVariantList content;
        for (const auto &item : items)
            content.append(foundation::objectValue(item));
        // One list serves as content and as selection, so each item passed in ends up selected.
        // The content goes first because the selection is picked from it, and the section is reset
        // only when both are in place.
        controller->setContent(content);
        controller->setSelectedObjects(content);
        section->reset();
        window->show();
        QApplication::setActiveWindow(window.get());
    }

    // Writes straight to the item, past the section's controls. It does not reset the section: a
    // test that expects rows to come or go must call section->reset() itself. The write may also
    // register with the undo manager, so clear that before counting steps.
    void set(const std::shared_ptr<TWManagedPhysicalMedium> &item, const QString &key, const QVariant &value)
    {
        item->setValueForKey(value, key);
        document->libraryManagedObjectContext()->processPendingChanges();
    }

    // The rows shown: key paths, and "# heading" for heading rows.
    QStringList shownRows() const
    {
        QStringList rows;
        for (const auto &row : section->fieldControlDictionaries())
            rows.append(row.isHeading() ? QStringLiteral("# ") + row.headerField->text() : row.keyPath);
        return rows;
    }

    // Looks only at the rows now shown. A control that was made earlier but whose row has gone is
    // not found, and the result is null.
    QWidget *valueCell(const QString &keyPath) const
    {
        for (const auto &row : section->fieldControlDictionaries())
            if (row.keyPath == keyPath)
                return row.valueCell;
        return nullptr;
    }

    TWDetailsFieldsVerticallyFittingTextField *textField(const QString &keyPath) const
    {
        // Null in two cases: the key path has no row, or its cell is another kind of control, such
        // as a pop-up. qobject_cast accepts the null from valueCell().
        return qobject_cast<TWDetailsFieldsVerticallyFittingTextField *>(valueCell(keyPath));
    }

    // The order values used by the tests rise with each friend added. The borrower menu is
    // expected in that sequence and not by name: Harriet (10000) comes before Frank (30000).
    std::shared_ptr<TWManagedFriend> addFriend(const QString &firstName, double order)
    {
        auto library = TWManagedFriend::classObject().insertManagedObjectWithAttributeDictionary(
            {{"uuidString", foundation::uuidString()}, {"firstName", firstName}, {"order", order}}, document, false);
        document->libraryManagedObjectContext()->processPendingChanges();
        return std::dynamic_pointer_cast<TWManagedFriend>(library);
    }

    // Sets up a loan without going through the borrower menu. Tests reach the result through
    // item->loan().
    void lend(const std::shared_ptr<TWManagedPhysicalMedium> &item, const std::shared_ptr<TWManagedFriend> &borrower)
    {
        TWManagedLoan::loanWithPhysicalMedium(item, borrower, false);
        document->libraryManagedObjectContext()->processPendingChanges();
    }

    // Reads the menu as it stands. The menus tested here are filled when aboutToShow is emitted,
    // so emit that first or the titles will be missing or out of date.
    QStringList menuTitles(QMenu *menu) const
    {
        QStringList titles;
        for (QAction *item : menu->actions())
            titles.append(item->isSeparator() ? QStringLiteral("-") : item->text());
        return titles;
    }
};

// The rows every own item shows when nothing else is set: the fields the user may always edit, "hasExperienced",
// and what a new item has from the start (its creation and purchase dates, its store's country). No loan rows
// without friends.
QStringList rowsOfPlainOwnBook(const QStringList &extraBooksRows)
{
    QStringList rows{QStringLiteral("title"),
                     QStringLiteral("creatorsCompositeString"),
                     QStringLiteral("rating"),
                     QStringLiteral("hasExperienced"),
                     QStringLiteral("type"),
                     QStringLiteral("# Details"),
                     QStringLiteral("notes"),
                     QStringLiteral("# Collecting"),
                     QStringLiteral("purchaseDate"),
                     QStringLiteral("used"),
                     QStringLiteral("isSigned"),
                     QStringLiteral("rare"),
                     QStringLiteral("privateCollection")};
    // A type heading comes only together with rows of its own. With {"pages"} the list gains "#
    // Books" and "pages" between "privateCollection" and "# Creation"; with an empty list it gains
    // neither.
    if (!extraBooksRows.isEmpty()) {
        rows.append(QStringLiteral("# Books"));
        rows.append(extraBooksRows);
    }
    rows.append({QStringLiteral("# Creation"), QStringLiteral("creationDate"), QStringLiteral("countryCode")});
    return rows;
}

} // namespace

TEST_F(DetailsFieldsFixture, OneOwnBookShowsSetValuesHasExperiencedAndTheEditableSet)
{
    auto book = ownedItem(QStringLiteral("Emma"), QStringLiteral("Book"));
    set(book, QStringLiteral("rating"), 3.0);
    set(book, QStringLiteral("pages"), 320);
    show({book});
    // The books' heading shows only because the page count is set.
    EXPECT_EQ(shownRows(), rowsOfPlainOwnBook({QStringLiteral("pages")}));

    set(book, QStringLiteral("pages"), QVariant());
    // The null QVariant has cleared the page count. Since that was the only row under the books'
    // heading, the heading must go with it.
    section->reset();
    EXPECT_EQ(shownRows(), rowsOfPlainOwnBook({}));

    set(book, QStringLiteral("illustratorsCompositeString"), QStringLiteral("Hugh Thomson"));
    section->reset();
    EXPECT_EQ(shownRows(), rowsOfPlainOwnBook({QStringLiteral("illustratorsCompositeString")}));
}

TEST_F(DetailsFieldsFixture, LabelsAreTheKeyNamesForTheShownTypesAndNameTheirFields)
{
    auto book = ownedItem(QStringLiteral("Emma"), QStringLiteral("Book"));
    show({book});
    const QVariantMap labels = section->keyPathsToLocalizedMediaSpecificLabels();
    // The expected label is asked for with the type list {"Book"}, since only a book is shown and
    // the wording may depend on the types.
    EXPECT_EQ(labels.value(QStringLiteral("creatorsCompositeString")).toString(),
              document->mediumKeys()->localizedNameForKeyPath(QStringLiteral("creatorsCompositeString"),
                                                              QStringList{QStringLiteral("Book")}));
    // The accessible name is checked on the value cell itself, so that each field carries its
    // label even though the label is a separate control.
    for (const auto &row : section->fieldControlDictionaries()) {
        if (row.isHeading())
            continue;
        const QString label = labels.value(row.keyPath).toString();
        EXPECT_FALSE(label.isEmpty()) << row.keyPath.toStdString();
        EXPECT_EQ(row.valueCell->accessibleName(), label) << row.keyPath.toStdString();
        // A label control is either a plain QLabel or a button with a menu, as in the price row.
        // The cast gives null for the button, so only plain labels have their text compared.
        if (auto *text = qobject_cast<QLabel *>(row.labelControl.data()))
            EXPECT_EQ(text->text(), label);
    }
}

TEST_F(DetailsFieldsFixture, ABookAndAMovieShowBothTypeHeadingsAndComposersOnceUnderTheMovies)
{
    auto book = ownedItem(QStringLiteral("Emma"), QStringLiteral("Book"));
    auto movie = ownedItem(QStringLiteral("Clueless"), QStringLiteral("Movie"));
    set(book, QStringLiteral("pages"), 320);
    set(movie, QStringLiteral("composersCompositeString"), QStringLiteral("David Kitay"));
    show({book, movie});
    const QStringList rows = shownRows();
    EXPECT_EQ(rows.count(QStringLiteral("composersCompositeString")), 1);
    // indexOf() gives -1 for a missing heading, so the two asserts must come before the at()
    // calls. With books at -1, at(books + 1) would quietly look at the first row instead.
    // Requiring movies to be greater than books covers a missing movies heading as well.
    const qsizetype books = rows.indexOf(QStringLiteral("# Books"));
    const qsizetype movies = rows.indexOf(QStringLiteral("# Movies"));
    ASSERT_GE(books, 0);
    ASSERT_GT(movies, books);
    EXPECT_EQ(rows.at(books + 1), QStringLiteral("pages"));
    EXPECT_EQ(rows.at(movies + 1), QStringLiteral("composersCompositeString"));
    // The two differ: the field says so and holds no text the user could commit by accident.
    auto *composers = textField(QStringLiteral("composersCompositeString"));
    // Stops the test here if the row is missing or is not a text field, since the next lines
    // dereference the pointer.
    ASSERT_NE(composers, nullptr);
    EXPECT_EQ(composers->text(), QString());
    EXPECT_EQ(composers->placeholderText(), QStringLiteral("differing values"));
}

TEST_F(DetailsFieldsFixture, TypingANewLocationOnceChangesEveryItemAndOneUndoRevertsThem)
{
    auto book = ownedItem(QStringLiteral("Emma"), QStringLiteral("Book"));
    auto movie = ownedItem(QStringLiteral("Clueless"), QStringLiteral("Movie"));
    set(book, QStringLiteral("locationSingularString"), QStringLiteral("Hall"));
    set(movie, QStringLiteral("locationSingularString"), QStringLiteral("Den"));
    show({book, movie});
    window->show();
    auto *location = textField(QStringLiteral("locationSingularString"));
    ASSERT_NE(location, nullptr);
    EXPECT_EQ(location->placeholderText(), QStringLiteral("differing values"));
    EXPECT_TRUE(location->isEditable());

    foundation::UndoManager *undo = document->undoManager();
    // Drops what the setup left behind, so that the single undo() below can only take back the
    // typed change.
    undo->removeAllActions();
    location->setFocus();
    // "differing values" is placeholder text and not content, so the typed word becomes the whole
    // text and nothing has to be selected or deleted first.
    QTest::keyClicks(location, QStringLiteral("Attic"));
    // Nothing is written while the user types.
    EXPECT_EQ(book->locationSingularString(), QStringLiteral("Hall"));
    // In a single-line field Return commits. Here one commit writes the same location to both
    // items.
    QTest::keyClick(location, Qt::Key_Return);
    EXPECT_EQ(book->locationSingularString(), QStringLiteral("Attic"));
    EXPECT_EQ(movie->locationSingularString(), QStringLiteral("Attic"));
    EXPECT_EQ(location->text(), QStringLiteral("Attic"));

    undo->undo();
    document->libraryManagedObjectContext()->processPendingChanges();
    EXPECT_EQ(book->locationSingularString(), QStringLiteral("Hall"));
    EXPECT_EQ(movie->locationSingularString(), QStringLiteral("Den"));
    // Both items are back at their own old values after one undo(), and nothing is left to undo:
    // the two writes formed one step.
    EXPECT_FALSE(undo->canUndo());
}

TEST_F(DetailsFieldsFixture, EscapeRestoresTheShownValueAndWritesNothing)
{
    auto book = ownedItem(QStringLiteral("Emma"), QStringLiteral("Book"));
    show({book});
    window->show();
    auto *title = textField(QStringLiteral("title"));
    ASSERT_NE(title, nullptr);
    title->setFocus();
    QTest::keyClicks(title, QStringLiteral(" Woodhouse"));
    QTest::keyClick(title, Qt::Key_Escape);
    EXPECT_EQ(title->text(), QStringLiteral("Emma"));
    // Leaving a field commits its text, as the notes test below relies on. Clearing the focus
    // after Escape therefore proves that no abandoned edit is still waiting to be written.
    title->clearFocus();
    EXPECT_EQ(book->title(), QStringLiteral("Emma"));
}

TEST_F(DetailsFieldsFixture, ReturnInAMultiLineFieldStartsANewLineAndTheFieldGrows)
{
    auto book = ownedItem(QStringLiteral("Emma"), QStringLiteral("Book"));
    show({book});
    window->show();
    auto *notes = textField(QStringLiteral("notes"));
    ASSERT_NE(notes, nullptr);
    // The rest of the test depends on this: in a wrapping field Return adds a line, while in a
    // field such as the location it commits.
    ASSERT_TRUE(notes->wraps());
    notes->setFocus();
    QTest::keyClicks(notes, QStringLiteral("first"));
    // Measured after the first word is typed, so the later comparison is between one line of text
    // and two, not between an empty field and a filled one.
    const int oneLine = notes->sizeHint().height();
    QTest::keyClick(notes, Qt::Key_Return);
    QTest::keyClicks(notes, QStringLiteral("second"));
    EXPECT_GT(notes->sizeHint().height(), oneLine);
    // Leaving the field commits both lines.
    notes->clearFocus();
    EXPECT_EQ(book->valueForKey(QStringLiteral("notes")).toString(), QStringLiteral("first\nsecond"));
}

TEST_F(DetailsFieldsFixture, TabMovesThroughTheEditableFieldsInDisplayOrder)
{
    auto book = ownedItem(QStringLiteral("Emma"), QStringLiteral("Book"));
    set(book, QStringLiteral("pages"), 320);
    show({book});
    window->show();
    QApplication::setActiveWindow(window.get());
    QStringList expected;
    for (const auto &row : section->fieldControlDictionaries()) {
        // Builds the expected tab order from the rows themselves. Headings, disabled cells and
        // cells that take no focus are left out, because Tab does not stop at them.
        if (!row.isHeading() && row.valueCell->isEnabled() && row.valueCell->focusPolicy() != Qt::NoFocus)
            expected.append(row.keyPath);
    }
    // Guards expected.first() below and keeps the test from passing on a list too short to show
    // any order.
    ASSERT_GE(expected.size(), 5);
    QWidget *first = valueCell(expected.first());
    first->setFocus();
    QStringList visited{expected.first()};
    // Starting on the first field, n fields need n - 1 Tab presses: with 5 fields, 4 presses reach
    // the last one, and focus never has to wrap round.
    for (qsizetype step = 1; step < expected.size(); ++step) {
        QWidget *focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, Qt::Key_Tab);
        focus = QApplication::focusWidget();
        // If focus lands on something that is not a row's value cell, nothing is appended. The
        // visited list then comes up short and the comparison below fails.
        for (const auto &row : section->fieldControlDictionaries())
            if (!row.isHeading() && row.valueCell == focus)
                visited.append(row.keyPath);
    }
    EXPECT_EQ(visited, expected);
}

TEST_F(DetailsFieldsFixture, ControlsAreMadeOncePerKeyPathAndHiddenWhenTheirRowGoes)
{
    auto book = ownedItem(QStringLiteral("Emma"), QStringLiteral("Book"));
    set(book, QStringLiteral("pages"), 320);
    show({book});
    // These pointers are kept to compare identity later. The section holds on to a control once it
    // is made for a key path, so the pointer can still be used after its row has gone.
    QWidget *pages = valueCell(QStringLiteral("pages"));
    QWidget *title = valueCell(QStringLiteral("title"));
    ASSERT_NE(pages, nullptr);
    set(book, QStringLiteral("pages"), QVariant());
    section->reset();
    // isHidden() tells whether the control itself was hidden, whatever the state of its parents;
    // valueCell() could not be used here, as it no longer finds the row.
    EXPECT_TRUE(pages->isHidden());
    EXPECT_EQ(valueCell(QStringLiteral("title")), title);
    set(book, QStringLiteral("pages"), 12);
    section->reset();
    // The returning row must bring back the very same widget, not a new one with equal contents.
    EXPECT_EQ(valueCell(QStringLiteral("pages")), pages);
    EXPECT_FALSE(pages->isHidden());
    EXPECT_EQ(section->keyPathsToFieldControlDictionaries().value(QStringLiteral("pages")).valueCell, pages);
}

TEST_F(DetailsFieldsFixture, AFriendsItemShowsOnlyItsValuesAndCannotBeEdited)
{
    auto lender = addFriend(QStringLiteral("Harriet"), 10000);
    auto item = ownedItem(QStringLiteral("Persuasion"), QStringLiteral("Book"));
    // Putting the item on the friend's root shelf makes it the friend's. The assert below confirms
    // that this took away the right to edit before any row is judged.
    item->setValueForKey(foundation::objectValue(lender), QStringLiteral("rootShelf"));
    document->libraryManagedObjectContext()->processPendingChanges();
    ASSERT_FALSE(item->isEditableByUser());
    show({item});
    const QStringList rows = shownRows();
    EXPECT_TRUE(rows.contains(QStringLiteral("title")));
    EXPECT_TRUE(rows.contains(QStringLiteral("hasExperienced")));
    // The user's own book shows these fields even when they are empty, because they can be filled
    // in. Here they cannot be, and no value was set, so their rows must be missing.
    for (const QString &editable :
         {QStringLiteral("notes"), QStringLiteral("rare"), QStringLiteral("creatorsCompositeString")})
        EXPECT_FALSE(rows.contains(editable)) << editable.toStdString();
    // The title has a value and so keeps its row, but as a read-only text field; the
    // "hasExperienced" cell is disabled as a whole instead.
    EXPECT_FALSE(textField(QStringLiteral("title"))->isEditable());
    EXPECT_FALSE(valueCell(QStringLiteral("hasExperienced"))->isEnabled());
}

// ---- Loans ------------------------------------------------------------------------------------------------------

TEST_F(DetailsFieldsFixture, LoanRowsShowOnlyOnceTheLibraryHasAFriend)
{
    auto book = ownedItem(QStringLiteral("Emma"), QStringLiteral("Book"));
    show({book});
    for (const QString &row : shownRows())
        EXPECT_FALSE(row.startsWith(QStringLiteral("loan"))) << row.toStdString();

    addFriend(QStringLiteral("Harriet"), 10000);
    // The section is reset explicitly after the friend is added; the test does not expect the loan
    // rows to appear on their own.
    section->reset();
    const QStringList rows = shownRows();
    const qsizetype where = rows.indexOf(QStringLiteral("# Where"));
    ASSERT_GE(where, 0);
    // mid() takes the heading and the two rows after it, which checks their order and that they
    // are neighbours.
    EXPECT_EQ(rows.mid(where, 3), (QStringList{QStringLiteral("# Where"), QStringLiteral("loan.borrower.fullName"),
                                               QStringLiteral("loan.dueDate")}));
    EXPECT_EQ(valueCell(QStringLiteral("loan.borrower.fullName")), section->loanToPopUpButton());
    EXPECT_EQ(section->loanToPopUpButton()->text(), QStringLiteral("Loan To"));
    // Nothing is lent: the due date cannot be set.
    EXPECT_FALSE(textField(QStringLiteral("loan.dueDate"))->isEditable());
}

TEST_F(DetailsFieldsFixture, BorrowerMenuOffersTheReturnAndEveryOtherFriend)
{
    auto harriet = addFriend(QStringLiteral("Harriet"), 10000);
    auto jane = addFriend(QStringLiteral("Jane"), 20000);
    auto frank = addFriend(QStringLiteral("Frank"), 30000);
    auto book = ownedItem(QStringLiteral("Emma"), QStringLiteral("Book"));
    lend(book, jane);
    show({book});
    QToolButton *borrower = section->loanToPopUpButton();
    ASSERT_NE(borrower, nullptr);
    EXPECT_EQ(borrower->text(), QStringLiteral("Jane"));
    EXPECT_TRUE(textField(QStringLiteral("loan.dueDate"))->isEditable());
    // Emitting the signal by hand fills the menu without popping it up.
    emit borrower->menu()->aboutToShow();
    // Neither the borrower nor the user's own library, which owns the item.
    EXPECT_EQ(menuTitles(borrower->menu()),
              (QStringList{QStringLiteral("Return Book"), QStringLiteral("Loan to Harriet"),
                           QStringLiteral("Loan to Frank")}));
    Q_UNUSED(harriet);
    Q_UNUSED(frank);
}

TEST_F(DetailsFieldsFixture, ItemsLentToDifferentFriendsOfferNothingButSayMultipleBorrowers)
{
    auto harriet = addFriend(QStringLiteral("Harriet"), 10000);
    auto jane = addFriend(QStringLiteral("Jane"), 20000);
    auto emma = ownedItem(QStringLiteral("Emma"), QStringLiteral("Book"));
    auto clueless = ownedItem(QStringLiteral("Clueless"), QStringLiteral("Movie"));
    lend(emma, harriet);
    lend(clueless, jane);
    show({emma, clueless});
    QToolButton *borrower = section->loanToPopUpButton();
    ASSERT_NE(borrower, nullptr);
    EXPECT_EQ(borrower->text(), QStringLiteral("Multiple Borrowers"));
    emit borrower->menu()->aboutToShow();
    // With two borrowers there is no one loan to return or pass on, so the menu stays empty. The
    // second look at the text checks that filling the menu leaves the button's title alone.
    EXPECT_TRUE(borrower->menu()->actions().isEmpty());
    EXPECT_EQ(borrower->text(), QStringLiteral("Multiple Borrowers"));
}

TEST_F(DetailsFieldsFixture, ChoosingABorrowerLendsEveryItemInOneUndoStep)
{
    auto harriet = addFriend(QStringLiteral("Harriet"), 10000);
    auto emma = ownedItem(QStringLiteral("Emma"), QStringLiteral("Book"));
    auto persuasion = ownedItem(QStringLiteral("Persuasion"), QStringLiteral("Book"));
    show({emma, persuasion});
    QToolButton *borrower = section->loanToPopUpButton();
    ASSERT_NE(borrower, nullptr);
    emit borrower->menu()->aboutToShow();
    // Neither item is lent, so there is no return entry, and the only friend gives the only loan
    // entry. The assert also makes first() below valid.
    ASSERT_EQ(menuTitles(borrower->menu()), QStringList{QStringLiteral("Loan to Harriet")});
    // From here on the undo manager holds only what the menu does, which the final canUndo() check
    // depends on.
    document->undoManager()->removeAllActions();
    borrower->menu()->actions().first()->trigger();
    // The user's next click comes in a later pass of the event loop, which ends this undo step.
    QCoreApplication::processEvents();
    for (const auto &item : {emma, persuasion}) {
        ASSERT_NE(item->loan(), nullptr);
        // Both sides are brought to a pointer to TWManagedObject, so the comparison is about the
        // identity of the object and not about its fields.
        EXPECT_EQ(foundation::sharedObjectInValueAs<TWManagedObject>(item->loan()->valueForKey("borrower")),
                  std::static_pointer_cast<TWManagedObject>(harriet));
    }
    EXPECT_EQ(borrower->text(), QStringLiteral("Harriet"));

    // Returning both, then undoing the return, is one step each way.
    emit borrower->menu()->aboutToShow();
    // value(0) gives an empty string for an empty menu, so that case ends in a readable failure
    // and not in an out-of-range access.
    ASSERT_EQ(menuTitles(borrower->menu()).value(0), QStringLiteral("Return Book"))
        << menuTitles(borrower->menu()).join(u'|').toStdString();
    borrower->menu()->actions().first()->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(emma->loan(), nullptr);
    EXPECT_EQ(persuasion->loan(), nullptr);
    // Steps are undone newest first: this one takes back the return, so both loans exist again.
    // The second undo() takes back the lending, so both are gone. Four changes to items thus made
    // two steps, and nothing remains after them.
    document->undoManager()->undo();
    QCoreApplication::processEvents();
    EXPECT_NE(emma->loan(), nullptr);
    EXPECT_NE(persuasion->loan(), nullptr);
    document->undoManager()->undo();
    QCoreApplication::processEvents();
    EXPECT_EQ(emma->loan(), nullptr);
    EXPECT_EQ(persuasion->loan(), nullptr);
    EXPECT_FALSE(document->undoManager()->canUndo());
}

// ---- Menus and pop-ups ------------------------------------------------------------------------------------------

TEST_F(DetailsFieldsFixture, PriceMenuEndsWithTheDisclaimerOfTheLastLookup)
{
    auto book = ownedItem(QStringLiteral("Emma"), QStringLiteral("Book"));
    set(book, QStringLiteral("price"), QStringLiteral("$12.00"));
    show({book});
    const auto row = section->keyPathsToFieldControlDictionaries().value(QStringLiteral("price"));
    ASSERT_NE(row.actionPopUpButton, nullptr);
    // The label of this row is the menu button itself, not a text label beside it.
    EXPECT_EQ(row.labelControl, row.actionPopUpButton);
    QMenu *menu = row.actionPopUpButton->menu();
    emit menu->aboutToShow();
    ASSERT_EQ(menu->actions().size(), 2);
    // The command's name is read from a dynamic property on the action, so the check does not
    // depend on the visible title.
    EXPECT_EQ(menu->actions().first()->property("twDetailsFieldsAction").toByteArray(),
              QByteArrayLiteral("viewSelectedMediaOnAmazon:"));
    EXPECT_EQ(menu->actions().last()->text(), QStringLiteral("Price is estimated"));
    // The disclaimer is information in the form of a menu entry, so it must not be selectable.
    EXPECT_FALSE(menu->actions().last()->isEnabled());

    set(book, QStringLiteral("amazonLastPricesLookupDate"), QDateTime(QDate(2024, 3, 5), QTime(14, 30, 0)));
    // Showing the menu again must refill it: the count stays at 2 instead of growing to 4, and the
    // last entry now reflects the lookup date just set.
    emit menu->aboutToShow();
    ASSERT_EQ(menu->actions().size(), 2);
    // Only the start is compared, so how the time of day is written is left open.
    EXPECT_TRUE(menu->actions().last()->text().startsWith(QStringLiteral("Price as of Mar 5, 2024")))
        << menu->actions().last()->text().toStdString();
    EXPECT_FALSE(menu->actions().last()->toolTip().isEmpty());
}

TEST_F(DetailsFieldsFixture, LabelMenusCarryTheirItemCommandsInOrder)
{
    auto book = ownedItem(QStringLiteral("Emma"), QStringLiteral("Book"));
    set(book, QStringLiteral("asin"), QStringLiteral("B000TEST01"));
    set(book, QStringLiteral("associatedURL"), QStringLiteral("https://example.org/emma"));
    set(book, QStringLiteral("currentValue"), QStringLiteral("$5.00"));
    show({book});
    // Pairs a key path with the command names its label menu must hold from top to bottom, where
    // "-" stands for a separator. The three values set above give these rows a reason to show; a
    // plain book has none of them.
    const std::vector<std::pair<QString, QList<QByteArray>>> cases{
        {QStringLiteral("asin"),
         {"refreshDetailsFromAmazonForSelectedMedia:", "overwriteDetailsFromAmazonForSelectedMedia:", "-",
          "viewSelectedMediaOnAmazon:", "sellSelectedMediaOnAmazon:", "viewSelectedMediaUsedOnAmazon:"}},
        {QStringLiteral("associatedURL"),
         {"openBestAssociatedURLForSelectedMedia:", "revealInFinderBestAssociatedURLForSelectedMedia:",
          "chooseFileWithOpenPanelForAssociatedURL:"}},
        {QStringLiteral("currentValue"), {"sellSelectedMediaOnAmazon:", "viewSelectedMediaUsedOnAmazon:", "ignoreMe:"}},
    };
    for (const auto &[keyPath, actions] : cases) {
        const auto row = section->keyPathsToFieldControlDictionaries().value(keyPath);
        // value() gives a default row for a key path without controls, so a missing row fails here
        // and not at the menu() call.
        ASSERT_NE(row.actionPopUpButton, nullptr) << keyPath.toStdString();
        QMenu *menu = row.actionPopUpButton->menu();
        // Twice: the menu is rebuilt, never appended to.
        emit menu->aboutToShow();
        emit menu->aboutToShow();
        QList<QByteArray> found;
        for (QAction *item : menu->actions())
            found.append(item->isSeparator() ? QByteArray("-") : item->property("twDetailsFieldsAction").toByteArray());
        EXPECT_EQ(found, actions) << keyPath.toStdString();
    }
}

TEST_F(DetailsFieldsFixture, CountryPopUpListsMarketplacesWithFlagsFirstAndWritesThroughTheUndoProxy)
{
    auto book = ownedItem(QStringLiteral("Emma"), QStringLiteral("Book"));
    show({book});
    auto *country = qobject_cast<TWDetailsFieldsPopUpButton *>(valueCell(QStringLiteral("countryCode")));
    ASSERT_NE(country, nullptr);
    const QStringList marketplaces = TWAmazonFetchOperation::availableAmazonISOCountryCodes();
    // The number of marketplaces is also the separator's index. With 10 of them, entries 0 to 9
    // are marketplaces, 10 is the separator and the other countries start at 11.
    const int separator = int(marketplaces.size());
    QStringList titles;
    for (int index = 0; index < separator; ++index) {
        EXPECT_FALSE(country->itemIcon(index).isNull()) << index;
        EXPECT_TRUE(marketplaces.contains(country->itemData(index).toString()));
        titles.append(country->itemText(index));
    }
    // Each group is sorted by its visible title, not by country code, and on its own: the order
    // starts afresh after the separator.
    EXPECT_TRUE(std::is_sorted(titles.begin(), titles.end()));
    EXPECT_TRUE(country->itemData(separator).isNull()); // the separator
    QStringList others;
    for (int index = separator + 1; index < country->count(); ++index) {
        EXPECT_TRUE(country->itemIcon(index).isNull()) << index;
        const QString code = country->itemData(index).toString();
        EXPECT_EQ(code, code.toLower());
        // A marketplace appears only in the first group and must not be repeated among the other
        // countries.
        EXPECT_FALSE(marketplaces.contains(code));
        others.append(country->itemText(index));
    }
    EXPECT_GT(others.size(), 200);
    EXPECT_TRUE(std::is_sorted(others.begin(), others.end()));
    EXPECT_EQ(country->itemText(country->findData(QStringLiteral("fr"))), QStringLiteral("France"));

    // A choice is an undoable change of the item.
    const QVariant before = book->valueForKey(QStringLiteral("countryCode"));
    document->undoManager()->removeAllActions();
    const int france = country->findData(QStringLiteral("fr"));
    // setCurrentIndex() alone does not count as a choice by the user: QComboBox emits activated
    // only on user interaction. The test therefore emits it by hand to set off the write.
    country->setCurrentIndex(france);
    emit country->activated(france);
    EXPECT_EQ(book->valueForKey(QStringLiteral("countryCode")).toString(), QStringLiteral("fr"));
    // Without a registered step the undo() below would prove nothing, so the test ends here in
    // that case.
    ASSERT_TRUE(document->undoManager()->canUndo());
    document->undoManager()->undo();
    document->libraryManagedObjectContext()->processPendingChanges();
    EXPECT_EQ(book->valueForKey(QStringLiteral("countryCode")), before);
}

TEST_F(DetailsFieldsFixture, MediaTypePopUpOffersTheNativeTypesAndHidesTheMediaLibrarysTypes)
{
    auto book = ownedItem(QStringLiteral("Emma"), QStringLiteral("Book"));
    show({book});
    auto *type = qobject_cast<TWDetailsFieldsPopUpButton *>(valueCell(QStringLiteral("type")));
    ASSERT_NE(type, nullptr);
    const QStringList native = TWManagedPhysicalMedium::bramblyLibraryNativeMediaTypes();
    const QStringList library = TWManagedPhysicalMedium::iTunesMediaTypes();
    // The pop-up holds both lists one after the other. With 5 native and 3 library types, index 6
    // would be library.at(1).
    ASSERT_EQ(type->count(), native.size() + library.size());
    auto *list = qobject_cast<QListView *>(type->view());
    ASSERT_NE(list, nullptr);
    for (int index = 0; index < type->count(); ++index) {
        const bool isNative = index < native.size();
        EXPECT_EQ(type->itemData(index).toString(), isNative ? native.at(index) : library.at(index - native.size()));
        // The library's types are hidden in the list view and not left out of the pop-up, so they
        // keep their index and can still be found by their data.
        EXPECT_EQ(list->isRowHidden(index), !isNative) << index;
    }
    EXPECT_EQ(type->selectedObject(), QStringLiteral("Book"));
    const int movie = type->findData(QStringLiteral("Movie"));
    type->setCurrentIndex(movie);
    // Emitted by hand for the same reason as in the country test: changing the index in code does
    // not emit activated.
    emit type->activated(movie);
    EXPECT_EQ(book->type(), QStringLiteral("Movie"));
}

TEST_F(DetailsFieldsFixture, ANumberTheFormatterCannotReadKeepsTheTypedTextAndTheStoredValue)
{
    auto book = ownedItem(QStringLiteral("Emma"), QStringLiteral("Book"));
    set(book, QStringLiteral("pages"), 320);
    show({book});
    window->show();
    auto *pages = textField(QStringLiteral("pages"));
    ASSERT_NE(pages, nullptr);
    int presented = 0;
    auto *binding = pages->findChild<appkit::KeyValueBinding *>();
    ASSERT_NE(binding, nullptr);
    // Puts a counter in place of the usual error display, so the failed conversion can be counted
    // without any dialog.
    binding->setErrorPresenter([&](const foundation::Error &) {
        ++presented;
        return true;
    });
    pages->setFocus();
    // Selects the shown number, so the typing replaces it: the field then reads "many" and not a
    // mix with 320.
    pages->selectAll();
    QTest::keyClicks(pages, QStringLiteral("many"));
    QTest::keyClick(pages, Qt::Key_Return);
    // Exactly one report for one Return. The typed text stays for the user to correct, and the
    // item keeps its 320.
    EXPECT_EQ(presented, 1);
    EXPECT_EQ(pages->text(), QStringLiteral("many"));
    EXPECT_EQ(book->valueForKey(QStringLiteral("pages")).toInt(), 320);
}

// ---- The vertically fitting text field -----------------------------------------------------------------------------

TEST(TWDetailsFieldsVerticallyFittingTextFieldTest, WidthLeavesTheLabelColumnAndWrappedTextGrowsInHeight)
{
    QWidget superview;
    superview.resize(400, 300);
    auto *field = new TWDetailsFieldsVerticallyFittingTextField(&superview);
    field->setWraps(true);
    field->setHorizontalSpaceSubtractedFromSuperview(150);
    field->setMaximumHorizontalSpaceSubtractedFromSuperviewPercentage(0.5);
    // 400 - 150 = 250. The cap of 0.5 allows up to 200 for the label column, so the requested 150
    // is taken in full.
    EXPECT_DOUBLE_EQ(field->availableWidth(), 250);
    // The share of the superview caps what the label column may take.
    field->setHorizontalSpaceSubtractedFromSuperview(300);
    // Now 300 is requested, but the cap holds it at 0.5 * 400 = 200, which leaves 400 - 200 = 200.
    EXPECT_DOUBLE_EQ(field->availableWidth(), 200);

    field->setText(QStringLiteral("short"));
    const QSize oneLine = field->sizeHint();
    EXPECT_LT(oneLine.width(), 200);
    // Two runs of 60 wide letters, each too long for a width of 200, so breaking at the space
    // alone would not keep the hint within bounds.
    field->setText(QString(60, QLatin1Char('w')) + QLatin1Char(' ') + QString(60, QLatin1Char('w')));
    const QSize wrapped = field->sizeHint();
    EXPECT_LE(wrapped.width(), 200);
    EXPECT_GT(wrapped.height(), oneLine.height());

    field->setWraps(false);
    // The long text is still set, yet without wrapping the height falls back to that of a single
    // line.
    EXPECT_EQ(field->sizeHint().height(), oneLine.height());
}

TEST(TWDetailsFieldsVerticallyFittingTextFieldTest, DisplayedStringFallsBackToThePlaceholderThenOneSpace)
{
    TWDetailsFieldsVerticallyFittingTextField field;
    EXPECT_EQ(field.currentlyDisplayedString(), QStringLiteral(" "));
    field.setPlaceholderText(QStringLiteral("none"));
    EXPECT_EQ(field.currentlyDisplayedString(), QStringLiteral("none"));
    field.setText(QStringLiteral("Emma"));
    // The placeholder is still set at this point, so this also shows that real text wins over it.
    EXPECT_EQ(field.currentlyDisplayedString(), QStringLiteral("Emma"));
    field.awakeFromNib();
    // A share of 1.0 lets the label column take up to the superview's whole width, so the cap no
    // longer limits anything narrower than that.
    EXPECT_DOUBLE_EQ(field.maximumHorizontalSpaceSubtractedFromSuperviewPercentage(), 1.0);
}

TEST_F(DetailsFieldsFixture, ChoosingAnotherFriendReLendsTheItemAndTheOwnLibraryIsOfferedForAFriendsItem)
{
    auto harriet = addFriend(QStringLiteral("Harriet"), 10000);
    auto frank = addFriend(QStringLiteral("Frank"), 20000);
    auto emma = ownedItem(QStringLiteral("Emma"), QStringLiteral("Book"));
    lend(emma, harriet);
    show({emma});
    QToolButton *borrower = section->loanToPopUpButton();
    ASSERT_NE(borrower, nullptr);
    emit borrower->menu()->aboutToShow();
    // The entry is looked up by title because the menu also holds others, such as the return entry
    // for the current loan.
    QAction *toFrank = nullptr;
    for (QAction *item : borrower->menu()->actions())
        if (item->text() == QStringLiteral("Loan to Frank"))
            toFrank = item;
    ASSERT_NE(toFrank, nullptr);
    toFrank->trigger();
    QCoreApplication::processEvents();
    ASSERT_NE(emma->loan(), nullptr);
    EXPECT_EQ(foundation::sharedObjectInValueAs<TWManagedObject>(emma->loan()->valueForKey("borrower")),
              std::static_pointer_cast<TWManagedObject>(frank));
    // Lending again must move the item, not add a second loan: the former borrower is left with
    // none.
    EXPECT_TRUE(harriet->loans().isEmpty());

    // An item of Harriet's library, not lent: it can go to the user's own library or to Frank, not back to her.
    auto persuasion = ownedItem(QStringLiteral("Persuasion"), QStringLiteral("Book"));
    // As in the test of a friend's item, the root shelf decides whose item it is, and here the
    // owner is Harriet.
    persuasion->setValueForKey(foundation::objectValue(harriet), QStringLiteral("rootShelf"));
    document->libraryManagedObjectContext()->processPendingChanges();
    show({persuasion});
    emit borrower->menu()->aboutToShow();
    // The own library's name is taken from the document, as the test does not set it. That library
    // comes first, then the friends, and the owner is left out.
    EXPECT_EQ(menuTitles(borrower->menu()), (QStringList{QStringLiteral("Loan to ") + document->library()->fullName(),
                                                         QStringLiteral("Loan to Frank")}));
}
