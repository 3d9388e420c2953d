#include "TWFolderPublishingUploadOperation.h"

#include "Error.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QUuid>

#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Swaps two paths in one step, or moves `from` to `to` when `to` does not exist yet.
int exchangePaths(const QString &from, const QString &to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    const unsigned int flags = QFileInfo::exists(to) ? RENAME_EXCHANGE : RENAME_NOREPLACE;
    if (syscall(SYS_renameat2, AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), flags) == 0)
        return 0;
    return errno;
}

// Writes the tree beside the destination and swaps it in; the old site stays whole until then and is removed
// after. False with the error set when the destination was left as it was.
bool writeAtomically(const foundation::FileWrapper &tree, const QString &destination, foundation::Error *error)
{
    const QFileInfo info(destination);
    const QString sibling = info.absolutePath() + QStringLiteral("/.") + info.fileName() + u'.' +
                            QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".tmp");
    if (!tree.writeToPath(sibling, error)) {
        QDir(sibling).removeRecursively();
        return false;
    }
    if (const int failure = exchangePaths(sibling, destination)) {
        QDir(sibling).removeRecursively();
        if (error)
            *error = foundation::Error::posixError(failure, destination);
        return false;
    }
    // After an exchange the old site sits at the sibling path.
    QDir(sibling).removeRecursively();
    return true;
}

bool writeFile(const QString &path, const QByteArray &data, foundation::Error *error)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size())
        return true;
    if (error)
        *error = foundation::Error(
            foundation::CocoaErrorDomain, foundation::FileWriteUnknownError,
            {{foundation::FilePathErrorKey, path}, {foundation::LocalizedDescriptionKey, file.errorString()}});
    return false;
}

} // namespace

void TWFolderPublishingUploadOperation::main()
{
    if (isCancelled() || !fileWrapper())
        return;
    const QString rootName = fileWrapper()->preferredFilename();
    // A "dropbox" URL names the synced folder by its path, as a file URL does.
    const QString folder = URL().isLocalFile() ? URL().toLocalFile() : URL().path(QUrl::FullyDecoded);
    if (!foundation::FileWrapper::isValidEntryName(rootName) || folder.isEmpty()) {
        presentError(foundation::Error(foundation::CocoaErrorDomain, foundation::FileWriteUnknownError,
                                       {{foundation::FilePathErrorKey, folder}}));
        return;
    }
    const QString destination = QDir(folder).filePath(rootName);

    // The tree goes without its covers, which are written after, one at a time.
    foundation::Error error;
    bool written = false;
    do {
        written = writeAtomically(*fileWrapper(), destination, &error);
        if (isCancelled())
            return;
    } while (!written && presentError(error));
    if (!written)
        return;

    const QString coversFolder =
        QDir(destination).filePath(m_coversFolder ? m_coversFolder->preferredFilename() : QStringLiteral("covers"));
    QDir().mkpath(coversFolder);
    const qsizetype count = m_coverBlocks.size();
    qsizetype done = 0;
    for (auto cover = m_coverBlocks.cbegin(); cover != m_coverBlocks.cend(); ++cover) {
        if (isCancelled())
            break;
        const QByteArray data = renderCover(cover.value());
        if (isCancelled())
            break;
        bool counted = true;
        if (!data.isEmpty()) {
            // Names come from the generator, but only ever name a file inside the covers folder.
            if (!foundation::FileWrapper::isValidEntryName(cover.key()))
                continue;
            foundation::Error coverError;
            bool coverWritten = false;
            do {
                coverWritten = writeFile(QDir(coversFolder).filePath(cover.key()), data, &coverError);
            } while (!coverWritten && presentError(coverError));
            counted = coverWritten;
        }
        if (counted) {
            ++done;
            setProgress(double(done) / double(count));
        }
    }
    if (!isCancelled())
        postSuccess(QStringLiteral("Show Folder"));
}
