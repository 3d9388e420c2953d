/*
 * Tests the scanner of one paired phone: scans replicated from the phone become items in the
 * library, and each gets a result for the phone. The first group of tests mostly calls
 * makeScannerWithStores(), feeds scans through phoneReplicates() and then looks at the results,
 * the document and the followed items. The catalogue can hold its answers back, which lets a test
 * see a lookup that is still running. The second group connects local sockets to the listening
 * scanner and checks names, replaced and refused connections, ending with a Python script that
 * plays the phone.
 */
#include "PhoneScannerTestSupport.h"

#include "Registration.h"
#include "UndoManager.h"

#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>

namespace {

using phone_testing::waitFor;

// Starts with 978, a prefix of book numbers, unlike the two codes below.
const QString ownedCode = QStringLiteral("9780306406157");
// Not book numbers, so the catalogue is asked for the codes themselves.
const QString knownCode = QStringLiteral("4006381333931");
// No test here puts this code into the catalogue's items, so its lookup fails.
const QString unknownCode = QStringLiteral("5901234123457");

using BramblyScanner = BramblyScannerFixture;

TEST_F(BramblyScanner, ScanOfAnOwnedCodeAnswersWithTheOwnedItem)
{
    ownedItemWithCode(QStringLiteral("Dune"), ownedCode);
    makeScannerWithStores();
    // Counted after the owned item was added, so an unchanged size means that the scan made no
    // second one.
    const qsizetype before = document->physicalMedia().size();
    const QString scan = newUuid();
    phoneReplicates({{scan, ownedCode}});

    const auto result = resultForScan(scan);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->lookupState(), TWDesktopResultLookupStateAlreadyOwned);
    EXPECT_EQ(result->title(), QStringLiteral("Dune"));
    EXPECT_EQ(result->creatorsCompositeString(), QStringLiteral("Frank Herbert"));
    // The scan met an item that was already there, so the result names none as created and there
    // is no lookup to follow.
    EXPECT_TRUE(result->createdMediumUuidString().isEmpty());
    EXPECT_EQ(document->physicalMedia().size(), before);
    EXPECT_TRUE(scanner->followedMediumUuidStrings().isEmpty());
}

TEST_F(BramblyScanner, NewItemIsFollowedUntilItsLookupEnds)
{
    catalogue->items.insert(knownCode, {QStringLiteral("The Odyssey"), QStringLiteral("Homer")});
    struct Case {
        const char *name;
        QString code;
        qint16 finalState;
        QString title;
    };
    const QList<Case> cases{
        {"found", knownCode, TWDesktopResultLookupStateFound, QStringLiteral("The Odyssey")},
        {"failed", unknownCode, TWDesktopResultLookupStateFailed, QString()},
    };
    // One scanner serves both cases, so the second round starts with the first round's item in the
    // library. That is why the size is taken anew in each round.
    makeScannerWithStores();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Has to be set before the scan arrives, or the lookup could end before its running state
        // is seen.
        catalogue->holdAnswers = true;
        const qsizetype before = document->physicalMedia().size();
        const QString scan = newUuid();
        phoneReplicates({{scan, c.code}});

        const auto result = resultForScan(scan);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->lookupState(), TWDesktopResultLookupStateLookingUp);
        EXPECT_EQ(document->physicalMedia().size(), before + 1);
        // The item exists while its lookup still runs. This uuid is the link between the result,
        // the item and the followed list.
        const QString itemUuid = result->createdMediumUuidString();
        ASSERT_FALSE(itemUuid.isEmpty());
        EXPECT_TRUE(scanner->followedMediumUuidStrings().contains(itemUuid));
        const auto item =
            document->libraryManagedObjectContext()->managedObjectWithUUIDString<TWManagedPhysicalMedium>(itemUuid);
        ASSERT_TRUE(item);
        EXPECT_EQ(std::dynamic_pointer_cast<TWManagedMediaCreationReason>(item->creationReason())->reasonType(),
                  TWCreationReasonTypeBramblyScanner);

        // The flag goes first, so that later lookups are not held, and the release then lets the
        // one already waiting go on.
        catalogue->holdAnswers = false;
        catalogue->gate.release();
        // The same result object is read throughout: the scanner updates it in place and does not
        // write a second one for the scan.
        ASSERT_TRUE(waitFor([&] { return result->lookupState() == c.finalState; }, 10000)) << result->lookupState();
        // The failed case expects no title; a null and an empty QString compare as equal.
        EXPECT_EQ(result->title(), c.title);
        if (c.finalState == TWDesktopResultLookupStateFound) {
            EXPECT_EQ(result->creatorsCompositeString(), QStringLiteral("Homer"));
            EXPECT_FALSE(scanner->followedMediumUuidStrings().contains(itemUuid));
        } else {
            EXPECT_FALSE(result->creationErrorDescription().isEmpty());
            // A failed lookup can be retried by the user, so its item stays followed.
            EXPECT_TRUE(scanner->followedMediumUuidStrings().contains(itemUuid));
        }
    }
}

