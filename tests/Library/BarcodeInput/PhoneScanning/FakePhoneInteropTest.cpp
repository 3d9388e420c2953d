/*
 * Runs one whole exchange between the desktop's pairing code and a Python script that plays the
 * phone. A desktop result is saved first, then a TCP server hands the script's connection to
 * `Desk`, which ties it to one store for outgoing results and one for incoming scans. The script
 * prints what it saw as a JSON report, and the test checks that report against the desktop's
 * stores, then the stores against what the phone sent. Everything on the desktop side shares the
 * test's thread, so it advances when `waitFor` runs the event loop.
 */
#include "PhoneScanningTestSupport.h"

#include "ContextTestHelpers.h"
#include "TCPServer.h"
#include "ZSManagedChangeCheckpoint.h"
#include "ZSManagedDesktopResult.h"
#include "ZSManagedScan.h"
#include "ZSReadOnlyReplicatedManagedObjectContext.h"
#include "ZSReplicatingManagedObjectContext.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>

namespace {

using namespace phone_testing;

// Hands the accepted connection to a paired connection on the two stores, in the owner's order: delegate, contexts,
// then the name.
struct Desk : TCPServerDelegate, ZSPairedConnectionDelegate {
    void TCPServerDidReceiveConnectionFromAddress(TCPServer &, const QHostAddress &, QTcpSocket *socket) override
    {
        connection = ZSPairedConnection::initWithConnectedSocket(socket, testPairingCode());
        connection->setDelegate(this);
        connection->setLocalToRemoteManagedObjectContext(results);
        connection->setRemoteToLocalManagedObjectContext(scans);
        connection->setLocalName(QStringLiteral("Desk"));
    }
    // Counts as well as stores the error, so the test can tell an orderly end (one call with a
    // null error) from no call at all.
    void pairedConnectionDidDisconnectWithError(ZSPairedConnection &, const foundation::Error &error) override
    {
        ++disconnections;
        lastError = error;
    }

