/*
 * Turns dropped text and text files into new library items. Both the check on entering and the
 * drop itself go through _enumerateStringsFromDraggingInfo, which picks the usable pasteboard
 * items; the check asks only whether there is one, while the drop reads the text and creates a
 * reason for each source. performDragOperation then cuts the text into words, turns each into a
 * known kind of code and looks up those not yet owned. The document comes from the scan pane
 * controller, so without one drags are refused.
 */
#include "TWDroppedBarcodeAcceptingView.h"

#include "BKUPCAndEANAndISBN.h"
#include "LibraryDocument.h"
#include "PasteboardItem.h"
#include "PasteboardMimeData.h"
#include "PasteboardTypes.h"
#include "StringTable.h"
#include "TWLibraryManagedObjectContext.h"
#include "TWManagedMediaCreationReason.h"
#include "TWMediumAttributesPasteboardProxy.h"
#include "TWManagedPhysicalMedium.h"
#include "TWScanPaneViewController.h"
#include "UndoManager.h"
#include "UniformType.h"

#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QStringDecoder>
#include <QtCore/QUrl>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QDropEvent>

namespace {

// Returns the first text type in the item's own order, which is the type its value is then read
// with. An empty string means that it offers no text.
QString firstTextType(const appkit::PasteboardItem &item)
{
    for (const QString &type : item.types())
        if (type == appkit::PasteboardTypes::String || type == foundation::kUTTypePlainText ||
            type == foundation::kUTTypeText)
            return type;
    return {};
}

QString firstURLType(const appkit::PasteboardItem &item)
{
    for (const QString &type : item.types())
        if (type == foundation::kUTTypeFileURL || type == foundation::kUTTypeURL)
            return type;
    return {};
}

// The text of a file in the encoding its byte-order mark names, else UTF-8; null when it cannot be read.
QString contentsOfTextFile(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened gives a null string, which splits into no words and so adds
    // nothing to the drop.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray data = file.readAll();
    QStringDecoder decoder(QStringConverter::encodingForData(data).value_or(QStringConverter::Utf8),
                           QStringConverter::Flag::ConvertInitialBom);
    return decoder(data);
}

} // namespace

TWDroppedBarcodeAcceptingView::TWDroppedBarcodeAcceptingView(QWidget *parent) : QWidget(parent)
{
    setAcceptDrops(true);
}

TWScanPaneViewController *TWDroppedBarcodeAcceptingView::scanPaneViewController() const
{
    return m_scanPaneViewController;
}

void TWDroppedBarcodeAcceptingView::setScanPaneViewController(TWScanPaneViewController *controller)
{
    m_scanPaneViewController = controller;
}

// The handler ends the walk by setting its stop flag. The flag is looked at before the next item,
// which is why the branches below can simply continue after calling the handler.
void TWDroppedBarcodeAcceptingView::_enumerateStringsFromDraggingInfo(const QMimeData *data, bool actuallyReadStrings,
                                                                      const StringHandler &handler) const
{
    LibraryDocument *document = m_scanPaneViewController ? m_scanPaneViewController->libraryDocument() : nullptr;
    // The context is needed for the reasons and is dereferenced just below, so a document without
    // one yields no items, even for the mere check.
    if (!document || !document->libraryManagedObjectContext())
        return;
    TWLibraryManagedObjectContext &context = *document->libraryManagedObjectContext();
    bool stop = false;
    for (const appkit::PasteboardItem &item : appkit::PasteboardMimeData::items(data)) {
        if (stop)
            return;
        // Items of a library and links to the store's products are not codes.
        if (!document->mediumAttributesPasteboardProxiesWithPasteboardItem(item).isEmpty())
            continue;
        // Text goes before URLs: an item that offers both is read as text, and its file is not
        // opened.
        if (const QString textType = firstTextType(item); !textType.isEmpty()) {
            if (!actuallyReadStrings) {
                // During a drag only the existence of text matters, so no file is read and no
                // reason is put into the library.
                handler({}, nullptr, &stop);
                continue;
            }
            handler(item.value(textType).toString(),
                    TWManagedMediaCreationReason::fetchOrInsertReasonWithType(QStringLiteral("TWCreationReasonTypeDraggedIn"),
                                                                              QString(), context),
                    &stop);
        } else if (const QString urlType = firstURLType(item); !urlType.isEmpty()) {
            const QUrl url(item.value(urlType).toString());
            // Only local files are read; a web address is passed over rather than fetched.
            if (!url.isLocalFile())
                continue;
            if (!actuallyReadStrings) {
                handler({}, nullptr, &stop);
                continue;
            }
            handler(contentsOfTextFile(url.toLocalFile()),
                    TWManagedMediaCreationReason::fetchOrInsertReasonWithType(
                        QStringLiteral("TWCreationReasonTypeImportFromFile"), url.toLocalFile(), context),
                    &stop);
        }
    }
}

