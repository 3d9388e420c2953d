/*
 * Exercises the blocking read, write and framing helpers on scripted streams that deliver bytes,
 * pauses, failures and ends as told, so slow or broken peers can be played without a network. A
 * test usually builds a script, gets an open stream from openedStream, runs one helper with a
 * limit in seconds and checks both the result and what is left on the stream. RecordingTarget
 * stands in for the progress target and shows when a helper asks whether to go on. The gzip tests
 * feed a length-prefixed frame through the same streams and look at the folder it is unpacked
 * into.
 */
#include "BKDataGzip.h"
#include "BKInputStreamExtensions.h"
#include "BKOutputStreamExtensions.h"
#include "BKStreamExtensions.h"
#include "BKStreamProgressTarget.h"
#include "ScriptedInputStream.h"
#include "ScriptedOutputStream.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTemporaryDir>
#include <QtCore/QtEndian>

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace BK;
using Script = QList<ScriptedInputStream::Step>;

// Records every question and answers with `answer` (YES when none is given).
class RecordingTarget : public BKStreamProgressTarget {
public:
    // Holds the bytes moved so far and the total announced with them; the total is 0 when the
    // caller asked for it not to be sent.
    struct Question {
        quint64 bytes;
        quint64 byteCount;
    };
    std::function<bool(const Question &)> answer;
    QList<Question> questions;

    bool shouldContinueReadingFromInputStream(InputStream &, quint64 bytesRead, quint64 byteCount) override
    {
        return ask({bytesRead, byteCount});
    }
    bool shouldContinueWritingToOutputStream(OutputStream &, quint64 bytesWritten, quint64 byteCount) override
    {
        return ask({bytesWritten, byteCount});
    }

private:
    bool ask(const Question &question)
    {
        // The question is stored before it is answered, so a refusing target still shows the
        // question that ended the transfer.
        questions.append(question);
        return !answer || answer(question);
    }
};

// Opens the stream before handing it over, because the read helpers do not open one themselves.
// The caller owns the result.
std::unique_ptr<ScriptedInputStream> openedStream(Script script, int openingMilliseconds = 0)
{
    auto stream = std::make_unique<ScriptedInputStream>(std::move(script), openingMilliseconds);
    stream->open();
    return stream;
}

// Builds the four-byte form used for tags and lengths, so 5 becomes 00 00 00 05. The array may
// start uninitialised since qToBigEndian fills all four bytes.
QByteArray bigEndian(quint32 value)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToBigEndian(value, bytes.data());
    return bytes;
}

TEST(BlockingStreams, OpenWithTimeout)
{
    ScriptedInputStream atOnce({});
    EXPECT_TRUE(openWithTimeout(atOnce, 1.0));
    EXPECT_EQ(atOnce.streamStatus(), Stream::Open);

    ScriptedInputStream soon({}, 150);
    EXPECT_TRUE(openWithTimeout(soon, 5.0));

    // A negative delay means the stream never finishes opening, so this call waits out its whole
    // 0.3 seconds.
    ScriptedInputStream never({}, -1);
    EXPECT_FALSE(openWithTimeout(never, 0.3));
    EXPECT_EQ(never.streamStatus(), Stream::Opening); // left for the caller to close

    // Streams already open, or already failed, are not opened again.
    auto open = openedStream({});
    // The failure step has no pause, so the stream is already in the Error state after open. The
    // assertion below makes sure of that before the loop relies on it.
    auto failed = openedStream({ScriptedInputStream::failure()});
    ASSERT_EQ(failed->streamStatus(), Stream::Error);
    for (ScriptedInputStream *stream : {open.get(), failed.get()}) {
        EXPECT_FALSE(openWithTimeout(*stream, 1.0));
        // The single open comes from openedStream; a count of 2 would mean that openWithTimeout
        // had opened the stream again.
        EXPECT_EQ(stream->openCount(), 1);
    }
}

