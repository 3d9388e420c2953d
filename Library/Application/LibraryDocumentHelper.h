#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QPointer>

class LibraryDocument;

// Base of the library document's per-document helpers. The document owns its helpers and invalidates them when
// it closes; a helper keeps only a weak back-reference, cleared by invalidate, after which it must not touch the
// document. Subclasses that extend invalidate call it from their own destructor while libraryDocument() is still
// set, since the base destructor can only run the base behaviour. Main thread only.
class LibraryDocumentHelper : public QObject {
    Q_OBJECT
public:
    explicit LibraryDocumentHelper(LibraryDocument *libraryDocument = nullptr);
    ~LibraryDocumentHelper() override;

    LibraryDocument *libraryDocument() const;

    // Subclasses end their own work first, then call this.
    virtual void invalidate();

    // Whether this helper takes the menu item's action (a slot or invokable method of the helper).
    bool validateUserInterfaceItem(const QByteArray &action) const;

signals:
    // Once the back-reference is cleared.
    void didInvalidate();

private:
    QPointer<QObject> m_libraryDocument;
};
