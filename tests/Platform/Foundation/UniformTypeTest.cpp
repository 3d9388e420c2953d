/*
 * Checks how type identifiers, MIME types, file extensions and files on disk are mapped to one
 * another, and which types count as kinds of others. Declared types are tested in both directions
 * from a table. File types outside that set become dynamic types whose conformance comes from the
 * MIME database. For files, a declared extension decides first, and content is consulted when the
 * extension doesn't settle the type.
 */
#include "UniformType.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <gtest/gtest.h>

using namespace foundation;

TEST(UniformTypeTest, DeclaredTypesMapToMimeTypesExtensionsAndImageFormats)
{
    struct Case {
        QString identifier;
        QString mimeType;
        QString extension;
        QByteArray imageFormat;
    };
    // An empty extension or image format means the type has none: a URL has no file extension, and
    // only the image rows name a format.
    const Case cases[] = {
        {kUTTypePNG, "image/png", "png", "png"},
        {kUTTypeJPEG, "image/jpeg", "jpeg", "jpeg"},
        {kUTTypeTIFF, "image/tiff", "tiff", "tiff"},
        {kUTTypeJPEG2000, "image/jp2", "jp2", "jp2"},
        {kUTTypeVCard, "text/vcard", "vcf", {}},
        {kUTTypeURL, "text/uri-list", {}, {}},
        {kUTTypePlainText, "text/plain", "txt", {}},
        {kUTTypeHTML, "text/html", "html", {}},
        {kUTTypeXML, "application/xml", "xml", {}},
        {kUTTypeJSON, "application/json", "json", {}},
        {kLibraryDocumentType, "application/x-bramblylibrary3", "bramblylibrary3", {}},
        {kMediumStubType, "application/x-brambly3medium", "brambly3medium", {}},
    };
    for (const Case &c : cases) {
        const UniformType type = UniformType::fromIdentifier(c.identifier);
        // The remaining checks mean nothing for an invalid type, so a failure here ends the test.
        ASSERT_TRUE(type.isValid()) << qPrintable(c.identifier);
        EXPECT_FALSE(type.isDynamic());
        EXPECT_EQ(type.preferredMimeType(), c.mimeType) << qPrintable(c.identifier);
        EXPECT_EQ(type.preferredFilenameExtension(), c.extension) << qPrintable(c.identifier);
        EXPECT_EQ(type.imageFormat(), c.imageFormat) << qPrintable(c.identifier);
        // The lookup must also work backwards. The extension is passed in upper case to show that
        // case is ignored, and rows without an extension skip that step.
        EXPECT_EQ(UniformType::fromMimeType(c.mimeType), type) << qPrintable(c.mimeType);
        if (!c.extension.isEmpty())
            EXPECT_EQ(UniformType::fromFilenameExtension(c.extension.toUpper()), type) << qPrintable(c.extension);
    }
}

