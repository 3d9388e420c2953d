/*
 * Keeps `m_file` set exactly while a temporary file is pending, so the destructor's discard() does
 * nothing after a commit. The temporary file shares the destination's folder because rename()
 * cannot cross file systems.
 */
#include "AtomicFileWriter.h"

#include <QtCore/QFile>
#include <QtCore/QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace BK {

AtomicFileWriter::AtomicFileWriter(QString destinationPath) : m_destinationPath(std::move(destinationPath)) {}

AtomicFileWriter::~AtomicFileWriter()
{
    discard();
}

int AtomicFileWriter::open()
{
    const QByteArray destination = QFile::encodeName(m_destinationPath);
    // Without a slash the index is -1, giving an empty folder and the whole path as name;
    // "a/b.txt" gives "a/" and "b.txt".
    const qsizetype slash = destination.lastIndexOf('/');
    const QByteArray folder = destination.left(slash + 1);
    const QByteArray name = destination.mid(slash + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray path =
            folder + '.' + name + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36) + ".partial";
        // Mode 0666 under the umask, as the C library gives a file it creates for writing.
        const int descriptor = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor < 0) {
            // O_EXCL refuses an existing file, so a name clash just draws another random number.
            if (errno == EEXIST)
                continue;
            return errno;
        }
        m_file = fdopen(descriptor, "wb");
        if (!m_file) {
            // Saved first, as the cleanup calls may change errno.
            const int error = errno;
            ::close(descriptor);
            ::unlink(path.constData());
            return error;
        }
        m_temporaryPath = path;
        return 0;
    }
    return EEXIST;
}

int AtomicFileWriter::commit()
{
    if (!m_file)
        return EBADF;
    int error = 0;
    // ferror() sets no errno, so an earlier write error found here is reported as EIO.
    errno = 0;
    if (std::fflush(m_file) != 0 || ferror(m_file) || fsync(fileno(m_file)) != 0)
        error = errno ? errno : EIO;
    // Closed even after a failure, keeping the first error.
    if (std::fclose(m_file) != 0 && error == 0)
        error = errno;
    m_file = nullptr;
    if (error == 0 && ::rename(m_temporaryPath.constData(), QFile::encodeName(m_destinationPath).constData()) != 0)
        error = errno;
    if (error != 0)
        ::unlink(m_temporaryPath.constData());
    m_temporaryPath.clear();
    return error;
}

void AtomicFileWriter::discard()
{
    if (!m_file)
        return;
    std::fclose(m_file);
    m_file = nullptr;
    ::unlink(m_temporaryPath.constData());
    m_temporaryPath.clear();
}

} // namespace BK
