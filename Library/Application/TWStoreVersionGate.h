#pragma once

#include "Error.h"

#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <memory>

class QUrl;

namespace coredata {
class ModelVersions;
}

inline const QString TWErrorDomain = QStringLiteral("Brambly Library");
inline const QString TWOldestRequiredAppVersion = QStringLiteral("TWOldestRequiredAppVersion");

// Decides, before the library document adds its database, whether the file can be opened as it is, must be
// migrated (with the user's consent and an optional backup) or must be refused, and builds the recoverable
// errors and problem reports of a library that can't be opened. One gate per opening, owned by the document
// that opens the library. Main thread only.
class TWStoreVersionGate {
public:
    enum class Outcome {
        GoOn,       // add the store (migrating it when the user agreed)
        Refused,    // the error is set; the document answers nil
        Terminating // the application was asked to quit; the document answers nil without an error
    };

    // The alerts, panels and application calls the gate needs; replaceable so tests can answer them.
    class Interaction {
    public:
        virtual ~Interaction() = default;
        // An application-modal alert; answers the index of the chosen button.
        virtual int runAlert(const QString &message, const QString &informativeText, const QStringList &buttons) = 0;
        // A save panel that may create folders; answers the chosen path, or an empty string when cancelled.
        virtual QString chooseNewFolderLocation(const QString &proposedName, const QString &prompt) = 0;
        virtual bool presentError(const foundation::Error &error) = 0;
        virtual void terminate() = 0;
        // Asks the document controller for a new document (opening the library again).
        virtual void newDocument() = 0;
        virtual void openURL(const QUrl &url) = 0;
        virtual QDateTime now() { return QDateTime::currentDateTime(); }
    };
    static Interaction &interaction();
    // Null puts the desktop's alerts and panels back.
    static void setInteraction(std::shared_ptr<Interaction> interaction);
    // What the default interaction's newDocument() runs (the application delegate installs the document controller's).
    static void setNewDocumentHandler(std::function<void()> handler);

    TWStoreVersionGate(QString databasePath, std::shared_ptr<const coredata::ModelVersions> modelVersions);

    // Runs once per opening, before any store is added. A missing file needs nothing.
    Outcome run(foundation::Error *error);
    bool migrationAttempted() const { return m_migrationAttempted; }

    // After adding the store failed with `storeError`: the error to give the caller (null when `wantsError` is
    // NO) and, where the failure needs the maker's attention, a prepared problem report.
    foundation::Error errorForFailedStoreAddition(const foundation::Error &storeError, bool wantsError = true) const;

    // The "Move Database…" action for the database at `databasePath`.
    static foundation::RecoveryBlock errorRecoveryBlockToMoveDatabaseAside(const QString &databasePath);
    // Opens a prepared problem report about a failed migration in the user's mail program.
    static void sendBugReportAfterFailedMigrationOfDatabaseErrorString(const QString &text);
    // The problem report's address as a mailto: link, for the given text.
    static QString bugReportURLAfterFailedMigrationOfDatabaseErrorString(const QString &text);

    // "yyyy-MM-dd HH-mm", the stamp in the names of backup and moved-aside folders.
    static QString folderNameDateStamp(const QDateTime &time);
    static QString downloadPageURL();

private:
    Outcome runConsentLoop();
    // Copies the database files into a new folder at `folder`; false when the folder can't be made.
    bool backUpDatabaseInto(const QString &folder);
    foundation::Error versionError(const QString &requiredVersion) const;
    void switchToWriteAheadLogging() const;

    QString m_databasePath;
    std::shared_ptr<const coredata::ModelVersions> m_modelVersions;
    bool m_migrationAttempted = false;
};
