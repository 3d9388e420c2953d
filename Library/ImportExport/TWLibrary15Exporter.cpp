/*
 * Writes the open library out as a folder with one XML file and a JPEG for each usable cover. The
 * folder panel turns the user's choice into a target path and hands it to exportToPath, which
 * refuses the library's own folder, asks before replacing and moves old content to the trash. It
 * then builds a libxml2 tree of items, shelves and borrowers, whose links refer to items by UUID.
 * Cover files are written while the items are built, the XML last. The replace confirmation is one
 * setting shared by all exporters.
 */
#include "TWLibrary15Exporter.h"

#include "FetchRequest.h"
#include "JPEG2000Codec.h"
#include "LibraryDocument.h"
#include "ManagedObjectContext.h"
#include "Person.h"
#include "StringTable.h"
#include "StringWithFormat.h"
#include "TWCatalogueMediaTypes.h"
#include "TWLibraryManagedObjectContext.h"
#include "TWLibraryV1Format.h"
#include "TWManagedCoverImageDataHolder.h"
#include "TWManagedFriend.h"
#include "TWManagedLibrary.h"
#include "TWManagedPhysicalMedium.h"
#include "TWManagedYourShelf.h"
#include "TWRichTextFormat.h"

#include <QtCore/QBuffer>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QSaveFile>
#include <QtCore/QTimeZone>
#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>
#include <QtGui/QImage>
#include <QtGui/QTextDocument>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QMessageBox>

#include <libxml/tree.h>

#include <algorithm>
#include <cmath>

namespace {

QString localized(const char *text)
{
    return foundation::localizedString(QString::fromUtf8(text));
}

// Holds the hook in a function-local static, so it is created on first use. While it is empty,
// exportToPath falls back to the standard message box.
TWLibrary15Exporter::ReplaceConfirmation &replaceConfirmation()
{
    static TWLibrary15Exporter::ReplaceConfirmation confirmation;
    return confirmation;
}

bool standardReplaceConfirmation(const QString &title, const QString &text)
{
    QMessageBox alert(QMessageBox::Warning, title, title, QMessageBox::Ok | QMessageBox::Cancel);
    alert.setInformativeText(text);
    return alert.exec() == QMessageBox::Ok;
}

// The pointer borrows the array's memory. Callers pass a temporary, which lives until the end of
// the full expression, long enough for libxml2 to copy the text; storing the result in a variable
// would leave it dangling.
const xmlChar *utf8(const QByteArray &bytes)
{
    return reinterpret_cast<const xmlChar *>(bytes.constData());
}

// Nil, empty texts and collections, zero numbers and false are left out.
bool isNonEmpty(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return false;
    // A price of 0.0 or a false flag gives no attribute at all, so in the file zero and "not set"
    // look the same. Types not listed here, such as dates, count as filled once they are valid and
    // not null.
    switch (value.typeId()) {
    case QMetaType::QString:
        return !value.toString().isEmpty();
    case QMetaType::QByteArray:
        return !value.toByteArray().isEmpty();
    case QMetaType::QVariantList:
        return !value.toList().isEmpty();
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble() != 0.0;
    default:
        return true;
    }
}

// The XML Schema lexical form of a typed value.
QString schemaText(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::QDateTime:
        // Converted to UTC first because the Z in the pattern is literal text: 14:00 at two hours
        // ahead of UTC is written as 12:00:00Z.
        return value.toDateTime().toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
    case QMetaType::Double:
    case QMetaType::Float:
        // 17 significant digits are enough to read back exactly the same double, at the price of
        // long texts: 0.1 becomes 0.10000000000000001.
        return QString::number(value.toDouble(), 'g', 17);
    default:
        return value.toString();
    }
}

void setAttribute(xmlNode *node, const QString &name, const QString &text)
{
    xmlSetProp(node, utf8(name.toUtf8()), utf8(text.toUtf8()));
}

xmlNode *addTextChild(xmlNode *parent, const char *name, const QString &text)
{
    // xmlNewTextChild escapes the text.
    return xmlNewTextChild(parent, nullptr, reinterpret_cast<const xmlChar *>(name), utf8(text.toUtf8()));
}

