#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>

class LibraryDocument;

// Carries the commands on a selection of items. The library window keeps one without a selection as the last
// taker of item commands, so they validate (disabled) whatever has the focus. Main thread only.
class TWMediaActionResponder : public QObject {
    Q_OBJECT
public:
    explicit TWMediaActionResponder(LibraryDocument *libraryDocument, QObject *parent = nullptr);
    ~TWMediaActionResponder() override;

    LibraryDocument *libraryDocument() const { return m_libraryDocument; }

private:
    QPointer<LibraryDocument> m_libraryDocument;
};
