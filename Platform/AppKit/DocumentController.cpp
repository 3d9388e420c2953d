/*
 * Keeps two lists: the documents that are open, and the subset this controller made and must
 * delete. Opening goes from a URL or the default type to a registered factory, and the result is
 * adopted into both lists. Closing comes back from Document::close through documentDidClose, which
 * drops the document from both and schedules its deletion. The lists hold QPointers, so a document
 * destroyed elsewhere turns null and is skipped. A process-wide pointer selects the shared
 * controller, with a fallback made on demand.
 */
#include "DocumentController.h"

#include "Document.h"
#include "ErrorPresentation.h"

#include <QtCore/QFileInfo>

namespace appkit {

namespace {

DocumentController *sharedController = nullptr;
DocumentController *fallbackController = nullptr;

foundation::Error unsupportedTypeError(const QString &type, const QUrl &url)
{
    QVariantMap userInfo{{foundation::LocalizedDescriptionKey,
                          QStringLiteral("The document type \u201C%1\u201D can\u2019t be opened.").arg(type)}};
    if (!url.isEmpty())
        userInfo.insert(foundation::FilePathErrorKey, url.toLocalFile());
    // The platform's "file read unsupported scheme/type" code.
    return foundation::Error(foundation::CocoaErrorDomain, 259, userInfo);
}

} // namespace

DocumentController::DocumentController()
{
    // A plain controller made because someone asked before the application made its own gives way, with its
    // documents.
    if (!sharedController || (sharedController == fallbackController && this != fallbackController)) {
        if (sharedController)
            for (Document *document : sharedController->documents())
                addDocument(document);
        sharedController = this;
    }
}

DocumentController::~DocumentController()
{
    // Cleared before the documents are deleted, because each Document destructor calls shared()
    // and must not be handed this half-destroyed controller.
    if (sharedController == this)
        sharedController = nullptr;
    // What it made goes with it; a document still open at this point is not saved by closing.
    const QList<QPointer<Document>> owned = m_ownedDocuments;
    // The loop works on a copy, so it does not depend on the member list while destructors run. If
    // deleting one document destroys another, its QPointer is null and the delete does nothing.
    m_ownedDocuments.clear();
    for (const QPointer<Document> &document : owned)
        delete document.data();
}

DocumentController &DocumentController::shared()
{
    if (!sharedController) {
        // Lives until the process ends.
        if (!fallbackController)
            fallbackController = new DocumentController;
        // The fallback is kept when another controller replaces it, so it becomes the shared one
        // again after that controller is destroyed.
        sharedController = fallbackController;
    }
    return *sharedController;
}

void DocumentController::addDocument(Document *document)
{
    if (document && !documents().contains(document))
        m_documents.append(document);
}

// Also gives up ownership without deleting, so whoever calls this for an owned document becomes
// responsible for it.
void DocumentController::removeDocument(Document *document)
{
    m_documents.removeAll(document);
    m_ownedDocuments.removeAll(document);
}

// Returns a new list, so callers can loop over it while documents are being added or removed.
QList<Document *> DocumentController::documents() const
{
    QList<Document *> live;
    for (const QPointer<Document> &document : m_documents)
        if (document)
            live.append(document);
    return live;
}

Document *DocumentController::documentForWindow(const QWidget *window) const
{
    for (Document *document : documents())
        if (document->windows().contains(const_cast<QWidget *>(window)))
            return document;
    return nullptr;
}

Document *DocumentController::documentForURL(const QUrl &url) const
{
    // Both sides are made absolute before comparing, so a relative path matches its absolute form.
    // Symbolic links are not resolved: a link and its target count as different files.
    const QString path = QFileInfo(url.toLocalFile()).absoluteFilePath();
    for (Document *document : documents()) {
        const QUrl own = document->fileURL();
        if (!own.isEmpty() && QFileInfo(own.toLocalFile()).absoluteFilePath() == path)
            return document;
    }
    return nullptr;
}

void DocumentController::registerDocumentType(const QString &type, const QStringList &extensions,
                                              UntitledDocumentFactory untitled, URLDocumentFactory fromURL)
{
    // Registration order matters: the first type is the default, and the first one that lists an
    // extension wins it.
    m_types.push_back({type, extensions, std::move(untitled), std::move(fromURL)});
}

QString DocumentController::defaultType() const
{
    return m_types.empty() ? QString() : m_types.front().name;
}

QString DocumentController::typeForContentsOfURL(const QUrl &url) const
{
    // The suffix is what follows the last dot, so "notes.tar.gz" is looked up as "gz". Extensions
    // must therefore be registered without a dot.
    const QString suffix = QFileInfo(url.path()).suffix();
    for (const DocumentType &type : m_types)
        if (type.extensions.contains(suffix, Qt::CaseInsensitive))
            return type.name;
    return {};
}

Document *DocumentController::makeUntitledDocumentOfType(const QString &type, foundation::Error *error)
{
    for (const DocumentType &candidate : m_types) {
        // Entries lacking the needed factory are skipped, so the same type name may be registered
        // twice, once for untitled documents and once for files.
        if (candidate.name != type || !candidate.untitled)
            continue;
        std::unique_ptr<Document> document = candidate.untitled(type, error);
        if (document)
            document->setFileType(type);
        // The first usable factory decides: when it answers null, no other entry is tried and its
        // own error stands. Ownership passes to the caller as a raw pointer.
        return document.release();
    }
    if (error)
        *error = unsupportedTypeError(type, {});
    return nullptr;
}

Document *DocumentController::makeDocumentForURL(const QUrl &url, const QUrl &contentsURL, const QString &type,
                                                 foundation::Error *error)
{
    for (const DocumentType &candidate : m_types) {
        if (candidate.name != type || !candidate.fromURL)
            continue;
        // The contents may be read from another place than the document's file, but the document
        // is given url below, whatever the factory set.
        std::unique_ptr<Document> document = candidate.fromURL(contentsURL.isEmpty() ? url : contentsURL, type, error);
        if (document) {
            document->setFileType(type);
            document->setFileURL(url);
        }
        return document.release();
    }
    if (error)
        *error = unsupportedTypeError(type, url);
    return nullptr;
}

void DocumentController::adoptDocument(Document *document)
{
    addDocument(document);
    // Checked separately from addDocument, since a document may already be listed as open without
    // being owned.
    if (!m_ownedDocuments.contains(document))
        m_ownedDocuments.append(document);
}

Document *DocumentController::openUntitledDocument(foundation::Error *error)
{
    Document *document = makeUntitledDocumentOfType(defaultType(), error);
    if (document)
        adoptDocument(document);
    return document;
}

Document *DocumentController::openDocumentWithContentsOfURL(const QUrl &url, foundation::Error *error)
{
    if (Document *open = documentForURL(url))
        return open;
    // Taken before the document is made, so that one which registers itself during construction
    // still counts as new. Adopting a document that was already open would make the controller
    // delete something another owner holds.
    const QList<Document *> before = documents();
    Document *document = makeDocumentForURL(url, {}, typeForContentsOfURL(url), error);
    // A subclass may answer a document that is already open instead of a new one.
    if (document && !before.contains(document))
        adoptDocument(document);
    return document;
}

Document *DocumentController::newDocument()
{
    foundation::Error error;
    Document *document = openUntitledDocument(&error);
    // An error without a domain means that no reason was given, so the command fails without an
    // alert.
    if (!document && !error.domain().isEmpty())
        foundation::presentErrorApplicationModal(error);
    return document;
}

void DocumentController::documentDidClose(Document *document)
{
    // Read first, because removeDocument clears the ownership entry as well.
    const bool owned = m_ownedDocuments.contains(document);
    removeDocument(document);
    // Deferred to the event loop, since the caller is the document's own close(), which still has
    // a signal to emit.
    if (owned)
        document->deleteLater();
}

bool DocumentController::reviewDocumentsForTermination()
{
    for (Document *document : documents()) {
        if (!document->isDocumentEdited())
            continue;
        // Shared, so an answer that comes after the review has ended writes into something still alive.
        auto verdict = std::make_shared<std::optional<bool>>();
        document->canCloseDocument([verdict](bool shouldClose) {
            // Only the first answer counts; a second call does not change the verdict.
            if (!*verdict)
                *verdict = shouldClose;
        });
        // An empty verdict means the document has not answered yet and is treated as a refusal.
        if (!verdict->value_or(false))
            return false;
    }
    // Nothing is closed until every edited document has agreed, so a refusal halfway leaves the
    // earlier ones open. The list is fetched again because the questions may have changed which
    // documents are open.
    for (Document *document : documents())
        document->close();
    return true;
}

} // namespace appkit
