/*
 * Reads a version 1 XML library into the open document through a libxml2 tree. rawImportError
 * parses the file, repairing it if it must, counts the items it expects and hands the tree to
 * loadFromXMLDocument, which loads media first, then shelves, then borrowers with their loans.
 * That order is needed because shelves and loans find their media in m_mediaOfThisFileByUUID,
 * which the media pass fills. Objects already in the library are updated with undo for the changed
 * values, while a new object registers its own deletion as the undo step. Cancelling, noticed in
 * pump, ends the run after the current item and still counts as success.
 */
#include "TWLibraryV1Importer.h"

#include "BKUPCAndEANAndISBN.h"
#include "Exception.h"
#include "LibraryDocument.h"
#include "LibraryDocumentAmazonHelper.h"
#include "ModalSession.h"
#include "ObjectModel.h"
#include "StringTable.h"
#include "StringWithFormat.h"
#include "SystemLog.h"
#include "TWCatalogueMediaTypes.h"
#include "TWHUDProgressPanelWindowController.h"
#include "TWLibraryManagedObjectContext.h"
#include "TWLibraryV1Format.h"
#include "TWManagedAbstractSynopsis.h"
#include "TWManagedFriend.h"
#include "TWManagedLibrary.h"
#include "TWManagedLoan.h"
#include "TWManagedMediaCreationReason.h"
#include "TWManagedPhysicalMedium.h"
#include "TWManagedShelf.h"
#include "TWManagedYourShelf.h"
#include "TWRichTextFormat.h"
#include "UndoManager.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QStandardPaths>
#include <QtCore/QStringDecoder>
#include <QtCore/QUuid>
#include <QtCore/QXmlStreamReader>
#include <QtGui/QTextDocument>

#include <libxml/parser.h>
#include <libxml/tree.h>

namespace {

// These names serve both to insert and look up objects in the destination model and as keys of the
// scanned, inserted and modified counts, so the summary depends on them too.
const QString physicalMediumEntity = QStringLiteral("PhysicalMedium");
const QString yourShelfEntity = QStringLiteral("YourShelf");
const QString friendEntity = QStringLiteral("Friend");
const QString loanEntity = QStringLiteral("Loan");

QString localized(const char *text)
{
    return foundation::localizedString(QString::fromUtf8(text));
}

// A null node gives an empty name, which matches no element the importer looks for.
QString nodeName(const xmlNode *node)
{
    return node && node->name ? QString::fromUtf8(reinterpret_cast<const char *>(node->name)) : QString();
}

// Direct children only, without the white space, text and comments between them. The pointers
// belong to the document and are dead after xmlFreeDoc.
QList<xmlNode *> elementChildren(xmlNode *node)
{
    QList<xmlNode *> children;
    for (xmlNode *child = node ? node->children : nullptr; child; child = child->next)
        if (child->type == XML_ELEMENT_NODE)
            children.append(child);
    return children;
}

// Where several occur, the last one counts.
xmlNode *lastChildNamed(xmlNode *node, const char *name)
{
    // Stays null when nothing matches, which callers take as a section the file does not have.
    xmlNode *last = nullptr;
    for (xmlNode *child : elementChildren(node))
        if (nodeName(child) == QLatin1String(name))
            last = child;
    return last;
}

// An absent attribute and an empty one both return an empty text; pass `present` where the
// difference matters, as for "version" and "status".
QString attribute(xmlNode *node, const char *name, bool *present = nullptr)
{
    xmlChar *value = xmlGetProp(node, reinterpret_cast<const xmlChar *>(name));
    if (present)
        *present = value != nullptr;
    const QString text = value ? QString::fromUtf8(reinterpret_cast<const char *>(value)) : QString();
    // xmlGetProp returns a copy the caller owns; xmlFree accepts the null of an absent attribute.
    xmlFree(value);
    return text;
}

// Joins the text of the node and its descendants, with entities resolved. The string libxml2
// returns is a copy and has to be freed here.
QString textContent(xmlNode *node)
{
    xmlChar *content = xmlNodeGetContent(node);
    const QString text = content ? QString::fromUtf8(reinterpret_cast<const char *>(content)) : QString();
    xmlFree(content);
    return text;
}

// The file's UUID when it has the canonical form; anything else (a path, a name) gets a fresh one, since UUIDs
// name files later.
QString acceptedUUID(const QString &text)
{
    // Upper case is the form used for map keys, so references from shelves and loans are
    // uppercased before lookup. An item without a canonical UUID gets a different one on each
    // import and is therefore inserted again each time.
    return TWLibraryV1Format::isCanonicalUUIDString(text)
               ? text.toUpper()
               : QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// Never from the network, never a DTD, never entity substitution.
constexpr int safeParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// Null when the data is not well formed, unless the extra options ask for recovery. The caller
// owns the document and must release it with xmlFreeDoc. With no encoding passed, libxml2 goes by
// the file's own declaration.
xmlDoc *parse(const QByteArray &data, int extraOptions)
{
    return xmlReadMemory(data.constData(), int(data.size()), nullptr, nullptr, safeParseOptions | extraOptions);
}

// A missing folder lists as empty and so answers false, which spares callers a separate check.
// QDir matches the pattern without regard to case, so "A.JPG" counts.
bool folderHoldsJPEG(const QString &folder)
{
    return !QDir(folder).entryList({QStringLiteral("*.jpg")}, QDir::Files).isEmpty();
}

// Makes undo remove a newly inserted object, found again by UUID when the undo runs. The undo
// manager keeps plain pointers to the class object and the document, so both must outlive the
// registered step. The object must already carry this UUID, or the undo would not find it.
template <class Object>
void registerDeleteByUUID(LibraryDocument *document, const Object &classObject, const QString &uuid)
{
    const TWLibraryDocumentManagedObjectClass *objectClass = &classObject;
    LibraryDocumentInterface *documentInterface = document;
    document->undoManager()->registerUndoWithTarget(objectClass, [objectClass, uuid, documentInterface] {
        objectClass->deleteManagedObjectWithUUIDString(uuid, documentInterface, true);
    });
}

} // namespace

// The default location is passed as a function, so it is worked out when asked for and not fixed
// at construction. The empty set means the open panel gets no further extensions from this
// version.
TWLibraryV1Importer::TWLibraryV1Importer(LibraryDocument *document)
    : TWLibraryAbstractImporter(document, {&TWLibraryV1Importer::defaultDataFileURL, {}, localizedAppVersionString()})
{}

TWLibraryV1Importer::~TWLibraryV1Importer() = default;

// Gives a URL whether or not the file exists; use defaultDataFileURLIfPresent to find out.
// Resolving a link matters beyond the file itself, because imagesFolder looks for covers beside
// the resolved path.
QUrl TWLibraryV1Importer::defaultDataFileURL()
{
    const QString folder = QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                                           QStringLiteral("/Brambly Library"));
    const QString path = QDir(folder).filePath(TWLibraryV1Format::dataFileName);
    // A link to the file elsewhere counts as the file itself.
    const QString resolved = QFileInfo(path).canonicalFilePath();
    // canonicalFilePath is empty for a file that does not exist, hence the fallback to the
    // unresolved path.
    return QUrl::fromLocalFile(resolved.isEmpty() ? path : resolved);
}

