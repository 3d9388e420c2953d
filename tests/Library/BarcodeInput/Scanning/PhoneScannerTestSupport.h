#pragma once

#include "OpenLibraryDocumentFixture.h"
#include "PhoneScanning/PhoneScanningTestSupport.h"

#include "CatalogueSource.h"
#include "ContextTestHelpers.h"
#include "InMemoryServiceDirectory.h"
#include "TWBramblyScanner.h"
#include "TWBramblyScannerController.h"
#include "TWCreateMediumOperation.h"
#include "TWScanPaneViewController.h"
#include "UserDefaults.h"
#include "ZSChangeBundle.h"
#include "ZSManagedDesktopResult.h"
#include "ZSReadOnlyReplicatedManagedObjectContext.h"
#include "ZSReplicatingManagedObjectContext.h"

#include <QtCore/QMutex>
#include <QtCore/QSemaphore>
#include <QtCore/QUuid>
#include <QtNetwork/QTcpSocket>

// The online store as a phone's scans meet it: a title and creators for the codes it knows, an error for the rest.
// A test may hold the answers back to see a lookup under way. Lookup threads.
class PhoneScanCatalogue : public CatalogueSource {
public:
    CatalogueResult fetch(const CatalogueQuery &query) override
    {
        if (holdAnswers)
            gate.acquire();
        QMutexLocker lock(&mutex);
        CatalogueResult result;
        auto known = items.constFind(query.fetchKeyValue);
        if (answersEverything && known == items.cend())
            known = items.insert(query.fetchKeyValue, {QStringLiteral("Item ") + query.fetchKeyValue, QString()});
        if (known == items.cend()) {
            result.error =
                foundation::Error(QStringLiteral("TestCatalogue"), 7,
                                  {{foundation::LocalizedDescriptionKey, QStringLiteral("The store is shut.")}});
            return result;
        }
        result.itemDictionaries = QList<QVariantMap>{{{QStringLiteral("asin"), QStringLiteral("B000000001")},
                                                      {QStringLiteral("title"), known->first},
                                                      {QStringLiteral("creatorsCompositeString"), known->second},
                                                      {QStringLiteral("type"), QStringLiteral("Book")}}};
        result.totalPages = 1;
        result.totalResults = 1;
        return result;
    }

    QMutex mutex;
    // Code -> title and creators.
    QHash<QString, std::pair<QString, QString>> items;
    std::atomic<bool> holdAnswers{false};
    // A title for every code.
    std::atomic<bool> answersEverything{false};
    QSemaphore gate;
};

// The phone scanners as the controller, the pane and the pairing view meet them: services announced and phones
// ready to pair seen in memory, pairing under the fixed test code, no library for their scans unless a test gives
// one (so scans wait and nothing is looked up). Whatever was paired, and the stores of the test code and of
// `usedCodes`, are forgotten after. Main thread.
class PhoneScannerBench {
protected:
    void setUpPhones()
    {
        forgetPhones();
        TWBramblyScanner::Services &scannerServices = TWBramblyScanner::services();
        scannerServices.frontmostLibraryDocument = [] { return nullptr; };
        scannerServices.serviceDirectory = [this]() -> servicedirectory::ServiceDirectory & { return directory; };
        scannerServices.computerName = [] { return QStringLiteral("Test Desk"); };
        // Phones ready to pair are looked for in the same directory, by the controller's own browsing.
        TWBramblyScannerController::Services &services = TWBramblyScannerController::services();
        services.randomPairingCode = [] { return phone_testing::testPairingCode(); };
        services.openURL = [this](const QUrl &url) { openedURLs.append(url); };
    }

    void tearDownPhones()
    {
        phones.reset();
        TWBramblyScannerController::resetServices();
        TWBramblyScanner::resetServices();
        forgetPhones();
    }

    void makePhoneController() { phones = std::make_unique<TWBramblyScannerController>(); }

