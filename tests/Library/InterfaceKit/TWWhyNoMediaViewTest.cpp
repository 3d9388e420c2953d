/*
 * Checks a view that stands in for missing content with a message, an explanatory text and a
 * column of buttons. Buttons are copied from a template and tagged with their position; a press
 * finds the action by that tag and calls it with the delegate, provided there is one. Placement is
 * prepared in a separate constraints step, so the tests run layOut after adding buttons and before
 * reading their geometry. Calls records which actions ran, and the last test compares a rendered
 * picture with a stored one.
 */
#include "TWWhyNoMediaView.h"

#include "ReferenceImage.h"

#include <QtCore/QCoreApplication>
#include <QtTest/QTest>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Lays the view out at `width` points and the height its content asks for, as the shelf view does.
void layOut(TWWhyNoMediaView &view, int width)
{
    // The constraints step runs first so that the layout is complete before it is measured.
    // Invalidating then drops cached sizes, which could still describe earlier texts or buttons.
    view.updateConstraintsIfNeeded();
    QCoreApplication::sendPostedEvents();
    view.layout()->invalidate();
    view.layout()->activate();
    // Wrapped text makes the height depend on the width, so the layout is asked for the height at
    // exactly this width; the size hint may belong to another one.
    const int height = view.hasHeightForWidth() ? view.heightForWidth(width) : view.sizeHint().height();
    view.resize(width, height);
    // A view that is not shown gets no resize event: lay it out at its new size by hand.
    view.layout()->invalidate();
    view.layout()->activate();
}

// Records which action ran with which delegate.
struct Calls {
    QList<std::pair<int, QObject *>> calls;
    // The returned closure keeps a pointer to this object, so the Calls must neither move nor go
    // away while a button can still be pressed.
    TWWhyNoMediaView::ButtonAction action(int index)
    {
        return [this, index](QObject *delegate) { calls.append({index, delegate}); };
    }
};

void press(QPushButton *button)
{
    QTest::mouseClick(button, Qt::LeftButton);
}

} // namespace

TEST(TWWhyNoMediaView, ButtonsAreEquallyWideAtLeast132CentredAndSpacedFromTextAndBottom)
{
    TWWhyNoMediaView view;
    view.setMessageText(QStringLiteral("No Items"));
    view.setInformativeText(QStringLiteral("Add items to your library to see them here."));
    Calls calls;
    view.addButtonWithTitle(QStringLiteral("Scan"), calls.action(0));
    view.addButtonWithTitle(QStringLiteral("Search"), calls.action(1));
    layOut(view, 420);

    const QList<QPushButton *> buttons = view.buttons();
    ASSERT_EQ(buttons.size(), 2);
    const QRect first = buttons.at(0)->geometry();
    const QRect second = buttons.at(1)->geometry();
    EXPECT_EQ(first.width(), second.width());
    EXPECT_GE(first.width(), TWWhyNoMediaView::MinimumButtonWidth);
    EXPECT_EQ(first.width(), TWWhyNoMediaView::MinimumButtonWidth) << "short titles take the minimum";
    // Whole pixels cannot centre an odd remainder exactly, hence the tolerance of one.
    for (const QRect &frame : {first, second})
        EXPECT_NEAR(frame.x() + frame.width() / 2.0, view.width() / 2.0, 1.0) << "centred";
    const QRect text = view.informativeTextField()->geometry();
    // QRect::bottom() is the last pixel row inside the rectangle, so one is added to get the true
    // gap: a text ending at row 99 and a button starting at 124 are 24 apart.
    EXPECT_EQ(first.top() - (text.bottom() + 1), 24) << "24 points below the explanatory text";
    EXPECT_EQ(second.top() - (first.bottom() + 1), TWWhyNoMediaView::StandardButtonSpacing);
    EXPECT_EQ(view.height() - (second.bottom() + 1), 24) << "24 points above the bottom";
}

TEST(TWWhyNoMediaView, AllButtonsTakeTheWidthOfTheWidestTitle)
{
    TWWhyNoMediaView view;
    view.setMessageText(QStringLiteral("No Items"));
    view.setInformativeText(QStringLiteral("Start here."));
    Calls calls;
    view.addButtonWithTitle(QStringLiteral("Scan"), calls.action(0));
    view.addButtonWithTitle(QStringLiteral("Import Libraries of Earlier Versions and Other Programs"), calls.action(1));
    view.addButtonWithTitle(QStringLiteral("Search"), calls.action(2));
    layOut(view, 700);
    const QList<QPushButton *> buttons = view.buttons();
    ASSERT_EQ(buttons.size(), 3);
    const int widest = buttons.at(1)->sizeHint().width();
    // Makes sure the long title decides the width. If it fitted into the minimum, all buttons
    // would be equally wide without following the widest.
    ASSERT_GT(widest, TWWhyNoMediaView::MinimumButtonWidth);
    for (QPushButton *button : buttons)
        EXPECT_EQ(button->width(), widest) << button->text().toStdString();

    // A narrow view keeps 24 points beside the column by narrowing the buttons, though never below 132.
    layOut(view, 300);
    for (QPushButton *button : view.buttons()) {
        // With margins of 24 this is 300 - 48 = 252, less than the long title asks for.
        EXPECT_EQ(button->width(), 300 - 2 * TWWhyNoMediaView::ButtonColumnMargin);
        EXPECT_GE(button->x(), 24);
    }
    // Here 150 - 48 = 102 would fall below the minimum, so the buttons stay at 132 and the margins
    // give way.
    layOut(view, 150);
    for (QPushButton *button : view.buttons())
        EXPECT_EQ(button->width(), TWWhyNoMediaView::MinimumButtonWidth);
}