TEST_F(BramblyScanner, ItemDeletedInTheLibraryLeavesNoItem)
{
    // With the answer held back the lookup cannot end, so the change of state below comes from the
    // deletion.
    catalogue->holdAnswers = true;
    makeScannerWithStores();
    const QString scan = newUuid();
    phoneReplicates({{scan, knownCode}});
    const auto result = resultForScan(scan);
    ASSERT_TRUE(result);
    const auto item = document->libraryManagedObjectContext()->managedObjectWithUUIDString<TWManagedPhysicalMedium>(
        result->createdMediumUuidString());
    ASSERT_TRUE(item);
    ASSERT_TRUE(item->userRequestsDeleteWithUndo(false));
    // The checks below do not wait, so the deletion has to reach the scanner by the end of this
    // call.
    document->libraryManagedObjectContext()->processPendingChanges();
    // The scan keeps its result, which now says that there is no item.
    EXPECT_EQ(result->lookupState(), TWDesktopResultLookupStateNoItem);
    EXPECT_TRUE(scanner->followedMediumUuidStrings().isEmpty());
}

TEST_F(BramblyScanner, CodeThatMakesNoItemLeavesNoItem)
{
    makeScannerWithStores();
    const qsizetype before = document->physicalMedia().size();
    const QString scan = newUuid();
    // Text that is no barcode still gets a result, so the scan does not stay unanswered, but the
    // library must not grow.
    phoneReplicates({{scan, QStringLiteral("hello")}});
    const auto result = resultForScan(scan);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->lookupState(), TWDesktopResultLookupStateNoItem);
    EXPECT_EQ(document->physicalMedia().size(), before);
}

TEST_F(BramblyScanner, ScanDeletedOnThePhoneDeletesItsItemUndoably)
{
    catalogue->holdAnswers = true;
    makeScannerWithStores();
    const QString scan = newUuid();
    phoneReplicates({{scan, knownCode}});
    // Kept for the check after the undo, because the result that holds it is deleted in the next
    // step.
    const QString itemUuid = resultForScan(scan)->createdMediumUuidString();
    const qsizetype withItem = document->physicalMedia().size();

    // The second argument lists scans deleted on the phone. The scan's result goes, and so does
    // the item that the scan made.
    phoneReplicates({}, {scan});
    EXPECT_FALSE(resultForScan(scan));
    EXPECT_EQ(document->physicalMedia().size(), withItem - 1);
    EXPECT_TRUE(scanner->followedMediumUuidStrings().isEmpty());

    // The user gets the item back.
    foundation::UndoManager *undoManager = document->undoManager();
    QCoreApplication::processEvents(); // closes the event's undo group
    ASSERT_TRUE(undoManager->canUndo());
    undoManager->undo();
    document->libraryManagedObjectContext()->processPendingChanges();
    EXPECT_EQ(document->physicalMedia().size(), withItem);
    // Found under its old uuid, so the undo brought back the same item and not a new one.
    EXPECT_TRUE(
        document->libraryManagedObjectContext()->managedObjectWithUUIDString<TWManagedPhysicalMedium>(itemUuid));
}

