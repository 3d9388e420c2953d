/*
 * Brings the server's copy of one file tree in line with the local one, leaving out files it can
 * tell are unchanged. main() lists the site's base folder, fetches a deep listing of the tree's
 * own folder if it exists, measures the tree and walks both sides in step through _publishPath().
 * Requests are child operations started by run(), one at a time over one connection, and the first
 * failure or a cancel unwinds the walk. The upload record, from path to content hash, is read and
 * updated on the way.
 */
#include "TWFTPPublishFileWrapperOperation.h"

#include "FTPResourceListing.h"
#include "TWFTPDeleteDirectoryOperation.h"
#include "TWFTPDeleteFileOperation.h"
#include "TWFTPFetchDeepDirectoryOperation.h"
#include "TWFTPFetchDirectoryOperation.h"
#include "TWFTPPutDataOperation.h"

#include <QtCore/QCryptographicHash>

namespace {

QString withoutTrailingSlash(QString name)
{
    if (name.endsWith(u'/'))
        name.chop(1);
    return name;
}

bool isHTMLPage(const QString &name)
{
    // The match is exact: "page.html" and ".html" count, "page.HTML" and "page.htm" do not.
    // _publishPath() sends these pages even when nothing changed.
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot >= 0 && QStringView(name).mid(dot + 1) == u"html";
}

QByteArray contentHash(const QByteArray &contents)
{
    return QCryptographicHash::hash(contents, QCryptographicHash::Sha256);
}

// Forgets the record of a path and of everything below it.
void forgetRecord(TWFTPPublishFileWrapperOperation::UploadRecord &record, const QString &path)
{
    // The slash spares siblings: forgetting "a" drops "a" and "a/b" but keeps "ab".
    const QString below = TWFTPOperation::folderPath(path);
    record.removeIf([&](const auto &entry) { return entry.key() == path || entry.key().startsWith(below); });
}

} // namespace

quint64 TWFTPPublishFileWrapperOperation::sizeOfFileWrapper(const foundation::FileWrapper &wrapper)
{
    if (wrapper.isRegularFile())
        return quint64(wrapper.regularFileContents().size());
    // A folder weighs 1000 on top of its contents, the same as in _publishPath(): one holding a
    // 500-byte file and an empty folder counts 1000 + 500 + 1000 = 2500.
    quint64 size = 1000;
    for (const foundation::FileWrapperPtr &child : wrapper.fileWrappers())
        size += child ? sizeOfFileWrapper(*child) : 0;
    return size;
}

void TWFTPPublishFileWrapperOperation::setSizeOfFilesPublishedSoFar(quint64 size)
{
    // An unchanged count, as after an empty file, brings no delegate call.
    if (m_sizeOfFilesPublishedSoFar.exchange(size) == size)
        return;
    if (const std::shared_ptr<TWFTPOperationDelegate> delegate = m_delegate.lock())
        delegate->ftpPublishFileWrapperHadProgress(*this);
}

double TWFTPPublishFileWrapperOperation::progress() const
{
    const quint64 total = m_totalSizeOfFilesToPublish;
    return total == 0 ? 0.0 : double(m_sizeOfFilesPublishedSoFar) / double(total);
}

QString TWFTPPublishFileWrapperOperation::_errorLocalizedActivityDescriptionFormat() const
{
    return QStringLiteral("Writing the file tree failed. %@");
}

bool TWFTPPublishFileWrapperOperation::cancelled()
{
    // Once seen, a cancel sticks and the callback is not asked again, so each later run() refuses
    // too.
    if (!m_wasCancelled && m_isCancelled && m_isCancelled())
        m_wasCancelled = true;
    return m_wasCancelled;
}

// False means either a failure, with the error set, or a cancel, with the error left alone. The
// cancel is checked only before the start, so a request under way runs to its end.
bool TWFTPPublishFileWrapperOperation::run(const std::shared_ptr<TWFTPOperation> &operation)
{
    if (cancelled())
        return false;
    operation->start();
    if (operation->error().isNull())
        return true;
    setError(operation->error());
    return false;
}

void TWFTPPublishFileWrapperOperation::main()
{
    // After a cancel the delegate hears neither of an end nor of an abort. With no file wrapper
    // the error is still null, so it is told of a normal end.
    const auto finish = [this] {
        const std::shared_ptr<TWFTPOperationDelegate> delegate = m_delegate.lock();
        if (!delegate || m_wasCancelled)
            return;
        if (error().isNull())
            delegate->ftpPublishFileWrapperDidEnd(*this);
        else
            delegate->ftpPublishFileWrapperDidAbort(*this);
    };
    if (!m_fileWrapper) {
        finish();
        return;
    }
    auto base = operationForFTPSite<TWFTPFetchDirectoryOperation>(ftpSite(), {}, connection());
    if (!run(base)) {
        finish();
        return;
    }
    const QVariantMap listing = base->results().toMap();
    const QString name = withoutTrailingSlash(m_fileWrapper->preferredFilename());
    QVariantMap remote;
    if (listing.contains(name)) {
        remote.insert(name, listing.value(name));
    } else if (listing.contains(name + u'/')) {
        // Built in the shape of a deep listing, "site/" for the record and "site" for the tree, so
        // _publishPath() treats the top like any other level.
        remote.insert(name + u'/', listing.value(name + u'/'));
        auto deep = operationForFTPSite<TWFTPFetchDeepDirectoryOperation>(ftpSite(), name + u'/', connection());
        if (!run(deep)) {
            finish();
            return;
        }
        remote.insert(name, deep->results());
    }
    m_deepDirectoryDictionary = remote;
    m_totalSizeOfFilesToPublish = sizeOfFileWrapper(*m_fileWrapper);
    setSizeOfFilesPublishedSoFar(0);
    QMap<QString, foundation::FileWrapperPtr> top;
    top.insert(name, m_fileWrapper);
    _publishPath({}, top, m_deepDirectoryDictionary);
    finish();
}

