#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <memory>

class LibraryDocument;
class QWidget;

// A controller of the window's right-hand pane (scanning, loans, ratings, recommendations), named by its class
// name as sources name the pane they want. The panes' own subsystems give the content; until then each shows its
// title. Made once per class by the library document, which keeps it; main thread only.
class TWAbstractRightPaneViewController : public QObject {
    Q_OBJECT
public:
    // Null for an empty or unknown class name.
    static std::unique_ptr<TWAbstractRightPaneViewController> makeForClassName(const QString &className,
                                                                               LibraryDocument *libraryDocument);
    ~TWAbstractRightPaneViewController() override;

    QString className() const { return m_className; }
    LibraryDocument *libraryDocument() const { return m_libraryDocument; }
    // May be empty.
    QString title() const { return m_title; }
    // Made on first use; the window that shows it owns it.
    QWidget *view();
    QWidget *baseboardView() const { return nullptr; }
    // Recomputes whether the pane is visible.
    void visibilityMightHaveChanged();
    bool isVisible() const { return m_visible; }

protected:
    TWAbstractRightPaneViewController(QString className, QString title, LibraryDocument *libraryDocument);
    // The pane's content, made on first use of view(); the plain pane shows its title.
    virtual QWidget *loadView();

private:

    QString m_className;
    QString m_title;
    LibraryDocument *m_libraryDocument;
    QPointer<QWidget> m_view;
    bool m_visible = false;
};
