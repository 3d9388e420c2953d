#pragma once

#include <QtCore/QMutex>
#include <QtCore/QObject>
#include <QtCore/QVariantMap>

#include <memory>

class QFileSystemWatcher;
class QSettings;
class QThreadPool;

namespace foundation {

// The user's preferences: a settings file under $XDG_CONFIG_HOME in front of a registration domain of
// defaults given in code. Any thread may read and write; `changed` is emitted on the writing thread. Reads answer
// from memory and the file is written on a thread of its own, so no caller waits for the disk. Once the application
// object exists the file is watched, so values another program writes into it are read back and their keys
// announced through `changed`, on the main thread.
class UserDefaults : public QObject {
    Q_OBJECT
public:
    // The process's defaults, kept in "$XDG_CONFIG_HOME/Brambly Kestrane/Brambly Library 3.conf".
    static UserDefaults &standard();

    // Defaults kept in the given file; used by the plug-ins' tests and by tests of code that reads defaults.
    explicit UserDefaults(const QString &settingsFilePath, QObject *parent = nullptr);
    ~UserDefaults() override;

    QVariant objectForKey(const QString &key) const;
    QString stringForKey(const QString &key) const;
    bool boolForKey(const QString &key) const;
    qint64 integerForKey(const QString &key) const;
    double doubleForKey(const QString &key) const;
    QByteArray dataForKey(const QString &key) const;
    QStringList stringArrayForKey(const QString &key) const;

    // Whether the user (not the registration domain) has a value for the key.
    bool hasUserValueForKey(const QString &key) const;

    void setObjectForKey(const QVariant &value, const QString &key);
    void setBoolForKey(bool value, const QString &key) { setObjectForKey(value, key); }
    void removeObjectForKey(const QString &key);

    // Values answered for keys the user has not set; later registrations of a key win.
    void registerDefaults(const QVariantMap &defaults);

    // Writes pending changes to the file now, and returns once they are written.
    void synchronize();

    QString settingsFilePath() const;

signals:
    void changed(const QString &key);

private:
    friend void startWatchingStandardDefaults();
    void startWatchingFile();
    void keepForTheFile(const QString &key, const QVariant &value);
    // On the file thread.
    void writeUnwrittenChanges();
    void readFileAgain();

    mutable QMutex m_mutex;
    QString m_path;
    QFileSystemWatcher *m_watcher = nullptr; // lives on the main thread
    // What the file holds with this process's changes over it: every read is answered from here. Also tells which
    // keys another program changed when the file is read again.
    QVariantMap m_values;
    // This process's changes not yet handed to the file; an invalid value for a removed key.
    QVariantMap m_unwritten;
    QVariantMap m_registrationDomain;
    // Used on the file thread only: writing waits for the disk (QSettings syncs its lock file to it), for as long
    // as a busy disk takes.
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<QThreadPool> m_fileThread;
};

} // namespace foundation