bool TWDroppedBarcodeAcceptingView::acceptsDrop(const QMimeData *data) const
{
    // One usable item settles the answer, so the walk stops there. The text has not been looked
    // at, so a drop accepted here can still turn out to hold no codes.
    bool offersText = false;
    _enumerateStringsFromDraggingInfo(data, false, [&](const QString &, const auto &, bool *stop) {
        offersText = true;
        *stop = true;
    });
    return offersText;
}

bool TWDroppedBarcodeAcceptingView::performDragOperation(const QMimeData *data)
{
    LibraryDocument *document = m_scanPaneViewController ? m_scanPaneViewController->libraryDocument() : nullptr;
    if (!document)
        return false;
    foundation::UndoManager *undoManager = document->undoManager();
    // Opened before the walk, so that the reasons made during it fall into the same undo step as
    // the items.
    undoManager->beginUndoGrouping();
    QList<std::shared_ptr<TWManagedAbstractMedium>> created;
    // Any run of whitespace ends a word, so codes may stand one to a line or side by side. Hyphens
    // do not split, so a hyphenated number reaches the conversions whole.
    static const QRegularExpression separators(QStringLiteral("\\s+"));
    _enumerateStringsFromDraggingInfo(data, true, [&](const QString &text, const auto &reason, bool *) {
        for (const QString &word : text.split(separators, Qt::SkipEmptyParts)) {
            // The conversions are tried in the order EAN, Amazon, ISBN, and the first that gives a
            // result is used. A word that none of them recognises, such as ordinary prose, is
            // skipped.
            QString code = BK::eanStringForUnknownNumericIdentifierString(word);
            if (code.isEmpty())
                code = BK::amazonStringForUnknownNumericIdentifierString(word);
            if (code.isEmpty())
                code = BK::isbnStringForUnknownNumericIdentifierString(word);
            if (code.isEmpty() || !document->ownedPhysicalMediaMatchingNumericIdentifierString(code)->isEmpty())
                continue;
            // Only lookups that return an item are counted, and that count decides both the undo
            // name and the result.
            if (auto medium = document->lookupNewUnknownMediumWithNumericIdentifierString(code, QString(), reason))
                created.append(medium);
        }
    });
    if (!created.isEmpty())
        undoManager->setActionName(TWManagedPhysicalMedium::localizedMenuAppropriateStringForMedia(
            created, QString(), foundation::localizedString(QStringLiteral("Import Singular")),
            foundation::localizedString(QStringLiteral("Import Plural"))));
    // Reached whether or not anything was made, so that the group opened above does not stay open.
    undoManager->endUndoGrouping();
    return !created.isEmpty();
}

void TWDroppedBarcodeAcceptingView::dragEnterEvent(QDragEnterEvent *event)
{
    if (acceptsDrop(event->mimeData())) {
        // Copy is set explicitly so that a source offering a move does not remove its original
        // after the drop.
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void TWDroppedBarcodeAcceptingView::dropEvent(QDropEvent *event)
{
    if (performDragOperation(event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}