TEST(BlockingStreams, ReadAllGathersEverythingUntilTheEnd)
{
    // Six pauses add up to more than the limit; none alone reaches it.
    Script script;
    // Together with the pause before the end, the waits come to 700 ms against a limit of 400 ms.
    // The read can only succeed if the limit starts afresh whenever the stream makes progress.
    for (int i = 0; i < 6; ++i)
        script.append(ScriptedInputStream::bytes(QByteArray::number(i), 100));
    script.append(ScriptedInputStream::end(100));
    auto stream = openedStream(script);
    EXPECT_EQ(readAllDataWithTimeout(*stream, 0.4), QByteArray("012345"));
    EXPECT_EQ(stream->streamStatus(), Stream::AtEnd);

    auto tenBytes = openedStream({ScriptedInputStream::bytes("0123456789"), ScriptedInputStream::end()});
    EXPECT_EQ(readAllDataWithTimeout(*tenBytes, 1.0), QByteArray("0123456789"));
    // A stream that ends without a byte gives an empty array, which is a success and differs from
    // the missing value returned on failure.
    auto empty = openedStream({ScriptedInputStream::end()});
    EXPECT_EQ(readAllDataWithTimeout(*empty, 1.0), QByteArray());
}

TEST(BlockingStreams, ReadAllGivesNothingWhenTheStreamDoesNotEndWell)
{
    struct Case {
        const char *description;
        // A factory is kept rather than a stream, so that each stream is opened only when its own
        // case runs and no scripted pause can run down during earlier cases.
        std::function<std::unique_ptr<ScriptedInputStream>()> stream;
        qint64 maximumLength;
    };
    const Case cases[] = {
        {"never opened", [] { return std::make_unique<ScriptedInputStream>(Script{ScriptedInputStream::end()}); },
         DefaultReadAllLengthLimit},
        {"stalls past the limit",
         [] {
             return openedStream({ScriptedInputStream::bytes("abc"), ScriptedInputStream::end(5000)});
         },
         DefaultReadAllLengthLimit},
        {"fails after some bytes",
         [] {
             return openedStream({ScriptedInputStream::bytes("abc"), ScriptedInputStream::failure(50)});
         },
         DefaultReadAllLengthLimit},
        {"sends more than allowed",
         [] {
             return openedStream({ScriptedInputStream::bytes("0123456789"), ScriptedInputStream::end()});
         },
         9},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.description);
        auto stream = test.stream();
        // Bytes that arrived before the trouble are dropped: "abc" was delivered in the stalled
        // and the failing case, yet no partial data is returned. In the last case ten bytes meet a
        // maximum of nine.
        EXPECT_FALSE(readAllDataWithTimeout(*stream, 0.3, test.maximumLength));
    }
}

TEST(BlockingStreams, ReadDataOfLengthGivesExactlyThatMany)
{
    auto stream = openedStream({ScriptedInputStream::bytes("12345"), ScriptedInputStream::bytes("678", 50),
                                ScriptedInputStream::bytes("9", 50), ScriptedInputStream::end()});
    // The eight bytes span two chunks, "12345" and "678". The next call then finds "9", which
    // shows that nothing beyond the requested length was taken from the stream.
    EXPECT_EQ(readDataOfLength(*stream, 8, 1.0), QByteArray("12345678"));
    EXPECT_EQ(readDataOfLength(*stream, 1, 1.0), QByteArray("9"));

    auto shortStream = openedStream({ScriptedInputStream::bytes("12345"), ScriptedInputStream::end()});
    // The stream ends after five of the eight bytes; a short result counts as failure.
    EXPECT_FALSE(readDataOfLength(*shortStream, 8, 1.0));

    ScriptedInputStream neverOpened({});
    // A length of zero succeeds even on a stream that was never opened, since nothing has to be
    // read.
    EXPECT_EQ(readDataOfLength(neverOpened, 0, 1.0), QByteArray());
    auto stalled = openedStream({ScriptedInputStream::bytes("12"), ScriptedInputStream::end(5000)});
    EXPECT_FALSE(readDataOfLength(*stalled, 4, 0.2));
}

