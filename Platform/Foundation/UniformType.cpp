/*
 * Answers what type an identifier, a filename extension, a MIME type or a file has, and which
 * types it conforms to. The declared types are built once from a constant array into a table with
 * a hash for each kind of key. Lookups by extension or MIME type try that table first and then
 * Qt's MIME database, whose answer is mapped back to a declared type where possible and otherwise
 * wrapped as a dynamic type. conformsTo() then walks the supertype identifiers through the same
 * table.
 */
#include "UniformType.h"

#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QMimeDatabase>
#include <QtCore/QSet>

namespace foundation {

namespace {

// The rest of a dynamic identifier is the MIME name itself, so fromIdentifier() can rebuild the
// type from the string alone.
const QString dynamicPrefix = QStringLiteral("dyn.mime.");

// Lists are separated by spaces; the first MIME type and extension are the preferred ones.
struct Declaration {
    const QString &identifier;
    const char *supertypes;
    const char *mimeTypes;
    const char *extensions;
    // A single format name, not a list; it is copied as it stands.
    const char *imageFormat;
};

// clang-format off
const Declaration declarations[] = {
    {kUTTypeItem, "", "", "", ""},
    {kUTTypeContent, "", "", "", ""},
    {kUTTypeData, "public.item", "", "", ""},
    {kUTTypeText, "public.data public.content", "", "", ""},
    {kUTTypePlainText, "public.text", "text/plain", "txt text", ""},
    {kUTTypeUTF8PlainText, "public.plain-text", "text/plain;charset=utf-8", "", ""},
    {kUTTypeHTML, "public.text", "text/html", "html htm", ""},
    {kUTTypeXML, "public.text", "application/xml text/xml", "xml", ""},
    {kUTTypeJSON, "public.text", "application/json", "json", ""},
    {kUTTypeRTF, "public.text", "text/rtf application/rtf", "rtf", ""},
    {kUTTypeCommaSeparatedText, "public.text", "text/csv", "csv", ""},
    {kUTTypeTabSeparatedText, "public.text", "text/tab-separated-values", "tsv tab", ""},
    {kUTTypeVCard, "public.text", "text/vcard text/x-vcard text/directory", "vcf vcard", ""},
    {kUTTypeURL, "public.data", "text/uri-list", "", ""},
    {kUTTypeFileURL, "public.url", "", "", ""},
    {kUTTypePDF, "public.data public.content", "application/pdf", "pdf", ""},
    {kUTTypePropertyList, "public.data", "application/x-plist", "plist", ""},
    {kUTTypeFolder, "public.item", "inode/directory", "", ""},
    {kUTTypeImage, "public.data public.content", "", "", ""},
    {kUTTypePNG, "public.image", "image/png", "png", "png"},
    {kUTTypeJPEG, "public.image", "image/jpeg", "jpeg jpg jpe", "jpeg"},
    {kUTTypeTIFF, "public.image", "image/tiff", "tiff tif", "tiff"},
    {kUTTypeJPEG2000, "public.image", "image/jp2", "jp2 jpf jpx j2k", "jp2"},
    {kUTTypeGIF, "public.image", "image/gif", "gif", "gif"},
    {kUTTypeBMP, "public.image", "image/bmp", "bmp", "bmp"},
    {kUTTypeWebP, "public.image", "image/webp", "webp", "webp"},
    {kLibraryDocumentType, "public.data public.content", "application/x-bramblylibrary3", "bramblylibrary3", ""},
    {kMediumStubType, "public.data", "application/x-brambly3medium", "brambly3medium", ""},
};
// clang-format on

QStringList words(const char *list)
{
    // Skipping empty parts turns "" into an empty list. Otherwise it would give one empty string,
    // which would be entered in the hashes as a key.
    return QString::fromLatin1(list).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

} // namespace

// Built on first use and constant afterwards, so threads can share it without a lock. The hashes
// hold positions in `types`, which stay right while the list grows during construction.
struct UniformTypeTable {
    QList<UniformType> types; // in declaration order, which decides the preferred type of a MIME type or extension
    QHash<QString, qsizetype> byIdentifier;
    QHash<QString, qsizetype> byMimeType;
    QHash<QString, qsizetype> byExtension;

    static const UniformTypeTable &instance()
    {
        static const UniformTypeTable table;
        return table;
    }

    UniformTypeTable()
    {
        for (const Declaration &declaration : declarations) {
            UniformType type;
            type.m_identifier = declaration.identifier;
            type.m_supertypes = words(declaration.supertypes);
            type.m_mimeTypes = words(declaration.mimeTypes);
            type.m_extensions = words(declaration.extensions);
            type.m_imageFormat = declaration.imageFormat;
            const qsizetype index = types.size();
            types.append(type);
            byIdentifier.insert(type.m_identifier, index);
            // insert() replaces an existing entry, so if two declarations shared a MIME type or
            // extension, the later one would be found. The present rows share none.
            for (const QString &mimeType : type.m_mimeTypes)
                byMimeType.insert(mimeType, index);
            for (const QString &extension : type.m_extensions)
                byExtension.insert(extension, index);
        }
    }

    // Returns null for an unknown key. The pointer leads into `types`, which no longer changes
    // once the table is built.
    const UniformType *find(const QHash<QString, qsizetype> &index, const QString &key) const
    {
        const auto found = index.constFind(key);
        return found == index.cend() ? nullptr : &types.at(*found);
    }

