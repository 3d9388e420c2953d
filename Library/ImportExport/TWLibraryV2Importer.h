#pragma once

#include "TWImportProgressPump.h"
#include "TWLibraryAbstractImporter.h"

#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <functional>
#include <memory>

class QFileDialog;
class QGridLayout;
class TWHUDProgressPanelWindowController;

// Brings the library of version 2 of the application (its store, or a bzip2-compressed backup of it) into the
// open library: shelves, friends, items with their covers, online-lookup data, shelf memberships, loans and
// synopses. What the open library already has is matched (shelves and items by UUID, friends by their
// address-book record) and updated with undo; the rest is created. Shelves' list columns and sorts are translated
// to this version's keys. Main thread only.
class TWLibraryV2Importer : public TWLibraryAbstractImporter {
public:
    // Names version 2's confined data folder and its settings.
    static inline const QString TWVersion2BundleIdentifier = QStringLiteral("com.bramblykestrane.library2");
    static inline const QString backupPathExtension = QStringLiteral("bramblylibrary2backup");
    // The shipped object model that version 2's stores were written with.
    static inline const QString storeModelVersion = QStringLiteral("library2");

    explicit TWLibraryV2Importer(LibraryDocument *document);
    ~TWLibraryV2Importer() override;

    // "Brambly Library Items.bramblylibrary2" in the "Brambly Library 2" folder of the user's application data when
    // that folder exists, else in the same folder inside version 2's confined data folder.
    static QUrl defaultDataFileURL();
    // The default data file when it exists, else an empty URL.
    static QUrl defaultDataFileURLIfPresent();
    static QSet<QString> otherValidPathExtensions() { return {backupPathExtension}; }
    static QString localizedAppVersionString() { return QStringLiteral("2"); }

    // The folder version 2 wrote its backups to, when it is there.
    static QUrl defaultBackupsFolderURLIfPresent();

    // The clock of the progress pump, replaceable for tests.
    void setPumpClock(TWImportProgressPump::Clock clock) { m_pump = TWImportProgressPump(std::move(clock)); }
    // Called at every pump, after the save and before the pump's end is taken; for tests.
    void setPumpObserver(std::function<void()> observer) { m_pumpObserver = std::move(observer); }
    const TWImportProgressPump &pump() const { return m_pump; }

    using TWLibraryAbstractImporter::copySourceManagedObject;
    // The framework's copy, plus the translation of a version-2 shelf's list columns and sorts.
    bool copySourceManagedObject(const coredata::ManagedObject &source, coredata::ManagedObject &destination,
                                 const QList<std::pair<QString, QString>> &attributeMapping,
                                 const QSet<QString> &skippingDestinationAttributeNames, bool withUndo) override;

protected:
    bool rawImportError(foundation::Error *error) override;
    bool isLibraryOfThisVersion(const QUrl &url, foundation::Error *error) const override;
    void configureAccessoryViewMatrix(QFileDialog *panel, QGridLayout *matrix) override;

private:
    void goToDefaultBackupsFolder(QFileDialog *panel);
    bool loadFromURL(const QUrl &url, foundation::Error *error);

    std::shared_ptr<TWHUDProgressPanelWindowController> m_progressWindowController;
    TWImportProgressPump m_pump;
    std::function<void()> m_pumpObserver;
};
