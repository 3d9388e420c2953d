/*
 * Checks bzip2 and gzip compression in memory and bzip2 compression of files. Data goes through
 * the library in both directions, and the command-line tools serve as an independent judge of the
 * format. Further tests feed in empty, truncated, corrupt and oversized data and check which error
 * domain, code and text come back. The file tests also check the destination after a failure: it
 * must be absent, or unchanged if it was there before.
 */
#include "BKDataBzip2.h"
#include "BKDataGzip.h"
#include "BKFileManagerBzip2.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QRandomGenerator>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <bzlib.h>

#include <functional>
#include <future>
#include <thread>

namespace {

using namespace BK;

// Gives the same bytes for the same seed. fillRange works in words of four bytes, so up to three
// bytes at the end are filled one by one: a length of 2621447 gives 655361 words and 3 single
// bytes.
QByteArray randomBytes(qsizetype length, quint32 seed)
{
    QRandomGenerator generator(seed);
    QByteArray bytes(length, Qt::Uninitialized);
    generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), length / 4);
    for (qsizetype i = length / 4 * 4; i < length; ++i)
        bytes[i] = char(generator.bounded(256));
    return bytes;
}

// Runs a command-line tool as the independent reference; stdin in, stdout out.
QByteArray runTool(const QString &program, const QStringList &arguments, const QByteArray &input,
                   int *exitCode = nullptr)
{
    const QString path = QStandardPaths::findExecutable(program);
    // The check uses EXPECT because the ASSERT macros cannot be used in a function that returns a
    // value.
    EXPECT_FALSE(path.isEmpty()) << program.toStdString() << " is missing: scripts/setup.sh installs it";
    QProcess process;
    process.start(path, arguments);
    process.write(input);
    // The tool sees the end of its input only when the channel is closed; otherwise it would keep
    // waiting until the 60 seconds are over.
    process.closeWriteChannel();
    process.waitForFinished(60000);
    // A caller that asks for the exit code judges it itself; for the others anything but 0 fails
    // the test.
    if (exitCode)
        *exitCode = process.exitCode();
    else
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
}

// A file that cannot be opened gives an empty array, just like an empty file, so tests that care
// about the difference check for existence separately.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Fails instead of hanging when `work` never returns (the thread is then left behind).
bool finishesWithin(std::chrono::seconds limit, std::function<void()> work)
{
    // The promise is shared with the thread because the thread may outlive this call. For the same
    // reason `work` must own everything it uses.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    // The thread is detached since joining it would bring back the hang, and destroying a running
    // thread that is still joinable would end the whole program.
    std::thread([work = std::move(work), done] {
        work();
        done->set_value();
    }).detach();
    return finished.wait_for(limit) == std::future_status::ready;
}

// Bundles a library pair with the matching command-line tool, so one test body can serve both
// formats. A missing value from decompress means failure.
struct Codec {
    const char *name;
    const char *tool;
    std::function<QByteArray(const QByteArray &)> compress;
    std::function<std::optional<QByteArray>(const QByteArray &)> decompress;
};

// The lambdas leave the error and limit arguments at their defaults, which gives both formats the
// same signature.
const Codec codecs[] = {
    {"bzip2", "bzip2", [](const QByteArray &data) { return dataCompressedWithBzip2(data); },
     [](const QByteArray &data) { return dataDecompressedWithBzip2Error(data); }},
    {"gzip", "gzip", [](const QByteArray &data) { return gzippedData(data); },
     [](const QByteArray &data) { return ungzippedData(data); }},
};

TEST(Compression, RoundTripsRandomBytesAndAgreesWithTheCommandLineTools)
{
    const QByteArray original = randomBytes(1 << 20, 1);
    // Longer than one of the slices the codecs are fed at a time.
    const QByteArray longer = randomBytes((5 << 19) + 7, 2);
    for (const Codec &codec : codecs) {
        SCOPED_TRACE(codec.name);
        const QByteArray compressed = codec.compress(original);
        EXPECT_NE(compressed, original);
        EXPECT_EQ(codec.decompress(compressed), original);
        // A mistake shared by compress and decompress would cancel out in the round trip above.
        // Letting the tool read our output, and the library read the tool's, would expose it.
        EXPECT_EQ(runTool(codec.tool, {"-dc"}, compressed), original);
        EXPECT_EQ(codec.decompress(runTool(codec.tool, {"-c"}, original)), original);
        EXPECT_EQ(codec.decompress(codec.compress(longer)), longer);
    }
}

