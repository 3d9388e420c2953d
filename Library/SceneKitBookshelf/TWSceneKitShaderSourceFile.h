#pragma once

#include "KeyValueObject.h"

#include <QtCore/QUrl>

#include <memory>

class QFileSystemWatcher;

// The text of one shader file, read again whenever the file changes on disk, so an edited shader shows without a
// restart. The text is observable under "shaderString". Made, used and destroyed on the main thread, where the
// change notices arrive.
class TWSceneKitShaderSourceFile : public foundation::KeyValueObject {
public:
    // Null (after a log line) when the file cannot be read as UTF-8 text.
    static std::shared_ptr<TWSceneKitShaderSourceFile> initWithURL(const QUrl &url);
    ~TWSceneKitShaderSourceFile() override;

    QUrl presentedItemURL() const { return m_presentedItemURL; }
    QString shaderString() const { return m_shaderString; }

    // Reads the file again; a new text replaces the old one (observers are told), an unreadable file is logged and
    // the old text kept.
    void updateShaderString();
    // The file changed on disk: reads it again from the main queue.
    void presentedItemDidChange();

protected:
    const foundation::KeyValuePropertyTable *keyValueProperties() const override;

private:
    explicit TWSceneKitShaderSourceFile(const QUrl &url);
    void watch();

    QUrl m_presentedItemURL;
    QString m_shaderString;
    std::unique_ptr<QFileSystemWatcher> m_watcher;
};