    static void setPairedCodes(const QStringList &codes)
    {
        foundation::UserDefaults::standard().setObjectForKey(
            codes, TWBramblyScannerController::TWBramblyScannerPairedCodesKey);
    }
    static QStringList pairedCodes()
    {
        return foundation::UserDefaults::standard().stringArrayForKey(
            TWBramblyScannerController::TWBramblyScannerPairedCodesKey);
    }

    static QUrl storeURL(const ZSPairingCode &pairingCode, const QString &side)
    {
        return LibraryDataFileLocation::standardPathToLibraryDirectoryURLWithSubfile(
            QStringLiteral("Brambly Scanner %1 %2.sqlite3").arg(pairingCode.codeString(), side), true);
    }
    static void removeStores(const ZSPairingCode &pairingCode)
    {
        OpenLibraryDocumentFixture::removeStoreFiles(storeURL(pairingCode, QStringLiteral("Requests")));
        OpenLibraryDocumentFixture::removeStoreFiles(storeURL(pairingCode, QStringLiteral("Responses")));
    }

    // A phone that reaches the scanner announced with the test code, greets with that code and tells its name.
    std::unique_ptr<phone_testing::ScriptedPeer> connectPhone(const QString &name)
    {
        const QByteArray publicString = phone_testing::testPairingCode().publicString().toUtf8();
        if (!phone_testing::waitFor([&] { return port(publicString) != 0; }))
            return nullptr;
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, port(publicString));
        if (!phone_testing::waitFor([&] { return socket->state() == QAbstractSocket::ConnectedState; }))
            return nullptr;
        auto phone = std::make_unique<phone_testing::ScriptedPeer>(std::move(socket));
        phone->handshake();
        phone->send(ZSPairedConnection::SetNameCommand, {name});
        return phone;
    }

    static QString newUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

    // The phone's replica after a checkpoint with one scan, as the phone sends it when asked.
    static QVariantMap changeBundleWithOneScan()
    {
        const QString scan = newUuid();
        return {
            {ZSChangeBundle::CurrentCheckpointUuidStringKey, newUuid()},
            {ZSChangeBundle::CheckpointChangesKey, QVariantMap{{QStringLiteral("Scan"), QVariantMap{{scan, 1}}}}},
            {ZSChangeBundle::InsertedAndUpdatedAttributeDictionariesByEntityNameKey,
             QVariantMap{{QStringLiteral("Scan"), QVariantList{QVariantMap{{QStringLiteral("uuidString"), scan},
                                                                           {QStringLiteral("mediumNumericIdentifier"),
                                                                            QStringLiteral("9780306406157")}}}}}}};
    }

    servicedirectory::InMemoryServiceDirectory directory;
    std::unique_ptr<TWBramblyScannerController> phones;
    QList<QUrl> openedURLs;
    // Codes other than the test code whose stores a test may have made.
    QList<ZSPairingCode> usedCodes;

private:
    quint16 port(const QByteArray &publicString) const
    {
        for (const auto &service : directory.announcedServices())
            if (service.txtRecord.value(TWBramblyScanner::PairingCodePublicStringKey) == publicString)
                return service.port;
        return 0;
    }

    void forgetPhones()
    {
        auto &defaults = foundation::UserDefaults::standard();
        defaults.removeObjectForKey(TWBramblyScannerController::TWBramblyScannerPairedCodesKey);
        defaults.removeObjectForKey(TWBramblyScanner::TWBramblyScannerRemoteNameByPairingCodeKey);
        removeStores(phone_testing::testPairingCode());
        for (const ZSPairingCode &code : std::as_const(usedCodes))
            removeStores(code);
    }
};

// A library document, a phone scanner on the test's pairing code announced in memory, and a catalogue that answers
// from memory. Main thread.
class BramblyScannerFixture : public OpenLibraryDocumentFixture, public PhoneScannerBench {
protected:
    void SetUp() override
    {
        OpenLibraryDocumentFixture::SetUp();
        setUpPhones();
        foundation::UserDefaults::standard().setBoolForKey(true, TWScanPaneSuppressAudioFeedbackKey);
        catalogue = std::make_shared<PhoneScanCatalogue>();
        TWCreateMediumOperation::setCatalogueSourceForTesting(catalogue);
        TWBramblyScanner::services().frontmostLibraryDocument = [this] { return libraryOpen ? document : nullptr; };
    }