TEST(Compression, EmptyData)
{
    // The two formats differ here: bzip2 turns empty data into empty data, while gzip produces a
    // real member for it.
    EXPECT_EQ(dataCompressedWithBzip2(QByteArray()), QByteArray());
    EXPECT_EQ(dataDecompressedWithBzip2Error(QByteArray()), QByteArray());

    const QByteArray emptyMember = gzippedData(QByteArray());
    // The 20 bytes are a ten-byte header, two bytes of empty deflate data and an eight-byte
    // trailer.
    EXPECT_EQ(emptyMember.size(), 20);
    // Starting at -1 makes sure that the 0 expected below was set by runTool.
    int exitCode = -1;
    runTool("gzip", {"-t"}, emptyMember, &exitCode);
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(ungzippedData(emptyMember), QByteArray());
}

TEST(Compression, UngzipReturnsDataWithoutTheGzipMagicUnchanged)
{
    // The first two gzip bytes on their own are also passed through. With a third byte, 08, the
    // data is treated as gzip, and the test for data that is no bzip2 stream expects it to fail.
    for (const QByteArray &data :
         {QByteArray("\x1f\x8b", 2), QByteArray("plain text"), dataCompressedWithBzip2("not gzip")}) {
        EXPECT_EQ(ungzippedData(data), data);
    }
}

TEST(Compression, BytesAfterTheFirstStreamAreIgnored)
{
    const QByteArray payload = randomBytes(5000, 3);
    const QByteArray garbage("trailing garbage that is no stream at all");
    // Decoding stops where the first stream ends, so the garbage is neither decoded nor reported
    // as an error. The file version below has to behave the same way.
    EXPECT_EQ(ungzippedData(gzippedData(payload) + garbage), payload);
    EXPECT_EQ(dataDecompressedWithBzip2Error(dataCompressedWithBzip2(payload) + garbage), payload);

    QTemporaryDir folder;
    writeFile(folder.filePath("in.bz2"), dataCompressedWithBzip2(payload) + garbage);
    foundation::Error error;
    EXPECT_TRUE(decompressItemAtPath(folder.filePath("in.bz2"), folder.filePath("out"), &error))
        << error.debugDescription().toStdString();
    EXPECT_EQ(readFile(folder.filePath("out")), payload);
}

TEST(Compression, DataThatIsNoBzip2StreamGivesTheDecompressionError)
{
    foundation::Error error;
    EXPECT_FALSE(dataDecompressedWithBzip2Error("not a bzip2 stream", &error));
    EXPECT_EQ(error.domain(), foundation::CocoaErrorDomain);
    // The code is a general -1; the result of the bzip2 library appears only in the failure
    // reason.
    EXPECT_EQ(error.code(), -1);
    EXPECT_EQ(error.localizedDescription(), "Decompression failed");
    EXPECT_EQ(error.localizedFailureReason(),
              QString("-dataDecompressedWithBzip2 -- BZ2_bzDecompress() != BZ_OK, BZ_STREAM_END (== %1)")
                  .arg(BZ_DATA_ERROR_MAGIC));
    EXPECT_FALSE(ungzippedData(QByteArray("\x1f\x8b\x08 not deflate data")));
}

TEST(Compression, TruncatedInputFailsInsteadOfWaitingForMore)
{
    // Random data does not shrink, so cutting the compressed form in half removes a large part of
    // the payload.
    const QByteArray payload = randomBytes(200000, 4);
    const QByteArray bzip2 = dataCompressedWithBzip2(payload);
    const QByteArray gzip = gzippedData(payload);
    // The cuts fall near the start, in the middle and just before the last byte, where only the
    // end of the stream is incomplete.
    for (const qsizetype kept : {qsizetype(10), bzip2.size() / 2, bzip2.size() - 1}) {
        SCOPED_TRACE(kept);
        // The data is captured by value because the thread may still be running after the test has
        // returned; references would then dangle.
        EXPECT_TRUE(finishesWithin(std::chrono::seconds(10), [bzip2, gzip, kept] {
            foundation::Error error;
            EXPECT_FALSE(dataDecompressedWithBzip2Error(bzip2.left(kept), &error));
            EXPECT_EQ(error.domain(), foundation::CocoaErrorDomain);
            EXPECT_TRUE(error.localizedFailureReason().startsWith("-dataDecompressedWithBzip2 -- BZ2_bzDecompress()"));
            // `kept` is derived from the bzip2 size, which may exceed the gzip size. qMin makes
            // sure that at least one byte is cut off here too.
            EXPECT_FALSE(ungzippedData(gzip.left(qMin(kept, gzip.size() - 1))));
        }));
    }
}

