/*
 * Keeps a completion popup in step with what a delegate suggests for the word at the cursor. User
 * edits and focus gains go out to the delegate; complete() asks it for candidates, fills the
 * shared list model and remembers the range asked about. A later choice in the popup replaces that
 * remembered range, so complete() must have run before insertCompletion.
 */
#include "TWCompletingTextField.h"

#include "TWTextFieldDelegate.h"

#include <QtCore/QStringListModel>
#include <QtGui/QFocusEvent>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QCompleter>

TWCompletingTextField::TWCompletingTextField(QWidget *parent)
    : QLineEdit(parent), m_completer(new QCompleter(this)), m_completionModel(new QStringListModel(this))
{
    // The delegate has already chosen the candidates: the list shows them all, unfiltered.
    m_completer->setModel(m_completionModel);
    m_completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    m_completer->setCaseSensitivity(Qt::CaseInsensitive);
    m_completer->setWidget(this);
    connect(m_completer, qOverload<const QString &>(&QCompleter::activated), this,
            &TWCompletingTextField::insertCompletion);
    // textEdited fires for the user's edits but not for setText, so text set by code does not
    // reach the delegate here.
    connect(this, &QLineEdit::textEdited, this, [this] {
        if (m_delegate)
            m_delegate->controlTextDidChange(this);
    });
}

TWCompletingTextField::~TWCompletingTextField() = default;

// Walks back from the cursor to white space and ignores what follows the cursor: "red green" with
// the cursor at 7 gives {4, 3}, "gre". Just after a space the length is 0.
std::pair<int, int> TWCompletingTextField::rangeForUserCompletion() const
{
    const QString typed = text();
    const int end = qBound(0, cursorPosition(), int(typed.size()));
    int start = end;
    while (start > 0 && !typed.at(start - 1).isSpace())
        --start;
    return {start, end - start};
}

void TWCompletingTextField::complete()
{
    QStringList candidates;
    const auto range = rangeForUserCompletion();
    if (m_delegate) {
        int selected = -1;
        candidates = m_delegate->completions(this, range.first, range.second, &selected);
        m_completionModel->setStringList(candidates);
        m_completedRange = range;
        if (!candidates.isEmpty()) {
            m_completer->complete(cursorRect());
            // The delegate may leave the index at -1 for no preselection; an index outside the
            // list is ignored.
            if (selected >= 0 && selected < candidates.size())
                m_completer->popup()->setCurrentIndex(m_completionModel->index(selected));
            return;
        }
    }
    m_completionModel->setStringList({});
    m_completer->popup()->hide();
}

QStringList TWCompletingTextField::offeredCompletions() const
{
    return m_completer->popup()->isVisible() ? m_completionModel->stringList() : QStringList();
}

void TWCompletingTextField::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    // The popup of our own completion list takes the focus and gives it back; that is no new edit.
    if (m_delegate && event->reason() != Qt::PopupFocusReason)
        m_delegate->controlTextDidBeginEditing(this);
}

// Replaces the range complete() stored, clamped in case the text has become shorter since. With
// "red gre", range {4, 3} and "green", the text becomes "red green" and the cursor lands at 9.
void TWCompletingTextField::insertCompletion(const QString &completion)
{
    QString edited = text();
    const int start = qBound(0, m_completedRange.first, int(edited.size()));
    const int length = qBound(0, m_completedRange.second, int(edited.size()) - start);
    edited.replace(start, length, completion);
    setText(edited);
    setCursorPosition(start + int(completion.size()));
    // The choice is an edit of the user's, as if typed.
    emit textEdited(text());
}
