#pragma once

#include <QtWidgets/QWidget>

class LibraryDocument;
class QLineEdit;

// The details of the items selected in the source the document shows: their title and creators, edited in place
// (one undo step per edit). Shown in the shelf's details popover and in the detached details window; the item
// views replace it with the full inspector. Main thread only.
class TWDetailsViewController : public QWidget {
    Q_OBJECT
public:
    explicit TWDetailsViewController(LibraryDocument *libraryDocument, QWidget *parent = nullptr);
    ~TWDetailsViewController() override;

    void focusFirstField();

private:
    QLineEdit *m_titleField;
};
