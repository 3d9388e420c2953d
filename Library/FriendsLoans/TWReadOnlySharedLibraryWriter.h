#pragma once

#include "FileWrapper.h"
#include "TWSharedLibraryFiles.h"
#include "TWSourceViewController.h"

#include <QtCore/QDateTime>
#include <QtCore/QMap>
#include <QtCore/QVariantMap>

#include <memory>

class LibraryDocument;
class TWManagedPhysicalMedium;

// What the shared-library writer asks of the site it writes for: the sources in publishing order, the items of
// each that may be published, the privacy level and the document. The publishing-site page answers it (its own
// interface derives from this one, with the same operations). Main thread.
class TWReadOnlySharedLibraryWriterSite {
public:
    virtual ~TWReadOnlySharedLibraryWriterSite() = default;

    // The shelf sources to publish, in publishing order, each once.
    virtual TWSourceList sourcesToPublish() const = 0;
    // The items of the source that may be published, in the shelf's order (the spelling is the established name).
    virtual TWMediaList mediaToPublishForSouce(const TWSourceViewController &source) const = 0;
    // 0 name, city and state; 1 name only; 2 nothing identifying.
    virtual qint32 publishUserInformationIntegerLevel() const = 0;
    // The document whose library is published; may be null in tests.
    virtual LibraryDocument *publishingLibraryDocument() const = 0;
};

// Writes the two files of a published library for one site build: the dump of the site's published items and
// user shelves, and the control file that tells friends when the library changed and, as far as the site allows,
// whose it is. Made by the site generator, asked for both files and dropped; holds the site weakly. Main thread.
class TWReadOnlySharedLibraryWriter {
public:
    static std::shared_ptr<TWReadOnlySharedLibraryWriter>
    readOnlySharedLibraryWriterForPublishingSiteSourceViewController(
        const std::weak_ptr<TWReadOnlySharedLibraryWriterSite> &site);

    // Whether a site may offer the source for publishing: user shelves of the user's own library, and exactly the
    // all-items-of-a-type shelves of it (no subclass).
    static bool canPublishSource(const TWSourceViewController *source);

    static QString readOnlySharedLibraryFilename() { return TWReadOnlySharedLibraryFilename; }
    static QString readOnlySharedLibraryControlFileFilename() { return TWReadOnlySharedLibraryControlFileFilename; }

    // {entity name of physical media: {attribute name: key path in a medium entry}}; empty for any other entity.
    static QMap<QString, QMap<QString, QString>>
    attributeNamesToNetworkDictionaryKeyPathsForEntityName(const QString &entityName);

    explicit TWReadOnlySharedLibraryWriter(std::weak_ptr<TWReadOnlySharedLibraryWriterSite> site);

    // The compressed control file, named "BramblyLibrary2ControlFile.bramblyShareControl"; null without a site.
    foundation::FileWrapperPtr fileWrapperForReadOnlySharedLibraryControlFile() const;
    // The compressed dump of the site's sources to publish, named "BramblyLibrary2Dump.bramblyShare"; null without a
    // site.
    foundation::FileWrapperPtr fileWrapperForReadOnlySharedLibrary() const;
    foundation::FileWrapperPtr fileWrapperForReadOnlySharedLibraryWithSources(const TWSourceList &sources) const;

    // The dictionaries before they are compressed.
    QVariantMap readOnlySharedLibraryControlDictionary() const;
    QVariantMap readOnlySharedLibraryDumpDictionaryWithSources(const TWSourceList &sources) const;

    // One medium's entry of the dump: its published attributes that differ from their defaults, the cover ones
    // under "CoverImage".
    static QVariantMap mediumEntryForPhysicalMedium(const TWManagedPhysicalMedium &medium);
    // The latest modification time of the files of the document's stores (the database and its -wal and -shm
    // files, so that changes not yet checkpointed count); the distant past when none can be read.
    static QDateTime libraryModificationDateForDocument(const LibraryDocument *document);

    // Serialises and compresses the dictionary into a regular-file wrapper named like the dump.
    static foundation::FileWrapperPtr _fileWrappedCompressedSerializedPropertyList(const QVariantMap &dictionary);

private:
    std::weak_ptr<TWReadOnlySharedLibraryWriterSite> m_site;
};
