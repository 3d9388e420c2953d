/*
 * Builds the tree of a web site from a template tree: folders and plain files pass through, and
 * each file whose name ends in library.html is replaced by the pages of the published shelves. The
 * two builds set the request and run walkDirectory, which hands each template to an expansion
 * object; that names the pages of all shelves first and then makes them one by one. A page is made
 * in two passes, items into a parsed document and page values into its serialised text. Progress
 * counts, cancel flag and covers folder live in the builder, shared by all expansions.
 */
#include "TWPublishingHTMLFileWrapperBuilder.h"

#include "BKSystemUser.h"
#include "ModalSession.h"
#include "StringTable.h"
#include "SystemLog.h"
#include "TWGoogleLibraryFinderOperation.h"
#include "TWHUDProgressPanelWindowController.h"
#include "TWManagedAbstractMedium.h"
#include "TWPublishingHTMLShelf.h"
#include "TWPublishingSiteSourceViewControllerInterface.h"
#include "TWPublishingTemplate.h"
#include "TWReadOnlySharedLibraryWriter.h"
#include "TWTemplateExtensions.h"

#include <QtCore/QDateTime>
#include <QtCore/QLocale>
#include <QtCore/QSet>
#include <QtCore/QStringDecoder>

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>
#include <libxml/xpath.h>

#include <memory>

using foundation::FileWrapper;
using foundation::FileWrapperPtr;

namespace {

// Frees the document with all nodes still linked into it. A node that was unlinked, or not yet
// added, has to be freed by hand.
struct DocumentDeleter {
    void operator()(xmlDoc *document) const { xmlFreeDoc(document); }
};
using Document = std::unique_ptr<xmlDoc, DocumentDeleter>;

struct XPathContextDeleter {
    void operator()(xmlXPathContext *context) const { xmlXPathFreeContext(context); }
};
struct XPathObjectDeleter {
    void operator()(xmlXPathObject *object) const { xmlXPathFreeObject(object); }
};

// Compared with the end of the name and case-sensitive: "library.html" and "mylibrary.html" are
// both page templates, "Library.HTML" is a plain file.
const QString pageTemplateSuffix = QStringLiteral("library.html");
// Stands for an item's dollar sign between the item pass and the page pass (a private-use character).
constexpr QChar itemDollarMark(0xE024);

// Templates are read as HTML without the network, DTDs or entity expansion: they only ever become text.
constexpr int htmlParseOptions = HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING;
// No recovery here, unlike for templates: an item whose filled markup is not well-formed gives no
// document, and fillDocument gives up the page.
constexpr int itemParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// Takes the reason from libxml's last error, so callers reset that before parsing and call this
// before any further libxml work; otherwise the reason could belong to another document.
foundation::Error parseError(const QString &what)
{
    const xmlError *last = xmlGetLastError();
    const QString reason = last && last->message ? QString::fromUtf8(last->message).trimmed() : QString();
    return foundation::Error(
        foundation::CocoaErrorDomain, foundation::FileReadUnknownError,
        {{foundation::LocalizedDescriptionKey, what}, {foundation::LocalizedFailureReasonErrorKey, reason}});
}

foundation::Error invalidTemplateError()
{
    return foundation::Error(QStringLiteral("Brambly Library"), 100,
                             {{foundation::LocalizedDescriptionKey,
                               foundation::localizedString(QStringLiteral("Invalid publishing template"))}});
}

foundation::Error cancelledError()
{
    return foundation::Error(foundation::CocoaErrorDomain, foundation::UserCancelledError);
}

// Element and attribute names as text.
QString nodeName(const xmlNode *node)
{
    return node && node->name ? QString::fromUtf8(reinterpret_cast<const char *>(node->name)) : QString();
}

// Returns a document of its own for each call, or null with the error set when nothing with a root
// element could be read.
Document parseTemplate(const QByteArray &utf8, foundation::Error *error)
{
    xmlResetLastError();
    Document document(htmlReadMemory(utf8.constData(), int(utf8.size()), nullptr, "UTF-8", htmlParseOptions));
    if (!document || !xmlDocGetRootElement(document.get())) {
        if (error)
            *error = parseError(QStringLiteral("The publishing template could not be read."));
        return nullptr;
    }
    // The HTML reader keeps a template's XML declaration as a processing instruction, which would be written out
    // as a second, broken declaration; the serialiser writes the declaration itself.
    for (xmlNode *node = document->children; node;) {
        // Read before the node may be freed, since its links go with it.
        xmlNode *next = node->next;
        if (node->type == XML_PI_NODE && nodeName(node).compare(QLatin1String("xml"), Qt::CaseInsensitive) == 0) {
            xmlUnlinkNode(node);
            xmlFreeNode(node);
        }
        node = next;
    }
    // Not standalone: the document's DTD, which the serialiser keeps, declares the HTML entities of the pages.
    document->standalone = -1;
    // The HTML reader keeps the namespace declaration and xml:lang as plain attributes, and the XHTML serialiser
    // writes both again: the page would declare them twice.
    if (xmlNode *root = xmlDocGetRootElement(document.get())) {
        if (xmlAttr *xmlns = xmlHasProp(root, reinterpret_cast<const xmlChar *>("xmlns")))
            xmlRemoveProp(xmlns);
        // xml:lang goes only when a plain lang attribute is there to carry the language; on its
        // own it stays.
        if (xmlHasProp(root, reinterpret_cast<const xmlChar *>("lang")))
            if (xmlAttr *xmlLang = xmlHasProp(root, reinterpret_cast<const xmlChar *>("xml:lang")))
                xmlRemoveProp(xmlLang);
    }
    return document;
}

// A missing attribute gives a null string. xmlGetProp hands out an allocated copy, which is
// released here once converted.
QString attribute(xmlNode *node, const char *name)
{
    xmlChar *value = xmlGetProp(node, reinterpret_cast<const xmlChar *>(name));
    if (!value)
        return {};
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(value));
    xmlFree(value);
    return text;
}