// A link whose target is gone counts as absent, because QFileInfo::exists follows links.
QUrl TWLibraryV1Importer::defaultDataFileURLIfPresent()
{
    const QUrl url = defaultDataFileURL();
    return QFileInfo::exists(url.toLocalFile()) ? url : QUrl();
}

// Mends text that stops a strict parser: bare ampersands and references to control characters XML
// 1.0 forbids. "Rock & Roll" becomes "Rock &amp; Roll", and "&#x0001;" becomes "-". Data that is
// not valid UTF-8 gives an empty result, which rawImportError takes as the sign to parse the
// original bytes in recovery mode.
QByteArray TWLibraryV1Importer::xmlDataByAttemptingToFixBadXMLInShelvesWithAmpersandsInXMLData(const QByteArray &data)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(data);
    if (decoder.hasError())
        return {};
    // The five entities XML defines itself. Another name, such as "&nbsp;", would need a DTD to
    // mean anything, so its ampersand is escaped and the name stays as plain text.
    static const QStringList named = {QStringLiteral("amp;"), QStringLiteral("lt;"), QStringLiteral("gt;"),
                                      QStringLiteral("apos;"), QStringLiteral("quot;")};
    // Tab, line feed and carriage return are the control characters XML 1.0 allows, here in both
    // letter cases of the hexadecimal digit.
    static const QStringList keptControls = {QStringLiteral("#x0009;"), QStringLiteral("#x000a;"),
                                             QStringLiteral("#x000A;"), QStringLiteral("#x000d;"),
                                             QStringLiteral("#x000D;")};
    for (qsizetype index = 0; index < text.size(); ++index) {
        if (text.at(index) != QLatin1Char('&'))
            continue;
        const QString following = text.mid(index + 1, 8);
        if (std::any_of(named.cbegin(), named.cend(), [&](const QString &name) { return following.startsWith(name); }))
            continue;
        if (following.startsWith(QLatin1String("#x"))) {
            // The two prefixes cover 0x0000 to 0x001F in four-digit form. Other hexadecimal
            // references, such as "&#x00e9;", are left alone.
            const bool control =
                following.startsWith(QLatin1String("#x000")) || following.startsWith(QLatin1String("#x001"));
            const bool kept = std::any_of(keptControls.cbegin(), keptControls.cend(),
                                          [&](const QString &reference) { return following.startsWith(reference); });
            // A four-digit reference is eight characters long from the ampersand to the semicolon,
            // and the whole of it gives way to one hyphen.
            if (control && !kept)
                text.replace(index, 8, QStringLiteral("-"));
            continue;
        }
        // The loop goes on at the "a" of the inserted "&amp;", so the new ampersand is not looked
        // at again.
        text.replace(index, 1, QStringLiteral("&amp;"));
    }
    return text.toUtf8();
}