TEST(Compression, DecompressionStopsAtTheOutputLimit)
{
    // Ten mebibytes of zeros shrink to a few dozen bytes: a small bomb against a one-mebibyte limit.
    const QByteArray zeros(10 << 20, '\0');
    const qint64 limit = 1 << 20;
    const QByteArray bzip2Bomb = dataCompressedWithBzip2(zeros);
    // Makes sure the input is far below the limit, so that the failures below can only come from
    // the size of the output.
    ASSERT_LT(bzip2Bomb.size(), 1000);

    foundation::Error error;
    EXPECT_FALSE(dataDecompressedWithBzip2Error(bzip2Bomb, &error, limit));
    EXPECT_EQ(error.domain(), foundation::CocoaErrorDomain);
    EXPECT_EQ(error.localizedDescription(), "Decompression failed");
    EXPECT_FALSE(ungzippedData(gzippedData(zeros), limit));
    // The limit is inclusive: output of exactly the permitted size is accepted.
    EXPECT_EQ(dataDecompressedWithBzip2Error(bzip2Bomb, nullptr, zeros.size()), zeros);

    QTemporaryDir folder;
    writeFile(folder.filePath("bomb.bz2"), bzip2Bomb);
    EXPECT_FALSE(decompressItemAtPath(folder.filePath("bomb.bz2"), folder.filePath("out"), &error, limit));
    // The file version reports the limit differently from the one in memory, as EFBIG in the POSIX
    // domain.
    EXPECT_EQ(error.domain(), foundation::POSIXErrorDomain);
    EXPECT_EQ(error.code(), EFBIG);
    EXPECT_FALSE(QFile::exists(folder.filePath("out")));
}

TEST(Compression, FilesRoundTripAndAgreeWithTheCommandLineTool)
{
    QTemporaryDir folder;
    // The three extra bytes make the length uneven, so the last read is a short one.
    const QByteArray original = randomBytes((4 << 20) + 3, 5); // more than one read chunk
    writeFile(folder.filePath("original"), original);
    // The destination already exists, so decompression has to replace its content completely
    // rather than write over the start of it.
    writeFile(folder.filePath("restored"), "an older file that is replaced");

    foundation::Error error;
    ASSERT_TRUE(compressItemAtPath(folder.filePath("original"), folder.filePath("ours.bz2"), &error))
        << error.debugDescription().toStdString();
    ASSERT_TRUE(decompressItemAtPath(folder.filePath("ours.bz2"), folder.filePath("restored"), &error))
        << error.debugDescription().toStdString();
    EXPECT_EQ(readFile(folder.filePath("restored")), original);
    EXPECT_EQ(runTool("bzip2", {"-dc"}, readFile(folder.filePath("ours.bz2"))), original);

    writeFile(folder.filePath("theirs.bz2"), runTool("bzip2", {"-c"}, original));
    ASSERT_TRUE(decompressItemAtPath(folder.filePath("theirs.bz2"), folder.filePath("fromTheirs"), &error));
    EXPECT_EQ(readFile(folder.filePath("fromTheirs")), original);

    // An empty file still becomes a bzip2 stream, of nothing.
    writeFile(folder.filePath("empty"), QByteArray());
    ASSERT_TRUE(compressItemAtPath(folder.filePath("empty"), folder.filePath("empty.bz2"), &error));
    EXPECT_EQ(runTool("bzip2", {"-dc"}, readFile(folder.filePath("empty.bz2"))), QByteArray());
}