// The nodes belong to the document, not to the result object freed here: the pointers hold as long
// as the document lives and the nodes are not freed. A failed evaluation gives an empty list.
QList<xmlNode *> nodesForXPath(xmlDoc *document, const char *expression)
{
    QList<xmlNode *> nodes;
    std::unique_ptr<xmlXPathContext, XPathContextDeleter> context(xmlXPathNewContext(document));
    if (!context)
        return nodes;
    std::unique_ptr<xmlXPathObject, XPathObjectDeleter> result(
        xmlXPathEvalExpression(reinterpret_cast<const xmlChar *>(expression), context.get()));
    if (result && result->nodesetval)
        for (int i = 0; i < result->nodesetval->nodeNr; ++i)
            nodes.append(result->nodesetval->nodeTab[i]);
    return nodes;
}

// Reads an integer as a number field does: leading spaces, a sign, digits; anything else ends it.
qint64 integerValue(const QString &text)
{
    const QString trimmed = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < trimmed.size() && (trimmed[i] == u'-' || trimmed[i] == u'+'))
        negative = trimmed[i++] == u'-';
    qint64 number = 0;
    for (; i < trimmed.size() && trimmed[i] >= u'0' && trimmed[i] <= u'9'; ++i) {
        // Saturates instead of overflowing. The bound leaves room for one more digit of up to 9,
        // so it acts slightly early: 922337203685477580 followed by any digit already gives the
        // largest value.
        if (number > (std::numeric_limits<qint64>::max() - 9) / 10)
            return negative ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
        number = number * 10 + (trimmed[i].unicode() - u'0');
    }
    // "12px" gives 12, "-3" gives -3, and text without leading digits gives 0.
    return negative ? -number : number;
}

// Writes the given node with its subtree, or the whole document when node is null. Failure gives
// empty bytes.
QByteArray serialize(xmlDoc *document, xmlNode *node, int options)
{
    xmlBuffer *buffer = xmlBufferCreate();
    if (!buffer)
        return {};
    QByteArray bytes;
    if (xmlSaveCtxt *context = xmlSaveToBuffer(buffer, "UTF-8", options)) {
        if (node)
            xmlSaveTree(context, node);
        else
            xmlSaveDoc(context, document);
        // Closing flushes the pending output into the buffer, so it has to come before the buffer
        // is read.
        xmlSaveClose(context);
        bytes = QByteArray(reinterpret_cast<const char *>(xmlBufferContent(buffer)), xmlBufferLength(buffer));
    }
    xmlBufferFree(buffer);
    return bytes;
}