TEST_F(BramblyScanner, ScanThatHasAResultIsHandledOnce)
{
    catalogue->holdAnswers = true;
    makeScannerWithStores();
    const QString scan = newUuid();
    phoneReplicates({{scan, knownCode}});
    const qsizetype items = document->physicalMedia().size();
    // The same scan arrives a second time. One result and an unchanged number of items show that a
    // scan with a result is passed over.
    phoneReplicates({{scan, knownCode}});
    EXPECT_EQ(results().size(), 1);
    EXPECT_EQ(document->physicalMedia().size(), items);

    // After a resynchronisation the walk starts again from the first checkpoint; scans with results stay as they are.
    scanner->setLatestRequestCheckpointUuidStringWithGeneratedResponses(newUuid());
    const QString another = newUuid();
    // This test adds no owned item, so despite its name ownedCode makes a new one here. That gives
    // one more result and one more item, while the first scan, met again on the walk, adds
    // neither.
    phoneReplicates({{another, ownedCode}});
    EXPECT_EQ(results().size(), 2);
    EXPECT_EQ(document->physicalMedia().size(), items + 1);
    // The walk has to end on the latest checkpoint, which replaces the made-up uuid, so that the
    // next walk has a known place to start from.
    EXPECT_EQ(scanner->latestRequestCheckpointUuidStringWithGeneratedResponses(),
              scanner->remoteRequestsMOC()->latestCheckpointUuidString());
}

TEST_F(BramblyScanner, ScansWaitForALibrary)
{
    libraryOpen = false;
    makeScannerWithStores();
    const QString scan = newUuid();
    phoneReplicates({{scan, knownCode}});
    EXPECT_TRUE(results().isEmpty());
    // Nothing but this flag changes: no new scan comes and the scanner is not called. It has to
    // have kept the scan and must notice the library by itself within the limit of 2500.
    libraryOpen = true;
    EXPECT_TRUE(waitFor([&] { return resultForScan(scan) != nullptr; }, 2500));
}

TEST_F(BramblyScanner, ListensAndAnnouncesThePublicStringOnly)
{
    scanner = TWBramblyScanner::initWithPairingCode(code);
    ASSERT_TRUE(scanner->isListening());
    ASSERT_NE(scanner->listeningPort(), 0);
    ASSERT_TRUE(waitFor([&] { return directory.announcedServices().size() == 2; }));
    QStringList types;
    for (const auto &service : directory.announcedServices()) {
        types.append(service.type);
        EXPECT_EQ(service.name, QStringLiteral("Test Desk"));
        EXPECT_EQ(service.port, scanner->listeningPort());
        // The whole record is compared, so an extra entry, for instance one with the full code,
        // would fail here.
        EXPECT_EQ(service.txtRecord, (servicedirectory::TxtRecord{
                                         {QStringLiteral("pairingCodePublicString"), code.publicString().toUtf8()}}));
    }
    // The order of the two announcements is left open, so the types are compared sorted.
    types.sort();
    EXPECT_EQ(types,
              (QStringList{TWBramblyScanner::HostServiceType, TWBramblyScanner::OverlyLongScanner10HostServiceType}));

    scanner->stopListening();
    EXPECT_FALSE(scanner->isListening());
    // Read without a wait, so both announcements have to be withdrawn within stopListening().
    EXPECT_TRUE(directory.announcedServices().isEmpty());
}

TEST_F(BramblyScanner, UnpairingDeletesStoresAndName)
{
    makeScannerWithStores();
    scanner->setRemoteDeviceName(QStringLiteral("Pocket"));
    phoneReplicates({{newUuid(), ownedCode}});
    // Waiting with qWait() keeps the event loop running, so a save that depends on it can happen.
    // Both files must exist first, or their absence after unpairing would prove nothing.
    QTest::qWait(1200); // the answers' store saves itself
    for (const QString &side : {QStringLiteral("Requests"), QStringLiteral("Responses")})
        ASSERT_TRUE(QFileInfo::exists(storeURL(code, side).toLocalFile())) << side.toStdString();

    scanner->deleteAfterUnpairing();
    EXPECT_FALSE(scanner->isListening());
    for (const QString &side : {QStringLiteral("Requests"), QStringLiteral("Responses")})
        EXPECT_FALSE(QFileInfo::exists(storeURL(code, side).toLocalFile())) << side.toStdString();
    // The remembered names share one map with the code string as key, so the check looks for this
    // code's entry and not for an empty map.
    EXPECT_FALSE(foundation::UserDefaults::standard()
                     .objectForKey(TWBramblyScanner::TWBramblyScannerRemoteNameByPairingCodeKey)
                     .toMap()
                     .contains(code.codeString()));
}

