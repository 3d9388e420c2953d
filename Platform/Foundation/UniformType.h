#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace foundation {

inline const QString kUTTypeItem = QStringLiteral("public.item");
inline const QString kUTTypeContent = QStringLiteral("public.content");
inline const QString kUTTypeData = QStringLiteral("public.data");
inline const QString kUTTypeText = QStringLiteral("public.text");
inline const QString kUTTypePlainText = QStringLiteral("public.plain-text");
inline const QString kUTTypeUTF8PlainText = QStringLiteral("public.utf8-plain-text");
inline const QString kUTTypeHTML = QStringLiteral("public.html");
inline const QString kUTTypeXML = QStringLiteral("public.xml");
inline const QString kUTTypeJSON = QStringLiteral("public.json");
inline const QString kUTTypeRTF = QStringLiteral("public.rtf");
inline const QString kUTTypeCommaSeparatedText = QStringLiteral("public.comma-separated-values-text");
inline const QString kUTTypeTabSeparatedText = QStringLiteral("public.tab-separated-values-text");
inline const QString kUTTypeVCard = QStringLiteral("public.vcard");
inline const QString kUTTypeURL = QStringLiteral("public.url");
inline const QString kUTTypeFileURL = QStringLiteral("public.file-url");
inline const QString kUTTypePDF = QStringLiteral("com.adobe.pdf");
inline const QString kUTTypePropertyList = QStringLiteral("com.apple.property-list");
inline const QString kUTTypeFolder = QStringLiteral("public.folder");
inline const QString kUTTypeImage = QStringLiteral("public.image");
inline const QString kUTTypePNG = QStringLiteral("public.png");
inline const QString kUTTypeJPEG = QStringLiteral("public.jpeg");
inline const QString kUTTypeTIFF = QStringLiteral("public.tiff");
inline const QString kUTTypeJPEG2000 = QStringLiteral("public.jpeg-2000");
inline const QString kUTTypeGIF = QStringLiteral("com.compuserve.gif");
inline const QString kUTTypeBMP = QStringLiteral("com.microsoft.bmp");
inline const QString kUTTypeWebP = QStringLiteral("org.webmproject.webp");
// The library document, and the stub file written per item for desktop search.
inline const QString kLibraryDocumentType = QStringLiteral("com.bramblykestrane.library3.library");
inline const QString kMediumStubType = QStringLiteral("com.bramblykestrane.brambly3medium");

// A uniform type identifier with what is known of it: MIME types, filename extensions, the Qt image format that
// reads and writes it, and the types it conforms to. The types the program names are declared in a table of its
// own; any other file type the MIME database knows becomes a dynamic type ("dyn.mime.<MIME type>") that conforms
// by its MIME ancestry. A default-constructed type is invalid and conforms to nothing. Any thread.
class UniformType {
public:
    UniformType() = default;

    static UniformType fromIdentifier(const QString &identifier);
    // The preferred type for a filename extension (case-insensitive, without the dot).
    static UniformType fromFilenameExtension(const QString &extension);
    static UniformType fromMimeType(const QString &mimeType);
    // The type of a file from its name and, when it exists, its content; a missing file is typed by its extension.
    static UniformType forFile(const QString &path);

    bool isValid() const { return !m_identifier.isEmpty(); }
    bool isDynamic() const;
    QString identifier() const { return m_identifier; }
    QStringList mimeTypes() const { return m_mimeTypes; }
    QString preferredMimeType() const { return m_mimeTypes.value(0); }
    QStringList filenameExtensions() const { return m_extensions; }
    QString preferredFilenameExtension() const { return m_extensions.value(0); }
    // Empty when Qt has no image format for the type.
    QByteArray imageFormat() const { return m_imageFormat; }
    // The types this one conforms to directly.
    QStringList supertypes() const { return m_supertypes; }

    // Every type conforms to itself and, transitively, to its supertypes.
    bool conformsTo(const QString &identifier) const;
    bool conformsTo(const UniformType &type) const { return conformsTo(type.identifier()); }

    friend bool operator==(const UniformType &a, const UniformType &b) { return a.m_identifier == b.m_identifier; }

private:
    friend struct UniformTypeTable;

    QString m_identifier;
    QStringList m_supertypes;
    QStringList m_mimeTypes;
    QStringList m_extensions;
    QByteArray m_imageFormat;
};

} // namespace foundation
