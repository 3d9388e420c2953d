#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>

class QWidget;

namespace appkit {

// A document with the windows that show it. Owned by whoever opened it; registered with the
// shared DocumentController while open. Main thread only.
class Document : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    void addWindow(QWidget *window);
    void removeWindow(QWidget *window);
    QList<QWidget *> windows() const;

    // The window on which sheets about this document appear: its first window.
    virtual QWidget *windowForSheet() const;

private:
    QList<QPointer<QWidget>> m_windows;
};

} // namespace appkit
