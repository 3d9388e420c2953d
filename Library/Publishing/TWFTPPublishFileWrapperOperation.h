#pragma once

#include "TWFTPOperation.h"
#include "TWFTPOperationDelegate.h"

#include <QtCore/QHash>

#include <atomic>
#include <functional>

// Mirrors a file tree onto the site's base folder: lists the base folder and the tree's folder once, then, depth
// first, removes what the server holds that the tree lacks (before anything is put into that folder), makes missing
// folders and uploads files. HTML pages are sent every time; other files when the server lacks them, their size
// differs, or their content differs from the upload record (the content hashes of what was last sent, by path).
// Names from the server that could reach outside a folder are never used. The first failure ends it; a cancel
// check, asked before every FTP request, ends it quietly. Made and run by one (background) thread; progress() may
// be read from any.
class TWFTPPublishFileWrapperOperation : public TWFTPOperation {
public:
    // Path under the base folder ("bramblylibrary/covers/x.png") to the SHA-256 of the bytes last sent there.
    using UploadRecord = QHash<QString, QByteArray>;

    const foundation::FileWrapperPtr &fileWrapper() const { return m_fileWrapper; }
    void setFileWrapper(const foundation::FileWrapperPtr &wrapper) { m_fileWrapper = wrapper; }
    const QVariantMap &deepDirectoryDictionary() const { return m_deepDirectoryDictionary; }
    std::shared_ptr<TWFTPOperationDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<TWFTPOperationDelegate> &delegate) { m_delegate = delegate; }

    quint64 totalSizeOfFilesToPublish() const { return m_totalSizeOfFilesToPublish; }
    quint64 sizeOfFilesPublishedSoFar() const { return m_sizeOfFilesPublishedSoFar; }
    // Tells the delegate of every change.
    void setSizeOfFilesPublishedSoFar(quint64 size);
    double progress() const override;

    // What was sent before; updated as files go up or are removed, so it is right after a failure too.
    const UploadRecord &uploadRecord() const { return m_uploadRecord; }
    void setUploadRecord(const UploadRecord &record) { m_uploadRecord = record; }
    void setCancellationCheck(std::function<bool()> isCancelled) { m_isCancelled = std::move(isCancelled); }
    // Whether the cancel check stopped it.
    bool wasCancelled() const { return m_wasCancelled; }

    // The size units of a tree: a file's length, a folder's 1000 plus its contents.
    static quint64 sizeOfFileWrapper(const foundation::FileWrapper &wrapper);

protected:
    void main() override;
    QString _errorLocalizedActivityDescriptionFormat() const override;

private:
    // False when the walk must stop (a failure or a cancel).
    bool _publishPath(const QString &parentPath, const QMap<QString, foundation::FileWrapperPtr> &fileWrappers,
                      const std::optional<QVariantMap> &remote);
    // Runs one child operation; false (with the error taken) when it failed or a cancel came first.
    bool run(const std::shared_ptr<TWFTPOperation> &operation);
    bool cancelled();

    foundation::FileWrapperPtr m_fileWrapper;
    QVariantMap m_deepDirectoryDictionary;
    std::weak_ptr<TWFTPOperationDelegate> m_delegate;
    std::atomic<quint64> m_totalSizeOfFilesToPublish = 0;
    std::atomic<quint64> m_sizeOfFilesPublishedSoFar = 0;
    UploadRecord m_uploadRecord;
    std::function<bool()> m_isCancelled;
    bool m_wasCancelled = false;
};
