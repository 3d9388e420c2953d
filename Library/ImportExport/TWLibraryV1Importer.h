#pragma once

#include "TWLibraryAbstractImporter.h"

#include <QtCore/QByteArray>
#include <QtCore/QUrl>

#include <memory>

class TWHUDProgressPanelWindowController;
class TWManagedMediaCreationReason;
class TWManagedPhysicalMedium;
typedef struct _xmlDoc xmlDoc;
typedef struct _xmlNode xmlNode;

// Reads a library kept by version 1 of the application (one XML file, covers beside it) into the open library:
// items become owned media, shelves user shelves, borrowers friends with their loans. Items and shelves are matched
// by UUID, so a second import updates what the first made. Main thread only.
class TWLibraryV1Importer : public TWLibraryAbstractImporter {
public:
    explicit TWLibraryV1Importer(LibraryDocument *document);
    ~TWLibraryV1Importer() override;

    // "Library Media Data.xml" in the "Brambly Library" folder of the user's application data, symbolic links
    // resolved.
    static QUrl defaultDataFileURL();
    // The default data file when it exists, else an empty URL.
    static QUrl defaultDataFileURLIfPresent();
    static QString localizedAppVersionString() { return QStringLiteral("1"); }

    // Escapes lone ampersands (as in shelf names written by hand) and turns references to control characters into
    // "-", so that the file parses; empty when the data is no UTF-8 text.
    static QByteArray xmlDataByAttemptingToFixBadXMLInShelvesWithAmpersandsInXMLData(const QByteArray &data);

    // Items read per pump of the progress panel (and save).
    static constexpr int itemsPerPump = 20;

protected:
    bool rawImportError(foundation::Error *error) override;
    bool isLibraryOfThisVersion(const QUrl &url, foundation::Error *error) const override;

private:
    void loadFromXMLDocument(xmlDoc *document);
    void loadMediumChildrenOfV1XMLElement(xmlNode *items);
    std::shared_ptr<TWManagedPhysicalMedium> mediumWithType(const QString &mediaType, xmlNode *element);
    void loadShelves(xmlNode *shelves);
    void loadBorrowers(xmlNode *borrowers);
    QString imagesFolder();
    bool pump();

    qint64 m_fileVersion = 0;
    qint64 m_expectedItemCount = 0;
    std::shared_ptr<TWManagedMediaCreationReason> m_upgradeReason;
    std::shared_ptr<TWHUDProgressPanelWindowController> m_progressPanel;
    QHash<QString, std::shared_ptr<coredata::ManagedObject>> m_existingMediaByUUID;
    QHash<QString, std::shared_ptr<TWManagedPhysicalMedium>> m_mediaOfThisFileByUUID;
    QString m_imagesFolder;
};