// A file that cannot be opened is refused with the same error as one with a different root
// element. The "version" attribute is not checked, since files without it are read as version 0.
bool TWLibraryV1Importer::isLibraryOfThisVersion(const QUrl &url, foundation::Error *error) const
{
    // Its first element is enough: the repairs the import makes concern what comes later.
    QFile file(url.toLocalFile());
    bool isLibrary = false;
    if (file.open(QIODevice::ReadOnly)) {
        QXmlStreamReader reader(&file);
        // A parse error also ends the loop, because atEnd turns true then; the current token is no
        // start element in that case and the file is refused.
        while (!reader.atEnd() && !reader.isStartElement())
            reader.readNext();
        isLibrary = reader.isStartElement() && reader.name() == QLatin1String("library");
    }
    if (!isLibrary && error)
        *error = notALibraryError(
            url, foundation::stringWithFormat(
                     localized("Brambly Library 1 keeps its library in the file \u201c%@\u201d; choose that file, or a "
                               "zip archive of it."),
                     TWLibraryV1Format::dataFileName));
    return isLibrary;
}

// Runs the import from reading the file to the final save and decides whether it succeeded. There
// is no rollback here: what was loaded before a failure or a cancel stays in the context, and the
// caller's undo group is the way back. The progress panel may be null, so each use of it is
// guarded.
bool TWLibraryV1Importer::rawImportError(foundation::Error *error)
{
    if (dataFileURL().isEmpty())
        return false;
    LibraryDocument *document = libraryDocument();
    TWLibraryManagedObjectContext *context = destinationManagedObjectContext();
    if (!document || !context)
        return false;
    // Fetched or inserted once per run and then shared: the media loop sets this same object as
    // creationReason on each medium it loads.
    m_upgradeReason = TWManagedMediaCreationReason::fetchOrInsertReasonWithType(
        TWCreationReasonTypeUpgradedFromEarlierVersion, dataFileURL().toString(), *context);

    m_progressPanel = TWHUDProgressPanelWindowController::createHUDWindowControllerForDocument(document);
    if (m_progressPanel) {
        m_progressPanel->setTitle(localized("Importing Version 1 Library..."));
        m_progressPanel->setAnimatedIconBaseName(QStringLiteral("importing"));
        m_progressPanel->setDuration(0.35);
        m_progressPanel->setLeftImagePath(QStringLiteral("hud-icon-bl1"));
        m_progressPanel->setIndeterminate(true);
        m_progressPanel->setHideStatusAndCancel(false);
        // Nothing polls the panel until pump runs, so the button stays off while the file is being
        // read.
        m_progressPanel->setCancelButtonEnabled(false);
    }

    QFile file(dataFileURL().toLocalFile());
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = foundation::Error::posixError(ENOENT, file.fileName());
        // The modal session has not begun at this point, so the panel is simply dropped; the end
        // of the method has to close the session first.
        m_progressPanel.reset();
        return false;
    }
    const QByteArray data = file.readAll();
    file.close();
    if (m_progressPanel) {
        m_progressPanel->setIndeterminate(false);
        m_progressPanel->setCancelButtonEnabled(true);
    }

    bool loaded = false;
    foundation::Error failure;
    // The strict parse comes first so that a well-formed file is read exactly as it stands. Only
    // after it fails is a repaired copy tried, and recovery mode, which may drop damaged parts, is
    // left for data the repair could not decode.
    xmlDoc *xml = parse(data, 0);
    if (!xml) {
        const QByteArray repaired = xmlDataByAttemptingToFixBadXMLInShelvesWithAmpersandsInXMLData(data);
        xml = repaired.isEmpty() ? parse(data, XML_PARSE_RECOVER) : parse(repaired, 0);
    }
    if (!xml) {
        const xmlError *last = xmlGetLastError();
        failure = foundation::Error(TW::TWErrorDomain, 0,
                                    {{foundation::LocalizedDescriptionKey,
                                      last && last->message ? QString::fromUtf8(last->message).trimmed()
                                                            : localized("The version 1 file is not readable XML.")}});
    } else {
        // Exceptions are turned into an error inside this block so that control still reaches
        // xmlFreeDoc; libxml2 is a C library and its tree does not free itself.
        try {
            xmlNode *root = xmlDocGetRootElement(xml);
            xmlNode *items = root ? lastChildNamed(root, "items") : nullptr;
            if (items) {
                const QList<xmlNode *> children = elementChildren(items);
                // The same lookup decides in loadMediumChildrenOfV1XMLElement which elements are
                // read, so this number can be compared with the scanned count at the end. Three
                // books, two movies and one software item make 5 expected and 1 skipped.
                m_expectedItemCount = std::count_if(children.cbegin(), children.cend(), [](xmlNode *child) {
                    return TWLibraryV1Format::mediaTypesByItemElementName().contains(nodeName(child));
                });
                // Elements named "unknown" are neither read nor mentioned in the summary.
                const qint64 unreadKinds = std::count_if(children.cbegin(), children.cend(), [](xmlNode *child) {
                    const QString name = nodeName(child);
                    return name != QLatin1String("unknown") &&
                           !TWLibraryV1Format::mediaTypesByItemElementName().contains(name);
                });
                // Kinds this version does not keep are said to be skipped, not taken for a failed import.
                if (unreadKinds > 0)
                    addSummaryNote(foundation::stringWithFormat(
                        localized("%ld items of kinds this version does not read (such as software) were skipped."),
                        long(unreadKinds)));
            }
            // Has to come before loading, as pump runs this modal session to notice a cancel.
            if (m_progressPanel)
                m_progressPanel->orderInProgressPanelAndBeginModalSession();
            loadFromXMLDocument(xml);
            // Also reached when the load stopped early on a cancel or found no items; it means
            // only that no exception came through.
            loaded = true;
        } catch (const std::exception &exception) {
            const auto *ours = dynamic_cast<const foundation::Exception *>(&exception);
            failure = foundation::Error(
                TW::TWErrorDomain, 0,
                {{foundation::LocalizedDescriptionKey, ours ? ours->reason() : QString::fromUtf8(exception.what())}});
        }
        // After this no xmlNode pointer from the tree may be used; the loaders keep UUIDs and
        // managed objects, not nodes.
        xmlFreeDoc(xml);
    }

    if (m_progressPanel) {
        m_progressPanel->setCancelButtonEnabled(false);
        m_progressPanel->setIndeterminate(true);
    }
    // Saves whatever was loaded, even after an exception or a cancel. If the load itself failed,
    // its error is the one reported, not that of this save.
    foundation::Error saveError;
    const bool saved = context->save(&saveError);
    const qint64 scanned = scannedSourceObjectCountsByEntityName().countForObject(physicalMediumEntity);
    bool result = false;
    // A cancel is the user's choice and counts as success, with a summary note. Otherwise the
    // counts must agree: 4 scanned of 5 expected is a failure. An item is counted as scanned
    // before anything in it can throw, so one skipped for an exception does not cause a mismatch.
    if (loaded && saved && (isCancelled() || scanned == m_expectedItemCount)) {
        result = true;
    } else if (loaded && saved) {
        failure = foundation::Error(
            TW::TWErrorDomain, 0,
            {{foundation::LocalizedDescriptionKey,
              foundation::stringWithFormat(localized("Could only load %ld of %ld items from version 1 file."),
                                           long(scanned), long(m_expectedItemCount))}});
    } else if (loaded) {
        // When loading failed, `failure` already holds the reason and is left as it is.
        failure = saveError;
    }
    if (!result && error)
        *error = failure;
    // The text holds because pump, which notices the cancel, is called from the media loop, and
    // loadFromXMLDocument returns before shelves and borrowers once the flag is set.
    if (isCancelled())
        addSummaryNote(localized("The import was cancelled: shelves and borrowers were not imported."));
    if (m_progressPanel) {
        // The modal session must end before the panel is released.
        m_progressPanel->orderOutProgressPanelAndEndModalSession();
        m_progressPanel.reset();
    }
    return result;
}

