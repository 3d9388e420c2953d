/*
 * Checks how a text field finds the word being typed, asks its delegate for completions and puts
 * the chosen one in place. The Recorder delegate notes the range it is asked about and returns a
 * fixed list, which complete() then offers in a QCompleter popup. The field has to be shown and
 * given its text before complete() is called.
 */
#include "TWCompletingTextField.h"

#include "TWTextFieldDelegate.h"

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QCompleter>
#include <gtest/gtest.h>

namespace {

class Recorder : public TWTextFieldDelegate {
public:
    QList<std::pair<int, int>> ranges;
    QStringList candidates;
    int preselect = -1;

    QStringList completions(TWCompletingTextField *, int start, int length, int *selected) override
    {
        // Logged before answering, so a test can tell both how often and for which range it was
        // asked.
        ranges.append({start, length});
        *selected = preselect;
        return candidates;
    }
};

// In "Le Gu" the space is at index 2, so with the cursor at 5 the word starts at 3 and is 2 long.
// Text after the cursor doesn't count, and a cursor right after a space gives an empty range.
TEST(TWCompletingTextField, ThePartialWordRunsFromTheLastSpaceToTheCursor)
{
    TWCompletingTextField field;
    const struct {
        const char *text;
        int cursor;
        int start;
        int length;
    } cases[] = {
        {"Le Gu", 5, 3, 2}, {"Le Gu", 2, 0, 2}, {"", 0, 0, 0}, {"Le ", 3, 3, 0}, {"Dune", 4, 0, 4},
    };
    for (const auto &entry : cases) {
        field.setText(QString::fromUtf8(entry.text));
        field.setCursorPosition(entry.cursor);
        EXPECT_EQ(field.rangeForUserCompletion(), std::make_pair(entry.start, entry.length)) << entry.text;
    }
}

TEST(TWCompletingTextField, AChosenCompletionReplacesThePartialWordAsAnEdit)
{
    Recorder delegate;
    delegate.candidates = {QStringLiteral("Guin"), QStringLiteral("Guinness")};
    TWCompletingTextField field;
    field.setDelegate(&delegate);
    field.show();
    field.setText(QStringLiteral("Le Gu"));
    field.complete();
    ASSERT_EQ(delegate.ranges.size(), 1);
    EXPECT_EQ(delegate.ranges.first(), std::make_pair(3, 2));
    EXPECT_EQ(field.offeredCompletions(), delegate.candidates);

    // Qt emits textEdited for user edits but not for setText, and the single count shows the
    // replacement is one edit.
    QSignalSpy edits(&field, &QLineEdit::textEdited);
    QCompleter *completer = field.findChild<QCompleter *>();
    ASSERT_TRUE(completer);
    // The second candidate, chosen from the list with the keyboard.
    QTest::keyClick(completer->popup(), Qt::Key_Down);
    // The first press enters the list at "Guin", the second moves on to "Guinness".
    QTest::keyClick(completer->popup(), Qt::Key_Down);
    QTest::keyClick(completer->popup(), Qt::Key_Return);
    EXPECT_EQ(field.text(), QStringLiteral("Le Guinness"));
    // The cursor ends behind the inserted word: 3 + 8 = 11.
    EXPECT_EQ(field.cursorPosition(), 11);
    EXPECT_EQ(edits.count(), 1);

    // No candidates: the list closes.
    delegate.candidates.clear();
    field.complete();
    EXPECT_TRUE(field.offeredCompletions().isEmpty());
}

TEST(TWCompletingTextField, WithoutADelegateNothingIsOffered)
{
    TWCompletingTextField field;
    field.show();
    field.setText(QStringLiteral("Le"));
    field.complete();
    EXPECT_TRUE(field.offeredCompletions().isEmpty());
}

} // namespace
