#pragma once

#include <QtCore/QString>

#include <cstdio>

namespace BK {

// Writes a file under a temporary name beside its destination and puts it in place only on commit(), so a failed
// or cancelled write never leaves a partial file where a good one is expected. Errors are errno values. One
// writer belongs to one thread.
class AtomicFileWriter {
public:
    explicit AtomicFileWriter(QString destinationPath);
    ~AtomicFileWriter(); // discards an uncommitted file

    AtomicFileWriter(const AtomicFileWriter &) = delete;
    AtomicFileWriter &operator=(const AtomicFileWriter &) = delete;

    // Creates the temporary file, with the permissions a new file would get; 0 or an errno value.
    int open();
    // The open file, for the C library and the codecs' file interfaces; null before open() and after the end.
    std::FILE *file() const { return m_file; }

    // Flushes, syncs and renames onto the destination, replacing it; 0 or an errno value. On failure the
    // temporary file is removed.
    int commit();
    void discard();

private:
    QString m_destinationPath;
    QByteArray m_temporaryPath;
    std::FILE *m_file = nullptr;
};

} // namespace BK