TEST(BlockingStreams, TargetIsAskedWhileWaitingAndCanCancel)
{
    // Both settings must behave alike except for the reported total: the questions carry 10 when
    // it is sent and 0 when it is not.
    for (const bool sendByteCount : {false, true}) {
        SCOPED_TRACE(sendByteCount);
        // A target that says stop ends a stalled read at its first question, long before the limit.
        auto stalled = openedStream({ScriptedInputStream::bytes("12"), ScriptedInputStream::end(60000)});
        RecordingTarget refusing;
        refusing.answer = [](const RecordingTarget::Question &) { return false; };
        EXPECT_FALSE(readDataOfLength(*stalled, 10, 30.0, &refusing, sendByteCount));
        ASSERT_EQ(refusing.questions.size(), 1);
        EXPECT_EQ(refusing.questions.at(0).bytes, 2u);
        EXPECT_EQ(refusing.questions.at(0).byteCount, sendByteCount ? 10u : 0u);
        EXPECT_EQ(stalled->stalledQueries(), 1);

        // One that lets it go on is asked on every poll of the wait, with the bytes gathered so far.
        auto slow = openedStream({ScriptedInputStream::bytes("12"), ScriptedInputStream::bytes("345", 300)});
        RecordingTarget patient;
        EXPECT_EQ(readDataOfLength(*slow, 5, 5.0, &patient, sendByteCount), QByteArray("12345"));
        // At least two polls must fall within the 300 ms pause. The last question still reports 2
        // bytes, because the read is complete once "345" arrives and needs no further wait.
        EXPECT_GE(patient.questions.size(), 2);
        EXPECT_EQ(patient.questions.last().bytes, 2u);
    }
}

TEST(BlockingStreams, WriteDataWritesEveryByte)
{
    ScriptedOutputStream notOpen;
    EXPECT_TRUE(writeData(notOpen, QByteArray(), 1.0)); // nothing to write, whatever the state
    EXPECT_FALSE(writeData(notOpen, "abc", 1.0));

    ScriptedOutputStream trickling;
    trickling.open();
    // The stream takes at most three bytes per write and pauses once four are through. writeData
    // therefore has to carry on after partial writes and wait in between to get all ten bytes out.
    trickling.setMaximumWriteLength(3);
    trickling.setStall(4, 150);
    EXPECT_TRUE(writeData(trickling, "0123456789", 1.0));
    EXPECT_EQ(trickling.writtenData(), QByteArray("0123456789"));

    ScriptedOutputStream stuck;
    stuck.open();
    // This stall never ends, so the limit of 0.2 seconds decides. The four bytes accepted before
    // it stay written; a failed write is not undone.
    stuck.setStall(4, -1);
    EXPECT_FALSE(writeData(stuck, "0123456789", 0.2));
    EXPECT_EQ(stuck.writtenData(), QByteArray("0123"));

    ScriptedOutputStream failing;
    failing.open();
    failing.setFailure(5);
    EXPECT_FALSE(writeData(failing, "0123456789", 1.0));
    EXPECT_EQ(failing.streamStatus(), Stream::Error);
}

TEST(BlockingStreams, WriteTargetCanCancelAStalledWrite)
{
    ScriptedOutputStream stuck;
    stuck.open();
    stuck.setStall(4, -1);
    RecordingTarget refusing;
    refusing.answer = [](const RecordingTarget::Question &) { return false; };
    // The stall has no end and the limit is 30 seconds, so it is the refusal that stops the write
    // at its first question, with 4 of 10 bytes out.
    EXPECT_FALSE(writeData(stuck, "0123456789", 30.0, &refusing, true));
    ASSERT_EQ(refusing.questions.size(), 1);
    EXPECT_EQ(refusing.questions.at(0).bytes, 4u);
    EXPECT_EQ(refusing.questions.at(0).byteCount, 10u);
}