TEST(Compression, TruncatedFileFailsAndLeavesTheDestinationAsItWas)
{
    QTemporaryDir folder;
    const QByteArray compressed = dataCompressedWithBzip2(randomBytes(300000, 6));
    writeFile(folder.filePath("cut.bz2"), compressed.left(compressed.size() / 2));

    // `before` is the content of the destination ahead of the call; no value means that the file
    // does not exist.
    struct Case {
        const char *destination;
        std::optional<QByteArray> before;
    };
    // The new destination must not appear at all, and the existing one must keep its bytes. Both
    // cases share one folder, which is listed after the loop.
    for (const Case &test : {Case{"new", std::nullopt}, Case{"existing", QByteArray("keep me")}}) {
        SCOPED_TRACE(test.destination);
        const QString destination = folder.filePath(test.destination);
        if (test.before)
            writeFile(destination, *test.before);
        foundation::Error error;
        EXPECT_FALSE(decompressItemAtPath(folder.filePath("cut.bz2"), destination, &error));
        EXPECT_EQ(error.domain(), Bzip2ErrorDomain);
        // This constant is the -7 that the failure reason below spells out.
        EXPECT_EQ(error.code(), BZ_UNEXPECTED_EOF);
        EXPECT_EQ(error.localizedDescription(), "Decompression failed");
        EXPECT_EQ(error.localizedFailureReason(), "BZ2_bzRead() returns -7");
        EXPECT_EQ(QFile::exists(destination), test.before.has_value());
        if (test.before)
            EXPECT_EQ(readFile(destination), *test.before);
    }
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList({"cut.bz2", "existing"})); // no temporary files left behind
}

TEST(Compression, FilesThatCannotBeOpenedGivePosixErrors)
{
    QTemporaryDir folder;
    writeFile(folder.filePath("present"), "data");
    struct Case {
        // Serves as the expected error text, not just as a label, so it has to match the
        // operation.
        const char *description;
        std::function<bool(const QString &, const QString &, foundation::Error *)> operation;
        QString source;
        QString destination;
    };
    const auto compress = [](const QString &source, const QString &destination, foundation::Error *error) {
        return compressItemAtPath(source, destination, error);
    };
    // The wrapper leaves the size limit at its default, as a std::function with three parameters
    // could not call the function directly.
    const auto decompress = [](const QString &source, const QString &destination, foundation::Error *error) {
        return decompressItemAtPath(source, destination, error);
    };
    // ENOENT has two causes here: the source is missing in the first two cases, while in the third
    // the source exists and the folder of the destination does not.
    for (const Case &test : {
             Case{"Compression failed", compress, folder.filePath("missing"), folder.filePath("out1")},
             Case{"Decompression failed", decompress, folder.filePath("missing"), folder.filePath("out2")},
             Case{"Compression failed", compress, folder.filePath("present"), folder.filePath("no/such/folder")},
         }) {
        SCOPED_TRACE(test.destination.toStdString());
        foundation::Error error;
        EXPECT_FALSE(test.operation(test.source, test.destination, &error));
        EXPECT_EQ(error.domain(), foundation::POSIXErrorDomain);
        EXPECT_EQ(error.code(), ENOENT);
        EXPECT_EQ(error.localizedDescription(), test.description);
        EXPECT_EQ(error.localizedFailureReason(), qt_error_string(ENOENT));
        EXPECT_FALSE(QFile::exists(test.destination));
    }
}

TEST(Compression, CorruptFileGivesTheLibraryDataError)
{
    QTemporaryDir folder;
    QByteArray compressed = dataCompressedWithBzip2(randomBytes(100000, 7));
    // XOR with a value other than zero is certain to change the byte. The length stays the same,
    // so the library reports damaged data and not an unexpected end as for the truncated file.
    compressed[compressed.size() / 2] = char(compressed.at(compressed.size() / 2) ^ 0x55);
    writeFile(folder.filePath("corrupt.bz2"), compressed);
    foundation::Error error;
    EXPECT_FALSE(decompressItemAtPath(folder.filePath("corrupt.bz2"), folder.filePath("out"), &error));
    EXPECT_EQ(error.domain(), Bzip2ErrorDomain);
    EXPECT_EQ(error.code(), BZ_DATA_ERROR);
    EXPECT_EQ(error.localizedFailureReason(), QString("BZ2_bzRead() returns %1").arg(BZ_DATA_ERROR));
    EXPECT_FALSE(QFile::exists(folder.filePath("out")));
}

} // namespace
