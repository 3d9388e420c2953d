#include "Document.h"

#include <QtWidgets/QWidget>

namespace appkit {

void Document::addWindow(QWidget *window)
{
    if (window && !windows().contains(window))
        m_windows.append(window);
}

void Document::removeWindow(QWidget *window)
{
    m_windows.removeAll(window);
}

QList<QWidget *> Document::windows() const
{
    QList<QWidget *> live;
    for (const QPointer<QWidget> &window : m_windows)
        if (window)
            live.append(window);
    return live;
}

QWidget *Document::windowForSheet() const
{
    const QList<QWidget *> live = windows();
    return live.isEmpty() ? nullptr : live.first();
}

} // namespace appkit
