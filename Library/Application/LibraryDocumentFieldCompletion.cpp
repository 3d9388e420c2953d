// LibraryDocument: completion of what the user types into an item's text field, from the values that attribute
// has in other items.

#include "LibraryDocument.h"

#include "KeyValueBinding.h"
#include "TWManagedPhysicalMedium.h"

#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QTextEdit>

namespace {

// Fields edit their item through its undo proxy; the attribute is what follows it.
const QString undoProxyKeyPathPrefix = QStringLiteral("undoProxy.");

// The widget properties that hold a text control's value.
bool isValueProperty(const QWidget &control, const QByteArray &property)
{
    const QMetaProperty user = control.metaObject()->userProperty();
    if (user.isValid() && property == user.name())
        return true;
    return property == "text" || property == "plainText";
}

bool isMultiLineField(const QWidget *control)
{
    if (const auto *plain = qobject_cast<const QPlainTextEdit *>(control))
        return plain->lineWrapMode() != QPlainTextEdit::NoWrap;
    if (const auto *rich = qobject_cast<const QTextEdit *>(control))
        return rich->lineWrapMode() != QTextEdit::NoWrap;
    return false;
}

} // namespace

QString LibraryDocument::valueBindingKeyPathOfControl(const QWidget *control)
{
    if (!control)
        return {};
    for (const appkit::KeyValueBinding *binding :
         control->findChildren<appkit::KeyValueBinding *>(Qt::FindDirectChildrenOnly))
        if (isValueProperty(*control, binding->propertyName()))
            return binding->keyPath();
    return {};
}

QStringList LibraryDocument::controlTextViewCompletions(const QWidget *control, const QString &text,
                                                        qsizetype partialWordStart, qsizetype partialWordLength,
                                                        qsizetype *indexOfSelectedItem)
{
    return controlTextViewCompletions(valueBindingKeyPathOfControl(control), isMultiLineField(control), text,
                                      partialWordStart, partialWordLength, indexOfSelectedItem);
}

QStringList LibraryDocument::controlTextViewCompletions(const QString &valueBindingKeyPath,
                                                        bool controlIsMultiLineField, const QString &text,
                                                        qsizetype partialWordStart, qsizetype partialWordLength,
                                                        qsizetype *indexOfSelectedItem)
{
    // Nothing is inserted until the user picks a completion.
    if (indexOfSelectedItem)
        *indexOfSelectedItem = -1;

    const qsizetype proxyAt = valueBindingKeyPath.indexOf(undoProxyKeyPathPrefix);
    if (proxyAt < 0)
        return {};
    const QString keyPath = valueBindingKeyPath.mid(proxyAt + undoProxyKeyPathPrefix.size());
    // The editor's range comes from outside: one that doesn't lie within the text completes nothing.
    if (partialWordStart < 0 || partialWordLength < 0 || partialWordStart > text.size() ||
        partialWordLength > text.size() - partialWordStart)
        return {};

    // In a multi-line field each line is a value of its own (one creator per line).
    qsizetype lineStart = 0;
    if (controlIsMultiLineField && partialWordStart > 0) {
        const qsizetype lineFeed = text.lastIndexOf(QLatin1Char('\n'), partialWordStart - 1);
        lineStart = lineFeed < 0 ? 0 : lineFeed + 1;
    }
    const QString typed = text.mid(lineStart, partialWordStart - lineStart + partialWordLength);
    const QStringList completions =
        TWManagedPhysicalMedium::possibleCompletionsOfString(typed, keyPath, this).value_or(QStringList());
    if (lineStart == partialWordStart)
        return completions;

    // The editor replaces only the partial word, so each completion is cut to the part from where that word starts.
    const qsizetype offset = partialWordStart - lineStart;
    const QString partialWord = text.mid(partialWordStart, partialWordLength);
    QStringList tails;
    for (const QString &completion : completions) {
        if (completion.size() <= offset)
            continue;
        const QString tail = completion.mid(offset);
        if (tail != partialWord)
            tails.append(tail);
    }
    return tails;
}