// Also serves as the filter for what is exported: a medium whose type has no entry here gets no
// element, and exportToPath then skips its cover too.
const QHash<QString, QString> &elementNamesByMediaType()
{
    static const QHash<QString, QString> kinds = {{QStringLiteral("Book"), QStringLiteral("book")},
                                                  {QStringLiteral("Movie"), QStringLiteral("movie")},
                                                  {QStringLiteral("Music"), QStringLiteral("music")},
                                                  {QStringLiteral("Software"), QStringLiteral("software")},
                                                  {QStringLiteral("VideoGame"), QStringLiteral("game")}};
    return kinds;
}

// Must have an entry for each type in elementNamesByMediaType, because the creators are written
// under the name found here without a check for a missing one.
const QHash<QString, QString> &creatorAttributeByMediaType()
{
    static const QHash<QString, QString> creators = {{QStringLiteral("Book"), QStringLiteral("author")},
                                                     {QStringLiteral("Movie"), QStringLiteral("director")},
                                                     {QStringLiteral("Music"), QStringLiteral("artist")},
                                                     {QStringLiteral("Software"), QStringLiteral("developer")},
                                                     {QStringLiteral("VideoGame"), QStringLiteral("developer")}};
    return creators;
}

// The cover as a real JPEG file, whatever form it is stored in; empty when it can't be decoded.
QByteArray jpegCoverData(const QByteArray &stored)
{
    if (stored.isEmpty())
        return {};
    // Decoded even when the data is already a JPEG, so that damaged data gives an empty result
    // instead of an unreadable cover file.
    QImage image = JPEG2000Codec::canRead(stored) ? JPEG2000Codec::read(stored, qint64(64) * 1024 * 1024)
                                                  : QImage::fromData(stored);
    if (image.isNull())
        return {};
    // The stored bytes are passed on unchanged, which avoids the quality loss of compressing the
    // picture a second time.
    if (stored.startsWith("\xFF\xD8\xFF"))
        return stored; // already a JPEG file
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    // JPEG has no alpha channel, so the picture is brought to an opaque format before it is saved.
    image.convertToFormat(QImage::Format_RGB32).save(&buffer, "JPEG", 90);
    return jpeg;
}

// Whether the folder at `path` is or holds the open library's database.
bool holdsLibraryFiles(const QString &path)
{
    // Resolves links, so a linked name for the library's folder is recognised as well. The result
    // is empty for a path that doesn't exist, and such a path can't hold the database.
    const QString folder = QFileInfo(path).canonicalFilePath();
    if (folder.isEmpty())
        return false;
    for (const QUrl &database : {LibraryDocument::libraryDatabaseURL(), LibraryDocument::iTunesLibraryDatabaseURL()}) {
        const QString libraryFolder = QFileInfo(QFileInfo(database.toLocalFile()).absolutePath()).canonicalFilePath();
        // The added slash keeps the match to whole folder names: with the database in
        // /data/Lib/Store, the folder /data/Lib matches, while /data/Li does not.
        if (!libraryFolder.isEmpty() &&
            (libraryFolder == folder || libraryFolder.startsWith(folder + QLatin1Char('/'))))
            return true;
    }
    return false;
}

QList<std::shared_ptr<coredata::ManagedObject>> fetchAll(coredata::ManagedObjectContext &context, const QString &entity)
{
    coredata::FetchRequest request(entity);
    // Objects of entities derived from the named one are left out, so the fetch gives just those
    // of that exact entity.
    request.setIncludesSubentities(false);
    foundation::Error error;
    return context.executeFetchRequest(request, &error);
}

} // namespace

void TWLibrary15Exporter::setReplaceConfirmation(ReplaceConfirmation confirmation)
{
    // Passing an empty function brings back the standard message box.
    replaceConfirmation() = std::move(confirmation);
}

TWLibrary15Exporter::TWLibrary15Exporter(LibraryDocument *document) : m_document(document) {}