// A root of another name, or a file without "items", loads nothing and raises no error. Shelves
// and borrowers only make sense with media to refer to, so they are not read without an "items"
// element.
void TWLibraryV1Importer::loadFromXMLDocument(xmlDoc *document)
{
    xmlNode *root = xmlDocGetRootElement(document);
    if (!root || nodeName(root) != QLatin1String("library"))
        return;
    bool hasVersion = false;
    const QString version = attribute(root, "version", &hasVersion);
    // A missing or non-numeric version becomes 0, and version 0 changes what the attributes
    // "edition", "format" and "special" mean in mediumWithType.
    m_fileVersion = hasVersion ? version.trimmed().toLongLong() : 0;
    xmlNode *items = lastChildNamed(root, "items");
    if (!items)
        return;
    // Two maps with different jobs: this one finds media the library already held, so they are
    // updated and not inserted twice, while m_mediaOfThisFileByUUID holds the media read from this
    // file, which shelves and loans refer to.
    m_existingMediaByUUID = uniqueValuesOfKey(QStringLiteral("uuidString"), physicalMediumEntity);
    m_mediaOfThisFileByUUID.clear();
    loadMediumChildrenOfV1XMLElement(items);
    if (isCancelled())
        return;
    if (xmlNode *shelves = lastChildNamed(root, "shelves"))
        loadShelves(shelves);
    if (xmlNode *borrowers = lastChildNamed(root, "borrowers"))
        loadBorrowers(borrowers);
}

// Lets the interface run, saves the work so far and notices a cancel. Without a panel it neither
// saves nor runs a session and only reports the flag.
bool TWLibraryV1Importer::pump()
{
    if (!m_progressPanel)
        return !isCancelled();
    if (m_progressPanel->runModalSession() != appkit::ModalSession::Continue)
        setCancelled(true);
    foundation::Error error;
    // A failed save stops the import through the cancel flag. The error is not kept here; the
    // final save in rawImportError reports one if it fails as well.
    if (!destinationManagedObjectContext()->save(&error))
        setCancelled(true);
    // The second turn catches a click on Cancel made while the save was blocking the interface.
    if (m_progressPanel->runModalSession() != appkit::ModalSession::Continue)
        setCancelled(true);
    return !isCancelled();
}

