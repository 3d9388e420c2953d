/*
 * Checks a predicate row template that hands a text field delegate and its left-hand expressions
 * to the text field it builds. The first three tests inspect the widgets of a bare template: the
 * field, the field of a copy, and a numeric template that has no text field. The last one runs the
 * whole path: an editor builds a row from a predicate, keys typed into the row's field reach the
 * delegate, and the delegate reads the field's represented object to learn which key path is being
 * completed.
 */
#include "TWAutocompletingPredicateEditorRowTemplate.h"

#include "TWCompletingTextField.h"
#include "TWPredicateEditor.h"
#include "TWTextFieldDelegate.h"

#include <QtTest/QTest>
#include <QtWidgets/QSpinBox>
#include <gtest/gtest.h>

namespace {

using foundation::Expression;
using foundation::Predicate;
using Op = Predicate::Operator;
using Template = TWAutocompletingPredicateEditorRowTemplate;

// Completes names from a fixed list, for whichever key the field says it edits.
class NamesDelegate : public TWTextFieldDelegate {
public:
    QStringList names{QStringLiteral("Le Guin"), QStringLiteral("Lem"), QStringLiteral("Leiber")};
    // Grows by one entry per completions request, with an empty string when the field carries no
    // expressions, so its size doubles as a count of the requests.
    QStringList keyPathsAsked;
    int began = 0;

