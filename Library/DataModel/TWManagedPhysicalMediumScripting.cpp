// The item as scripts see it: the tables between scripting class names, entities, media types and element keys,
// the item's scripting class, its scripting-only keys, and the media type a free text names.

#include "TWManagedPhysicalMedium.h"

#include "BKStringExtensions.h"
#include "Bundle.h"
#include "KeyValueCoding.h"
#include "LibraryDocumentAmazonHelperInterface.h"
#include "LibraryDocumentInterface.h"
#include "ManagedObjectContext.h"
#include "PropertyList.h"
#include "PropertyListSerialization.h"
#include "ScriptCommand.h"
#include "SortDescriptor.h"
#include "TWAppleScriptClassNames.h"
#include "TWManagedLibrary.h"
#include "TWManagedShelf.h"
#include "UniformType.h"

#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QUrl>
#include <QtGui/QImageReader>
#include <QtGui/QTextDocument>

namespace {

// Connects items to scripting: fixed tables translate between scripting class names, entities,
// media types and element keys, and the item's methods answer scripts through them. The tables are
// built on first use and do not change afterwards. Keys that exist for scripts alone arrive at
// valueForUndefinedKey and setValueForUndefinedKey, which handle a few fixed names first, then
// strip the scripting suffix and exchange the remaining key's text as a list of lines. Separately,
// mediaTypeSuggestedByString matches free text against the names of each native type.
struct ScriptingClass {
    QString className;
    QString entityName;
    QString mediaType;
};

// Rows with an empty media type stand for an entity as a whole, the others for one media type
// within it. The names must be unique, because scriptingClassNamed indexes the list by them and a
// later duplicate would replace the earlier row.
const QList<ScriptingClass> &scriptingClasses()
{
    static const QList<ScriptingClass> classes{
        {TWAppleScriptClassNameMedium, TWMediumEntityName, {}},
        {QStringLiteral("book"), TWMediumEntityName, QStringLiteral("Book")},
        {QStringLiteral("movie"), TWMediumEntityName, QStringLiteral("Movie")},
        {QStringLiteral("music"), TWMediumEntityName, QStringLiteral("Music")},
        {QStringLiteral("video game"), TWMediumEntityName, QStringLiteral("VideoGame")},
        {QStringLiteral("software"), TWMediumEntityName, QStringLiteral("Software")},
        {QStringLiteral("toy"), TWMediumEntityName, QStringLiteral("Toy")},
        {QStringLiteral("tool"), TWMediumEntityName, QStringLiteral("Tool")},
        {QStringLiteral("apparel"), TWMediumEntityName, QStringLiteral("Apparel")},
        {QStringLiteral("gadget"), TWMediumEntityName, QStringLiteral("Gadget")},
        {TWAppleScriptClassNameITunesMedium, QStringLiteral("ITunesCollection"), {}},
        {QStringLiteral("iTunes audiobook"), QStringLiteral("ITunesCollection"), QStringLiteral("iTunesAudiobook")},
        {QStringLiteral("iTunes music"), QStringLiteral("ITunesCollection"), QStringLiteral("iTunesAlbum")},
        {QStringLiteral("iTunes movie"), QStringLiteral("ITunesCollection"), QStringLiteral("iTunesMovie")},
        {QStringLiteral("iTunes show"), QStringLiteral("ITunesCollection"), QStringLiteral("iTunesShow")},
        {QStringLiteral("iTunes book"), QStringLiteral("ITunesBook"), QStringLiteral("iTunesBook")},
        {TWAppleScriptClassNameShelf, QStringLiteral("Shelf"), {}},
        {TWAppleScriptClassNameUserShelf, QStringLiteral("YourShelf"), {}},
        {TWAppleScriptClassNameFriend, QStringLiteral("Friend"), {}},
        {TWAppleScriptClassNameLoan, QStringLiteral("Loan"), {}},
    };
    return classes;
}

// The table holds pointers into the static list of scriptingClasses, which stay valid because that
// list is constant and lives as long as the process. An unknown name gives a null pointer, which
// callers must check; the lookup is case-sensitive.
const ScriptingClass *scriptingClassNamed(const QString &className)
{
    static const QHash<QString, const ScriptingClass *> byName = [] {
        QHash<QString, const ScriptingClass *> table;
        for (const ScriptingClass &entry : scriptingClasses())
            table.insert(entry.className, &entry);
        return table;
    }();
    return byName.value(className);
}

// Element key -> media type, in both directions.
const QList<std::pair<QString, QString>> &elementKeys()
{
    // Both columns are free of duplicates, so the first match is the right one whichever way the
    // list is searched. A repeated media type would make its second key unreachable from
    // appleScriptKeyNameForMediaType.
    static const QList<std::pair<QString, QString>> keys{
        {QStringLiteral("booksForAppleScript"), QStringLiteral("Book")},
        {QStringLiteral("moviesForAppleScript"), QStringLiteral("Movie")},
        {QStringLiteral("musicForAppleScript"), QStringLiteral("Music")},
        {QStringLiteral("videoGamesForAppleScript"), QStringLiteral("VideoGame")},
        {QStringLiteral("softwareForAppleScript"), QStringLiteral("Software")},
        {QStringLiteral("toysForAppleScript"), QStringLiteral("Toy")},
        {QStringLiteral("toolsForAppleScript"), QStringLiteral("Tool")},
        {QStringLiteral("gadgetsForAppleScript"), QStringLiteral("Gadget")},
        {QStringLiteral("apparelForAppleScript"), QStringLiteral("Apparel")},
        {QStringLiteral("iTunesAudiobooksForAppleScript"), QStringLiteral("iTunesAudiobook")},
        {QStringLiteral("iTunesMusicForAppleScript"), QStringLiteral("iTunesAlbum")},
        {QStringLiteral("iTunesMoviesForAppleScript"), QStringLiteral("iTunesMovie")},
        {QStringLiteral("iTunesShowsForAppleScript"), QStringLiteral("iTunesShow")},
        {QStringLiteral("iTunesBooksForAppleScript"), QStringLiteral("iTunesBook")},
    };
    return keys;
}

// The scripting class name and four-character code of each native type.
const QHash<QString, std::pair<QString, QString>> &scriptingClassesByType()
{
    // The class names repeat those in scriptingClasses, so that a name answered by className leads
    // back to the same media type: "VideoGame" gives "video game", and that gives "VideoGame"
    // again. Keep the two tables in step. Types absent here, the iTunes ones among them, are
    // reported as the general medium class.
    static const QHash<QString, std::pair<QString, QString>> classes{
        {QStringLiteral("Book"), {QStringLiteral("book"), QStringLiteral("B00K")}},
        {QStringLiteral("Movie"), {QStringLiteral("movie"), QStringLiteral("M0VE")}},
        {QStringLiteral("Music"), {QStringLiteral("music"), QStringLiteral("MUS3")}},
        {QStringLiteral("Software"), {QStringLiteral("software"), QStringLiteral("WR3Z")}},
        {QStringLiteral("VideoGame"), {QStringLiteral("video game"), QStringLiteral("V1DE")}},
        {QStringLiteral("Toy"), {QStringLiteral("toy"), QStringLiteral("AT0Y")}},
        {QStringLiteral("Gadget"), {QStringLiteral("gadget"), QStringLiteral("3LCT")}},
        {QStringLiteral("Tool"), {QStringLiteral("tool"), QStringLiteral("T00L")}},
        {QStringLiteral("Apparel"), {QStringLiteral("apparel"), QStringLiteral("CL07")}},
    };
    return classes;
}

const QString mediumClassCode = QStringLiteral("M3BK");
const QString primaryDescriptionKey = QStringLiteral("primaryDescriptionAttributedString");

// Each native type with the texts that name it: the format names the recognition resource lists for it, the type
// itself and its display names.
using RecognitionStrings = QList<std::pair<QString, QStringList>>;

// Built once, in the order of the native media types. If the resource is missing or has another
// shape, each type still has its own name and display names to be recognized by. The display names
// stay as they were at the first call.
const RecognitionStrings &recognitionStrings()
{
    static const RecognitionStrings table = [] {
        QVariantMap formatsByType;
        const QString path = foundation::Bundle::main().pathForResource(
            QStringLiteral("localizedRecognizedStringsToStandardizedPhysicalFormats"), QStringLiteral("plist"));
        if (!path.isEmpty())
            formatsByType = foundation::propertyListValue<QVariantMap>(
                                foundation::PropertyListSerialization::propertyListWithContentsOfFile(path))
                                .value_or(QVariantMap());
        RecognitionStrings strings;
        for (const QString &mediaType : TWManagedPhysicalMedium::bramblyLibraryNativeMediaTypes()) {
            QStringList texts;
            const QVariantList formats =
                foundation::propertyListValue<QVariantList>(formatsByType.value(mediaType)).value_or(QVariantList());
            for (const QVariant &format : formats) {
                const QVariantMap entry = foundation::propertyListValue<QVariantMap>(format).value_or(QVariantMap());
                const QString text =
                    foundation::propertyListValue<QString>(entry.value(QStringLiteral("formatSingularString")))
                        .value_or(QString());
                // An entry without a text is skipped, so that no empty string takes part in the
                // matching.
                if (!text.isEmpty())
                    texts.append(text);
            }
            texts << mediaType << TWManagedPhysicalMedium::localizedNameForMediaType(mediaType)
                  << TWManagedPhysicalMedium::localizedPluralNameForMediaType(mediaType);
            strings.append({mediaType, texts});
        }
        return strings;
    }();
    return table;
}

// Whether Qt reads images of the type.
bool isReadableImageType(const foundation::UniformType &type)
{
    // The list of supported types is asked for once and kept. One MIME type in common is enough
    // for the image type to count as readable.
    static const QList<QByteArray> mimeTypes = QImageReader::supportedMimeTypes();
    const QStringList typeMimeTypes = type.mimeTypes();
    return std::any_of(typeMimeTypes.cbegin(), typeMimeTypes.cend(),
                       [](const QString &mimeType) { return mimeTypes.contains(mimeType.toLatin1()); });
}

} // namespace