// Loads the items one by one and keeps going past a bad one. Elements of other kinds are passed
// over before the scanned count, the progress and the pump.
void TWLibraryV1Importer::loadMediumChildrenOfV1XMLElement(xmlNode *items)
{
    const QList<xmlNode *> children = elementChildren(items);
    for (xmlNode *child : children) {
        const QString mediaType = TWLibraryV1Format::mediaTypesByItemElementName().value(nodeName(child));
        if (mediaType.isEmpty())
            continue;
        // Caught per item, so one unreadable item costs only itself; without this the exception
        // would end the whole load in rawImportError.
        try {
            if (const auto medium = mediumWithType(mediaType, child))
                medium->setValueForKey(foundation::objectValue(m_upgradeReason), QStringLiteral("creationReason"));
        } catch (const std::exception &exception) {
            const auto *ours = dynamic_cast<const foundation::Exception *>(&exception);
            foundation::logToSystem(
                foundation::stringWithFormat(QStringLiteral("We're skipping loading an item, because of cryptic error "
                                                            "reason '%@'"),
                                             ours ? ours->reason() : QString::fromUtf8(exception.what())));
        }
        const qint64 scanned = scannedSourceObjectCountsByEntityName().countForObject(physicalMediumEntity);
        if (m_progressPanel)
            m_progressPanel->setNormalizedProgress(double(scanned) / double(children.size()));
        // Each pass that gets here has raised the count by exactly one, so no multiple of
        // itemsPerPump is missed or met twice.
        if (scanned % itemsPerPump == 0)
            pump();
        if (isCancelled())
            break;
    }
}

// Covers are looked for beside the data file, so a library opened from another place brings its
// own images. "Plain Covers" wins over its parent when both hold JPEG files. A found folder is
// remembered; when there is none the result stays empty and the next medium looks again.
QString TWLibraryV1Importer::imagesFolder()
{
    if (!m_imagesFolder.isEmpty())
        return m_imagesFolder;
    const QDir libraryFolder = QFileInfo(dataFileURL().toLocalFile()).absoluteDir();
    const QString images = libraryFolder.filePath(QStringLiteral("Images"));
    const QString plainCovers = QDir(images).filePath(QStringLiteral("Plain Covers"));
    if (folderHoldsJPEG(plainCovers))
        m_imagesFolder = plainCovers;
    else if (folderHoldsJPEG(images))
        m_imagesFolder = images;
    return m_imagesFolder;
}