// "%b %e, %Y": the abbreviated month, the day padded with a space, the year.
QString publishDateString(const QDateTime &now)
{
    // The month name is US English whatever the user's locale, and a day of 5 is written as a
    // space and 5.
    const QDate date = now.date();
    return QStringLiteral("%1 %2, %3")
        .arg(QLocale(QLocale::English, QLocale::UnitedStates).monthName(date.month(), QLocale::ShortFormat))
        .arg(date.day(), 2, 10, QLatin1Char(' '))
        .arg(date.year(), 4, 10, QLatin1Char('0'));
}

// Keeps ASCII letters and digits only, so the name needs no escaping in a file name or link:
// "Sci-Fi & Fantasy 2" becomes "scififantasy2". A title with none of them becomes "shelf";
// expand() sorts out equal names.
QString baseNameForShelfTitle(const QString &title)
{
    QString base;
    for (const QChar c : title.toLower())
        if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'))
            base += c;
    return base.isEmpty() ? QStringLiteral("shelf") : base;
}

// The requested page's folder part and file name.
QString folderPart(const QString &path)
{
    // "en/shelves/index.html" gives "en/shelves"; a bare file name gives a null string, which
    // stands for the top level.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash);
}

QString filePart(const QString &path)
{
    return path.section(QLatin1Char('/'), -1);
}

// Drops leading, trailing and doubled slashes, so "/en//shelves/" and "en/shelves" compare equal.
QString standardizedPath(const QString &path)
{
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts).join(QLatin1Char('/'));
}

bool endsWithPageTemplateSuffix(const QString &name)
{
    return name.endsWith(pageTemplateSuffix);
}

// Counts through all subfolders. Each template lays out the media once more, so the result is the
// number of times a medium is processed in a full build.
quint64 countPageTemplates(const FileWrapper &directory)
{
    quint64 count = 0;
    for (auto it = directory.fileWrappers().cbegin(); it != directory.fileWrappers().cend(); ++it) {
        if (it.value()->isDirectory())
            count += countPageTemplates(*it.value());
        else if (endsWithPageTemplateSuffix(it.key()))
            ++count;
    }
    return count;
}


} // namespace

// Expanding one page template into the pages of every published shelf.
class TWPublishingHTMLPageTemplateExpansion {
public:
    // Keeps references to the builder and the site, so both must outlive the expansion. One object
    // serves one expand() call: m_shelves is appended to and not cleared, so a second call would
    // list the shelves twice.
    TWPublishingHTMLPageTemplateExpansion(TWPublishingHTMLFileWrapperBuilder &builder,
                                          TWPublishingSiteSourceViewControllerInterface &site,
                                          const QString &pathFromTopLevel)
        : m_builder(builder), m_site(site), m_pathFromTopLevel(pathFromTopLevel)
    {}

    QMap<QString, FileWrapperPtr> expand(const FileWrapper &file, foundation::Error *error);

private:
    // Puts the media into the template's row. On false the error is set and the document may be
    // half filled, fit only to be thrown away.
    bool fillDocument(xmlDoc *document, const TWPublishingHTMLShelf &shelf,
                      const QList<std::shared_ptr<TWManagedAbstractMedium>> &media, foundation::Error *error);
    // False means that the panel's modal session no longer continues and the page should be given
    // up.
    bool reportProgress(qsizetype indexInPage, qsizetype pageItemCount);
    // Null when the index lies beyond the shelf's media or when parsing or filling failed; the
    // error is set only in the latter cases.
    FileWrapperPtr generatePage(const QByteArray &templateText, const TWPublishingHTMLShelf &shelf, qsizetype index,
                                const QString &pageNavigation, foundation::Error *error);

    TWPublishingHTMLFileWrapperBuilder &m_builder;
    TWPublishingSiteSourceViewControllerInterface &m_site;
    QString m_pathFromTopLevel;
    // Path from this template's folder to the covers folder, used in the links of both passes.
    QString m_relativeImagesPath;
    // These defaults hold when the template has no metas for them: a single column that takes all
    // the media.
    quint64 m_mediaPerColumn = TWPublishingHTMLShelf::unlimited;
    quint64 m_columnsPerPage = 1;
    QList<std::shared_ptr<TWPublishingHTMLShelf>> m_shelves;
    // Media on several shelves count once here, unlike in the builder's progress total.
    qsizetype m_distinctItemCount = 0;
    // Filled by the page pass, file name to contents, and moved into the builder's covers folder
    // at the end of expand().
    TWGeneratedPageImages m_pageImages;
};