QString TWManagedPhysicalMediumClass::pluralApplescriptContainerObjectiveCAttributeKey() const
{
    return TWAppleScriptMediaElementKey;
}

// ---- Tables ----------------------------------------------------------------------------------------------------

QString TWManagedPhysicalMedium::entityNameForAppleScriptClassName(const QString &className)
{
    const ScriptingClass *entry = scriptingClassNamed(className);
    return entry ? entry->entityName : QString();
}

QString TWManagedPhysicalMedium::mediaTypeForAppleScriptClassName(const QString &className)
{
    // A null string has two meanings here: the name is unknown, or it is a general class such as a
    // shelf, which has no media type. entityNameForAppleScriptClassName tells them apart.
    const ScriptingClass *entry = scriptingClassNamed(className);
    return entry ? entry->mediaType : QString();
}

QString TWManagedPhysicalMedium::mediaTypeForAppleScriptKeyName(const QString &keyName)
{
    for (const auto &[key, mediaType] : elementKeys())
        if (key == keyName)
            return mediaType;
    return {};
}

QString TWManagedPhysicalMedium::appleScriptKeyNameForMediaType(const QString &mediaType)
{
    for (const auto &[key, type] : elementKeys())
        if (type == mediaType)
            return key;
    return {};
}

QString TWManagedPhysicalMedium::mediaTypeSuggestedByString(const QString &text)
{
    // A text equal to one of the strings, ignoring case, settles the type at once, even if earlier
    // types have already collected partial hits. Otherwise each string found inside the text
    // counts one for its type, and the highest count wins.
    QHash<QString, int> counts;
    for (const auto &[mediaType, strings] : recognitionStrings()) {
        for (const QString &string : strings) {
            if (text.compare(string, Qt::CaseInsensitive) == 0)
                return mediaType;
            if (BK::containsStringCaseInsensitive(text, string))
                ++counts[mediaType];
        }
    }
    QString best;
    int bestCount = 0;
    bool shared = false;
    // The hash has no fixed order, so a tie must not depend on which type comes first. Counts of
    // Book 2 and Movie 2 set the flag and give a null string; a Tool with 3 would clear it and
    // win. No hits at all also give a null string.
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > bestCount) {
            best = it.key();
            bestCount = it.value();
            shared = false;
        } else if (it.value() == bestCount) {
            shared = true;
        }
    }
    return shared ? QString() : best;
}

