#include "TWDocumentController.h"

#include "LibraryDocument.h"
#include "TWApplication.h"
#include "TWQuitRequestListener.h"

#include <QtCore/QFileInfo>

TWDocumentController::TWDocumentController()
{
    registerDocumentType(LibraryDocument::libraryDocumentType, {LibraryDocument::libraryFileExtension},
                         [](const QString &type, foundation::Error *error) -> std::unique_ptr<appkit::Document> {
                             return LibraryDocument::makeLibraryDocumentOfType(type, error);
                         });
    // Quitting asks the documents first, however the quit was requested.
    if (TWApplication *application = TWApplication::sharedApplication()) {
        application->setTerminationReview(
            [] { return appkit::DocumentController::shared().reviewDocumentsForTermination(); });
        TWQuitRequestListener::install(*application);
    }
}

TWDocumentController::~TWDocumentController() = default;

appkit::Document *TWDocumentController::makeDocumentForURL(const QUrl &url, const QUrl &contentsURL,
                                                           const QString &type, foundation::Error *error)
{
    // The error is left alone: no document of the library's type is ever made from a file.
    if (QFileInfo(url.path()).suffix() == LibraryDocument::libraryFileExtension)
        return documents().value(0, nullptr);
    return appkit::DocumentController::makeDocumentForURL(url, contentsURL, type, error);
}
