#include "UserDefaults.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QFileSystemWatcher>
#include <QtCore/QSettings>
#include <QtCore/QStandardPaths>
#include <QtCore/QThread>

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
        return made;
    }();
    return *defaults;
}

UserDefaults::UserDefaults(const QString &settingsFilePath, QObject *parent)
    : QObject(parent), m_settings(std::make_unique<QSettings>(settingsFilePath, QSettings::IniFormat))
{
    if (QCoreApplication::instance())
        startWatchingFile();
}

UserDefaults::~UserDefaults()
{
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
    {
        QMutexLocker lock(&m_mutex);
        m_knownValues = fileValues(*m_settings);
    }
    m_watcher = new QFileSystemWatcher;
    m_watcher->addPath(folder);
    if (QFileInfo::exists(file))
        m_watcher->addPath(file);
    connect(m_watcher, &QFileSystemWatcher::fileChanged, m_watcher, [this] { reloadFile(); });
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, m_watcher, [this] { reloadFile(); });
    m_watcher->moveToThread(application->thread());
}

void UserDefaults::reloadFile()
{
    QStringList changedKeys;
    {
        QMutexLocker lock(&m_mutex);
        m_settings->sync();
        const QVariantMap after = fileValues(*m_settings);
        for (auto it = m_knownValues.cbegin(); it != m_knownValues.cend(); ++it)
            if (!sameValue(it.value(), after.value(it.key())))
                changedKeys.append(it.key());
        for (auto it = after.cbegin(); it != after.cend(); ++it)
            if (!m_knownValues.contains(it.key()))
                changedKeys.append(it.key());
        m_knownValues = after;
    }
    const QString file = settingsFilePath();
    if (QFileInfo::exists(file) && !m_watcher->files().contains(file))
        m_watcher->addPath(file);
    for (const QString &key : changedKeys)
        emit changed(key);
}

QVariant UserDefaults::objectForKey(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    QVariant value = m_settings->value(key);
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
    return m_settings->contains(key);
}

void UserDefaults::setObjectForKey(const QVariant &value, const QString &key)
{
    if (!value.isValid()) {
        removeObjectForKey(key);
        return;
    }
    {
        QMutexLocker lock(&m_mutex);
        if (m_settings->contains(key) && m_settings->value(key) == value)
            return;
        m_settings->setValue(key, value);
        m_knownValues.insert(key, value);
    }
    emit changed(key);
}

void UserDefaults::removeObjectForKey(const QString &key)
{
    {
        QMutexLocker lock(&m_mutex);
        if (!m_settings->contains(key))
            return;
        m_settings->remove(key);
        m_knownValues.remove(key);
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
    QMutexLocker lock(&m_mutex);
    m_settings->sync();
}

QString UserDefaults::settingsFilePath() const
{
    QMutexLocker lock(&m_mutex);
    return m_settings->fileName();
}

} // namespace foundation