// The actions have different indexes, so one entry proves both that the tag led to the right
// action and that no other ran: the second button must record 1 together with the owner.
TEST(TWWhyNoMediaView, PressingAButtonRunsItsActionWithTheDelegate)
{
    TWWhyNoMediaView view;
    QObject owner;
    view.setDelegate(&owner);
    Calls calls;
    for (int index = 0; index < 3; ++index)
        view.addButtonWithTitle(QStringLiteral("Action %1").arg(index), calls.action(index));
    layOut(view, 400);
    view.show();
    press(view.buttons().at(1));
    ASSERT_EQ(calls.calls.size(), 1);
    EXPECT_EQ(calls.calls.at(0).first, 1);
    EXPECT_EQ(calls.calls.at(0).second, &owner);
    press(view.buttons().at(2));
    ASSERT_EQ(calls.calls.size(), 2);
    EXPECT_EQ(calls.calls.at(1).first, 2);
}

TEST(TWWhyNoMediaView, WithoutADelegatePressingDoesNothing)
{
    TWWhyNoMediaView view;
    Calls calls;
    view.addButtonWithTitle(QStringLiteral("Scan"), calls.action(0));
    layOut(view, 400);
    view.show();
    press(view.buttons().at(0));
    EXPECT_TRUE(calls.calls.isEmpty()) << "no delegate set";

    auto owner = std::make_unique<QObject>();
    view.setDelegate(owner.get());
    // The view is not told that its delegate goes away. Its pointer has to clear itself, or the
    // press below would pass on a dangling one.
    owner.reset();
    EXPECT_FALSE(view.delegate()) << "held weakly";
    press(view.buttons().at(0));
    EXPECT_TRUE(calls.calls.isEmpty()) << "the delegate is gone";

    // Something that is no button of the view, or a tag out of range, does nothing either.
    QObject owner2;
    view.setDelegate(&owner2);
    QPushButton stranger;
    // A delegate is set now, so its absence cannot be what stops the call. The button has no tag,
    // and a missing property converts to 0, the index of the Scan action, so the number alone is
    // not enough to turn it away.
    view.dispatchButtonAction(&stranger);
    // The view has a single action, at index 0, so 5 lies past the end.
    stranger.setProperty("tag", 5);
    view.dispatchButtonAction(&stranger);
    view.dispatchButtonAction(nullptr);
    EXPECT_TRUE(calls.calls.isEmpty());
}

TEST(TWWhyNoMediaView, AfterRemovingAllButtonsNewOnesAreTaggedFromZeroAndOldPlacementIsGone)
{
    TWWhyNoMediaView view;
    QObject owner;
    view.setDelegate(&owner);
    Calls calls;
    for (int index = 0; index < 3; ++index)
        view.addButtonWithTitle(QStringLiteral("Old %1").arg(index), calls.action(index));
    layOut(view, 400);
    // QPointer becomes null when its object is deleted, which lets the checks after the removal
    // look at the old layout and buttons without touching freed memory.
    const QPointer<QBoxLayout> oldConstraints = view.buttonConstraints();
    ASSERT_TRUE(oldConstraints);
    QList<QPointer<QPushButton>> oldButtons;
    for (QPushButton *button : view.buttons())
        oldButtons.append(button);

    view.removeAllButtons();
    EXPECT_TRUE(view.buttons().isEmpty());
    EXPECT_FALSE(oldConstraints) << "the old placement was removed";
    // An old button may be deleted at once or merely detached for now; either way it must no
    // longer be a child of the view.
    for (const QPointer<QPushButton> &button : oldButtons)
        EXPECT_TRUE(!button || button->parentWidget() != &view);

    // The numbers 10 and 11 cannot be confused with the old 0 to 2: if old actions were left in
    // the list, tag 1 would run 1 instead of 11.
    view.addButtonWithTitle(QStringLiteral("New 0"), calls.action(10));
    view.addButtonWithTitle(QStringLiteral("New 1"), calls.action(11));
    layOut(view, 400);
    const QList<QPushButton *> buttons = view.buttons();
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(buttons.at(0)->property("tag").toInt(), 0);
    EXPECT_EQ(buttons.at(1)->property("tag").toInt(), 1);
    ASSERT_TRUE(view.buttonConstraints());
    EXPECT_NE(view.buttonConstraints(), oldConstraints.data());
    EXPECT_EQ(view.findChildren<QPushButton *>().size(), 2) << "only the new buttons are in the view";
    view.show();
    press(buttons.at(1));
    ASSERT_EQ(calls.calls.size(), 1);
    EXPECT_EQ(calls.calls.at(0).first, 11);
}

