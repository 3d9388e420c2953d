/*
 * Drives a search field with simulated keystrokes and direct calls, then checks what it reports:
 * its query, its signals, its recent searches, its colour term and its buttons. Signal spies are
 * attached before the first input, so their counts cover the whole test. Text, query and colour
 * button are treated as views of one state: setting the query changes the text, and choosing a
 * colour changes the text, the colour and the button together. The last test does without the
 * field and tints a tiny image through the button cell alone.
 */
#include "BKImageColorRecognizer.h"
#include "TWMediaSearchAccessoryButtonCell.h"
#include "TWMediaSearchField.h"
#include "TWMediaSearchQuery.h"

#include <QtGui/QAction>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QMenu>
#include <gtest/gtest.h>

namespace {

// Types the text as the user does, one key at a time.
void type(TWMediaSearchField &field, const QString &text)
{
    QTest::keyClicks(&field, text);
}

// Backspace goes through key handling as typing does, so four presses on "dune" take the field
// through "dun", "du" and "d" before it is empty.
void eraseCharacters(TWMediaSearchField &field, int count)
{
    for (int i = 0; i < count; ++i)
        QTest::keyClick(&field, Qt::Key_Backspace);
}

} // namespace

TEST(TWMediaSearchFieldTest, TypingRenewsTheQueryAndSendsTheActionOncePerKeystroke)
{
    TWMediaSearchField field;
    QSignalSpy changes(&field, &TWMediaSearchField::searchQueryChanged);
    QSignalSpy actions(&field, &TWMediaSearchField::actionSent);
    EXPECT_TRUE(field.searchQuery().searchString().isEmpty()) << "an empty field holds the empty query";
    type(field, "dune");
    EXPECT_EQ(field.searchQuery().searchString(), "dune");
    // Four letters give four new queries and four actions, so neither signal waits for a pause in
    // the typing.
    EXPECT_EQ(changes.count(), 4);
    EXPECT_EQ(actions.count(), 4);
    // Return sends the action again without a new query.
    QTest::keyClick(&field, Qt::Key_Return);
    EXPECT_EQ(changes.count(), 4);
    EXPECT_EQ(actions.count(), 5);
}

TEST(TWMediaSearchFieldTest, SettingTheQueryShowsItsTextAndTheSameStringChangesNothing)
{
    TWMediaSearchField field;
    QSignalSpy changes(&field, &TWMediaSearchField::searchQueryChanged);
    field.setSearchQuery(TWMediaSearchQuery("by: herbert"));
    EXPECT_EQ(field.text(), "by: herbert");
    // This is a new query object with an equal string, so the count stays at 1 only when equal
    // strings are taken as no change.
    field.setSearchQuery(TWMediaSearchQuery("by: herbert"));
    EXPECT_EQ(changes.count(), 1);
    field.clearSearchQuery();
    EXPECT_EQ(field.text(), "");
    EXPECT_EQ(changes.count(), 2);
}

