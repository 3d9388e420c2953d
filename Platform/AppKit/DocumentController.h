#pragma once

#include "Error.h"

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QUrl>

#include <functional>
#include <memory>
#include <vector>

class QWidget;

namespace appkit {

class Document;

// The process's open documents: makes them, keeps them while open, answers which document a window or file
// belongs to, and asks them whether the application may quit. The first controller constructed becomes the
// shared one (as long as it lives); without one, shared() answers a plain controller, which the next controller
// constructed replaces. Main thread only.
class DocumentController {
public:
    DocumentController();
    virtual ~DocumentController();
    DocumentController(const DocumentController &) = delete;
    DocumentController &operator=(const DocumentController &) = delete;

    static DocumentController &shared();

    // Registers a document someone else owns.
    void addDocument(Document *document);
    void removeDocument(Document *document);
    QList<Document *> documents() const;

    // The document one of whose windows is `window`, or null.
    Document *documentForWindow(const QWidget *window) const;
    // The open document whose file is `url`, or null.
    Document *documentForURL(const QUrl &url) const;

    // Makes the documents of a type. A factory answers null with the error set when the document can't be made.
    using UntitledDocumentFactory =
        std::function<std::unique_ptr<Document>(const QString &type, foundation::Error *error)>;
    using URLDocumentFactory =
        std::function<std::unique_ptr<Document>(const QUrl &url, const QString &type, foundation::Error *error)>;
    void registerDocumentType(const QString &type, const QStringList &extensions, UntitledDocumentFactory untitled,
                              URLDocumentFactory fromURL = {});
    QString defaultType() const;
    // The registered type whose extensions include the file's, or empty.
    QString typeForContentsOfURL(const QUrl &url) const;

    // Makes a document without registering it; null with the error set on failure.
    virtual Document *makeUntitledDocumentOfType(const QString &type, foundation::Error *error);
    virtual Document *makeDocumentForURL(const QUrl &url, const QUrl &contentsURL, const QString &type,
                                         foundation::Error *error);

    // Makes and registers a document of the default type; null with the error set on failure.
    Document *openUntitledDocument(foundation::Error *error);
    // The open document of the file, else a new one made for it and registered; null with the error set on failure.
    Document *openDocumentWithContentsOfURL(const QUrl &url, foundation::Error *error);
    // The File ▸ New command: opens an untitled document and presents the error when that fails.
    Document *newDocument();

    // The termination review: every edited document is asked whether it may close, in order; the first that
    // refuses ends the review with false. An answer that does not come at once counts as a refusal (the document
    // asks the application to quit again when it is ready). When all may close, every document is closed and
    // the answer is true.
    bool reviewDocumentsForTermination();

private:
    friend class Document;
    // Takes ownership of a document it made; released (later) once the document has closed.
    void adoptDocument(Document *document);
    void documentDidClose(Document *document);

    struct DocumentType {
        QString name;
        QStringList extensions;
        UntitledDocumentFactory untitled;
        URLDocumentFactory fromURL;
    };
    std::vector<DocumentType> m_types;
    QList<QPointer<Document>> m_documents;
    QList<QPointer<Document>> m_ownedDocuments;
};

} // namespace appkit