// Returns the finished pages by file name. All shelves are collected and their pages named before
// the first page is made, because the shelf navigation of each page is built from the whole list.
QMap<QString, FileWrapperPtr> TWPublishingHTMLPageTemplateExpansion::expand(const FileWrapper &file,
                                                                            foundation::Error *error)
{
    QMap<QString, FileWrapperPtr> pages;
    const QString requested = m_builder.m_generateOnlyPageAtPath;
    // A null request means a full build; any other value asks for one page, and a template in a
    // different folder then has nothing to add.
    const bool singlePage = !requested.isNull();
    if (singlePage && standardizedPath(folderPart(requested)) != standardizedPath(m_pathFromTopLevel))
        return pages;

    const QByteArray bytes = file.regularFileContents();
    // A template that is not valid UTF-8 yields no pages, and the error is left as it was.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return pages;
    const QByteArray utf8 = text.toUtf8();

    Document layoutDocument = parseTemplate(utf8, error);
    if (!layoutDocument)
        return pages;

    // Metas lacking a name or content are passed over, and the last of several with the same name
    // wins. With media-per-column 5 and columns-per-page 2, fillDocument makes two cells of up to
    // five items.
    for (xmlNode *meta : nodesForXPath(layoutDocument.get(), "/html/head/meta")) {
        const QString name = attribute(meta, "name");
        const QString content = attribute(meta, "content");
        if (name.isEmpty() || content.isEmpty())
            continue;
        if (name == QLatin1String("media-per-column"))
            m_mediaPerColumn = quint64(integerValue(content));
        else if (name == QLatin1String("columns-per-page"))
            m_columnsPerPage = quint64(integerValue(content));
    }
    // Only the metas were wanted from this document. generatePage parses the text afresh for each
    // page, since filling a page destroys the sample markup in its row.
    layoutDocument.reset();

    // The pointers are only compared and counted, never followed, so that a medium found on two
    // shelves counts once.
    QSet<const TWManagedAbstractMedium *> allMedia;
    QSet<QString> usedNames;
    bool firstShelfWithItems = true;
    for (const auto &source : m_site.sourcesToPublish()) {
        if (!source)
            continue;
        QList<std::shared_ptr<TWManagedAbstractMedium>> media;
        for (const auto &object : m_site.mediaToPublishForSouce(*source))
            if (auto medium = std::dynamic_pointer_cast<TWManagedAbstractMedium>(object))
                media.append(medium);
        // An empty shelf gets no pages, does not appear in the navigation and does not use up
        // index.html.
        if (media.isEmpty())
            continue;
        auto shelf =
            std::make_shared<TWPublishingHTMLShelf>(source->title(), media, m_mediaPerColumn, m_columnsPerPage);
        const quint64 pageCount = shelf->numberOfPages();
        const QString base = baseNameForShelfTitle(shelf->name());
        QStringList names;
        for (quint64 i = 0; i < pageCount; ++i) {
            // The first page of the first shelf that has items is the site's entry page. Its name
            // is marked as used, so a later shelf titled "Index" starts at index2.html.
            if (i == 0 && firstShelfWithItems) {
                usedNames.insert(QStringLiteral("index"));
                names.append(QStringLiteral("index.html"));
                continue;
            }
            // Tries base, base2, base3 and so on, with the page number after a dash, until a name
            // is free. Take shelves "Books" and "Books!" of two pages each: the first gets
            // index.html and books-2.html, the second books.html and, as books-2 is taken,
            // books2-2.html.
            for (quint64 k = 1;; ++k) {
                QString candidate = base;
                if (k > 1)
                    candidate += QString::number(k);
                if (i > 0)
                    candidate += QLatin1Char('-') + QString::number(i + 1);
                if (!usedNames.contains(candidate)) {
                    usedNames.insert(candidate);
                    names.append(candidate + QStringLiteral(".html"));
                    break;
                }
            }
        }
        firstShelfWithItems = false;
        // Has to be set before any page is generated: the loop below takes the number of pages and
        // their file names from here.
        shelf->setPageFilenames(names);
        m_shelves.append(shelf);
        for (const auto &medium : std::as_const(media))
            allMedia.insert(medium.get());
    }
    m_distinctItemCount = allMedia.size();

    if (m_builder.m_cancelled) {
        if (error)
            *error = cancelledError();
        return {};
    }

    // One "../" for each folder above the page: a template in "en/shelves" has depth 2 and gets
    // "../../" before the covers folder's name, one at the top level gets the name alone.
    const qsizetype depth = standardizedPath(m_pathFromTopLevel).split(QLatin1Char('/'), Qt::SkipEmptyParts).size();
    m_relativeImagesPath =
        QStringLiteral("../").repeated(depth) + TWPublishingHTMLFileWrapperBuilder::coversDirectoryName();

    const auto panel = m_site.progressPanelWindowController();
    const QString requestedFile = filePart(requested);
    for (const auto &shelf : std::as_const(m_shelves)) {
        // File names are unique across the shelves of a template, so at most one shelf holds the
        // requested page.
        if (singlePage && !shelf->pageFilenames().contains(requestedFile))
            continue;
        for (qsizetype i = 0; i < shelf->pageFilenames().size(); ++i) {
            const QString &name = shelf->pageFilenames()[i];
            if (singlePage && name != requestedFile)
                continue;
            // A null page ends this shelf only; the next shelf is still tried unless the panel's
            // session has ended.
            const FileWrapperPtr page = generatePage(utf8, *shelf, i, shelf->pageNavigationStringForPage(i), error);
            if (!page)
                break;
            pages.insert(name, page);
        }
        // Gives the panel a turn between shelves. When its session has ended, the pages made so
        // far are still returned.
        if (panel && panel->runModalSession() != appkit::ModalSession::Continue)
            break;
    }
    // Images land in the one covers folder shared by all templates, where the relative paths
    // written into the pages point.
    for (auto it = m_pageImages.cbegin(); it != m_pageImages.cend(); ++it)
        m_builder.m_coverImagesFileWrapper->addRegularFileWithContents(it.value(), it.key());
    return pages;
}

