#pragma once

#include <QtWidgets/QDialog>

class LibraryDocument;
class QListWidget;

// The sheet listing the library's custom fields: add, rename and remove them, then store the set as one undoable
// edit of the library. Main thread only; the sheet deletes itself when it ends.
class TWCustomAttributesSheetWindowController : public QDialog {
    Q_OBJECT
public:
    // Opens the sheet on the document's window and answers it.
    static TWCustomAttributesSheetWindowController *newRunningModalSheetForLibraryDocument(LibraryDocument *document);

    void addField();
    void removeSelectedFields();
    // Stores the fields as edited and ends the sheet.
    void ok();

private:
    explicit TWCustomAttributesSheetWindowController(LibraryDocument *document);

    LibraryDocument *m_document;
    QListWidget *m_fields;
};