// The same rows are used for every media type, so one medium attribute can appear under several
// names: a book marked as experienced gets hasExperienced, read, watched, listened and played, all
// "true". The row order is the order of the attributes in the file.
const QList<std::pair<QString, QString>> &TWLibrary15Exporter::writerTable()
{
    static const QList<std::pair<QString, QString>> table = [] {
        const char *const rows[][2] = {
            {"asin", "asin"},
            {"associatedURL", "associatedURL"},
            {"aspect", "formatSingularString"},
            {"boxHeightInInches", "boxHeightInInches"},
            {"boxLengthInInches", "boxLengthInInches"},
            {"boxWeightInPounds", "boxWeightInPounds"},
            {"boxWidthInInches", "boxWidthInInches"},
            {"condition", "conditionSingularString"},
            {"country", "countryCode"},
            {"currentValue", "currentValue"},
            {"edition", "editionsCompositeString"},
            {"features", "featuresCompositeString"},
            {"genre", "genresCompositeString"},
            {"hasExperienced", "hasExperienced"},
            {"language", "languagesCompositeString"},
            {"location", "locationSingularString"},
            {"mediacount", "numberOfMedia"},
            {"numberInSeries", "numberInSeries"},
            {"owner", "ownerSingularString"},
            {"paid", "buyPrice"},
            {"published", "publishDate"},
            {"publisher", "publishersCompositeString"},
            {"purchaseDate", "purchaseDate"},
            {"price", "price"},
            {"rare", "rare"},
            {"rating", "rating"},
            {"series", "seriesSingularString"},
            {"signed", "isSigned"},
            {"title", "title"},
            {"fullTitle", "title"},
            {"used", "used"},
            {"upc", "ean"},
            {"illustrator", "illustratorsCompositeString"},
            {"pages", "pages"},
            {"read", "hasExperienced"},
            {"stars", "actorsCompositeString"},
            {"minutes", "minutes"},
            {"mpaarating", "audienceRecommendedAgeSingularString"},
            {"theatricalDate", "theatricalDate"},
            {"watched", "hasExperienced"},
            {"conductor", "conductorsCompositeString"},
            {"listened", "hasExperienced"},
            {"tracklisting", "tracksCompositeString"},
            {"label", "publishersCompositeString"},
            {"esrbrating", "audienceRecommendedAgeSingularString"},
            {"key", "key"},
            {"platform", "platformsCompositeString"},
            {"played", "hasExperienced"},
            {"players", "maximumPlayers"},
        };
        QList<std::pair<QString, QString>> pairs;
        for (const auto &row : rows)
            pairs.append({QString::fromLatin1(row[0]), QString::fromLatin1(row[1])});
        return pairs;
    }();
    return table;
}

// Builds a free-standing node: first the attributes from writerTable, then the values that need
// their own handling. An unsupported type returns before the node is allocated, so there is
// nothing to free in that case.
xmlNode *TWLibrary15Exporter::library15XMLRepresentation(const TWManagedPhysicalMedium &medium)
{
    const QString type = medium.valueForKey(QStringLiteral("type")).toString();
    const QString elementName = elementNamesByMediaType().value(type);
    if (elementName.isEmpty())
        return nullptr;
    xmlNode *element = xmlNewNode(nullptr, utf8(elementName.toUtf8()));
    setAttribute(element, QStringLiteral("uuid"), medium.valueForKey(QStringLiteral("uuidString")).toString());
    for (const auto &[xmlName, key] : writerTable()) {
        const QVariant value = medium.valueForKey(key);
        if (isNonEmpty(value))
            setAttribute(element, xmlName, schemaText(value));
    }
    const QDateTime created = medium.valueForKey(QStringLiteral("creationDate")).toDateTime();
    if (created.isValid()) {
        // Whole seconds since the start of 2001 in UTC, rounded down: a medium created at
        // 00:00:00.5 on 2 January 2001 gives 86400. Earlier dates give negative numbers, and floor
        // takes half a second before the reference to -1, where a plain cast would give 0.
        static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
        setAttribute(element, QStringLiteral("lastLookupTime"),
                     QString::number(qint64(std::floor(double(reference.msecsTo(created)) / 1000.0))));
    }
    if (const QString notes = medium.valueForKey(QStringLiteral("notes")).toString(); !notes.isEmpty())
        addTextChild(element, "notes", notes);
    if (const QString creators = medium.valueForKey(QStringLiteral("creatorsCompositeString")).toString();
        !creators.isEmpty())
        setAttribute(element, creatorAttributeByMediaType().value(type), creators);
    if (const TWAttributedString description = medium.primaryDescriptionAttributedString();
        description && !description->isEmpty()) {
        // The element's text is RTF source, which keeps the formatting that plain text would lose.
        // A description that converts to nothing gets no element.
        const QByteArray rtf = TW::RTFFromAttributedString(*description);
        if (!rtf.isEmpty())
            addTextChild(element, "description", QString::fromUtf8(rtf));
    }
    return element;
}