TEST(TWWhyNoMediaView, ButtonsAreCopiesOfTheTemplate)
{
    TWWhyNoMediaView view;
    QPushButton *model = view.templateButton();
    ASSERT_TRUE(model);
    EXPECT_NE(model->parentWidget(), &view) << "the template is not shown";
    QFont font = model->font();
    font.setItalic(true);
    model->setFont(font);
    model->setToolTip(QStringLiteral("Starts it"));
    model->setMinimumHeight(30);
    // A dynamic property is not among those the class declares, so copying the declared ones alone
    // would miss it.
    model->setProperty("shelfAction", QStringLiteral("welcome"));
    view.addButtonWithTitle(QStringLiteral("Scan"), [](QObject *) {});
    QPushButton *button = view.buttons().at(0);
    EXPECT_NE(button, model);
    EXPECT_EQ(button->parentWidget(), &view);
    EXPECT_TRUE(button->font().italic());
    EXPECT_EQ(button->toolTip(), QStringLiteral("Starts it"));
    EXPECT_EQ(button->minimumHeight(), 30);
    EXPECT_EQ(button->property("shelfAction").toString(), QStringLiteral("welcome"));
    EXPECT_EQ(button->text(), QStringLiteral("Scan"));
    EXPECT_EQ(button->accessibleName(), QStringLiteral("Scan"));
    EXPECT_EQ(model->text(), QString()) << "the template keeps its own title";
}

TEST(TWWhyNoMediaView, ExplanatoryTextFieldIsAsHighAsItsWrappedText)
{
    TWWhyNoMediaView view;
    view.setInformativeTextPreferredMaxLayoutWidth(200);
    const QString longText = QStringLiteral("Scan the bar codes of your books, films and games, or search the online "
                                            "catalogue by title, and they appear on this shelf.");
    view.setInformativeText(longText);
    QLabel *field = view.informativeTextField();
    EXPECT_EQ(view.informativeText(), longText);
    EXPECT_EQ(field->height(), field->heightForWidth(200));
    EXPECT_EQ(field->minimumHeight(), field->maximumHeight()) << "a fixed height";
    // More than twice the line height means that the text really wrapped, so the height was not
    // simply that of one line.
    EXPECT_GT(field->minimumHeight(), 2 * field->fontMetrics().height()) << "wrapped over several lines";

    // An empty text gives up its space entirely. The next text must then raise the maximum again,
    // as a limit left at 0 would keep it hidden.
    view.setInformativeText(QString());
    EXPECT_EQ(field->minimumHeight(), 0);
    EXPECT_EQ(field->maximumHeight(), 0);
    view.setInformativeText(QStringLiteral("One line."));
    EXPECT_EQ(field->maximumHeight(), field->heightForWidth(200)) << "the old height gave way to the new one";
    EXPECT_LT(field->maximumHeight(), 2 * field->fontMetrics().height());

    view.setMessageText(QStringLiteral("No Items"));
    EXPECT_EQ(view.messageText(), QStringLiteral("No Items"));
    EXPECT_EQ(view.messageTextField()->text(), QStringLiteral("No Items"));
}

TEST(TWWhyNoMediaView, LooksRight)
{
    // Comes before any widget is created, so that all text is measured and drawn in the fonts of
    // the stored picture.
    testing_support::useReferenceFonts();
    QWidget shelf;
    shelf.setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(&shelf);
    auto *view = new TWWhyNoMediaView;
    // Aligned to the centre, the view gets its preferred size instead of being stretched over the
    // shelf.
    layout->addWidget(view, 0, Qt::AlignCenter);
    view->setMessageText(QStringLiteral("Your Library Is Empty"));
    view->setInformativeText(
        QStringLiteral("Bring in the items of an earlier version, begin with a few samples, or add items."));
    for (const char *title : {"Import Earlier Library", "Start with Samples", "Scan", "Search"})
        view->addButtonWithTitle(QString::fromLatin1(title), [](QObject *) {});
    view->updateConstraintsIfNeeded();
    const QImage image = testing_support::renderWidget(shelf, QSize(520, 380));
    // TEST_DATA_DIR must be defined as a string literal, because the compiler joins it to the file
    // name.
    EXPECT_TRUE(testing_support::matchesReferenceImage(image, QStringLiteral(TEST_DATA_DIR "/why-no-media-view.png")));
}