// ---- The item's scripting class and keys ------------------------------------------------------------------------

QString TWManagedPhysicalMedium::className() const
{
    const auto found = scriptingClassesByType().constFind(type());
    return found == scriptingClassesByType().cend() ? TWAppleScriptClassNameMedium : found->first;
}

quint32 TWManagedPhysicalMedium::classCode() const
{
    const auto found = scriptingClassesByType().constFind(type());
    // The code follows the same lookup as className, so that name and code describe the same
    // class.
    return BK::OSType(found == scriptingClassesByType().cend() ? mediumClassCode : found->second);
}

QString TWManagedPhysicalMedium::coverImageURLStringForAppleScript() const
{
    // The largest cover is tried first, and the first URL that is not null is returned.
    for (const QString &url : {coverImageLargeURLString(), coverImageMediumURLString(), coverImageSmallURLString()})
        if (!url.isNull())
            return url;
    return {};
}

void TWManagedPhysicalMedium::setCoverImageURLStringForAppleScript(const QString &urlString)
{
    const QUrl url(urlString, QUrl::StrictMode);
    const LibraryDocumentInterface *document = libraryDocument();
    const auto library = document ? document->library() : nullptr;
    // Requests are dropped silently when the URL is empty or malformed, or when the item's root
    // shelf is not the document's own library, as with an item of a friend. The cast lets the two
    // pointers be compared as the same base type.
    if (urlString.isEmpty() || !url.isValid() || !library ||
        rootShelf().get() != static_cast<TWManagedObject *>(library.get()))
        return;
    // A local file can be examined itself, while a remote one is judged by the extension in its
    // path, without downloading it. Taking the path leaves out a query: "cover.jpg?size=2" is
    // judged by "jpg".
    const foundation::UniformType imageType =
        url.isLocalFile() ? foundation::UniformType::forFile(url.toLocalFile())
                          : foundation::UniformType::fromFilenameExtension(QFileInfo(url.path()).suffix());
    if (!isReadableImageType(imageType))
        return;
    // Changes are processed at once, but only if the cover was accepted, so that the context is up
    // to date before the script goes on.
    if (setCustomCoverFromImageURL(url, QByteArray(), false) && managedObjectContext())
        managedObjectContext()->processPendingChanges();
}