// Cuts out the page's share of the media, fills a fresh copy of the template with it, serialises
// that and then replaces the page variables in the text.
FileWrapperPtr TWPublishingHTMLPageTemplateExpansion::generatePage(const QByteArray &templateText,
                                                                   const TWPublishingHTMLShelf &shelf, qsizetype index,
                                                                   const QString &pageNavigation,
                                                                   foundation::Error *error)
{
    const quint64 perPage = shelf.mediaPerPage();
    const quint64 start = perPage == TWPublishingHTMLShelf::unlimited ? 0 : perPage * quint64(index);
    // Without a finite, non-zero page size there is only a first page, so any later index has
    // nothing to show.
    if (index > 0 && (perPage == 0 || perPage == TWPublishingHTMLShelf::unlimited))
        return nullptr;
    if (start >= quint64(shelf.mediaQueue().size()))
        return nullptr;
    // With 23 media and 10 to a page, index 2 starts at 20 and takes the remaining 3. An unlimited
    // page takes everything.
    const qsizetype take = perPage == TWPublishingHTMLShelf::unlimited
                               ? shelf.mediaQueue().size() - qsizetype(start)
                               : qsizetype(std::min<quint64>(perPage, quint64(shelf.mediaQueue().size()) - start));
    const auto media = shelf.mediaQueue().mid(qsizetype(start), take);

    Document document = parseTemplate(templateText, error);
    if (!document)
        return nullptr;
    if (!fillDocument(document.get(), shelf, media, error))
        return nullptr;

    // From here on the page is text: the navigation markup goes in as it stands and is not parsed
    // again.
    QString page = QString::fromUtf8(serialize(document.get(), nullptr, XML_SAVE_AS_XML | XML_SAVE_XHTML));

    const TWManagedPublishingSiteProtocol *siteObject = m_site.managedPublishingSiteProtocolObject();
    const qint32 level = m_site.publishUserInformationIntegerLevel();
    QString fullName = siteObject ? siteObject->name() : QString();
    // A site without a name shows the user's full name, except at level 2, where the localized
    // word "Library" takes its place.
    if (fullName.isEmpty())
        fullName = level == 2 ? foundation::localizedString(QStringLiteral("Library")) : BK::fullUserName();
    const QString phrase =
        TWGoogleLibraryFinderOperation::yourUniquePhraseForGooglingYourLibraryWithInformationIntegerLevel(level);
    // The site's and the shelf's names are text: escaped like the shelf lists, so a "&" or "<" cannot break the page.
    const QVariantMap dictionary{
        {QStringLiteral("currentPage"), qlonglong(index + 1)},
        {QStringLiteral("totalPages"), qlonglong(shelf.pageFilenames().size())},
        {QStringLiteral("fullName"), TW::stringByEscapingXML(fullName)},
        {QStringLiteral("publishDate"), publishDateString(QDateTime::currentDateTime())},
        {QStringLiteral("totalItems"),
         foundation::localizedString(QStringLiteral("%@ Items"))
             .replace(QStringLiteral("%@"), QLocale(QLocale::English).toString(qlonglong(m_distinctItemCount)))},
        {QStringLiteral("shelfName"), TW::stringByEscapingXML(shelf.name())},
        {QStringLiteral("pageNavigation"), pageNavigation},
        {QStringLiteral("librarySearchString"), TW::stringByEscapingXML(phrase)},
        {QStringLiteral("shelfNavigation"), shelf.shelfNavigationStringWithShelves(m_shelves)},
        {QStringLiteral("shelfNavigationPopup"), shelf.shelfNavigationPopupStringWithShelves(m_shelves)},
    };
    TW::fillInWithPageReplacementDictionary(page, dictionary, &m_pageImages, m_relativeImagesPath, false);
    // An item's "&#36;5" came through as the mark followed by 5; it leaves as "&#36;5" again,
    // which a browser shows as a dollar sign and 5.
    page.replace(itemDollarMark, QStringLiteral("&#36;"));
    return FileWrapper::regularFileWithContents(page.toUtf8());
}