// Finds or inserts the medium for one item element and fills it: attributes in document order,
// then the parts that depend on them or sit in child elements. Throws when no medium can be
// inserted, which the media loop answers by skipping the item.
std::shared_ptr<TWManagedPhysicalMedium> TWLibraryV1Importer::mediumWithType(const QString &mediaType, xmlNode *element)
{
    LibraryDocument *document = libraryDocument();
    TWLibraryManagedObjectContext *context = destinationManagedObjectContext();
    // Counted before anything can throw, because rawImportError compares this count with the
    // number of items it expected.
    scannedSourceObjectCountsByEntityName().add(physicalMediumEntity);

    const QString uuid = acceptedUUID(attribute(element, "uuid"));
    auto medium = std::dynamic_pointer_cast<TWManagedPhysicalMedium>(m_existingMediaByUUID.value(uuid));
    const bool isNew = !medium;
    // Values of an existing medium are set with undo so the old ones can come back. A new medium
    // needs none: undoing its insertion deletes it along with its values.
    const bool undo = !isNew;
    if (isNew) {
        medium = std::dynamic_pointer_cast<TWManagedPhysicalMedium>(
            context->insertNewObjectForEntityForName(physicalMediumEntity));
        if (!medium)
            throw foundation::Exception(foundation::InternalErrorException, QStringLiteral("no physical medium"));
        // The UUID goes in before the undo step is registered, since that step finds the medium by
        // it.
        medium->setValueForKey(uuid, QStringLiteral("uuidString"));
        registerDeleteByUUID(document, TWManagedPhysicalMedium::classObject(), uuid);
    }
    m_mediaOfThisFileByUUID.insert(uuid, medium);

    bool changed = medium->setValue(mediaType, QStringLiteral("type"), undo);
    // Only a new medium is placed under the document's library; an existing one keeps its root
    // shelf.
    if (isNew)
        medium->setRootShelf(document->library());

    const coredata::EntityDescription *entity = medium->entity();
    // Writes only attributes the model has and only values that differ. Importing the same file
    // again thus adds no undo step for an equal value and does not count it as a modification.
    auto set = [&](const QString &key, const QVariant &value) {
        if (!entity->attribute(key) || medium->valueForKey(key) == value)
            return;
        changed |= medium->setValue(value, key, undo);
    };
    QString special;
    for (xmlAttr *property = element->properties; property; property = property->next) {
        // xmlAttr and xmlNode begin with the same fields, the name among them, which is what makes
        // this cast usable.
        const QString name = nodeName(reinterpret_cast<xmlNode *>(property));
        const QString text = attribute(element, reinterpret_cast<const char *>(property->name));
        if (TWLibraryV1Format::ignoredAttributeNames().contains(name))
            continue;
        // In a version 0 file "edition" holds the format and "format" the features. This has to be
        // settled before the translation table, which sends "edition" to the editions and does not
        // know "format".
        if (m_fileVersion == 0 && name == QLatin1String("edition")) {
            set(QStringLiteral("formatSingularString"), text);
            continue;
        }
        if (m_fileVersion == 0 && name == QLatin1String("format")) {
            set(QStringLiteral("featuresCompositeString"), text);
            continue;
        }
        // Held back until the loop is done: attributes come in document order, and an editions
        // value might still follow and overwrite the word.
        if (m_fileVersion == 0 && name == QLatin1String("special")) {
            special = text;
            continue;
        }
        const QString key = TWLibraryV1Format::readerTranslation().value(name);
        if (key.isEmpty()) {
            foundation::logToSystem(foundation::stringWithFormat(
                QStringLiteral("WARNING: MUST FIX -- xmlAttributeName %@ was NOT found in our update translation "
                               "dictionaries."),
                name));
            continue;
        }
        // Goes to creationDate and is counted in seconds, so it is taken out before
        // valueForAttribute would read it as day, month and year.
        if (key == QLatin1String("created")) {
            const QDateTime created = TWLibraryV1Format::dateFromReferenceSeconds(text);
            if (created.isValid())
                set(QStringLiteral("creationDate"), created);
        } else if (key == QLatin1String("players")) {
            qint64 minimum = 0, maximum = 0;
            // One text fills two attributes: "2-4" sets the minimum to 2 and the maximum to 4.
            // Text without a leading number leaves both untouched.
            if (TWLibraryV1Format::playersFromText(text, &minimum, &maximum)) {
                set(QStringLiteral("minimumPlayers"), minimum);
                set(QStringLiteral("maximumPlayers"), maximum);
            }
        } else if (const coredata::AttributeDescription *description = entity->attribute(key)) {
            const QVariant value = TWLibraryV1Format::valueForAttribute(*description, text);
            // Invalid here means a date that did not parse or a type without a rule; the medium
            // then keeps what it had.
            if (value.isValid())
                set(key, value);
            // An ASIN can also be a book's ISBN, so one text may fill both attributes; an empty
            // result from the helper leaves the ISBN alone.
            if (key == QLatin1String("asin")) {
                const QString isbn = BK::isbnStringForUnknownNumericIdentifierString(text);
                if (!isbn.isEmpty())
                    set(QStringLiteral("isbn"), isbn);
            }
        }
    }
    // Version 0 marked special editions with a number; the word goes first among the editions.
    if (m_fileVersion == 0 && !special.isEmpty() && qRound(special.toFloat()) != 0) {
        // Editions are separated by line breaks: "Widescreen" becomes "Special" followed by
        // "Widescreen" on the next line. An edition already containing the word in any letter case
        // prevents a second one, which also keeps a repeated import from adding it again.
        const QString editions = medium->valueForKey(QStringLiteral("editionsCompositeString")).toString();
        if (!editions.contains(QLatin1String("special"), Qt::CaseInsensitive))
            set(QStringLiteral("editionsCompositeString"),
                editions.isEmpty() ? localized("Special") : localized("Special") + QLatin1Char('\n') + editions);
    }

    if (const QString folder = imagesFolder(); !folder.isEmpty()) {
        // Covers are named after the UUID in upper case. An item that was given a fresh UUID
        // therefore finds no cover file.
        QFile cover(QDir(folder).filePath(uuid + QStringLiteral(".jpg")));
        if (cover.open(QIODevice::ReadOnly)) {
            const QByteArray data = cover.readAll();
            // An empty file does not wipe out a cover, and identical bytes are not written again,
            // which would mark the medium as modified.
            if (!data.isEmpty() && medium->plainCoverImageData() != data) {
                changed |= medium->setValue(data, QStringLiteral("plainCoverImageData"), undo);
                changed |= medium->setValue(true, QStringLiteral("coverImageIsCustom"), undo);
            }
        }
    }

    // A missing "notes" element leaves existing notes alone.
    if (xmlNode *notes = lastChildNamed(element, "notes"))
        set(QStringLiteral("notes"), textContent(notes));

    // The rich text becomes HTML in one of two places: the Amazon synopsis when the medium has an
    // ASIN, else the user's own synopsis. The choice reads the medium's asin value, so this has to
    // follow the attribute loop.
    if (xmlNode *description = lastChildNamed(element, "description")) {
        const std::unique_ptr<QTextDocument> rich = TW::attributedStringFromRTF(textContent(description));
        // The reader keeps text and styles only; Qt escapes the text, and no link or object survives.
        const QString html = rich && !rich->isEmpty() ? rich->toHtml() : QString();
        if (!html.isEmpty()) {
            if (!medium->valueForKey(QStringLiteral("asin")).toString().isEmpty()) {
                const auto synopses = medium->amazonSynopses();
                std::shared_ptr<TWManagedAbstractSynopsis> synopsis;
                // A single existing synopsis is updated in place. With none or several, a new one
                // is inserted and the medium's list is set to that one alone.
                const bool existed = synopses.size() == 1;
                if (existed)
                    synopsis = synopses.first();
                else
                    synopsis = std::dynamic_pointer_cast<TWManagedAbstractSynopsis>(
                        context->insertNewObjectForEntityForName(QStringLiteral("Synopsis")));
                if (synopsis) {
                    bool synopsisChanged = false;
                    // `existed` serves as the undo flag, so the values of a newly inserted
                    // synopsis are set without undo steps of their own.
                    for (const auto &[key, value] :
                         {std::pair<QString, QVariant>{QStringLiteral("source"), localized("Amazon")},
                          {QStringLiteral("htmlString"), html},
                          {QStringLiteral("order"), 100.0}})
                        if (synopsis->valueForKey(key) != value)
                            synopsisChanged |= synopsis->setValue(value, key, existed);
                    changed |= synopsisChanged;
                    if (!existed)
                        changed |= medium->setValue(QVariantList{foundation::objectValue(synopsis)},
                                                    QStringLiteral("amazonSynopses"), undo);
                }
            } else {
                // The user's synopsis is a single object, so it is reused when present, and
                // written only if its HTML differs.
                auto synopsis = std::static_pointer_cast<TWManagedAbstractSynopsis>(medium->userSynopsis());
                const bool existed = bool(synopsis);
                if (!existed)
                    synopsis = std::dynamic_pointer_cast<TWManagedAbstractSynopsis>(
                        context->insertNewObjectForEntityForName(QStringLiteral("UserSynopsis")));
                if (synopsis) {
                    if (synopsis->valueForKey(QStringLiteral("htmlString")).toString() != html)
                        changed |= synopsis->setValue(html, QStringLiteral("htmlString"), existed);
                    if (!existed)
                        changed |=
                            medium->setValue(foundation::objectValue(synopsis), QStringLiteral("userSynopsis"), undo);
                }
            }
        }
    }

    bool hasStatus = false;
    const QString statusText = attribute(element, "status", &hasStatus);
    // Absent or non-numeric status counts as 0, which schedules nothing. For 1 to 5 and 21 the
    // medium is handed to the document's Amazon helper, if there is one; by now its attributes are
    // filled in.
    const int status = hasStatus ? statusText.trimmed().toInt() : 0;
    if (((status >= 1 && status <= 5) || status == 21) && document->amazonHelper())
        document->amazonHelper()->scheduledOperationToUpdateMedium(medium);

    // A medium counts as inserted or as modified, not both; one that already matched the file
    // appears only in the scanned count.
    if (isNew)
        insertedManagedObjectCountsByEntityName().add(physicalMediumEntity);
    else if (changed)
        modifiedManagedObjectCountsByEntityName().add(physicalMediumEntity);
    return medium;
}

