#pragma once

#include "TWSourceViewController.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <limits>
#include <memory>

class TWManagedAbstractMedium;

// One published shelf while one page template is expanded: its name, the names of its pages, its items in order
// and the page template's layout, and the navigation fragments its pages carry. Made and dropped by the site
// generator. Main thread.
class TWPublishingHTMLShelf {
public:
    // A column without a limit.
    static constexpr quint64 unlimited = std::numeric_limits<quint64>::max();

    TWPublishingHTMLShelf(const QString &name, const QList<std::shared_ptr<TWManagedAbstractMedium>> &mediaQueue,
                          quint64 mediaPerColumn, quint64 columnsPerPage);

    const QString &name() const { return m_name; }
    const QStringList &pageFilenames() const { return m_pageFilenames; }
    void setPageFilenames(const QStringList &names) { m_pageFilenames = names; }
    const QList<std::shared_ptr<TWManagedAbstractMedium>> &mediaQueue() const { return m_mediaQueue; }
    quint64 mediaPerColumn() const { return m_mediaPerColumn; }
    quint64 columnsPerPage() const { return m_columnsPerPage; }
    // Media per column × columns per page; unlimited when a column has no limit.
    quint64 mediaPerPage() const;
    // At least one page for a shelf with items; one page when nothing is laid out per page.
    quint64 numberOfPages() const;

    // Previous / page numbers (a window of five) / next, for page b (from 0).
    QString pageNavigationStringForPage(qsizetype b) const;
    // Links to the first page of every shelf, this one marked; names escaped for XML.
    QString shelfNavigationStringWithShelves(const QList<std::shared_ptr<TWPublishingHTMLShelf>> &shelves) const;
    // A selection list that jumps to a shelf, this one selected; names escaped for XML.
    QString shelfNavigationPopupStringWithShelves(const QList<std::shared_ptr<TWPublishingHTMLShelf>> &shelves) const;

private:
    QString m_name;
    QStringList m_pageFilenames;
    QList<std::shared_ptr<TWManagedAbstractMedium>> m_mediaQueue;
    quint64 m_mediaPerColumn;
    quint64 m_columnsPerPage;
};