// Treats one element of the template as the pattern for all items: its markup is kept as text, the
// table row around it is emptied, and new cells are built from filled copies of that text.
bool TWPublishingHTMLPageTemplateExpansion::fillDocument(xmlDoc *document, const TWPublishingHTMLShelf &shelf,
                                                         const QList<std::shared_ptr<TWManagedAbstractMedium>> &media,
                                                         foundation::Error *error)
{
    // Matches the whole attribute value: an element whose class is "medium large" is not found.
    const QList<xmlNode *> prototypes = nodesForXPath(document, "//*[@class='medium']");
    if (prototypes.isEmpty()) {
        if (error)
            *error = invalidTemplateError();
        return false;
    }
    // When the template shows several sample items, the last one is the pattern and its row the
    // one that is refilled.
    xmlNode *prototype = prototypes.last();
    // Must be taken before the row is emptied, which frees the prototype and its cell. Without an
    // XML declaration the text holds the element alone.
    const QByteArray prototypeMarkup = serialize(document, prototype, XML_SAVE_AS_XML | XML_SAVE_NO_DECL);
    xmlNode *cell = prototype->parent;
    xmlNode *row = cell ? cell->parent : nullptr;
    // The item has to sit directly in a cell of a table row; a wrapper element between the two
    // makes the template invalid.
    if (!row || row->type != XML_ELEMENT_NODE || nodeName(row).toLower() != QLatin1String("tr")) {
        if (error)
            *error = invalidTemplateError();
        return false;
    }
    // Removes everything in the row, sample cells and white space alike. Prototype and cell are
    // dangling pointers afterwards, only the row may still be used.
    while (xmlNode *child = row->children) {
        xmlUnlinkNode(child);
        xmlFreeNode(child);
    }
    // Zero columns is accepted and leaves the row empty.
    if (shelf.columnsPerPage() == 0)
        return true;

    const QString prototypeText = QString::fromUtf8(prototypeMarkup);
    qsizetype next = 0;
    // Fills downwards, then across, with next running on over the columns: 7 media at 3 per column
    // and 3 columns give cells of 3, 3 and 1. Columns left over still get an empty cell, so the
    // row keeps its number of columns.
    for (quint64 column = 0; column < shelf.columnsPerPage(); ++column) {
        xmlNode *td = xmlNewDocNode(document, nullptr, reinterpret_cast<const xmlChar *>("td"), nullptr);
        for (quint64 j = 0; j < shelf.mediaPerColumn() && next < media.size(); ++j, ++next) {
            // The cell is not yet part of the document, so the early returns in this loop have to
            // free it themselves.
            if (!reportProgress(next, media.size())) {
                xmlFreeNode(td);
                if (error)
                    *error = cancelledError();
                return false;
            }
            QString copy = prototypeText;
            TW::fillInPropertyVariablesFromMedium(copy, *media[next],
                                                  &m_builder.m_generatedCoverImageFilenamesToGeneratingBlocks,
                                                  m_relativeImagesPath, false);
            // The item's "&#36;" would come out of the XML round trip as a bare "$" that the page pass expands; it
            // travels as a private character instead and becomes "&#36;" again after the page pass.
            copy.replace(itemDollarMark, QChar(QChar::ReplacementCharacter));
            // A mark character that the item itself contained was replaced just above, so each
            // mark now in the copy stands for a dollar sign.
            copy.replace(QStringLiteral("&#36;"), itemDollarMark);
            const QByteArray filled = copy.toUtf8();
            // Clears errors left by earlier parsing, so that the reason reported below belongs to
            // this item.
            xmlResetLastError();
            Document item(xmlReadMemory(filled.constData(), int(filled.size()), nullptr, "UTF-8", itemParseOptions));
            xmlNode *root = item ? xmlDocGetRootElement(item.get()) : nullptr;
            // One unreadable item fails the whole page, and expand() then makes no further pages
            // of this shelf. The log receives the item's filled markup along with the error.
            if (!root) {
                const foundation::Error itemError =
                    parseError(QStringLiteral("An item's page markup is not well-formed."));
                foundation::logToSystem(QStringLiteral("FATAL ERROR: %1\n%2").arg(itemError.debugDescription(), copy));
                if (error)
                    *error = itemError;
                xmlFreeNode(td);
                return false;
            }
            // A deep copy made for the page's document is needed because the item's own document
            // is freed at the end of this round. The cell owns the copy.
            xmlAddChild(td, xmlDocCopyNode(root, document, 1));
        }
        // Ownership passes to the row here, so the cell is freed with the document from now on.
        xmlAddChild(row, td);
    }
    return true;
}