TEST(TWMediaSearchFieldTest, RecentSearchesRecordFinishedSearchesOnly)
{
    // Each case runs its steps on a fresh field, and recents is the exact list expected
    // afterwards, order included. The case with an empty list follows two that record "dune", so
    // recent searches must not carry over from one field to the next.
    struct Case {
        const char *name;
        std::function<void(TWMediaSearchField &)> steps;
        QStringList recents;
    };
    const QList<Case> cases{
        {"a word typed letter by letter, then another search, records the finished word",
         [](TWMediaSearchField &f) {
             type(f, "dune");
             // With all the text selected, the next key replaces "dune" by "x" in one step. That
             // ends the search for "dune", while the lone "x" must not be listed.
             f.selectAll();
             type(f, "x");
         },
         {"dune"}},
        {"deleting characters back from a recorded search records nothing",
         [](TWMediaSearchField &f) {
             type(f, "dune");
             // Clearing finishes "dune", so it is already listed when it is typed again. The
             // erasing then passes through "dun" and "du", which are longer than one character and
             // still must not be listed.
             f.clearSearchQuery();
             type(f, "dune");
             eraseCharacters(f, 4);
         },
         {"dune"}},
        {"a one-character search is never recorded",
         [](TWMediaSearchField &f) {
             type(f, "a");
             // Clearing records a longer search, as the cases around this one show, so here it is
             // the length of one that keeps "a" out.
             f.clearSearchQuery();
         },
         {}},
        {"the same string is never listed twice, the newest first",
         [](TWMediaSearchField &f) {
             f.setSearchQuery(TWMediaSearchQuery("dune"));
             f.setSearchQuery(TWMediaSearchQuery("emma"));
             // Each new query finishes the one before it. The clearing finishes this second
             // "dune", which has to end up in front of "emma" without a second entry.
             f.setSearchQuery(TWMediaSearchQuery("dune"));
             f.clearSearchQuery();
         },
         {"dune", "emma"}},
        {"white space around a search is not recorded",
         [](TWMediaSearchField &f) {
             f.setSearchQuery(TWMediaSearchQuery("  emma \n"));
             f.clearSearchQuery();
         },
         {"emma"}},
    };
    for (const Case &c : cases) {
        TWMediaSearchField field;
        c.steps(field);
        EXPECT_EQ(field.recentSearches(), c.recents) << c.name;
    }
}

TEST(TWMediaSearchFieldTest, TheColourTermDrivesTheColourButton)
{
    const QStringList names = BKImageColorRecognizer::colorNames();
    ASSERT_FALSE(names.isEmpty());
    QString named;
    // The name comes from the recognizer's own list, so the test is not tied to one colour. Names
    // with a space are passed over, and so are names without a valid representative colour, since
    // the checks below compare against that colour.
    for (const QString &name : names)
        if (!name.contains(' ') && BKImageColorRecognizer::representativeColorForName(name).isValid()) {
            named = name;
            break;
        }
    ASSERT_FALSE(named.isEmpty());

    TWMediaSearchField field;
    QSignalSpy colorChanges(&field, &TWMediaSearchField::searchQueryColorChanged);
    field.setSearchQuery(TWMediaSearchQuery("dune"));
    field.chooseColorName(named);
    const QString colorTerm = field.text();
    EXPECT_TRUE(colorTerm.startsWith("dune ")) << "the other words stay: " << colorTerm.toStdString();
    // The choice was made with the name as listed, the expected colour is looked up in lower case;
    // both spellings must lead to the same colour.
    EXPECT_EQ(field.searchQueryColor(), BKImageColorRecognizer::representativeColorForName(named.toLower()));
    EXPECT_TRUE(field.colorButton()->isChecked());
    EXPECT_EQ(field.colorButton()->overlayColor(), field.searchQueryColor());
    // Only the choice counts as a colour change: the plain "dune" before it left the colour
    // invalid, as it was.
    EXPECT_EQ(colorChanges.count(), 1);

    // Another colour replaces only the colour term.
    QString other;
    for (const QString &name : names)
        if (name != named && !name.contains(' ') && BKImageColorRecognizer::representativeColorForName(name).isValid()) {
            other = name;
            break;
        }
    field.chooseColorName(other);
    EXPECT_TRUE(field.text().startsWith("dune ")) << field.text().toStdString();
    EXPECT_FALSE(field.text().contains(named, Qt::CaseInsensitive)) << field.text().toStdString();
    EXPECT_EQ(field.searchQueryColor(), BKImageColorRecognizer::representativeColorForName(other.toLower()));

    // A query without a colour term must undo all that the choice set: the colour turns invalid,
    // the button is unchecked and its overlay goes.
    field.setSearchQuery(TWMediaSearchQuery("dune"));
    EXPECT_FALSE(field.searchQueryColor().isValid());
    EXPECT_FALSE(field.colorButton()->isChecked());
    EXPECT_FALSE(field.colorButton()->overlayColor().isValid());
}

