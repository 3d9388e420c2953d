#include "UserDefaults.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QFileSystemWatcher>
#include <QtCore/QSettings>
#include <QtCore/QStandardPaths>
#include <QtCore/QThread>
#include <QtCore/QThreadPool>

#include <atomic>

namespace foundation {

namespace {

QString standardSettingsFilePath()
{
    const QString configHome = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QDir(configHome).filePath(QStringLiteral("Brambly Kestrane/Brambly Library 3.conf"));
}

// INI files keep every scalar as text; booleans come back as "true" or "false".
bool variantToBool(const QVariant &value)
{
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString().trimmed().toLower();
        return text == u"true" || text == u"yes" || text.toLongLong() != 0;
    }
    return value.toBool();
}

// Every key the file holds. A value read back from the file is text, so values compare by their text too.
QVariantMap fileValues(QSettings &settings)
{
    QVariantMap values;
    for (const QString &key : settings.allKeys())
        values.insert(key, settings.value(key));
    return values;
}

bool sameValue(const QVariant &a, const QVariant &b)
{
    if (a == b)
        return true;
    return a.isValid() && b.isValid() && a.canConvert<QString>() && b.canConvert<QString>() &&
           a.toString() == b.toString();
}

std::atomic<UserDefaults *> standardDefaults{nullptr};

// Written on the file thread, which syncs right after writing. QSettings would also sync by itself, through an event
// to the thread that made it: the main thread, which must not wait for the disk.
class FileSettings : public QSettings {
public:
    using QSettings::QSettings;

protected:
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::UpdateRequest)
            return true;
        return QSettings::event(event);
    }
};

} // namespace

// The standard defaults are usually made before the application object, which the watcher needs.
void startWatchingStandardDefaults()
{
    if (UserDefaults *defaults = standardDefaults.load())
        defaults->startWatchingFile();
}
Q_COREAPP_STARTUP_FUNCTION(startWatchingStandardDefaults)

UserDefaults &UserDefaults::standard()
{
    static UserDefaults *defaults = [] {
        auto *made = new UserDefaults(standardSettingsFilePath());
        standardDefaults = made;
        // Never deleted: what is still on its way to the file when the application object goes is written first.
        qAddPostRoutine([] { standardDefaults.load()->synchronize(); });
        return made;
    }();
    return *defaults;
}

UserDefaults::UserDefaults(const QString &settingsFilePath, QObject *parent)
    : QObject(parent), m_settings(std::make_unique<FileSettings>(settingsFilePath, QSettings::IniFormat)),
      m_fileThread(std::make_unique<QThreadPool>())
{
    m_fileThread->setMaxThreadCount(1);
    m_path = m_settings->fileName();
    m_values = fileValues(*m_settings);
    if (QCoreApplication::instance())
        startWatchingFile();
}

UserDefaults::~UserDefaults()
{
    m_fileThread->waitForDone();
    if (!m_watcher)
        return;
    m_watcher->disconnect();
    if (m_watcher->thread() == QThread::currentThread())
        delete m_watcher;
    else
        m_watcher->deleteLater();
}

void UserDefaults::startWatchingFile()
{
    QCoreApplication *application = QCoreApplication::instance();
    if (m_watcher || !application)
        return;
    const QString file = settingsFilePath();
    // The folder too: a program that replaces the file (as editors and `sed -i` do) ends the watch of the file,
    // and the file may not exist yet.
    const QString folder = QFileInfo(file).absolutePath();
    QDir().mkpath(folder);
    m_watcher = new QFileSystemWatcher;
    m_watcher->addPath(folder);
    if (QFileInfo::exists(file))
        m_watcher->addPath(file);
    const auto readSoon = [this] { m_fileThread->start([this] { readFileAgain(); }); };
    connect(m_watcher, &QFileSystemWatcher::fileChanged, m_watcher, readSoon);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, m_watcher, readSoon);
    m_watcher->moveToThread(application->thread());
}

// Called with the mutex held.
void UserDefaults::keepForTheFile(const QString &key, const QVariant &value)
{
    const bool writeScheduled = !m_unwritten.isEmpty();
    m_unwritten.insert(key, value);
    if (!writeScheduled)
        m_fileThread->start([this] { writeUnwrittenChanges(); });
}

