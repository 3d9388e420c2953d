#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

// The keys of a desktop-search stub file, one small binary property list per item that the application writes and
// the extractor and thumbnailer read; each key's text is its own name. Shared by the application and both programs.
inline const QString TWQuickLookAmazonASINStringKey = QStringLiteral("TWQuickLookAmazonASINStringKey");
inline const QString TWQuickLookAmazonCountryCodeStringKey = QStringLiteral("TWQuickLookAmazonCountryCodeStringKey");
inline const QString TWQuickLookCoverImageDataKey = QStringLiteral("TWQuickLookCoverImageDataKey");
inline const QString TWQuickLookTinyCoverImageDataKey = QStringLiteral("TWQuickLookTinyCoverImageDataKey");
inline const QString TWQuickLookCoverImageURLStringKey = QStringLiteral("TWQuickLookCoverImageURLStringKey");
inline const QString TWQuickLookCreatorsStringKey = QStringLiteral("TWQuickLookCreatorsStringKey");
inline const QString TWQuickLookDescriptionStringKey = QStringLiteral("TWQuickLookDescriptionStringKey");
inline const QString TWQuickLookISBNStringKey = QStringLiteral("TWQuickLookISBNStringKey");
inline const QString TWQuickLookTitleStringKey = QStringLiteral("TWQuickLookTitleStringKey");
inline const QString TWQuickLookUUIDStringKey = QStringLiteral("TWQuickLookUUIDStringKey");
inline const QString TWQuickLookKeyPathToSmallImageData = QStringLiteral("coverImageTinyImageData");
inline const QString TWQuickLookKeyPathToLargeImageData = QStringLiteral("coverImageDataHolder.compressedImageData");

// The stub type: its reverse-domain identifier, the MIME type the shared-mime-info package declares, and the
// filename extension.
inline const QString TWSpotlightStubTypeIdentifier = QStringLiteral("com.bramblykestrane.brambly3medium");
inline const QString TWSpotlightStubMIMEType = QStringLiteral("application/x-brambly3medium");
inline const QString TWSpotlightStubFileExtension = QStringLiteral("brambly3medium");

// One stub read from disk. A stub is outside input (any file with the extension), so the file size is capped, the
// property-list reader limits depth, counts and cycles, and each getter checks the value's type: a value of another
// type reads as missing. Any thread.
class TWSpotlightStubDictionary {
public:
    // Stubs carry texts and one 512-pixel cover; anything larger is not ours.
    static constexpr qint64 MaximumFileSize = 16 * 1024 * 1024;

    // False when the file cannot be read or is not a dictionary.
    bool readFromFile(const QString &path);

    QString stringForKey(const QString &key) const;
    QByteArray dataForKey(const QString &key) const;
    const QVariantMap &dictionary() const { return m_dictionary; }

private:
    QVariantMap m_dictionary;
};