TEST_F(BramblyScanner, AnswersSurviveTheScanner)
{
    makeScannerWithStores();
    const QString scan = newUuid();
    ownedItemWithCode(QStringLiteral("Dune"), ownedCode);
    phoneReplicates({{scan, ownedCode}});
    // Copied while the first scanner exists; the second one has to come up with the same mark, or
    // it would walk through scans already answered.
    const QString checkpoint = scanner->remoteRequestsMOC()->latestCheckpointUuidString();
    // The first scanner has to be gone before the second opens the same stores. No save is waited
    // for here, so the answers must be stored by the end of the reset.
    scanner.reset();

    makeScannerWithStores();
    // Nothing is replicated to the second scanner, so this result has to come from the stored
    // answers.
    ASSERT_TRUE(resultForScan(scan));
    EXPECT_EQ(scanner->latestRequestCheckpointUuidStringWithGeneratedResponses(), checkpoint);
}

// ---- The phone's connection ----------------------------------------------------------------------------------

struct BramblyScannerConnection : BramblyScannerFixture {
    // Opens a local connection to the scanner's port and wraps it in a scripted peer that owns the
    // socket. Nothing is greeted yet: the test calls handshake() or greet() itself, or leaves the
    // peer silent. The key is the full test code unless a test passes a wrong one.
    std::unique_ptr<phone_testing::ScriptedPeer> connect(const QByteArray &key = phone_testing::TestCode.toLatin1())
    {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, scanner->listeningPort());
        // A refused connection may be closed before it is seen open.
        EXPECT_TRUE(waitFor([&] {
            return socket->state() == QAbstractSocket::ConnectedState ||
                   socket->state() == QAbstractSocket::UnconnectedState;
        }));
        return std::make_unique<phone_testing::ScriptedPeer>(std::move(socket), key);
    }
    // The tests do not close the peer's side themselves, so an unconnected socket means that the
    // desktop ended the connection.
    static bool closedByDesktop(phone_testing::ScriptedPeer &peer)
    {
        return waitFor([&] { return peer.socket().state() == QAbstractSocket::UnconnectedState; });
    }
};

TEST_F(BramblyScannerConnection, PhoneGetsTheDesktopNameAndGivesItsOwn)
{
    scanner = TWBramblyScanner::initWithPairingCode(code);
    auto phone = connect();
    phone->handshake();
    // The paired connection appears once the scanner has accepted the handshake, which may be a
    // little after the phone's side is done, hence the wait.
    ASSERT_TRUE(waitFor([&] { return scanner->pairedConnection() != nullptr; }));
    const auto name = phone->receiveCommand(ZSPairedConnection::SetNameCommand);
    ASSERT_TRUE(name.has_value());
    EXPECT_EQ(name->arguments.value(0).toString(), QStringLiteral("Test Desk"));

    phone->send(ZSPairedConnection::SetNameCommand, {QStringLiteral("Pocket")});
    ASSERT_TRUE(waitFor([&] { return scanner->remoteDeviceName() == QStringLiteral("Pocket"); }));
    // Remembered for the next start.
    scanner.reset();
    scanner = TWBramblyScanner::initWithPairingCode(code);
    // No phone is connected to this new scanner, so the name has to come from what was remembered
    // for the code.
    EXPECT_EQ(scanner->remoteDeviceName(), QStringLiteral("Pocket"));
}

TEST_F(BramblyScannerConnection, SecondPhoneConnectionReplacesTheFirst)
{
    scanner = TWBramblyScanner::initWithPairingCode(code);
    auto first = connect();
    first->handshake();
    ASSERT_TRUE(waitFor([&] { return scanner->pairedConnection() != nullptr; }));
    // Kept to tell the new connection from the old one, since waiting for a connection that is not
    // null would succeed at once.
    const auto firstConnection = scanner->pairedConnection();

    auto second = connect();
    second->handshake();
    // The first connection gives way after the second has completed its handshake, not when it
    // merely opens. The next test shows the other side of this rule.
    ASSERT_TRUE(waitFor([&] { return scanner->pairedConnection() != firstConnection; }));
    EXPECT_TRUE(scanner->pairedConnection()->isAuthenticated());
    EXPECT_TRUE(closedByDesktop(*first));
    EXPECT_EQ(second->socket().state(), QAbstractSocket::ConnectedState);
}