TEST(TWMediaSearchFieldTest, TheColourMenuListsGreysFirstThenByHueWithSwatches)
{
    TWMediaSearchField field;
    QMenu *menu = field.colorMenu();
    const QList<QAction *> items = menu->actions();
    ASSERT_GT(items.size(), 2);
    EXPECT_FALSE(items.first()->isEnabled()) << "a heading";
    EXPECT_EQ(items.first()->text(), field.colorButton()->toolTip());
    bool seenChromatic = false;
    // The hue of a chromatic colour lies between 0 and 1, so -1 lets the first one pass the order
    // check.
    double previousHue = -1;
    for (qsizetype i = 1; i < items.size(); ++i) {
        const QString name = items[i]->data().toString();
        ASSERT_FALSE(name.isEmpty());
        EXPECT_EQ(items[i]->text(), name);
        EXPECT_EQ(items[i]->icon().availableSizes().value(0), QSize(12, 12));
        const QColor color = BKImageColorRecognizer::representativeColorForName(name).toHsv();
        // Dark colours count as grey too, whatever their hue: saturation 0.9 with value 0.15
        // belongs to the first group, because 0.15 is under 0.2.
        const bool grey = color.hsvSaturationF() < 0.05 || color.valueF() < 0.2;
        if (grey) {
            EXPECT_FALSE(seenChromatic) << name.toStdString() << " is grey but follows a colour";
            continue;
        }
        seenChromatic = true;
        EXPECT_GE(color.hsvHueF(), previousHue) << name.toStdString();
        previousHue = color.hsvHueF();
    }
    EXPECT_EQ(field.colorMenu(), menu) << "built once";
}

TEST(TWMediaSearchFieldTest, HidingTheFieldHidesItsButtons)
{
    TWMediaSearchField field;
    field.show();
    EXPECT_TRUE(field.colorButton()->isVisible());
    field.setHidden(true);
    EXPECT_FALSE(field.colorButton()->isVisible());
    EXPECT_FALSE(field.microphoneButton()->isVisible());
    field.setHidden(false);
    EXPECT_TRUE(field.colorButton()->isVisible());
}

TEST(TWMediaSearchFieldTest, TheOverlayColourTintsTheImageInsideItsShape)
{
    TWMediaSearchAccessoryButtonCell cell;
    // Pixels 0 and 1 are opaque greys and pixels 2 and 3 stay clear, so one row holds both the
    // shape and its outside.
    QImage image(4, 1, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    image.setPixel(0, 0, qRgba(128, 128, 128, 255));
    image.setPixel(1, 0, qRgba(200, 200, 200, 255));
    EXPECT_EQ(cell.renderedImage(image), image) << "no tint without an overlay colour";
    // An alpha of 2 out of 255 is about 0.008, just under the limit; 3 would be about 0.012 and
    // over it.
    cell.setOverlayColor(QColor(0, 0, 0, 2));
    EXPECT_EQ(cell.renderedImage(image), image) << "an overlay of alpha 0.01 or less draws plainly";
    cell.setOverlayColor(QColor(255, 0, 0));
    const QImage tinted = cell.renderedImage(image).convertToFormat(QImage::Format_ARGB32);
    const QColor first = QColor::fromRgba(tinted.pixel(0, 0));
    // Pixel 0 began with red and green both at 128, so an excess of red can only come from the
    // overlay.
    EXPECT_GT(first.red(), first.green());
    EXPECT_EQ(first.alpha(), 255);
    EXPECT_EQ(qAlpha(tinted.pixel(2, 0)), 0) << "outside the shape stays clear";
    EXPECT_EQ(cell.interiorBackgroundStyle(), appkit::ButtonCell::BackgroundStyle::Raised);
}
