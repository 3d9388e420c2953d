#pragma once

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QStringList>

#include "Predicate.h"

#include <memory>

class QWidget;
class TWPredicateEditorFormatting;

namespace coredata {
class EntityDescription;
}

// One kind of row of a predicate editor: a comparison of one of its left expressions, by one of its operators,
// with a value typed into an editor for the attribute type or chosen among constants; or a compound row (all, any,
// none) holding other rows. The template's views are made on first use and belong to the template until a view
// is placed in a window; the editor shows each row with views of its own copy of the template. Main thread only.
class TWPredicateEditorRowTemplate {
public:
    using ExpressionPtr = foundation::ExpressionPtr;
    using PredicatePtr = foundation::PredicatePtr;
    using Operator = foundation::Predicate::Operator;
    using Modifier = foundation::Predicate::Modifier;
    using Options = foundation::Predicate::Options;
    using CompoundType = foundation::Predicate::CompoundType;

    // The attribute types of the right expression, numbered as stored object models number them.
    enum class AttributeType {
        Undefined = 0,
        Integer16 = 100,
        Integer32 = 200,
        Integer64 = 300,
        Decimal = 400,
        Double = 500,
        Float = 600,
        String = 700,
        Boolean = 800,
        Date = 900,
    };

    // A comparison with a value entered in an editor for the attribute type.
    TWPredicateEditorRowTemplate(QList<ExpressionPtr> leftExpressions, AttributeType rightExpressionAttributeType,
                                 Modifier modifier, QList<Operator> operators, Options options);
    // A comparison with one of the constant right expressions.
    TWPredicateEditorRowTemplate(QList<ExpressionPtr> leftExpressions, QList<ExpressionPtr> rightExpressions,
                                 Modifier modifier, QList<Operator> operators, Options options);
    // A compound row of the types, offered in this order.
    explicit TWPredicateEditorRowTemplate(QList<CompoundType> compoundTypes);
    virtual ~TWPredicateEditorRowTemplate();
    TWPredicateEditorRowTemplate &operator=(const TWPredicateEditorRowTemplate &) = delete;

    // One template per key path whose attribute the entity (through its relationships) has, with the operators
    // that suit the attribute's type; key paths to other kinds of attribute are left out.
    static QList<std::shared_ptr<TWPredicateEditorRowTemplate>>
    templatesWithAttributeKeyPaths(const QStringList &keyPaths, const coredata::EntityDescription *entity);

    // A template with the same settings and views of its own.
    virtual std::shared_ptr<TWPredicateEditorRowTemplate> copy() const;
    // Simple rows: the left-expression pop-up, the operator pop-up and the value editor; compound rows: the type
    // pop-up and the text after it.
    virtual QList<QWidget *> templateViews();
    // How well the template shows the predicate: 0 not at all, up to 1.
    virtual double matchForPredicate(const PredicatePtr &predicate) const;
    // Shows the predicate in the views.
    virtual void setPredicate(const PredicatePtr &predicate);
    // The predicate the views show; a compound template combines the subpredicates ("none" of several is NOT of
    // their OR).
    virtual PredicatePtr predicateWithSubpredicates(const QList<PredicatePtr> &subpredicates);
    // The rows a compound predicate shows under its compound row.
    virtual QList<PredicatePtr> displayableSubpredicatesOfPredicate(const PredicatePtr &predicate) const;

    // Chooses in the pop-ups, as the editor's row does.
    void selectLeftExpression(const QString &keyPath);
    void selectOperator(Operator op);
    void selectCompoundType(CompoundType type);

    bool isCompound() const { return !m_compoundTypes.isEmpty(); }
    const QList<ExpressionPtr> &leftExpressions() const { return m_leftExpressions; }
    const QList<ExpressionPtr> &rightExpressions() const { return m_rightExpressions; }
    AttributeType rightExpressionAttributeType() const { return m_attributeType; }
    Modifier modifier() const { return m_modifier; }
    const QList<Operator> &operators() const { return m_operators; }
    Options options() const { return m_options; }
    const QList<CompoundType> &compoundTypes() const { return m_compoundTypes; }
    // "string", "number", "date", "boolean" or "constant": how operators are phrased.
    QString valueKind() const;

    // The phrasing of the pop-ups; the string table alone unless set. Set it before the views are made.
    void setFormatting(std::shared_ptr<const TWPredicateEditorFormatting> formatting);
    const TWPredicateEditorFormatting &formatting() const;

    static PredicatePtr compoundPredicate(CompoundType type, const QList<PredicatePtr> &subpredicates);

protected:
    // Settings only: a copy makes its own views.
    TWPredicateEditorRowTemplate(const TWPredicateEditorRowTemplate &other);

private:
    void makeViews();
    QVariant valueInView() const;
    void showValueInView(const QVariant &value);

    QList<ExpressionPtr> m_leftExpressions;
    QList<ExpressionPtr> m_rightExpressions;
    AttributeType m_attributeType = AttributeType::Undefined;
    Modifier m_modifier = Modifier::Direct;
    QList<Operator> m_operators;
    Options m_options;
    QList<CompoundType> m_compoundTypes;
    std::shared_ptr<const TWPredicateEditorFormatting> m_formatting;
    QList<QPointer<QWidget>> m_views;
};