// Called once for each item before it is filled in. The count lives in the builder, so it runs on
// over pages, shelves and templates.
bool TWPublishingHTMLPageTemplateExpansion::reportProgress(qsizetype indexInPage, qsizetype pageItemCount)
{
    const quint64 processed = ++m_builder.m_totalMediaProcessed;
    const auto panel = m_site.progressPanelWindowController();
    // Small builds never open the panel. The test is for equality, so counting past 120 does not
    // open it again.
    if (processed == 120 && panel)
        panel->orderInProgressPanelAndBeginModalSession();
    // Only multiples of 40 update the panel, the other items go on at once. As 120 is such a
    // multiple, the panel is updated in the same call that opens it.
    if (processed % 40 != 0 || !panel)
        return true;
    quint64 current = 0;
    quint64 total = 0;
    // A full build processes each medium once per template, so the count is divided back: with 300
    // media and two templates, 240 processed items stand for 120 of 300. While the number of
    // copies is zero, the position within the page is used instead.
    if (m_builder.m_numberOfCopiesOfEachMedium != 0) {
        current = processed / m_builder.m_numberOfCopiesOfEachMedium;
        total = m_builder.m_totalMediaToBeProcessed;
    } else {
        current = quint64(indexInPage);
        total = quint64(pageItemCount);
    }
    // An empty total reports no progress rather than dividing by zero.
    const double fraction = total == 0 ? 0.0 : double(current) / double(total);
    const QString message = foundation::localizedString(QStringLiteral("Item %ld of %ld..."))
                                .replace(QStringLiteral("%ld"), QStringLiteral("%1"))
                                .arg(current)
                                .arg(total);
    return panel->runModalSessionWithProgressPercent(fraction, message) == appkit::ModalSession::Continue;
}

std::shared_ptr<TWPublishingHTMLFileWrapperBuilder>
TWPublishingHTMLFileWrapperBuilder::publisherWithPublishingSiteSource(
    const std::shared_ptr<TWPublishingSiteSourceViewControllerInterface> &source)
{
    // The source is kept by a reference that each build has to lock anew, so the builder does not
    // count on it still being there.
    std::shared_ptr<TWPublishingHTMLFileWrapperBuilder> builder(new TWPublishingHTMLFileWrapperBuilder());
    builder->m_publishingSiteSource = source;
    // One covers folder per builder: the expansions add their page images to it, and both builds
    // put it into their result.
    builder->m_coverImagesFileWrapper = FileWrapper::directoryWithFileWrappers({}, coversDirectoryName());
    return builder;
}

