#pragma once

#include "DocumentController.h"

// The application's document controller: it makes the library document, and keeps it the only one. Asking it to
// open any file with the library's extension answers the open library instead of making a second document.
// Created once at launch by the application delegate; it becomes the shared controller, makes the documents'
// review the application's termination review and installs the listener of outside quit requests. Main thread.
class TWDocumentController : public appkit::DocumentController {
public:
    TWDocumentController();
    ~TWDocumentController() override;

    appkit::Document *makeDocumentForURL(const QUrl &url, const QUrl &contentsURL, const QString &type,
                                         foundation::Error *error) override;
};
