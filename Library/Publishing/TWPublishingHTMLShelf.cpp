/*
 * Works out how many pages a shelf's items fill and writes the HTML that links pages and shelves
 * together. The page count depends only on the layout and the queue length, while the links come
 * from file names stored separately, so those names must be set on every shelf in a list before
 * navigation is built. The navigation methods return fragments and change no state.
 */
#include "TWPublishingHTMLShelf.h"

#include "TWTemplateExtensions.h"

#include <algorithm>

TWPublishingHTMLShelf::TWPublishingHTMLShelf(const QString &name,
                                             const QList<std::shared_ptr<TWManagedAbstractMedium>> &mediaQueue,
                                             quint64 mediaPerColumn, quint64 columnsPerPage)
    : m_name(name), m_mediaQueue(mediaQueue), m_mediaPerColumn(mediaPerColumn), m_columnsPerPage(columnsPerPage)
{}

// Saturates at unlimited instead of wrapping round, and gives 0 when there are no columns, even if
// a column has no limit.
quint64 TWPublishingHTMLShelf::mediaPerPage() const
{
    if (m_mediaPerColumn == unlimited)
        return m_columnsPerPage == 0 ? 0 : unlimited;
    // Dividing first detects an overflow without causing one; the zero test protects that
    // division.
    if (m_columnsPerPage != 0 && m_mediaPerColumn > unlimited / m_columnsPerPage)
        return unlimited;
    return m_mediaPerColumn * m_columnsPerPage;
}

quint64 TWPublishingHTMLShelf::numberOfPages() const
{
    const quint64 count = quint64(m_mediaQueue.size());
    const quint64 perPage = mediaPerPage();
    // A layout that places nothing would otherwise divide by zero; its one page stays empty.
    if (count == 0 || perPage == 0 || perPage == unlimited)
        return count == 0 ? 0 : 1;
    // Rounds up so that a partly filled last page counts: 11 items at 5 per page give 15 / 5 = 3.
    return (count + perPage - 1) / perPage;
}

// Expects b to be a valid index into the page names. With no names and b = 0, both arrows come out
// as plain spans.
QString TWPublishingHTMLShelf::pageNavigationStringForPage(qsizetype b) const
{
    const qsizetype n = m_pageFilenames.size();
    QString html;
    if (b > 0)
        html +=
            QStringLiteral("<a class=\"arrow left\" href=\"%1\">&nbsp;&nbsp;&nbsp;</a> ").arg(m_pageFilenames[b - 1]);
    else
        html += QStringLiteral("<span class=\"arrow left\">&nbsp;&nbsp;&nbsp;</span> ");
    html += QStringLiteral("<span class=\"pages\">");
    // Keeps page b in the middle where possible and shifts the window at either end. With 8 pages,
    // b = 6 gives min(4, 3) = 3, so pages 4 to 8 are shown; b = 0 gives -2, raised to 0.
    const qsizetype first = std::max<qsizetype>(0, std::min(b - 2, n - 5));
    const qsizetype count = std::min<qsizetype>(n, 5);
    for (qsizetype page = first; page < first + count && page < n; ++page) {
        if (page == b)
            html += QStringLiteral("<span class=\"page\">%1</span> ").arg(page + 1);
        else
            html += QStringLiteral("<a class=\"page\" href=\"%1\">%2</a> ").arg(m_pageFilenames[page]).arg(page + 1);
    }
    html += QStringLiteral("</span>");
    if (b < n - 1)
        html +=
            QStringLiteral("<a class=\"arrow right\" href=\"%1\">&nbsp;&nbsp;&nbsp;</a> ").arg(m_pageFilenames[b + 1]);
    else
        html += QStringLiteral("<span class=\"arrow right\">&nbsp;&nbsp;&nbsp;</span> ");
    return html;
}

QString TWPublishingHTMLShelf::shelfNavigationStringWithShelves(
    const QList<std::shared_ptr<TWPublishingHTMLShelf>> &shelves) const
{
    QString html = QStringLiteral("<div class=\"shelf_selection\">");
    for (const auto &shelf : shelves) {
        // The shelf is recognised by identity, so another shelf of the same name is not marked. A
        // shelf without pages gets an empty href. Passing the three texts in one arg call keeps a
        // "%1" inside a shelf name from being replaced.
        html += QStringLiteral("<a class=\"shelf%1\" href=\"%2\">%3</a>")
                    .arg(shelf.get() == this ? QStringLiteral(" selected") : QString(), shelf->pageFilenames().value(0),
                         TW::stringByEscapingXML(shelf->name()));
    }
    html += QStringLiteral("</div>");
    return html;
}

QString TWPublishingHTMLShelf::shelfNavigationPopupStringWithShelves(
    const QList<std::shared_ptr<TWPublishingHTMLShelf>> &shelves) const
{
    QString html = QStringLiteral(
        "<select class=\"shelf_selection\" onchange=\"location.href = this.options[this.selectedIndex].value;\">");
    for (const auto &shelf : shelves) {
        html += QStringLiteral("<option value=\"%1\"%2>%3</option>")
                    .arg(shelf->pageFilenames().value(0),
                         shelf.get() == this ? QStringLiteral(" selected=\"selected\"") : QString(),
                         TW::stringByEscapingXML(shelf->name()));
    }
    html += QStringLiteral("</select>");
    return html;
}