    void TearDown() override
    {
        scanner.reset();
        if (catalogue->holdAnswers) {
            catalogue->holdAnswers = false;
            catalogue->gate.release(100);
        }
        tearDownPhones();
        foundation::UserDefaults::standard().removeObjectForKey(TWScanPaneSuppressAudioFeedbackKey);
        OpenLibraryDocumentFixture::TearDown();
    }

    // The scanner with both stores open, as a phone's connection opens them.
    void makeScannerWithStores()
    {
        scanner = TWBramblyScanner::initWithPairingCode(code);
        ASSERT_TRUE(scanner->remoteRequestsMOC());
        ASSERT_TRUE(scanner->localResponsesMOC());
    }

    // The phone's store after another checkpoint: `scans` (uuid -> code) inserted or updated, `deleted` gone.
    void phoneReplicates(const QMap<QString, QString> &scans, const QStringList &deleted = {})
    {
        QVariantMap changes;
        QVariantList attributes;
        for (auto scan = scans.cbegin(); scan != scans.cend(); ++scan) {
            changes.insert(scan.key(), 1);
            attributes.append(QVariantMap{{QStringLiteral("uuidString"), scan.key()},
                                          {QStringLiteral("mediumNumericIdentifier"), scan.value()}});
        }
        for (const QString &uuid : deleted)
            changes.insert(uuid, -1);
        QVariantMap bundle{{ZSChangeBundle::CurrentCheckpointUuidStringKey, newUuid()},
                           {ZSChangeBundle::CheckpointChangesKey, QVariantMap{{QStringLiteral("Scan"), changes}}}};
        if (!attributes.isEmpty())
            bundle.insert(ZSChangeBundle::InsertedAndUpdatedAttributeDictionariesByEntityNameKey,
                          QVariantMap{{QStringLiteral("Scan"), attributes}});
        if (!deleted.isEmpty())
            bundle.insert(ZSChangeBundle::DeletedUuidStringsByEntityNameKey,
                          QVariantMap{{QStringLiteral("Scan"), QVariant(deleted)}});
        const QString base = scanner->remoteRequestsMOC()->latestCheckpointUuidString();
        if (!base.isEmpty())
            bundle.insert(ZSChangeBundle::BaseCheckpointUuidStringKey, base);
        ASSERT_TRUE(scanner->remoteRequestsMOC()->applyChangeBundle(bundle));
        // The replica's save is processed on the next pass of the event loop.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    QList<std::shared_ptr<ZSManagedDesktopResult>> results() const
    {
        QList<std::shared_ptr<ZSManagedDesktopResult>> found;
        for (const auto &object :
             testing_support::fetchObjects(*scanner->localResponsesMOC(), ZSManagedDesktopResult::entityName()))
            found.append(std::dynamic_pointer_cast<ZSManagedDesktopResult>(object));
        return found;
    }
    std::shared_ptr<ZSManagedDesktopResult> resultForScan(const QString &scanUuid) const
    {
        for (const auto &result : results())
            if (result->scanUuidString() == scanUuid)
                return result;
        return nullptr;
    }

    std::shared_ptr<TWManagedPhysicalMedium> ownedItemWithCode(const QString &title, const QString &ean)
    {
        TWLibraryManagedObjectContext &context = *document->libraryManagedObjectContext();
        auto medium = document->createPhysicalMediumWithAttributeDictionary(
            {{"title", title},
             {"creatorsCompositeString", QStringLiteral("Frank Herbert")},
             {"type", "Book"},
             {"ean", ean}},
            {}, TWManagedMediaCreationReason::fetchOrInsertReasonWithType(TWCreationReasonTypeNewEmpty, {}, context));
        context.processPendingChanges();
        return medium;
    }

    std::shared_ptr<PhoneScanCatalogue> catalogue;
    bool libraryOpen = true;
    ZSPairingCode code = phone_testing::testPairingCode();
    std::shared_ptr<TWBramblyScanner> scanner;
};
