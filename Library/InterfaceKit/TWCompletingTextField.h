#pragma once

#include <QtCore/QVariant>
#include <QtWidgets/QLineEdit>

class QCompleter;
class QStringListModel;
class TWTextFieldDelegate;

// A line edit that asks its delegate for completions of the word being typed and offers them in a list below the
// field. It also carries a represented object, which tells the delegate what the field edits (the row template of
// a predicate editor puts its left expressions there). The delegate is not owned. Main thread only.
class TWCompletingTextField : public QLineEdit {
    Q_OBJECT

public:
    explicit TWCompletingTextField(QWidget *parent = nullptr);
    ~TWCompletingTextField() override;

    TWTextFieldDelegate *delegate() const { return m_delegate; }
    void setDelegate(TWTextFieldDelegate *delegate) { m_delegate = delegate; }
    const QVariant &representedObject() const { return m_representedObject; }
    void setRepresentedObject(const QVariant &object) { m_representedObject = object; }

    // The partial word before the cursor, back to the last white space: what a completion replaces.
    // First is its start, second its length.
    std::pair<int, int> rangeForUserCompletion() const;
    // Asks the delegate for candidates for rangeForUserCompletion and offers them; none: the list closes.
    void complete();
    // The candidates offered now (empty when the list is closed).
    QStringList offeredCompletions() const;

protected:
    void focusInEvent(QFocusEvent *event) override;

private:
    void insertCompletion(const QString &completion);

    TWTextFieldDelegate *m_delegate = nullptr;
    QVariant m_representedObject;
    QCompleter *m_completer;
    QStringListModel *m_completionModel;
    std::pair<int, int> m_completedRange{0, 0};
};