QString TWLibrary15Exporter::targetPathForChosenFolder(const QString &chosenFolder, bool *willOverwrite)
{
    if (QFileInfo(chosenFolder).fileName() == libraryFolderName) {
        *willOverwrite = true;
        return chosenFolder;
    }
    // For a chosen /home/books the target is /home/books/Brambly Library. The link test below is
    // needed because exists() follows links and is false for one whose target is gone, although
    // the name is taken.
    const QString target = QDir(chosenFolder).filePath(libraryFolderName);
    *willOverwrite = QFileInfo::exists(target) || QFileInfo(target).isSymLink();
    return target;
}

void TWLibrary15Exporter::exportToLibrary15FromLibraryDocument(LibraryDocument *document)
{
    QWidget *window = document ? document->windowForSheet() : nullptr;
    auto *panel = new QFileDialog(window, localized("Export Library"));
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->setFileMode(QFileDialog::Directory);
    panel->setOption(QFileDialog::ShowDirsOnly);
    panel->setLabelText(QFileDialog::Accept, localized("Export"));
    panel->setLabelText(QFileDialog::LookIn, localized("Choose a location to store your Brambly Library."));
    // The panel is open while the event loop goes on, so the document may be destroyed before the
    // user answers. The guarded pointer turns null then, and the raw pointer is used only after
    // that test.
    QPointer<QObject> documentObject(document);
    QObject::connect(panel, &QFileDialog::finished, panel, [panel, document, documentObject](int result) {
        if (result != QDialog::Accepted || panel->selectedFiles().isEmpty() || !documentObject)
            return;
        bool willOverwrite = false;
        const QString target = targetPathForChosenFolder(panel->selectedFiles().constFirst(), &willOverwrite);
        TWLibrary15Exporter exporter(document);
        foundation::Error error;
        // A null error after a failed export means the user declined the replacement, so no
        // warning is shown.
        if (!exporter.exportToPath(target, willOverwrite, &error) && !error.isNull())
            QMessageBox::warning(document->windowForSheet(), error.localizedDescription(),
                                 error.localizedDescription());
    });
    // Without a window there is nothing to attach the panel to, so it blocks the whole application
    // instead. open() returns at once; the export runs later from the finished handler, and the
    // panel deletes itself when closed.
    panel->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    panel->open();
}

