/*
 * Renders a site's covers into its file tree, then runs one mirror operation that sends the tree
 * over a single connection. The mirror is given the upload record read from disk, and its updated
 * record is written back when it returns. It reports through the delegate callbacks below, which
 * turn its progress, failure and end into this operation's own. main() uses shared_from_this(), so
 * the operation must be owned by a shared_ptr.
 */
#include "TWFTPPublishingUploadOperation.h"

#include "LibraryDataFileLocation.h"
#include "SystemLog.h"
#include "TWFTPSiteKeychainDataHolder.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QSaveFile>

namespace {

// A record larger than this is not ours; it is ignored (everything is then sent again).
constexpr qint64 MaximumUploadRecordLength = 16 << 20;

} // namespace

QString TWFTPPublishingUploadOperation::defaultUploadRecordFolder()
{
    return LibraryDataFileLocation::standardPathToLibraryDirectoryURLWithSubfile(QStringLiteral("Published Sites"),
                                                                                 false)
        .toLocalFile();
}

QString TWFTPPublishingUploadOperation::uploadRecordPath() const
{
    const QString folder = m_uploadRecordFolder.isEmpty() ? defaultUploadRecordFolder() : m_uploadRecordFolder;
    // Named by the site's address without user information, which never reaches the disk.
    const QByteArray site = URL().adjusted(QUrl::RemoveUserInfo | QUrl::StripTrailingSlash).toEncoded();
    return folder + u'/' + QString::fromLatin1(QCryptographicHash::hash(site, QCryptographicHash::Sha256).toHex()) +
           QStringLiteral(".json");
}

TWFTPPublishFileWrapperOperation::UploadRecord TWFTPPublishingUploadOperation::readUploadRecord() const
{
    TWFTPPublishFileWrapperOperation::UploadRecord record;
    QFile file(uploadRecordPath());
    if (!file.open(QIODevice::ReadOnly) || file.size() > MaximumUploadRecordLength)
        return record;
    const QJsonObject paths = QJsonDocument::fromJson(file.readAll()).object();
    for (auto entry = paths.begin(); entry != paths.end(); ++entry) {
        const QByteArray hash = QByteArray::fromHex(entry.value().toString().toLatin1());
        // A SHA-256 hash is 32 bytes, so an entry of another length is dropped and its file counts
        // as never sent.
        if (hash.size() == 32)
            record.insert(entry.key(), hash);
    }
    return record;
}

void TWFTPPublishingUploadOperation::writeUploadRecord(
    const TWFTPPublishFileWrapperOperation::UploadRecord &record) const
{
    QJsonObject paths;
    for (auto entry = record.cbegin(); entry != record.cend(); ++entry)
        paths.insert(entry.key(), QString::fromLatin1(entry.value().toHex()));
    const QString path = uploadRecordPath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QSaveFile replaces the old record only on commit(), so a failed write leaves the earlier one
    // whole. Failure is just logged, as the record only spares uploads.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(paths).toJson(QJsonDocument::Compact)) < 0 ||
        !file.commit())
        foundation::logToSystem(
            QStringLiteral("Could not keep the upload record of %1.").arg(TWFTPConnection::displayString(URL())));
}

void TWFTPPublishingUploadOperation::main()
{
    if (isCancelled())
        return;
    const qsizetype count = m_coverBlocks.size();
    qsizetype done = 0;
    for (auto cover = m_coverBlocks.cbegin(); cover != m_coverBlocks.cend(); ++cover) {
        if (isCancelled())
            break;
        const QByteArray data = renderCover(cover.value());
        if (!data.isEmpty() && m_coversFolder)
            m_coversFolder->addRegularFileWithContents(data, cover.key());
        // A cover that renders to nothing still counts, so with 4 covers the first moves progress
        // to 1/4 * 0.1 = 0.025 either way.
        ++done;
        setProgress(double(done) / double(count) * 0.1);
    }
    if (isCancelled())
        return;

    const TWFTPLogin login = m_login ? *m_login : TWFTPSiteKeychainDataHolder::loginForFTPSiteURL(URL());
    auto connection = std::make_shared<TWFTPConnection>(login);
    auto self = std::dynamic_pointer_cast<TWFTPPublishingUploadOperation>(shared_from_this());
    auto mirror = TWFTPOperation::operationToPublishFileWrapper(fileWrapper(), URL(), self, connection);
    mirror->setUploadRecord(readUploadRecord());
    // The check holds a weak pointer so that it does not keep the upload alive; an upload that is
    // gone counts as cancelled.
    std::weak_ptr<TWFTPPublishingUploadOperation> weakSelf = self;
    mirror->setCancellationCheck([weakSelf] {
        const auto upload = weakSelf.lock();
        return !upload || upload->isCancelled();
    });
    mirror->start();
    // Reached after success, failure or cancel alike, so files already sent need not go again next
    // time.
    writeUploadRecord(mirror->uploadRecord());
}

void TWFTPPublishingUploadOperation::ftpPublishFileWrapperHadProgress(TWFTPPublishFileWrapperOperation &operation)
{
    // Maps the mirror's 0 to 1 onto 0.1 to 1, after the covers' tenth: 0.5 becomes 0.55.
    setProgress(operation.progress() * 0.9 + 0.1);
}

void TWFTPPublishingUploadOperation::ftpPublishFileWrapperDidAbort(TWFTPPublishFileWrapperOperation &operation)
{
    presentError(operation.error());
}

void TWFTPPublishingUploadOperation::ftpPublishFileWrapperDidEnd(TWFTPPublishFileWrapperOperation &)
{
    postSuccess(QStringLiteral("Visit Site"));
}