// Merges the file's shelves into the library by UUID. Media are added to a shelf that exists
// already but not taken off it, so what the user put there since stays.
void TWLibraryV1Importer::loadShelves(xmlNode *shelves)
{
    LibraryDocument *document = libraryDocument();
    auto existing = uniqueValuesOfKey(QStringLiteral("uuidString"), yourShelfEntity);
    for (xmlNode *element : elementChildren(shelves)) {
        scannedSourceObjectCountsByEntityName().add(yourShelfEntity);
        const QString uuid = acceptedUUID(attribute(element, "uuid"));
        auto shelf = std::dynamic_pointer_cast<TWManagedYourShelf>(existing.value(uuid));
        const bool isNew = !shelf;
        // New shelves go directly under the document's library, and their values are set without
        // undo because undoing the insertion deletes the shelf.
        if (isNew) {
            shelf = TWManagedShelf::insertNewShelfInRootShelf<TWManagedYourShelf>(document->library());
            if (!shelf)
                continue;
            shelf->setValueForKey(uuid, QStringLiteral("uuidString"));
            registerDeleteByUUID(document, TWManagedYourShelf::classObject(), uuid);
            // A later element with the same UUID then extends this shelf and does not insert
            // another.
            existing.insert(uuid, shelf);
        }
        bool changed = false;
        const QString name = attribute(element, "name");
        if (shelf->valueForKey(QStringLiteral("name")).toString() != name)
            changed |= shelf->setValue(name, QStringLiteral("name"), !isNew);

        // The relationship is set as one complete list, so the present members have to be
        // collected first; a list of the new ones alone would drop them.
        QVariantList members;
        QSet<const coredata::ManagedObject *> present;
        for (const auto &member : shelf->includedMedia()) {
            members.append(foundation::objectValue(member));
            present.insert(member.get());
        }
        bool added = false;
        for (xmlNode *link : elementChildren(element)) {
            // Upper case matches the keys written by mediumWithType. A link to an item that was
            // not read finds nothing and is passed over. With A and B on the shelf, links to B, C
            // and C leave A, B and C.
            const auto medium = m_mediaOfThisFileByUUID.value(attribute(link, "uuid").toUpper());
            if (medium && !present.contains(medium.get())) {
                members.append(foundation::objectValue(medium));
                present.insert(medium.get());
                added = true;
            }
        }
        // Set once after the links are read, so a shelf gains one undo step at most for its
        // members, and none when nothing was added.
        if (added)
            changed |= shelf->setValue(members, QStringLiteral("includedMedia"), !isNew);
        if (isNew)
            insertedManagedObjectCountsByEntityName().add(yourShelfEntity);
        else if (changed)
            modifiedManagedObjectCountsByEntityName().add(yourShelfEntity);
    }
}

