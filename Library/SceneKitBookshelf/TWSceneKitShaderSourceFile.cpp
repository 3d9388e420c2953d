#include "TWSceneKitShaderSourceFile.h"

#include "KeyValuePropertyTable.h"
#include "SystemLog.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QFileSystemWatcher>
#include <QtCore/QStringDecoder>

#include <optional>

namespace {
// Built-in shaders come as qrc: URLs; QFile reads them by their ":/" path.
QString filePathOf(const QUrl &url)
{
    if (url.scheme() == QLatin1String("qrc"))
        return QLatin1Char(':') + url.path();
    return url.toLocalFile();
}

std::optional<QString> readText(const QUrl &url, QString *error)
{
    QFile file(filePathOf(url));
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return std::nullopt;
    }
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        *error = file.errorString();
        return std::nullopt;
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(data);
    if (decoder.hasError()) {
        *error = QStringLiteral("The file is not UTF-8 text.");
        return std::nullopt;
    }
    return text;
}
} // namespace

TWSceneKitShaderSourceFile::TWSceneKitShaderSourceFile(const QUrl &url) : m_presentedItemURL(url) {}

TWSceneKitShaderSourceFile::~TWSceneKitShaderSourceFile() = default;

std::shared_ptr<TWSceneKitShaderSourceFile> TWSceneKitShaderSourceFile::initWithURL(const QUrl &url)
{
    std::shared_ptr<TWSceneKitShaderSourceFile> file(new TWSceneKitShaderSourceFile(url));
    file->updateShaderString();
    if (file->m_shaderString.isNull())
        return nullptr;
    file->watch();
    return file;
}

const foundation::KeyValuePropertyTable *TWSceneKitShaderSourceFile::keyValueProperties() const
{
    static const foundation::KeyValuePropertyTable table =
        foundation::KeyValuePropertyTable(KeyValueObject::keyValueProperties())
            .property(QStringLiteral("presentedItemURL"), &TWSceneKitShaderSourceFile::presentedItemURL)
            .property(QStringLiteral("shaderString"), &TWSceneKitShaderSourceFile::shaderString);
    return &table;
}

void TWSceneKitShaderSourceFile::updateShaderString()
{
    QString error;
    std::optional<QString> text = readText(m_presentedItemURL, &error);
    if (!text) {
        foundation::logToSystem(
            QStringLiteral("Unable to read shader at %1:\n%2").arg(m_presentedItemURL.toDisplayString(), error));
        return;
    }
    // An empty file is still a text that was read.
    if (text->isNull())
        text = QLatin1String("");
    changeValueIfDifferent(QStringLiteral("shaderString"), m_shaderString, *text);
}

void TWSceneKitShaderSourceFile::presentedItemDidChange()
{
    // Queued on the watcher, so a notice for a file object already gone is dropped.
    QMetaObject::invokeMethod(
        m_watcher.get(), [this] { updateShaderString(); }, Qt::QueuedConnection);
}

void TWSceneKitShaderSourceFile::watch()
{
    // The watcher is also the context of queued re-reads, so it exists even for files that never change.
    m_watcher = std::make_unique<QFileSystemWatcher>();
    const QString path = filePathOf(m_presentedItemURL);
    if (path.isEmpty() || path.startsWith(QLatin1Char(':')))
        return; // built into the program
    m_watcher->addPath(path);
    // Editors that save by replacing the file end the file's watch; the folder's notices bring it back.
    m_watcher->addPath(QFileInfo(path).absolutePath());
    QObject::connect(m_watcher.get(), &QFileSystemWatcher::fileChanged, m_watcher.get(),
                     [this] { presentedItemDidChange(); });
    QObject::connect(m_watcher.get(), &QFileSystemWatcher::directoryChanged, m_watcher.get(), [this, path] {
        if (m_watcher->files().contains(path) || !QFileInfo::exists(path))
            return;
        m_watcher->addPath(path);
        presentedItemDidChange();
    });
}
