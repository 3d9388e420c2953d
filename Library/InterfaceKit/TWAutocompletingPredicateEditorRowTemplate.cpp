/*
 * Hooks completion onto a predicate row's value field: templateViews() lets the base class supply
 * the views, then hands the last one the delegate and the keys it edits.
 */
#include "TWAutocompletingPredicateEditorRowTemplate.h"

#include "TWCompletingTextField.h"

TWAutocompletingPredicateEditorRowTemplate::TWAutocompletingPredicateEditorRowTemplate(
    QList<ExpressionPtr> leftExpressions, AttributeType rightExpressionAttributeType, Modifier modifier,
    QList<Operator> operators, Options options, TWTextFieldDelegate *textFieldDelegate)
    : TWPredicateEditorRowTemplate(std::move(leftExpressions), rightExpressionAttributeType, modifier,
                                   std::move(operators), options),
      m_textFieldDelegate(textFieldDelegate)
{
}

std::shared_ptr<TWPredicateEditorRowTemplate> TWAutocompletingPredicateEditorRowTemplate::copy() const
{
    // Plain new, because the copy constructor is protected and std::make_shared could not reach
    // it.
    return std::shared_ptr<TWPredicateEditorRowTemplate>(new TWAutocompletingPredicateEditorRowTemplate(*this));
}

QList<QWidget *> TWAutocompletingPredicateEditorRowTemplate::templateViews()
{
    const QList<QWidget *> views = TWPredicateEditorRowTemplate::templateViews();
    // An empty list gives null, and the cast turns any other kind of widget into null, so such
    // rows pass through unchanged.
    if (auto *field = qobject_cast<TWCompletingTextField *>(views.isEmpty() ? nullptr : views.last())) {
        field->setDelegate(m_textFieldDelegate);
        QVariantList keys;
        for (const ExpressionPtr &expression : leftExpressions())
            keys.append(QVariant::fromValue(expression));
        field->setRepresentedObject(keys);
    }
    return views;
}