TEST(BlockingStreams, FramesAreWrittenAndReadWithTheSameLayout)
{
    ScriptedOutputStream output;
    output.open();
    ASSERT_TRUE(writeCommandTag(output, 7, "abc"));
    // The four bytes of this tag all differ, so a wrong byte order would show in the output. The
    // frame also covers an empty payload, which is still written with its length of zero.
    ASSERT_TRUE(writeCommandTag(output, 0x01020304, QByteArray()));
    EXPECT_EQ(output.writtenData(), QByteArray::fromHex("00000007"
                                                        "00000003"
                                                        "616263"
                                                        "01020304"
                                                        "00000000"));

    // The written bytes are fed back unchanged. The first frame is read in one call, the second in
    // two, where readCommandTag has to come first because the tag precedes the length.
    auto input = openedStream({ScriptedInputStream::bytes(output.writtenData()), ScriptedInputStream::end()});
    quint32 tag = 0;
    EXPECT_EQ(readDataAndCommandTag(*input, &tag), QByteArray("abc"));
    EXPECT_EQ(tag, 7u);
    EXPECT_EQ(readCommandTag(*input), 0x01020304u);
    // A zero length gives an empty payload, not a failure.
    EXPECT_EQ(readCommandData(*input), QByteArray());
}

TEST(BlockingStreams, BrokenFramesAreRefused)
{
    // The length is passed explicitly because a literal that starts with a null byte would
    // otherwise make an empty array.
    auto shortTag = openedStream({ScriptedInputStream::bytes(QByteArray("\0\0", 2)), ScriptedInputStream::end()});
    quint32 tag = 42;
    EXPECT_FALSE(readDataAndCommandTag(*shortTag, &tag, 1.0));
    EXPECT_EQ(tag, 42u); // left alone

    auto shortTagOnly = openedStream({ScriptedInputStream::bytes(QByteArray("\0\0", 2)), ScriptedInputStream::end()});
    // A tag that is cut short is reported through the special value FailedCommandTag.
    EXPECT_EQ(readCommandTag(*shortTagOnly), FailedCommandTag);

    // A length beyond the bound is refused before anything is gathered for it.
    auto huge = openedStream({ScriptedInputStream::bytes(bigEndian(1) + bigEndian(MaximumCommandDataLength + 1)),
                              ScriptedInputStream::end()});
    // The tag pointer may be null when the caller has no use for the tag.
    EXPECT_FALSE(readDataAndCommandTag(*huge, nullptr, 1.0));
    // The frame announces five bytes but only three arrive before the end.
    auto shortPayload =
        openedStream({ScriptedInputStream::bytes(bigEndian(1) + bigEndian(5) + "abc"), ScriptedInputStream::end()});
    EXPECT_FALSE(readDataAndCommandTag(*shortPayload, nullptr, 1.0));
}

// Gives each test its own folder and destination path. Hidden files are listed too, so a temporary
// file with a leading dot would also be noticed.
class GzipFrame : public ::testing::Test {
protected:
    QString destination() const { return m_folder.filePath("frame.out"); }
    QStringList filesInFolder() const { return QDir(m_folder.path()).entryList(QDir::Files | QDir::Hidden); }

    // A frame here is a length followed by the body, without a tag: a body of three bytes is
    // preceded by 00 00 00 03.
    static QByteArray frame(const QByteArray &body) { return bigEndian(quint32(body.size())) + body; }

private:
    QTemporaryDir m_folder;
};

