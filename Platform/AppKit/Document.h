#pragma once

#include "Error.h"
#include "UserInterfaceValidations.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QUrl>

#include <functional>
#include <memory>

class QWidget;

namespace foundation {
class UndoManager;
}

namespace appkit {

// A document with the windows that show it and its undo manager. Made by the shared DocumentController (which
// then owns it) or by whoever opened it; registered with the controller while open. Main thread only.
class Document : public QObject, public UserInterfaceValidations {
    Q_OBJECT
public:
    explicit Document(QObject *parent = nullptr);
    ~Document() override;

    void addWindow(QWidget *window);
    void removeWindow(QWidget *window);
    QList<QWidget *> windows() const;

    // The window on which sheets about this document appear: its first window.
    virtual QWidget *windowForSheet() const;
    // Asked when the user closes one of the document's windows; false keeps it open. Closing the document itself
    // always closes its windows.
    virtual bool windowShouldClose(QWidget *window);

    foundation::UndoManager &undoManager() const { return *m_undoManager; }

    QString fileType() const { return m_fileType; }
    void setFileType(const QString &type) { m_fileType = type; }
    virtual QUrl fileURL() const { return m_fileURL; }
    void setFileURL(const QUrl &url) { m_fileURL = url; }
    // The file's name, or "Untitled" for a document without a file.
    virtual QString displayName() const;
    // Whether the document holds changes the user could lose; the termination review asks only edited documents.
    virtual bool isDocumentEdited() const { return false; }
    virtual bool isEntireFileLoaded() const { return true; }

    // Asks whether the document may close; `answer` is called with the verdict, at once or later. Documents that
    // save by themselves may always close.
    virtual void canCloseDocument(std::function<void(bool shouldClose)> answer);

    // Closes the windows and leaves the controller; a document the controller made is deleted afterwards (later,
    // so that close may be called from the document's own code). Further calls do nothing more.
    virtual void close();
    bool isClosed() const { return m_closed; }

    // Presents an error about the document: as a sheet of its sheet window when it has one, else in an
    // application-modal alert. `didPresent` (may be empty) receives whether a recovery option succeeded.
    void presentError(const foundation::Error &error, std::function<void(bool recovered)> didPresent = {});
    // Gives the document a chance to replace an error before it is shown; a null error shows nothing.
    virtual foundation::Error willPresentError(const foundation::Error &error) { return error; }

    // Undo and Redo are enabled while there is something to undo or redo, and named after it.
    bool validateUserInterfaceItem(UserInterfaceItem &item) override;

public slots:
    void undo(QObject *sender);
    void redo(QObject *sender);

signals:
    void didClose();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QList<QPointer<QWidget>> m_windows;
    std::unique_ptr<foundation::UndoManager> m_undoManager;
    QString m_fileType;
    QUrl m_fileURL;
    bool m_closed = false;
};

} // namespace appkit