void TWManagedPhysicalMedium::handleRefetchScriptCommand()
{
    // The helper is given a shared pointer to the item, so the item must already be owned by one.
    // The refresh is only scheduled here; the command can return before new data has arrived.
    const std::shared_ptr<coredata::ManagedObject> self = shared_from_this();
    if (LibraryDocumentAmazonHelperInterface *helper =
            LibraryDocumentAmazonHelperInterface::amazonHelperForDocument(libraryDocument()))
        helper->scheduleRefreshOfMedium(self);
    if (auto *context = managedObjectContext())
        context->processPendingChanges();
}

QVariant TWManagedPhysicalMedium::handleLibraryScriptCommand(ScriptCommand &command)
{
    // The item takes the place of whatever direct parameter the command came with, and the default
    // implementation then acts on it.
    command.setDirectParameter(foundation::objectValue(shared_from_this()));
    return command.performDefaultImplementation();
}

QList<std::shared_ptr<TWManagedObject>> TWManagedPhysicalMedium::shelvesForAppleScript() const
{
    // The shelves are wrapped as variants because the sort descriptors work on those, and
    // unwrapped again afterwards. Using the standard descriptors of the shelf class keeps the
    // order that scripts index into the same from call to call.
    QVariantList shelves;
    for (const auto &shelf : includedShelves())
        shelves.append(foundation::objectValue(shelf));
    QList<std::shared_ptr<TWManagedObject>> sorted;
    for (const QVariant &shelf : foundation::SortDescriptor::sortedArrayUsingDescriptors(
             shelves, TWManagedShelf::classObject().standardSortDescriptors()))
        sorted.append(foundation::sharedObjectInValueAs<TWManagedObject>(shelf));
    return sorted;
}