TEST_F(GzipFrame, DecompressesIntoTheFile)
{
    // Random bytes hardly compress, so the member stays near 20000 bytes and spans several chunks
    // of 4096. The fixed seed makes every run the same, and 20000 / 4 words fill the array
    // exactly.
    QByteArray payload(20000, Qt::Uninitialized);
    QRandomGenerator(1).fillRange(reinterpret_cast<quint32 *>(payload.data()), payload.size() / 4);
    const QByteArray member = gzippedData(payload);
    ASSERT_GT(member.size(), 3 * 4096); // several chunks
    auto stream = openedStream({ScriptedInputStream::bytes(frame(member)), ScriptedInputStream::end()});
    RecordingTarget target;
    // The result counts the compressed bytes of the frame, not the 20000 bytes written to the
    // file.
    EXPECT_EQ(readDataAndUngzipToPath(*stream, destination(), &target), member.size());
    QFile file(destination());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), payload);
    // One question per chunk, with the frame's running total and length.
    ASSERT_FALSE(target.questions.isEmpty());
    EXPECT_EQ(target.questions.first().bytes, 4096u);
    EXPECT_EQ(target.questions.last().bytes, quint64(member.size()));
    EXPECT_EQ(target.questions.last().byteCount, quint64(member.size()));
}

TEST_F(GzipFrame, EmptyFrameMakesNoFile)
{
    auto stream = openedStream({ScriptedInputStream::bytes(bigEndian(0)), ScriptedInputStream::end()});
    EXPECT_EQ(readDataAndUngzipToPath(*stream, destination()), 0);
    EXPECT_TRUE(filesInFolder().isEmpty());
}

TEST_F(GzipFrame, MemberEndingBeforeTheFrameGivesTheFramedLength)
{
    // Reading stops in the chunk where the member ends; the frame's later chunks stay on the stream.
    const QByteArray body = gzippedData("payload") + QByteArray(10000, 'r') + "end";
    auto stream = openedStream({ScriptedInputStream::bytes(frame(body)), ScriptedInputStream::end()});
    // The result is the full framed length although only the first 4096 bytes were consumed. A
    // caller that wants to go on using the stream has to account for the rest, which the next line
    // reads.
    EXPECT_EQ(readDataAndUngzipToPath(*stream, destination()), body.size());
    EXPECT_EQ(readAllDataWithTimeout(*stream, 1.0), body.mid(4096));
    QFile file(destination());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("payload"));
}

TEST_F(GzipFrame, FailuresLeaveNoFile)
{
    // The long run of "x" compresses to very little, so a small frame can unpack to 100005 bytes
    // and exceed the limit of 1000 used below.
    const QByteArray member = gzippedData(QByteArray(100000, 'x') + QByteArray::number(12345));
    QByteArray corrupt = member;
    // A gzip header without optional fields takes ten bytes, so offset 12 lies in the compressed
    // data behind it.
    corrupt[12] = char(corrupt.at(12) ^ 0xff);
    RecordingTarget refusing;
    refusing.answer = [](const RecordingTarget::Question &) { return false; };
    struct Case {
        const char *description;
        QByteArray bytes;
        BKStreamProgressTarget *target;
        qint64 maximumLength;
        qint64 result;
    };
    // Faulty gzip data gives -3, while a frame cut off by the stream, a refusal and output over
    // the limit give -1. In the first case the frame itself is complete, but five of the eight
    // trailer bytes of the member are gone. In the third, left(20) keeps the four length bytes and
    // 16 bytes of the body.
    const Case cases[] = {
        {"frame ends inside the member", frame(member.left(member.size() - 5)), nullptr,
         DefaultDecompressedFileLengthLimit, -3},
        {"corrupt member", frame(corrupt), nullptr, DefaultDecompressedFileLengthLimit, -3},
        {"stream ends inside the frame", frame(member).left(20), nullptr, DefaultDecompressedFileLengthLimit, -1},
        {"no length", QByteArray("\0\0", 2), nullptr, DefaultDecompressedFileLengthLimit, -1},
        {"target says stop", frame(member), &refusing, DefaultDecompressedFileLengthLimit, -1},
        {"output over the limit", frame(member), nullptr, 1000, -1},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.description);
        auto stream = openedStream({ScriptedInputStream::bytes(test.bytes), ScriptedInputStream::end()});
        EXPECT_EQ(readDataAndUngzipToPath(*stream, destination(), test.target, test.maximumLength), test.result);
        EXPECT_TRUE(filesInFolder().isEmpty());
    }
}

} // namespace