bool TWLibrary15Exporter::exportToPath(const QString &path, bool willOverwrite, foundation::Error *error)
{
    // Fills in the error when the caller passed one and gives false, so a failing exit can be a
    // single return statement.
    auto fail = [error](const QString &description) {
        if (error)
            *error = foundation::Error(TW::TWErrorDomain, 0, {{foundation::LocalizedDescriptionKey, description}});
        return false;
    };
    if (!m_document || !m_document->libraryManagedObjectContext())
        return fail(localized("There is no open library to export."));
    // Replacing the folder that holds the library itself would throw the library away.
    if (holdsLibraryFiles(path))
        return fail(foundation::stringWithFormat(
            localized("\u201c%@\u201d holds this library's own files and can't be replaced."), path));

    // Runs after the refusals above, so the user is not asked about a folder that can't be
    // replaced anyway, and nothing has been moved when they apply.
    if (willOverwrite) {
        const QString title = QStringLiteral("\"") + libraryFolderName + QStringLiteral("\"") +
                              localized(" already exists. Do you want to replace it?");
        // The message names the folder around the target: for /home/books/Brambly Library it says
        // "books".
        const QString text = foundation::stringWithFormat(
            localized("A file or folder with the same name already exists in %@. Replacing it will overwrite its "
                      "current contents."),
            QFileInfo(QFileInfo(path).absolutePath()).fileName());
        const ReplaceConfirmation &confirm = replaceConfirmation();
        // Declining leaves the error untouched, which is how the caller tells it from a failure.
        if (!(confirm ? confirm(title, text) : standardReplaceConfirmation(title, text)))
            return false;
        // Moved to the trash, never deleted: the user may have chosen a folder that matters.
        if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
            // Must happen before the folders are created below, or the new export would be mixed
            // with the old content. A failed move ends the export with the old content still in
            // place.
            QFile existing(path);
            if (!existing.moveToTrash())
                return fail(foundation::stringWithFormat(
                    localized("\u201c%@\u201d could not be moved to the trash: %@"), path, existing.errorString()));
        }
    }

    // Creating the covers folder also creates the library folder above it, which the data file at
    // the end needs.
    const QString coversFolder = QDir(path).filePath(QStringLiteral("Images/Plain Covers"));
    QDir().mkpath(coversFolder);

    TWLibraryManagedObjectContext &context = *m_document->libraryManagedObjectContext();
    const std::shared_ptr<TWManagedLibrary> library = m_document->library();
    // The document owns each node attached to it, and xmlFreeDoc below releases them together. The
    // code in between has no early return; adding one would have to free the document first.
    xmlDoc *document = xmlNewDoc(reinterpret_cast<const xmlChar *>("1.0"));
    xmlNode *root = xmlNewNode(nullptr, reinterpret_cast<const xmlChar *>("library"));
    xmlDocSetRootElement(document, root);
    xmlNode *items = xmlNewChild(root, nullptr, reinterpret_cast<const xmlChar *>("items"), nullptr);
    for (const auto &object : fetchAll(context, TWMediumEntityName)) {
        const auto medium = std::dynamic_pointer_cast<TWManagedPhysicalMedium>(object);
        // Keeps the media whose root shelf is the open library itself. Both sides are brought to
        // the same base type so that the shared pointers can be compared.
        if (!medium || foundation::sharedObjectInValue(medium->valueForKey(QStringLiteral("rootShelf"))) !=
                           std::static_pointer_cast<foundation::KeyValueObject>(library))
            continue;
        xmlNode *element = library15XMLRepresentation(*medium);
        if (!element)
            continue;
        // Hands the node over to the document, so it must not be freed separately from here on.
        xmlAddChild(items, element);
        const auto holder = medium->coverImageDataHolder();
        const QByteArray cover = jpegCoverData(
            holder ? holder->valueForKey(QStringLiteral("compressedImageData")).toByteArray() : QByteArray());
        // Only a canonical UUID names a file.
        const QString uuid = medium->uuidString();
        // The item is already in the tree at this point, so a medium without a usable cover or a
        // canonical UUID is still exported, just without a picture.
        if (!cover.isEmpty() && TWLibraryV1Format::isCanonicalUUIDString(uuid)) {
            QFile file(QDir(coversFolder).filePath(uuid + QStringLiteral(".jpg")));
            if (file.open(QIODevice::WriteOnly))
                file.write(cover);
        }
    }

    xmlNode *shelves = xmlNewChild(root, nullptr, reinterpret_cast<const xmlChar *>("shelves"), nullptr);
    auto userShelves = fetchAll(context, QStringLiteral("YourShelf"));
    // Shelves with equal order values keep the order of the fetch, and a shelf without a value
    // sorts as 0.
    std::stable_sort(userShelves.begin(), userShelves.end(), [](const auto &a, const auto &b) {
        return a->valueForKey(QStringLiteral("order")).toDouble() < b->valueForKey(QStringLiteral("order")).toDouble();
    });
    for (const auto &object : userShelves) {
        const auto shelf = std::dynamic_pointer_cast<TWManagedYourShelf>(object);
        if (!shelf || foundation::sharedObjectInValue(shelf->valueForKey(QStringLiteral("rootShelf"))) !=
                          std::static_pointer_cast<foundation::KeyValueObject>(library))
            continue;
        xmlNode *element = xmlNewChild(shelves, nullptr, reinterpret_cast<const xmlChar *>("shelf"), nullptr);
        setAttribute(element, QStringLiteral("name"), shelf->valueForKey(QStringLiteral("name")).toString());
        setAttribute(element, QStringLiteral("uuid"), shelf->uuidString());
        // A shelf lists its media by reference: each linkto repeats the uuid attribute of an item
        // element and holds no other data.
        for (const auto &member : shelf->includedMedia()) {
            xmlNode *link = xmlNewChild(element, nullptr, reinterpret_cast<const xmlChar *>("linkto"), nullptr);
            setAttribute(link, QStringLiteral("uuid"), member->valueForKey(QStringLiteral("uuidString")).toString());
        }
    }

    xmlNode *borrowers = xmlNewChild(root, nullptr, reinterpret_cast<const xmlChar *>("borrowers"), nullptr);
    for (const auto &object : fetchAll(context, QStringLiteral("Friend"))) {
        const auto friendLibrary = std::dynamic_pointer_cast<TWAbstractManagedFriend>(object);
        if (!friendLibrary)
            continue;
        xmlNode *element = xmlNewChild(borrowers, nullptr, reinterpret_cast<const xmlChar *>("borrower"), nullptr);
        const auto person = friendLibrary->addressBookPerson();
        // A borrower without an address book person is still written, with an empty id, so that
        // the loans below are kept.
        setAttribute(element, QStringLiteral("id"), person ? person->uniqueId : QString());
        for (const QVariant &loanValue :
             foundation::collectionElements(friendLibrary->valueForKey(QStringLiteral("loans")))) {
            const auto loan = foundation::sharedObjectInValueAs<coredata::ManagedObject>(loanValue);
            if (!loan)
                continue;
            xmlNode *loanElement = xmlNewChild(element, nullptr, reinterpret_cast<const xmlChar *>("loan"), nullptr);
            // Written as a local calendar day, unlike the item dates, which are in UTC: a loan due
            // at 23:30 UTC on 5 March reads 06-03 in a zone one hour ahead. A missing date gives
            // an empty attribute.
            const QDateTime due = loan->valueForKey(QStringLiteral("dueDate")).toDateTime();
            setAttribute(loanElement, QStringLiteral("dueDate"),
                         due.isValid() ? due.toLocalTime().toString(QStringLiteral("dd-MM-yyyy")) : QString());
            const auto medium = foundation::sharedObjectInValueAs<coredata::ManagedObject>(
                loan->valueForKey(QStringLiteral("physicalMedium")));
            setAttribute(loanElement, QStringLiteral("mediaID"),
                         medium ? medium->valueForKey(QStringLiteral("uuidString")).toString() : QString());
        }
    }

    xmlChar *text = nullptr;
    int size = 0;
    // The final 1 asks for indented output. libxml2 allocates the buffer, so its bytes are copied
    // into the array before xmlFree releases it.
    xmlDocDumpFormatMemoryEnc(document, &text, &size, "UTF-8", 1);
    const QByteArray bytes(reinterpret_cast<const char *>(text), size);
    xmlFree(text);
    xmlFreeDoc(document);

    // The data goes to a temporary file that commit() puts in place, so a failed write leaves no
    // half-written XML under the final name. The tests run from left to right, and commit() is
    // reached only after all bytes were accepted.
    QSaveFile file(QDir(path).filePath(TWLibraryV1Format::dataFileName));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return fail(file.errorString());
    return true;
}