    void controlTextDidBeginEditing(TWCompletingTextField *) override { ++began; }
    void controlTextDidChange(TWCompletingTextField *field) override { field->complete(); }
    // Matches against everything typed up to the end of the range, but returns just the part of a
    // name from start onwards. With "le " typed and start at 3, "Le Guin" matches without regard
    // to case and yields "Guin", while "Lem" and "Leiber" fail on the space.
    QStringList completions(TWCompletingTextField *field, int start, int length, int *selected) override
    {
        const QVariantList keys = field->representedObject().toList();
        keyPathsAsked.append(keys.isEmpty() ? QString() : keys.last().value<foundation::ExpressionPtr>()->keyPath());
        *selected = -1;
        const QString typed = field->text().left(start + length);
        QStringList found;
        // A name no longer than start is skipped, since its remainder would be an empty
        // completion.
        for (const QString &name : std::as_const(names)) {
            if (name.startsWith(typed, Qt::CaseInsensitive) && name.size() > start)
                found.append(name.mid(start));
        }
        return found;
    }
};

// Builds a new expression on every call, so tests compare the results with isEqual and not by
// pointer.
QList<foundation::ExpressionPtr> creators()
{
    return {Expression::expressionForKeyPath(QStringLiteral("creatorsCompositeString.componentsSeparatedByLinefeed"))};
}

TEST(TWAutocompletingPredicateEditorRowTemplate, TheTextFieldGetsTheDelegateAndTheLeftExpressions)
{
    NamesDelegate delegate;
    Template rowTemplate(creators(), Template::AttributeType::String, Predicate::Modifier::Any,
                         {Op::Contains, Op::BeginsWith}, Predicate::Option::CaseInsensitive, &delegate);
    EXPECT_EQ(rowTemplate.textFieldDelegate(), &delegate);
    const QList<QWidget *> views = rowTemplate.templateViews();
    // Asserted, not just expected, because the next step takes the last view and an empty list has
    // none.
    ASSERT_EQ(views.size(), 3);
    auto *field = qobject_cast<TWCompletingTextField *>(views.last());
    ASSERT_TRUE(field);
    EXPECT_EQ(field->delegate(), &delegate);
    const QVariantList keys = field->representedObject().toList();
    ASSERT_EQ(keys.size(), 1);
    EXPECT_TRUE(keys.first().value<foundation::ExpressionPtr>()->isEqual(*creators().first()));
}

TEST(TWAutocompletingPredicateEditorRowTemplate, ACopyGivesItsOwnFieldTheSameDelegate)
{
    NamesDelegate delegate;
    Template rowTemplate(creators(), Template::AttributeType::String, Predicate::Modifier::Any, {Op::Contains},
                         Predicate::Options(), &delegate);
    const auto copy = rowTemplate.copy();
    // This check is what makes the static_cast on the next step valid: the copy must have kept the
    // derived type.
    ASSERT_TRUE(dynamic_cast<Template *>(copy.get()));
    EXPECT_EQ(static_cast<Template *>(copy.get())->textFieldDelegate(), &delegate);
    auto *original = qobject_cast<TWCompletingTextField *>(rowTemplate.templateViews().last());
    auto *copied = qobject_cast<TWCompletingTextField *>(copy->templateViews().last());
    ASSERT_TRUE(original && copied);
    // The two templates must not share a widget, since a QWidget can sit in one parent at a time.
    EXPECT_NE(original, copied);
    EXPECT_EQ(copied->delegate(), &delegate);
    EXPECT_EQ(copied->representedObject(), original->representedObject());
    EXPECT_EQ(copy->operators(), rowTemplate.operators());
    EXPECT_EQ(copy->modifier(), Predicate::Modifier::Any);
}

// An integer attribute puts a spin box in last place, so the delegate passed in has no field to go
// to and the template must still come out with its usual three views.
TEST(TWAutocompletingPredicateEditorRowTemplate, ATemplateWhoseLastViewIsNoTextFieldChangesNothing)
{
    NamesDelegate delegate;
    Template rowTemplate({Expression::expressionForKeyPath(QStringLiteral("pageCount"))},
                         Template::AttributeType::Integer32, Predicate::Modifier::Direct, {Op::EqualTo},
                         Predicate::Options(), &delegate);
    const QList<QWidget *> views = rowTemplate.templateViews();
    ASSERT_EQ(views.size(), 3);
    EXPECT_TRUE(qobject_cast<QSpinBox *>(views.last()));
    for (QWidget *view : views)
        EXPECT_FALSE(qobject_cast<TWCompletingTextField *>(view));
}

TEST(TWAutocompletingPredicateEditorRowTemplate, TypingInAnEditorsRowCompletesThroughTheDelegate)
{
    // Declared before the editor, so it is destroyed after it and the address given to the
    // template stays good for the editor's whole life.
    NamesDelegate delegate;
    TWPredicateEditor editor;
    editor.setRowTemplates(
        {std::make_shared<Template>(creators(), Template::AttributeType::String, Predicate::Modifier::Any,
                                    QList<Op>{Op::BeginsWith}, Predicate::Options(), &delegate)});
    editor.resize(500, 25);
    editor.show();
    editor.activateWindow();
    // Keyboard focus is delivered in an active window, and the editing count below depends on the
    // field gaining focus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));
    // The modifier, key path and operator are the ones the template was built with, which lets the
    // editor show this predicate as a row. The empty string leaves the field blank for typing.
    editor.setObjectValue(Predicate::predicateWithFormat(
        QStringLiteral("ANY creatorsCompositeString.componentsSeparatedByLinefeed BEGINSWITH \"\"")));
    TWCompletingTextField *field = nullptr;
    for (auto *candidate : editor.findChildren<TWCompletingTextField *>()) {
        // Hidden fields are passed over because they could not take focus; if several were visible
        // the last would be used.
        if (candidate->isVisible())
            field = candidate;
    }
    ASSERT_TRUE(field);
    field->setFocus();
    // Polls while events run, as the focus change may arrive after setFocus returns.
    QTRY_COMPARE(delegate.began, 1);
    QTest::keyClicks(field, QStringLiteral("le "));
    // Each key asked again; "le " then looks for the next word of "Le Guin".
    EXPECT_EQ(delegate.keyPathsAsked.size(), 3);
    EXPECT_EQ(delegate.keyPathsAsked.last(), QStringLiteral("creatorsCompositeString.componentsSeparatedByLinefeed"));
    EXPECT_EQ(field->offeredCompletions(), QStringList{QStringLiteral("Guin")});
}

} // namespace