TEST(UniformTypeTest, ConformanceFollowsTheTypeTree)
{
    struct Case {
        QString type;
        QString conformsTo;
        bool expected;
    };
    // A type conforms to itself and to its ancestors at any distance, but not the other way round:
    // PNG is an image, while an image is not a PNG. MIME names don't decide the matter, since a
    // URL is not text even though its MIME type is text/uri-list.
    const Case cases[] = {
        {kUTTypePNG, kUTTypePNG, true},
        {kUTTypePNG, kUTTypeImage, true},
        {kUTTypeJPEG2000, kUTTypeImage, true},
        {kUTTypeTIFF, kUTTypeData, true},
        {kUTTypeImage, kUTTypeItem, true},
        {kUTTypeVCard, kUTTypeText, true},
        {kUTTypeHTML, kUTTypeText, true},
        {kUTTypeUTF8PlainText, kUTTypePlainText, true},
        {kUTTypeFileURL, kUTTypeURL, true},
        {kMediumStubType, kUTTypeData, true},
        {kLibraryDocumentType, kUTTypeData, true},
        {kUTTypeImage, kUTTypePNG, false},
        {kUTTypePNG, kUTTypeText, false},
        {kUTTypeURL, kUTTypeText, false},
        {kUTTypeVCard, kUTTypeImage, false},
        {kMediumStubType, kUTTypeImage, false},
        {kUTTypePNG, QString(), false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(UniformType::fromIdentifier(c.type).conformsTo(c.conformsTo), c.expected)
            << qPrintable(c.type) << " → " << qPrintable(c.conformsTo);
    }
    // An invalid type conforms to nothing, not even the general item type.
    EXPECT_FALSE(UniformType().conformsTo(kUTTypeItem));
    EXPECT_FALSE(UniformType::fromIdentifier(QStringLiteral("com.example.unknown")).isValid());
}

TEST(UniformTypeTest, OtherFileTypesBecomeDynamicTypesByTheirMimeAncestry)
{
    // The leading dot is accepted. SVG has two lines of ancestry, so it must conform to both image
    // and XML.
    const UniformType svg = UniformType::fromFilenameExtension(QStringLiteral(".svg"));
    ASSERT_TRUE(svg.isValid());
    EXPECT_TRUE(svg.isDynamic());
    EXPECT_EQ(svg.preferredMimeType(), QStringLiteral("image/svg+xml"));
    EXPECT_TRUE(svg.conformsTo(kUTTypeImage));
    EXPECT_TRUE(svg.conformsTo(kUTTypeXML));
    // The identifier of a dynamic type is enough to rebuild an equal type.
    EXPECT_EQ(UniformType::fromIdentifier(svg.identifier()), svg);

    const UniformType mp3 = UniformType::fromFilenameExtension(QStringLiteral("mp3"));
    EXPECT_TRUE(mp3.conformsTo(kUTTypeData));
    EXPECT_FALSE(mp3.conformsTo(kUTTypeImage));

    // MIME lookup resolves aliases and ignores case, leading to the declared type and not to a
    // dynamic one.
    EXPECT_EQ(UniformType::fromMimeType(QStringLiteral("image/pjpeg")).identifier(), kUTTypeJPEG) << "an alias";
    EXPECT_EQ(UniformType::fromMimeType(QStringLiteral("IMAGE/PNG")).identifier(), kUTTypePNG);
    EXPECT_FALSE(UniformType::fromFilenameExtension(QStringLiteral("no-such-extension")).isValid());
    EXPECT_FALSE(UniformType::fromFilenameExtension(QString()).isValid());
    EXPECT_FALSE(UniformType::fromMimeType(QStringLiteral("application/x-no-such-type")).isValid());
}

TEST(UniformTypeTest, FilesAreTypedByDeclaredExtensionThenContent)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The length is given explicitly because the header contains zero bytes; without it, the array
    // would end at the first of them.
    const QByteArray pngSignature("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    // The QFile is closed when the lambda returns, which flushes the content to disk before the
    // returned path is inspected.
    const auto write = [&](const QString &name, const QByteArray &content) {
        QFile file(folder.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return file.fileName();
    };
    // The .dat extension names no declared type, so the PNG signature decides. In the next check
    // the declared extension wins, although the content begins like an SQLite database.
    EXPECT_EQ(UniformType::forFile(write("cover.dat", pngSignature)).identifier(), kUTTypePNG);
    EXPECT_EQ(UniformType::forFile(write("Items.bramblylibrary3", "SQLite format 3\0")).identifier(),
              kLibraryDocumentType);
    // These files don't exist, so the name alone has to give the type. With neither an extension
    // nor content, the result is invalid.
    EXPECT_EQ(UniformType::forFile(folder.filePath("missing.vcf")).identifier(), kUTTypeVCard);
    EXPECT_TRUE(UniformType::forFile(folder.filePath("missing.jpg")).conformsTo(kUTTypeImage));
    EXPECT_FALSE(UniformType::forFile(folder.filePath("missing")).isValid());
}