// Turns each borrower into a friend library and each of its child elements into a loan of a medium
// from this file. A borrower whose record ID is known is reused, so importing again does not
// double the friends.
void TWLibraryV1Importer::loadBorrowers(xmlNode *borrowers)
{
    LibraryDocument *document = libraryDocument();
    TWLibraryManagedObjectContext *context = destinationManagedObjectContext();
    // Friends are known by the address-book record they stand for, when the model keeps it.
    const coredata::EntityDescription *friendDescription = destinationModel()->entity(friendEntity);
    const bool keepsRecordID =
        friendDescription && friendDescription->attribute(QStringLiteral("addressBookUniqueIDString"));
    // If the model has no record ID the map stays empty and each borrower element makes a new
    // friend.
    auto existing = keepsRecordID ? uniqueValuesOfKey(QStringLiteral("addressBookUniqueIDString"), friendEntity)
                                  : QHash<QString, std::shared_ptr<coredata::ManagedObject>>();
    const coredata::EntityDescription *loanDescription = destinationModel()->entity(loanEntity);

    for (xmlNode *element : elementChildren(borrowers)) {
        scannedSourceObjectCountsByEntityName().add(friendEntity);
        const QString recordID = attribute(element, "id");
        auto friendLibrary = std::dynamic_pointer_cast<TWManagedLibrary>(existing.value(recordID));
        // An empty record ID identifies nobody, so it does not match even a friend stored with an
        // empty one.
        if (!friendLibrary || recordID.isEmpty()) {
            friendLibrary =
                std::dynamic_pointer_cast<TWManagedLibrary>(context->insertNewObjectForEntityForName(friendEntity));
            if (!friendLibrary)
                continue;
            // A friend's library is its own root shelf, unlike the user's shelves and media, which
            // are placed under the document's library.
            friendLibrary->setValueForKey(foundation::objectValue(friendLibrary), QStringLiteral("rootShelf"));
            if (keepsRecordID)
                friendLibrary->setValueForKey(recordID, QStringLiteral("addressBookUniqueIDString"));
            if (friendDescription->attribute(QStringLiteral("shouldAttemptToLoadSharedLibrary")))
                friendLibrary->setValueForKey(false, QStringLiteral("shouldAttemptToLoadSharedLibrary"));
            // The file gives no UUID for a borrower, so the undo step relies on the one the new
            // object already has.
            registerDeleteByUUID(document, TWManagedFriend::classObject(),
                                 friendLibrary->valueForKey(QStringLiteral("uuidString")).toString());
            insertedManagedObjectCountsByEntityName().add(friendEntity);
            // Lets a second borrower element with the same ID add its loans to this friend.
            if (!recordID.isEmpty())
                existing.insert(recordID, friendLibrary);
        }

        for (xmlNode *loanElement : elementChildren(element)) {
            scannedSourceObjectCountsByEntityName().add(loanEntity);
            // Media come from this file's map, so a loan of an item that was not read is counted
            // as scanned and then skipped.
            const auto medium = m_mediaOfThisFileByUUID.value(attribute(loanElement, "mediaID").toUpper());
            if (!medium)
                continue;
            auto loan = std::dynamic_pointer_cast<TWLibraryDocumentManagedObject>(
                foundation::sharedObjectInValue(medium->valueForKey(QStringLiteral("loan"))));
            // A loan is updated only if the medium is already lent to this same friend. Lent to
            // someone else, or not lent, it goes through loanWithPhysicalMedium. The cast brings
            // both pointers to one type for the comparison.
            const bool updated =
                loan && foundation::sharedObjectInValue(loan->valueForKey(QStringLiteral("borrower"))) ==
                            std::static_pointer_cast<foundation::KeyValueObject>(friendLibrary);
            if (!updated)
                loan = std::dynamic_pointer_cast<TWLibraryDocumentManagedObject>(
                    TWManagedLoan::loanWithPhysicalMedium(medium, friendLibrary, true));
            if (!loan)
                continue;
            bool changed = false;
            // As with media, only attributes the model has and values that differ are written.
            // `updated` is the undo flag: changes to an earlier loan can be undone one by one,
            // those to a new loan are set without undo.
            auto setLoanValue = [&](const QString &key, const QVariant &value) {
                if (loanDescription->attribute(key) && loan->valueForKey(key) != value)
                    changed |= loan->setValue(value, key, updated);
            };
            // The notes of a loan are the text inside its element, not an attribute.
            setLoanValue(QStringLiteral("notes"), textContent(loanElement));
            const QDateTime due = TWLibraryV1Format::dateFromDayMonthYear(attribute(loanElement, "dueDate"));
            // A missing or unreadable due date clears the one an existing loan had, unlike a
            // medium's dates, which stay as they were in that case.
            setLoanValue(QStringLiteral("dueDate"), due.isValid() ? QVariant(due) : QVariant());
            // A missing or non-numeric reminder becomes 0.
            setLoanValue(QStringLiteral("remindBeforeDays"), attribute(loanElement, "reminder").toLongLong());
            if (!updated)
                insertedManagedObjectCountsByEntityName().add(loanEntity);
            else if (changed)
                modifiedManagedObjectCountsByEntityName().add(loanEntity);
        }
    }
}
