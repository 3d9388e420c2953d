#pragma once

#include "TWPredicateEditorRowTemplate.h"

class TWTextFieldDelegate;

// A row template whose value text field completes through a delegate: the field gets the delegate, and the
// template's left expressions as its represented object, so the delegate can tell which keys the field edits.
// The delegate is not owned; its creator keeps it alive as long as the template and its copies. Main thread only.
class TWAutocompletingPredicateEditorRowTemplate : public TWPredicateEditorRowTemplate {
public:
    TWAutocompletingPredicateEditorRowTemplate(QList<ExpressionPtr> leftExpressions,
                                               AttributeType rightExpressionAttributeType, Modifier modifier,
                                               QList<Operator> operators, Options options,
                                               TWTextFieldDelegate *textFieldDelegate);

    TWTextFieldDelegate *textFieldDelegate() const { return m_textFieldDelegate; }

    // Refers to the same delegate.
    std::shared_ptr<TWPredicateEditorRowTemplate> copy() const override;
    // When the last view is a text field, it gets the delegate and the left expressions (a QVariantList of
    // foundation::ExpressionPtr).
    QList<QWidget *> templateViews() override;

protected:
    TWAutocompletingPredicateEditorRowTemplate(const TWAutocompletingPredicateEditorRowTemplate &other) = default;

private:
    TWTextFieldDelegate *m_textFieldDelegate;
};