TEST_F(BramblyScannerConnection, StrangersDoNotCutThePhoneOff)
{
    scanner = TWBramblyScanner::initWithPairingCode(code);
    auto phone = connect();
    phone->handshake();
    ASSERT_TRUE(waitFor([&] { return scanner->pairedConnection() != nullptr; }));
    const auto phoneConnection = scanner->pairedConnection();

    // One that never greets, one that greets with the wrong key.
    auto silent = connect();
    auto guesser = connect(QByteArray("9912435678902"));
    guesser->greet();
    EXPECT_TRUE(closedByDesktop(*guesser));
    // The silent peer is the one still pending. The refused peer no longer counts, and neither
    // does the phone, whose connection has become the paired one.
    ASSERT_TRUE(waitFor([&] { return scanner->pendingConnectionCount() == 1; }));
    EXPECT_EQ(scanner->pairedConnection(), phoneConnection);
    EXPECT_EQ(phone->socket().state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(silent->socket().state(), QAbstractSocket::ConnectedState);
    EXPECT_TRUE(phoneConnection->isConnected());
}

TEST_F(BramblyScannerConnection, RepeatedFailedHandshakesAreRefused)
{
    scanner = TWBramblyScanner::initWithPairingCode(code);
    // Each round waits for its own connection to be closed before the next begins, so the failures
    // are counted one after another and the free ones are used up when the loop ends.
    for (int attempt = 0; attempt < ZSHandshakeThrottle::FreeFailures; ++attempt) {
        auto guesser = connect(QByteArray("9912435678902"));
        guesser->greet();
        ASSERT_TRUE(closedByDesktop(*guesser)) << attempt;
    }
    // Now even the right key is refused for a while from that address.
    auto phone = connect();
    phone->greet();
    EXPECT_TRUE(closedByDesktop(*phone));
    // The same key pairs in the other tests, so the refusal comes from the earlier failures and
    // not from the key.
    EXPECT_EQ(scanner->pairedConnection(), nullptr);
}

TEST_F(BramblyScannerConnection, FakePhoneScansBecomeItemsAndGetAnswers)
{
    // The scanned codes are chosen by the script, so the catalogue is told to answer whatever it
    // is asked for.
    catalogue->answersEverything = true;
    scanner = TWBramblyScanner::initWithPairingCode(code);
    const qsizetype before = document->physicalMedia().size();

    QProcess phone;
    // The script gets the port and the full code as arguments and writes its report as JSON to
    // standard output.
    phone.start(QStringLiteral("python3"), {QStringLiteral(TEST_DATA_DIR "/../../PhoneScanning/data/fake_phone.py"),
                                            QString::number(scanner->listeningPort()), phone_testing::TestCode});
    // The scanner lives in this process, so the event loop has to run while the script talks to
    // it. QProcess::waitForFinished() would block the loop, and the script would get no answers.
    ASSERT_TRUE(waitFor([&] { return phone.state() == QProcess::NotRunning; }, 30000));
    const QByteArray output = phone.readAllStandardOutput();
    ASSERT_EQ(phone.exitCode(), 0) << output.toStdString() << phone.readAllStandardError().toStdString();
    const QJsonObject report = QJsonDocument::fromJson(output).object();
    EXPECT_EQ(report.value(QStringLiteral("desktopName")).toString(), QStringLiteral("Test Desk"));
    const QJsonArray bundles = report.value(QStringLiteral("resultBundles")).toArray();
    ASSERT_FALSE(bundles.isEmpty());
    // The first bundle may leave before or after a lookup ends, so both states are right here. The
    // wait at the end of the test insists on the found state.
    for (const QJsonValue state : bundles.first().toObject().value(QStringLiteral("lookupStates")).toArray())
        EXPECT_TRUE(state.toInt() == TWDesktopResultLookupStateLookingUp ||
                    state.toInt() == TWDesktopResultLookupStateFound)
            << state.toInt();

    // The script's scans add two items.
    EXPECT_TRUE(waitFor([&] { return document->physicalMedia().size() == before + 2; }));
    EXPECT_EQ(scanner->remoteDeviceName(), QStringLiteral("Test Phone"));
    ASSERT_TRUE(waitFor(
        [&] {
            const auto answers = results();
            // The size has to be checked as well, because all_of is true for an empty list and
            // would accept a store with no answers yet.
            return answers.size() == 2 && std::all_of(answers.cbegin(), answers.cend(), [](const auto &result) {
                       return result->lookupState() == TWDesktopResultLookupStateFound;
                   });
        },
        10000));
}

} // namespace