    // What the desktop sends: the local side of the connection.
    std::shared_ptr<ZSReplicatingManagedObjectContext> results;
    // What the phone's bundles fill: the remote side of the connection.
    std::shared_ptr<ZSReadOnlyReplicatedManagedObjectContext> scans;
    // Keeps the accepted connection alive after the delegate call returns; the test still reads
    // its remote name once the phone has gone.
    std::shared_ptr<ZSPairedConnection> connection;
    int disconnections = 0;
    foundation::Error lastError;
};

TEST(FakePhoneInterop, ScansArriveAndResultsGoBack)
{
    // Declared first and so destroyed last: the directory outlives the stores that `desk` holds
    // open in it.
    QTemporaryDir folder;
    Desk desk;
    desk.results = makeScannerContext<ZSReplicatingManagedObjectContext>(folder, QStringLiteral("results"));
    desk.scans = makeScannerContext<ZSReadOnlyReplicatedManagedObjectContext>(folder, QStringLiteral("scans"));
    auto result = std::dynamic_pointer_cast<ZSManagedDesktopResult>(
        desk.results->insertNewObjectForEntityForName(ZSManagedDesktopResult::entityName()));
    result->setTitle(QStringLiteral("Gödel, Escher, Bach"));
    result->setLookupState(2);
    // Saved before the server starts, so the result and its checkpoint are already there when the
    // phone connects. The checks below compare the phone's report with that checkpoint's
    // identifier.
    testing_support::saveContext(*desk.results);

    TCPServer server;
    server.setType(QStringLiteral("_bramblyscannerhost._tcp."));
    server.setDelegate(&desk);
    ASSERT_TRUE(server.start(nullptr));

    QProcess phone;
    // Started once the server listens, since the port is known only then. The script gets the same
    // code that `testPairingCode` gives the desktop, so both ends sign with one key.
    phone.start(QStringLiteral("python3"),
                {QStringLiteral(TEST_DATA_DIR "/fake_phone.py"), QString::number(server.port()), TestCode});
    // Waits through the event loop and not with a blocking wait on the process: the server and its
    // socket need this thread to answer the phone, which would otherwise get no reply.
    ASSERT_TRUE(waitFor([&] { return phone.state() == QProcess::NotRunning; }, 30000))
        << phone.readAllStandardError().toStdString();
    const QByteArray output = phone.readAllStandardOutput();
    EXPECT_EQ(phone.exitCode(), 0) << output.toStdString() << phone.readAllStandardError().toStdString();
    const QJsonObject report = QJsonDocument::fromJson(output).object();

    // What the phone saw of the desktop.
    EXPECT_EQ(report.value(QStringLiteral("desktopName")).toString(), QStringLiteral("Desk"));
    EXPECT_EQ(report.value(QStringLiteral("checkpointAnnouncements")).toArray().first().toString(),
              desk.results->latestCheckpointUuidString());
    const QJsonArray resultBundles = report.value(QStringLiteral("resultBundles")).toArray();
    ASSERT_FALSE(resultBundles.isEmpty());
    const QJsonObject resultBundle = resultBundles.first().toObject();
    // A null base marks a bundle that builds on no earlier checkpoint, as fits the first one a
    // phone receives.
    EXPECT_TRUE(resultBundle.value(QStringLiteral("base")).isNull());
    EXPECT_EQ(resultBundle.value(QStringLiteral("current")).toString(), desk.results->latestCheckpointUuidString());
    EXPECT_EQ(resultBundle.value(QStringLiteral("titles")).toArray().first().toString(),
              QStringLiteral("Gödel, Escher, Bach"));
    EXPECT_EQ(resultBundle.value(QStringLiteral("lookupStates")).toArray().first().toInt(), 2);
    const QJsonArray requests = report.value(QStringLiteral("requests")).toArray();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests.at(0).toString(), QStringLiteral(""));

    // What the desktop holds of the phone.
    ASSERT_TRUE(waitFor([&] { return desk.disconnections == 1; }, 5000));
    EXPECT_TRUE(desk.lastError.isNull()) << desk.lastError.code();
    EXPECT_EQ(desk.connection->remoteName(), QStringLiteral("Test Phone"));
    // The first request named nothing; the second the checkpoint the first bundle made.
    ASSERT_TRUE(
        waitFor([&] { return testing_support::fetchObjects(*desk.scans, QStringLiteral("Scan")).size() == 2; }, 5000));
    // One checkpoint for each of the two bundles; the last check of the test relies on this chain
    // of two.
    EXPECT_EQ(testing_support::fetchObjects(*desk.scans, QStringLiteral("ChangeCheckpoint")).size(), 2);
    QStringList codes, notes;
    for (const auto &object : testing_support::fetchObjects(*desk.scans, QStringLiteral("Scan"))) {
        const auto scan = std::dynamic_pointer_cast<ZSManagedScan>(object);
        codes.append(scan->mediumNumericIdentifier());
        notes.append(scan->notes());
        EXPECT_EQ(scan->creationDate().toUTC(), QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC));
        EXPECT_EQ(scan->tinyScannedImageData(), QByteArray("\x89PNG-not-really"));
    }
    // Sorted so that the checks don't depend on the order of the fetch.
    codes.sort();
    notes.sort();
    EXPECT_EQ(codes, (QStringList{QStringLiteral("9780140449136"), QStringLiteral("9780306406157")}));
    EXPECT_EQ(notes, (QStringList{QStringLiteral("box 136"), QStringLiteral("box 157")}));
    // With two checkpoints, the latest belongs to the second bundle and its parent to the first.
    // The phone's second request must name that parent.
    EXPECT_EQ(requests.at(1).toString(), desk.scans->latestCheckpoint()->parentCheckpoint()->uuidString());
}

} // namespace