    UniformType fromMimeType(const QMimeType &mimeType) const
    {
        if (const UniformType *declared = find(byMimeType, mimeType.name()))
            return *declared;
        // The database may use as its main name what the table lists under another, so the aliases
        // are tried before the type is treated as undeclared.
        for (const QString &alias : mimeType.aliases()) {
            if (const UniformType *declared = find(byMimeType, alias))
                return *declared;
        }
        UniformType type;
        type.m_identifier = dynamicPrefix + mimeType.name();
        type.m_mimeTypes = QStringList{mimeType.name()} + mimeType.aliases();
        type.m_extensions = mimeType.suffixes();
        // Declared ancestors at any distance become direct supertypes, since undeclared ones
        // between them couldn't be looked up later. Several ancestors may lead to the same
        // declared type, hence the check for duplicates.
        for (const QString &ancestor : mimeType.allAncestors()) {
            if (const UniformType *declared = find(byMimeType, ancestor);
                declared && !type.m_supertypes.contains(declared->m_identifier))
                type.m_supertypes.append(declared->m_identifier);
        }
        // Catches types whose ancestry names no declared type. The general image and text types
        // have no MIME type in the table, so the loop above can't have added them already.
        if (mimeType.name().startsWith(QLatin1String("image/")))
            type.m_supertypes.append(kUTTypeImage);
        else if (mimeType.name().startsWith(QLatin1String("text/")))
            type.m_supertypes.append(kUTTypeText);
        // With this fallback a dynamic type still conforms to public.data and, through it, to
        // public.item.
        if (type.m_supertypes.isEmpty())
            type.m_supertypes.append(kUTTypeData);
        return type;
    }
};

UniformType UniformType::fromIdentifier(const QString &identifier)
{
    const UniformTypeTable &table = UniformTypeTable::instance();
    if (const UniformType *declared = table.find(table.byIdentifier, identifier))
        return *declared;
    if (identifier.startsWith(dynamicPrefix)) {
        const UniformType type = fromMimeType(identifier.mid(dynamicPrefix.size()));
        // Accepts only the identifier the type really carries. "dyn.mime.text/plain" leads to the
        // declared public.plain-text, whose identifier differs, so the result is an invalid type
        // rather than a second name for a declared one.
        if (type.identifier() == identifier)
            return type;
    }
    return {};
}

UniformType UniformType::fromFilenameExtension(const QString &extension)
{
    QString key = extension.toLower();
    // One leading dot is tolerated: ".PNG" becomes "png", and "." alone ends as an invalid type.
    if (key.startsWith(QLatin1Char('.')))
        key.remove(0, 1);
    if (key.isEmpty())
        return {};
    const UniformTypeTable &table = UniformTypeTable::instance();
    if (const UniformType *declared = table.find(table.byExtension, key))
        return *declared;
    // The database matches file names rather than bare extensions, so a name is made up; no such
    // file has to exist.
    const QList<QMimeType> candidates = QMimeDatabase().mimeTypesForFileName(QStringLiteral("file.") + key);
    return candidates.isEmpty() ? UniformType() : table.fromMimeType(candidates.first());
}

UniformType UniformType::fromMimeType(const QString &mimeType)
{
    const UniformTypeTable &table = UniformTypeTable::instance();
    // Parameters are kept, as the table declares one type with them: "Text/Plain;charset=UTF-8"
    // becomes "text/plain;charset=utf-8" and finds the UTF-8 text type, not plain text.
    const QString key = mimeType.trimmed().toLower();
    if (const UniformType *declared = table.find(table.byMimeType, key))
        return *declared;
    const QMimeType known = QMimeDatabase().mimeTypeForName(key);
    return known.isValid() ? table.fromMimeType(known) : UniformType();
}

UniformType UniformType::forFile(const QString &path)
{
    const QFileInfo info(path);
    // Our own types are declared by extension; the MIME database may not know them.
    const UniformType byExtension = fromFilenameExtension(info.suffix());
    // A declared type settles it without reading the content. A dynamic or invalid one is kept as
    // the fallback for the cases below.
    if (byExtension.isValid() && !byExtension.isDynamic())
        return byExtension;
    if (!info.exists())
        return byExtension;
    const QMimeType mimeType = QMimeDatabase().mimeTypeForFile(info);
    // The default type means the database recognised nothing, so what the extension gave, even if
    // invalid, is no worse.
    if (mimeType.isDefault())
        return byExtension;
    return UniformTypeTable::instance().fromMimeType(mimeType);
}

bool UniformType::isDynamic() const
{
    return m_identifier.startsWith(dynamicPrefix);
}

bool UniformType::conformsTo(const QString &identifier) const
{
    if (!isValid() || identifier.isEmpty())
        return false;
    const UniformTypeTable &table = UniformTypeTable::instance();
    QStringList pending{m_identifier};
    QSet<QString> seen;
    // Depth first: public.png leads to public.image, then to public.content and public.data, and
    // from the latter to public.item. `seen` stops a type reached by two routes from being
    // expanded twice, and would also end a cycle.
    while (!pending.isEmpty()) {
        const QString current = pending.takeLast();
        if (current == identifier)
            return true;
        if (seen.contains(current))
            continue;
        seen.insert(current);
        // The starting type uses its own list because a dynamic type isn't in the table;
        // supertypes are known only by identifier and have to be looked up.
        if (current == m_identifier)
            pending += m_supertypes;
        else if (const UniformType *declared = table.find(table.byIdentifier, current))
            pending += declared->m_supertypes;
    }
    return false;
}

} // namespace foundation