// A `remote` without a value means the parent folder was just made, so nothing in it needs
// comparing or removing. False stops every level above as well.
bool TWFTPPublishFileWrapperOperation::_publishPath(const QString &parentPath,
                                                    const QMap<QString, foundation::FileWrapperPtr> &fileWrappers,
                                                    const std::optional<QVariantMap> &remote)
{
    for (auto entry = fileWrappers.cbegin(); entry != fileWrappers.cend(); ++entry) {
        const foundation::FileWrapperPtr &wrapper = entry.value();
        // The name the tree holds the entry under: checked when it entered the tree, so it stays inside the site.
        const QString name = withoutTrailingSlash(entry.key());
        if (!wrapper || name.isEmpty() || !foundation::FileWrapper::isValidEntryName(name))
            continue;
        // For a file, `plain` is its record and `slashed` is invalid; for a folder, `plain` is its
        // tree and `slashed` its record.
        const QVariant plain = remote ? remote->value(name) : QVariant();
        const QVariant slashed = remote ? remote->value(name + u'/') : QVariant();
        const QString path = parentPath.isEmpty() ? name : parentPath + u'/' + name;

        if (wrapper->isDirectory()) {
            std::optional<QVariantMap> childRemote;
            if (!slashed.isValid()) {
                if (plain.isValid()) {
                    if (!run(operationForFTPSite<TWFTPDeleteFileOperation>(ftpSite(), path, connection())))
                        return false;
                    // Without this, an old hash could later make a file at this path look already
                    // sent.
                    forgetRecord(m_uploadRecord, path);
                }
                if (!run(operationForFTPSite<TWFTPPutDataOperation>(ftpSite(), path + u'/', connection())))
                    return false;
            } else {
                // Removes what the server holds and the local folder lacks. This happens only
                // inside folders of the tree, so neighbours of its top folder in the site's base
                // stay. A name present on both sides but of another kind is left to the recursive
                // call.
                const QVariantMap held = plain.toMap();
                for (auto extra = held.cbegin(); extra != held.cend(); ++extra) {
                    const QString &key = extra.key();
                    if (key.endsWith(u'/') || wrapper->fileWrappers().contains(key))
                        continue;
                    std::shared_ptr<TWFTPOperation> removal;
                    if (held.contains(key + u'/')) {
                        auto tree = operationForFTPSite<TWFTPDeleteDirectoryOperation>(
                            ftpSite(), path + u'/' + key + u'/', connection());
                        tree->setDeepDirectoryDictionary(extra.value().toMap());
                        removal = tree;
                    } else {
                        removal =
                            operationForFTPSite<TWFTPDeleteFileOperation>(ftpSite(), path + u'/' + key, connection());
                    }
                    if (!run(removal))
                        return false;
                    forgetRecord(m_uploadRecord, path + u'/' + key);
                }
                childRemote = held;
            }
            if (!_publishPath(path, wrapper->fileWrappers(), childRemote))
                return false;
            setSizeOfFilesPublishedSoFar(m_sizeOfFilesPublishedSoFar + 1000);
        } else if (wrapper->isRegularFile()) {
            const QByteArray &contents = wrapper->regularFileContents();
            const QByteArray hash = contentHash(contents);
            // Skipping takes all three: not an HTML page, the same size on the server, and a
            // recorded hash equal to the new one. A file with no record is therefore sent even if
            // the sizes agree.
            bool send = true;
            if (slashed.isValid()) {
                auto tree = operationForFTPSite<TWFTPDeleteDirectoryOperation>(ftpSite(), path + u'/', connection());
                tree->setDeepDirectoryDictionary(plain.toMap());
                if (!run(tree))
                    return false;
                forgetRecord(m_uploadRecord, path);
            } else if (plain.isValid() && !isHTMLPage(name) &&
                       plain.toMap().value(BK::FTPResourceSizeKey).toULongLong() == quint64(contents.size()) &&
                       m_uploadRecord.value(path) == hash) {
                send = false;
            }
            if (send) {
                auto put = operationForFTPSite<TWFTPPutDataOperation>(ftpSite(), path, connection());
                put->setData(contents);
                if (!run(put))
                    return false;
                // Recorded only after the upload succeeded, so a failed one is not taken for done.
                m_uploadRecord.insert(path, hash);
            }
            // A skipped file counts too, since the total includes it.
            setSizeOfFilesPublishedSoFar(m_sizeOfFilesPublishedSoFar + quint64(contents.size()));
        }
    }
    return true;
}
