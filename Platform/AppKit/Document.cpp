/*
 * Ties a document's life to its windows, its undo manager and the shared controller. An event
 * filter on each added window lets windowShouldClose veto a close, while close() bypasses that
 * question, closes the windows and reports to the controller before it emits didClose. Errors go
 * through willPresentError and then to a sheet or an alert, depending on whether a window is left.
 */
#include "Document.h"

#include "DocumentController.h"
#include "ErrorAlert.h"
#include "UndoManager.h"

#include <QtCore/QEvent>
#include <QtCore/QFileInfo>
#include <QtGui/QAction>
#include <QtWidgets/QWidget>

namespace appkit {

Document::Document(QObject *parent) : QObject(parent), m_undoManager(std::make_unique<foundation::UndoManager>()) {}

Document::~Document()
{
    // Covers a document deleted without close(), which would otherwise stay in the controller's
    // lists until its pointers cleared.
    DocumentController::shared().removeDocument(this);
}

void Document::addWindow(QWidget *window)
{
    if (!window || windows().contains(window))
        return;
    m_windows.append(window);
    window->installEventFilter(this);
}

void Document::removeWindow(QWidget *window)
{
    if (window)
        window->removeEventFilter(this);
    // A null argument matches entries whose widgets were destroyed, so it clears those out.
    m_windows.removeAll(window);
}

bool Document::windowShouldClose(QWidget *)
{
    return true;
}

bool Document::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Close && !m_closed) {
        auto *window = qobject_cast<QWidget *>(watched);
        // Only a refusal is handled here. A window that may close stays in m_windows until it is
        // removed or destroyed, and the document itself stays open.
        if (window && m_windows.contains(window) && !windowShouldClose(window)) {
            event->ignore();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

QList<QWidget *> Document::windows() const
{
    QList<QWidget *> live;
    for (const QPointer<QWidget> &window : m_windows)
        if (window)
            live.append(window);
    return live;
}

QWidget *Document::windowForSheet() const
{
    const QList<QWidget *> live = windows();
    return live.isEmpty() ? nullptr : live.first();
}

QString Document::displayName() const
{
    const QUrl url = fileURL();
    if (url.isEmpty())
        return QStringLiteral("Untitled");
    return QFileInfo(url.toLocalFile()).fileName();
}

void Document::canCloseDocument(std::function<void(bool)> answer)
{
    // Answers before returning, which the termination review relies on, since it reads the verdict
    // right after the call.
    answer(true);
}

void Document::close()
{
    if (m_closed)
        return;
    // Set before the windows close, so that eventFilter stops asking windowShouldClose and a
    // nested close() returns at once.
    m_closed = true;
    const QList<QWidget *> open = windows();
    m_windows.clear();
    for (QWidget *window : open)
        window->close();
    // The controller deletes a document it owns through deleteLater, so this object still exists
    // for the signal below.
    DocumentController::shared().documentDidClose(this);
    emit didClose();
}

void Document::presentError(const foundation::Error &error, std::function<void(bool)> didPresent)
{
    const foundation::Error shown = willPresentError(error);
    // The document chose to show nothing (or something of its own) instead.
    if (shown.isNull()) {
        if (didPresent)
            didPresent(false);
        return;
    }
    if (QWidget *window = windowForSheet()) {
        beginErrorSheet(shown, window, std::move(didPresent));
        return;
    }
    // Without a window the result comes back directly, so didPresent is called before presentError
    // returns.
    const bool recovered = runErrorAlert(shown);
    if (didPresent)
        didPresent(recovered);
}

bool Document::validateUserInterfaceItem(UserInterfaceItem &item)
{
    const bool isMenuItem = qobject_cast<QAction *>(item.sender.data()) != nullptr;
    if (item.action == "undo") {
        // Only menu items are renamed; other senders, such as buttons, keep their titles and just
        // get the enabled state.
        if (isMenuItem)
            item.title = m_undoManager->undoMenuItemTitle();
        return m_undoManager->canUndo();
    }
    if (item.action == "redo") {
        if (isMenuItem)
            item.title = m_undoManager->redoMenuItemTitle();
        return m_undoManager->canRedo();
    }
    return true;
}

void Document::undo(QObject *)
{
    m_undoManager->undo();
}

void Document::redo(QObject *)
{
    m_undoManager->redo();
}

} // namespace appkit
