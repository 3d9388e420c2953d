#pragma once

#include "TWRuleEditor.h"

#include "Predicate.h"

#include <QtCore/QHash>

#include <memory>

class TWPredicateEditorFormatting;
class TWPredicateEditorRowTemplate;

// A rule editor whose rows are made from row templates and stand for a predicate: a simple row for a comparison,
// a compound row ("all", "any", "none" of the rows below it) for a compound predicate. Its value ("objectValue",
// bindable as "value") is read from the rows and set by making the rows, each by the template that matches its
// predicate best; several rows at the top level stand for all of them. Row phrasing comes from the formatting
// dictionary (TWPredicateEditorFormatting). Main thread only.
class TWPredicateEditor : public TWRuleEditor {
    Q_OBJECT
    Q_PROPERTY(foundation::PredicatePtr objectValue READ objectValue WRITE setObjectValue NOTIFY objectValueChanged)

public:
    using TemplatePtr = std::shared_ptr<TWPredicateEditorRowTemplate>;

    explicit TWPredicateEditor(QWidget *parent = nullptr);
    ~TWPredicateEditor() override;

    const QList<TemplatePtr> &rowTemplates() const { return m_rowTemplates; }
    // Keeps the value, shown with the new templates.
    void setRowTemplates(const QList<TemplatePtr> &templates);

    const QHash<QString, QString> &formattingDictionary() const;
    void setFormattingDictionary(const QHash<QString, QString> &dictionary);
    // Adds the entries of "Resources/en.lproj/<name>.strings" to the formatting dictionary.
    void setFormattingStringsFilename(const QString &name);

    foundation::PredicatePtr objectValue() const;
    void setObjectValue(const foundation::PredicatePtr &predicate);
    // The predicate of one row (with its subrows); null for a row no template stands behind.
    foundation::PredicatePtr predicateForRow(int row) const;

    // "value" is the predicate; "rows" as for every rule editor.
    void bind(const QByteArray &binding, foundation::KeyValueObject *object, const QString &keyPath,
              const appkit::KeyValueBindingOptions &options) override;

signals:
    void objectValueChanged();

protected:
    QVariant displayValueForCriterion(const QVariant &criterion, int row) override;
    int numberOfChildrenForCriterion(const QVariant &criterion, RowType rowType) override;
    QVariant childForCriterion(int index, const QVariant &criterion, RowType rowType) override;
    QString accessibleNameForCriterion(const QVariant &criterion, int position) const override;

private:
    QVariantList criteriaChildren(const QVariant &criterion, RowType rowType) const;
    TemplatePtr templateOfValueView(const QVariantList &displayValues) const;
    QVariantList rowsForPredicate(const foundation::PredicatePtr &predicate,
                                  QList<foundation::PredicatePtr> &shownInOrder) const;
    void reloadValue(const foundation::PredicatePtr &predicate);
    void valueEdited();

    QList<TemplatePtr> m_rowTemplates;
    std::shared_ptr<TWPredicateEditorFormatting> m_formatting;
    QHash<const QWidget *, TemplatePtr> m_templatesOfValueViews; // each row's own copy, by its value editor
    bool m_loading = false;
};