QList<std::shared_ptr<TWManagedObject>> TWManagedPhysicalMedium::userShelvesForAppleScript() const
{
    const QString userShelfEntity = entityNameForAppleScriptClassName(TWAppleScriptClassNameUserShelf);
    QList<std::shared_ptr<TWManagedObject>> shelves = shelvesForAppleScript();
    // Removing from the sorted list keeps its order. The entity name must be equal, so a shelf of
    // another entity is left out even if it derives from this one; null pointers are dropped too.
    shelves.removeIf([&userShelfEntity](const std::shared_ptr<TWManagedObject> &shelf) {
        return !shelf || shelf->entityName() != userShelfEntity;
    });
    return shelves;
}

QVariant TWManagedPhysicalMedium::valueForUndefinedKey(const QString &key) const
{
    // The fixed names must be tested before the suffix rule, or one that ends with the suffix
    // would be cut down to a base key and read as text.
    if (key == QLatin1String("coverImageURLStringForAppleScript"))
        return coverImageURLStringForAppleScript();
    if (key == QLatin1String("shelvesForAppleScript") || key == QLatin1String("userShelvesForAppleScript")) {
        QVariantList shelves;
        for (const auto &shelf :
             key.startsWith(QLatin1String("user")) ? userShelvesForAppleScript() : shelvesForAppleScript())
            shelves.append(foundation::objectValue(shelf));
        return shelves;
    }
    // A key that consists of the suffix alone would leave an empty base key, so it goes to the
    // base class like any key without the suffix.
    if (!key.endsWith(TWKeySuffixForAppleScript) || key == TWKeySuffixForAppleScript)
        return TWManagedConceptualMedium::valueForUndefinedKey(key);
    const QString baseKey = key.chopped(TWKeySuffixForAppleScript.size());
    if (baseKey == primaryDescriptionKey) {
        // A copy: a script edits its text without touching the item's.
        const TWAttributedString description = primaryDescriptionAttributedString();
        // An item without a description gives a new, empty document, so a script has something to
        // edit in either case.
        return TW::attributedStringValue(TWAttributedString(description ? description->clone() : new QTextDocument));
    }
    // The value is handed over as one element per line: text with "Drama" and "Comedy" on two
    // lines becomes a list of those two. A missing value is split as an empty text.
    const QVariant value = valueForKey(baseKey);
    return BK::componentsSeparatedByLinefeed(foundation::isNil(value) ? QString() : value.toString());
}

void TWManagedPhysicalMedium::setValueForUndefinedKey(const QVariant &value, const QString &key)
{
    if (key == QLatin1String("coverImageURLStringForAppleScript")) {
        if (value.typeId() == QMetaType::QString)
            setCoverImageURLStringForAppleScript(value.toString());
        // Returns even if the value was not a string, so that this key never reaches the suffix
        // rule below.
        return;
    }
    // Unlike the getter, which passes such keys to the base class, the setter ignores them without
    // an error.
    if (!key.endsWith(TWKeySuffixForAppleScript) || key == TWKeySuffixForAppleScript)
        return;
    const QString baseKey = key.chopped(TWKeySuffixForAppleScript.size());
    // Text is stored as it is, and a list is joined with line breaks, the reverse of what the
    // getter does. Values of other types, a null one included, change nothing; to clear the text a
    // script sends an empty string or an empty list.
    if (value.typeId() == QMetaType::QString) {
        setValueForKey(value, baseKey);
    } else if (value.typeId() == QMetaType::QStringList || value.typeId() == QMetaType::QVariantList) {
        QStringList lines;
        // Elements are converted one by one, so a number in the list is stored as its text, 7 as
        // "7".
        for (const QVariant &element : value.toList())
            lines.append(element.toString());
        setValueForKey(lines.join(QLatin1Char('\n')), baseKey);
    }
}