// Rebuilds the folder entry by entry and calls itself for subfolders. relativePath is the folder's
// path below the template's top level, empty at the top, and decides both the links to the covers
// and the match with a requested page.
FileWrapperPtr TWPublishingHTMLFileWrapperBuilder::walkDirectory(const FileWrapperPtr &directory,
                                                                 const QString &relativePath, foundation::Error *error)
{
    const auto site = m_publishingSiteSource.lock();
    FileWrapperPtr result = FileWrapper::directoryWithFileWrappers({}, directory->preferredFilename());
    for (auto it = directory->fileWrappers().cbegin(); it != directory->fileWrappers().cend(); ++it) {
        const QString &name = it.key();
        const FileWrapperPtr &entry = it.value();
        if (entry->isDirectory()) {
            const QString childPath = relativePath.isEmpty() ? name : relativePath + QLatin1Char('/') + name;
            result->addFileWrapper(walkDirectory(entry, childPath, error), name);
        } else if (endsWithPageTemplateSuffix(name)) {
            // With the source gone there is nothing to fill a template with, so it is left out of
            // the result.
            if (!site)
                continue;
            // A new expansion for each template, since the layout metas and the page names belong
            // to that template alone. The template file itself does not enter the result, only its
            // pages do.
            TWPublishingHTMLPageTemplateExpansion expansion(*this, *site, relativePath);
            const QMap<QString, FileWrapperPtr> pages = expansion.expand(*entry, error);
            for (auto page = pages.cbegin(); page != pages.cend(); ++page)
                result->addFileWrapper(page.value(), page.key());
        } else {
            result->addFileWrapper(entry, name);
        }
    }
    return result;
}

// Builds the complete site. The error argument is not used and the walk gets null for it, so a
// template that fails shows only as missing pages; null is returned when the build was cancelled.
FileWrapperPtr TWPublishingHTMLFileWrapperBuilder::publishingDirectoryWrapperError(foundation::Error *)
{
    // Clears a request left by an earlier single-page build, which would otherwise limit this one.
    m_generateOnlyPageAtPath = QString();
    const auto site = m_publishingSiteSource.lock();
    const auto chosen = site ? site->selectedTemplate() : nullptr;
    const FileWrapperPtr tree = chosen ? chosen->templateFileWrapper() : nullptr;
    // Total and number of copies have to be ready before the walk, where reportProgress reads
    // them. A medium in two sources counts twice, as it is also laid out twice.
    m_totalMediaToBeProcessed = 0;
    if (site)
        for (const auto &source : site->sourcesToPublish())
            if (source)
                m_totalMediaToBeProcessed += quint64(site->mediaToPublishForSouce(*source).size());
    m_numberOfCopiesOfEachMedium = tree ? countPageTemplates(*tree) : 0;

    FileWrapperPtr result = tree ? walkDirectory(tree, QString(), nullptr) : FileWrapper::directoryWithFileWrappers();
    // Checked after the walk, because the expansions return normally on cancellation and the tree
    // may then lack pages.
    if (m_cancelled)
        return nullptr;
    result->addFileWrapper(m_coverImagesFileWrapper, coversDirectoryName());
    if (site) {
        const auto writer =
            TWReadOnlySharedLibraryWriter::readOnlySharedLibraryWriterForPublishingSiteSourceViewController(
                std::weak_ptr<TWReadOnlySharedLibraryWriterSite>(site));
        // The control file and the library dump go in together or not at all: when either cannot
        // be made, neither is added.
        if (const FileWrapperPtr control =
                writer ? writer->fileWrapperForReadOnlySharedLibraryControlFile() : nullptr) {
            if (const FileWrapperPtr dump = writer->fileWrapperForReadOnlySharedLibrary()) {
                result->addFileWrapper(control, TWReadOnlySharedLibraryControlFileFilename);
                result->addFileWrapper(dump, TWReadOnlySharedLibraryFilename);
            }
        }
    }
    return result;
}

// Walks the whole template tree, so plain files are included, but only the requested page is
// generated. No shared library files are added. A tree comes back even when the page failed, so
// the error tells whether it did.
FileWrapperPtr TWPublishingHTMLFileWrapperBuilder::publishingDirectoryWrapperOnlyForPageAtPath(const QString &path,
                                                                                               foundation::Error *error)
{
    // A null path is replaced by a non-null one, because null in this member stands for a full
    // build.
    m_generateOnlyPageAtPath = path.isNull() ? QStringLiteral("") : path;
    const auto site = m_publishingSiteSource.lock();
    const auto chosen = site ? site->selectedTemplate() : nullptr;
    const FileWrapperPtr tree = chosen ? chosen->templateFileWrapper() : nullptr;
    FileWrapperPtr result = tree ? walkDirectory(tree, QString(), error) : FileWrapper::directoryWithFileWrappers();
    result->addFileWrapper(m_coverImagesFileWrapper, coversDirectoryName());
    return result;
}
