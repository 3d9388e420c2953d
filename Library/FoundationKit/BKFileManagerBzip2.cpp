/*
 * Streams a file through libbz2 in chunks of 4 MiB, into an output that AtomicFileWriter puts in
 * place on commit. Both directions open the source before the output, close the bzip2 handle
 * before the source file, and commit only when no failure was recorded. A FirstError collects what
 * goes wrong on the way, and its report() supplies both the caller's error and the return value.
 */
#include "BKFileManagerBzip2.h"

#include "AtomicFileWriter.h"
#include "StringWithFormat.h"

#include <QtCore/QFile>

#include <bzlib.h>

#include <cerrno>
#include <cstdio>
#include <vector>

namespace BK {

namespace {

// bzip2's largest block, 900 kB, which compresses best and needs the most memory.
constexpr int BlockSize = 9;
constexpr int Verbosity = 0;
constexpr int DefaultWorkFactor = 0;
constexpr int NormalMemoryMode = 0;
constexpr int ChunkLength = 4 * 1024 * 1024;

const QString CompressionFailed = QStringLiteral("Compression failed");
const QString DecompressionFailed = QStringLiteral("Decompression failed");

// Keeps the first failure of an operation, as that one explains the rest.
class FirstError {
public:
    explicit FirstError(const QString &description) : m_description(description) {}

    bool isSet() const { return !m_error.isNull(); }
    // With `replace` the new code wins over an earlier failure; decompression asks for this when
    // the output is too long or a write fails.
    void setPosix(int code, bool replace = false)
    {
        if (replace || !isSet())
            m_error =
                detail::compressionError(foundation::POSIXErrorDomain, code, m_description, qt_error_string(code));
    }
    void setBzip2(int code, const char *format)
    {
        if (!isSet())
            m_error = detail::compressionError(Bzip2ErrorDomain, code, m_description,
                                               foundation::stringWithFormat(QString::fromLatin1(format), code));
    }
    // Hands the error out and answers whether the operation succeeded.
    bool report(foundation::Error *error) const
    {
        // `error` is written only on failure and may be null.
        if (isSet() && error)
            *error = m_error;
        return !isSet();
    }

private:
    QString m_description;
    foundation::Error m_error;
};

std::FILE *openSource(const QString &path)
{
    // The "e" opens the descriptor close-on-exec, so programs started meanwhile do not inherit it.
    return std::fopen(QFile::encodeName(path).constData(), "rbe");
}

// Opens the source and the destination's temporary file; null with the failure recorded when either fails.
std::FILE *openFiles(const QString &source, AtomicFileWriter &output, FirstError &failure)
{
    std::FILE *sourceFile = openSource(source);
    if (!sourceFile) {
        failure.setPosix(errno);
        return nullptr;
    }
    // open() answers 0 or an errno code. The source has to be closed here, as callers return at
    // once on null.
    if (const int openError = output.open()) {
        std::fclose(sourceFile);
        failure.setPosix(openError);
        return nullptr;
    }
    return sourceFile;
}

} // namespace

bool compressItemAtPath(const QString &source, const QString &destination, foundation::Error *error)
{
    FirstError failure(CompressionFailed);
    AtomicFileWriter output(destination);
    std::FILE *sourceFile = openFiles(source, output, failure);
    if (!sourceFile)
        return failure.report(error);

    int bzError = BZ_OK;
    BZFILE *writer = BZ2_bzWriteOpen(&bzError, output.file(), BlockSize, Verbosity, DefaultWorkFactor);
    if (bzError != BZ_OK) {
        failure.setBzip2(bzError, "BZ2_bzWriteOpen() returns %d");
    } else {
        std::vector<char> chunk(ChunkLength);
        while (!std::feof(sourceFile)) {
            const size_t length = std::fread(chunk.data(), 1, chunk.size(), sourceFile);
            // feof() turns true only after a read hits the end, so a source of exactly 4 MiB comes
            // round once more and stops here with 0 bytes. An empty source also stops here, and
            // the close below still writes a valid empty stream.
            if (length == 0) {
                if (std::ferror(sourceFile))
                    failure.setPosix(errno);
                break;
            }
            BZ2_bzWrite(&bzError, writer, chunk.data(), int(length));
            if (bzError != BZ_OK) {
                failure.setBzip2(bzError, "BZ2_bzWrite() returns %d");
                break;
            }
        }
        // After a failure the output is thrown away, so the last block need not be flushed.
        const int abandon = failure.isSet() ? 1 : 0;
        // BZ2_bzWriteClose returns early, without freeing its state, while the file's error flag
        // is set; clearing the flag lets it release the memory.
        if (abandon)
            std::clearerr(output.file());
        BZ2_bzWriteClose(&bzError, writer, abandon, nullptr, nullptr);
        if (bzError != BZ_OK)
            failure.setBzip2(bzError, "BZ2_bzWriteClose() returns %d");
    }
    std::fclose(sourceFile);
    if (!failure.isSet()) {
        // Must follow BZ2_bzWriteClose, which writes the last block and the end of the stream.
        if (const int commitError = output.commit())
            failure.setPosix(commitError);
    }
    return failure.report(error);
}

bool decompressItemAtPath(const QString &source, const QString &destination, foundation::Error *error,
                          qint64 maximumLength)
{
    FirstError failure(DecompressionFailed);
    AtomicFileWriter output(destination);
    std::FILE *sourceFile = openFiles(source, output, failure);
    if (!sourceFile)
        return failure.report(error);

    int bzError = BZ_OK;
    BZFILE *reader = BZ2_bzReadOpen(&bzError, sourceFile, Verbosity, NormalMemoryMode, nullptr, 0);
    if (bzError != BZ_OK) {
        failure.setBzip2(bzError, "BZ2_bzReadOpen() returns %d");
    } else {
        std::vector<char> chunk(ChunkLength);
        qint64 total = 0;
        do {
            const int length = BZ2_bzRead(&bzError, reader, chunk.data(), ChunkLength);
            if (bzError != BZ_OK && bzError != BZ_STREAM_END)
                failure.setBzip2(bzError, "BZ2_bzRead() returns %d");
            // In a do loop `continue` jumps to the condition, so an error recorded above ends the
            // loop, while 0 bytes with BZ_OK lead to another read. The last bytes can arrive
            // together with BZ_STREAM_END and are still written below.
            if (length <= 0)
                continue;
            total += length;
            // Checked before writing, so the file never grows past the limit: with a limit of 5
            // MiB and 10 MiB of data, the first 4 MiB are written and the second chunk, making 8
            // MiB, is refused.
            if (total > maximumLength) {
                failure.setPosix(EFBIG, true);
                break;
            }
            if (std::fwrite(chunk.data(), 1, size_t(length), output.file()) != size_t(length))
                failure.setPosix(errno, true);
        } while (bzError == BZ_OK && !failure.isSet());
    }
    int closeError = BZ_OK;
    // If opening the reader failed, `reader` is null, which BZ2_bzReadClose accepts with BZ_OK, so
    // both paths share this close.
    BZ2_bzReadClose(&closeError, reader);
    if (closeError != BZ_OK)
        failure.setBzip2(closeError, "BZ2_bzReadClose() returns %d");
    std::fclose(sourceFile);
    if (!failure.isSet()) {
        if (const int commitError = output.commit())
            failure.setPosix(commitError);
    }
    return failure.report(error);
}

} // namespace BK