void UserDefaults::writeUnwrittenChanges()
{
    QVariantMap changes;
    {
        QMutexLocker lock(&m_mutex);
        changes = std::exchange(m_unwritten, {});
    }
    for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
        if (it.value().isValid())
            m_settings->setValue(it.key(), it.value());
        else
            m_settings->remove(it.key());
    }
    m_settings->sync();
}

void UserDefaults::readFileAgain()
{
    m_settings->sync();
    QVariantMap after = fileValues(*m_settings);
    QStringList changedKeys;
    {
        QMutexLocker lock(&m_mutex);
        // Changes this process made since stay over what the file held.
        for (auto it = m_unwritten.cbegin(); it != m_unwritten.cend(); ++it) {
            if (it.value().isValid())
                after.insert(it.key(), it.value());
            else
                after.remove(it.key());
        }
        for (auto it = m_values.cbegin(); it != m_values.cend(); ++it)
            if (!sameValue(it.value(), after.value(it.key())))
                changedKeys.append(it.key());
        for (auto it = after.cbegin(); it != after.cend(); ++it)
            if (!m_values.contains(it.key()))
                changedKeys.append(it.key());
        m_values = std::move(after);
    }
    QMetaObject::invokeMethod(
        this,
        [this, changedKeys] {
            // A file replaced by another program is a new file, which the watcher has to be given again.
            if (m_watcher && QFileInfo::exists(m_path) && !m_watcher->files().contains(m_path))
                m_watcher->addPath(m_path);
            for (const QString &key : changedKeys)
                emit changed(key);
        },
        Qt::QueuedConnection);
}

QVariant UserDefaults::objectForKey(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    QVariant value = m_values.value(key);
    if (!value.isValid())
        value = m_registrationDomain.value(key);
    return value;
}

QString UserDefaults::stringForKey(const QString &key) const
{
    const QVariant value = objectForKey(key);
    return value.canConvert<QString>() ? value.toString() : QString();
}

bool UserDefaults::boolForKey(const QString &key) const
{
    return variantToBool(objectForKey(key));
}

qint64 UserDefaults::integerForKey(const QString &key) const
{
    const QVariant value = objectForKey(key);
    if (value.typeId() == QMetaType::QString && (value.toString() == u"true" || value.toString() == u"false"))
        return value.toString() == u"true" ? 1 : 0;
    return value.toLongLong();
}

double UserDefaults::doubleForKey(const QString &key) const
{
    return objectForKey(key).toDouble();
}

QByteArray UserDefaults::dataForKey(const QString &key) const
{
    const QVariant value = objectForKey(key);
    return value.typeId() == QMetaType::QByteArray ? value.toByteArray() : QByteArray();
}

QStringList UserDefaults::stringArrayForKey(const QString &key) const
{
    const QVariant value = objectForKey(key);
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList();
    if (value.typeId() == QMetaType::QVariantList) {
        QStringList strings;
        for (const QVariant &element : value.toList())
            strings.append(element.toString());
        return strings;
    }
    // A one-element list is stored as a bare string.
    if (value.typeId() == QMetaType::QString)
        return {value.toString()};
    return {};
}

bool UserDefaults::hasUserValueForKey(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    return m_values.contains(key);
}

void UserDefaults::setObjectForKey(const QVariant &value, const QString &key)
{
    if (!value.isValid()) {
        removeObjectForKey(key);
        return;
    }
    {
        QMutexLocker lock(&m_mutex);
        if (m_values.contains(key) && m_values.value(key) == value)
            return;
        m_values.insert(key, value);
        keepForTheFile(key, value);
    }
    emit changed(key);
}

void UserDefaults::removeObjectForKey(const QString &key)
{
    {
        QMutexLocker lock(&m_mutex);
        if (!m_values.contains(key))
            return;
        m_values.remove(key);
        keepForTheFile(key, QVariant());
    }
    emit changed(key);
}

void UserDefaults::registerDefaults(const QVariantMap &defaults)
{
    {
        QMutexLocker lock(&m_mutex);
        for (auto it = defaults.cbegin(); it != defaults.cend(); ++it)
            m_registrationDomain.insert(it.key(), it.value());
    }
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it)
        emit changed(it.key());
}

void UserDefaults::synchronize()
{
    m_fileThread->start([this] { writeUnwrittenChanges(); });
    m_fileThread->waitForDone();
}

QString UserDefaults::settingsFilePath() const
{
    return m_path;
}

} // namespace foundation
