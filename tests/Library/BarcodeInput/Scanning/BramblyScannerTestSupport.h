/*
 * Sets up a phone scanner test from end to end in memory, apart from the store files on disk. The
 * fixture replaces the catalogue and the scanner's global services, then opens a scanner on the
 * test's pairing code. A test plays the phone by applying change bundles to the requests store,
 * and reads the desktop's answers from the responses store. Lookups run on other threads, so the
 * catalogue guards its items with a mutex and can hold answers at a semaphore. Teardown drops the
 * scanner before it releases held lookups and resets the services.
 */
#pragma once

#include "LibraryDocumentTestSupport.h"
#include "PhoneScanning/PhoneScanningTestSupport.h"

#include "CatalogueSource.h"
#include "ContextTestHelpers.h"
#include "InMemoryServiceDirectory.h"
#include "TWBramblyScanner.h"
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

// The online store as a phone's scans meet it: a title and creators for the codes it knows, an error for the rest.
// A test may hold the answers back to see a lookup under way. Lookup threads.
class PhoneScanCatalogue : public CatalogueSource {
public:
    CatalogueResult fetch(const CatalogueQuery &query) override
    {
        // The gate comes before the mutex, so a held lookup does not lock the items and a test can
        // still change them. Each held fetch uses up one permit: with three waiting, release(1)
        // lets one through.
        if (holdAnswers)
            gate.acquire();
        QMutexLocker lock(&mutex);
        CatalogueResult result;
        auto known = items.constFind(query.fetchKeyValue);
        // A code already listed keeps its own title; only unknown ones get an invented entry. Code
        // 123, for instance, becomes "Item 123" with empty creators, and it stays in the table for
        // later fetches.
        if (answersEverything && known == items.cend())
            known = items.insert(query.fetchKeyValue, {QStringLiteral("Item ") + query.fetchKeyValue, QString()});
        // A miss returns an error with no item dictionaries, not an empty success, so tests can
        // follow the failure path.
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

    // Guards items, which lookup threads read and may extend; a test that edits them during a
    // lookup must hold it too.
    QMutex mutex;
    // Code -> title and creators.
    QHash<QString, std::pair<QString, QString>> items;
    // Atomic because the main thread switches it while lookup threads read it, outside the mutex.
    std::atomic<bool> holdAnswers{false};
    // A title for every code.
    std::atomic<bool> answersEverything{false};
    // Starts without permits, so the first held fetch blocks. Permits released beyond the number
    // waiting remain and let later held fetches through.
    QSemaphore gate;
};

// A library document, a phone scanner on the test's pairing code announced in memory, and a catalogue that answers
// from memory. Main thread.
class BramblyScannerFixture : public OpenLibraryDocumentFixture {
protected:
    void SetUp() override
    {
        OpenLibraryDocumentFixture::SetUp();
        foundation::UserDefaults::standard().setBoolForKey(true, TWScanPaneSuppressAudioFeedbackKey);
        // A phone name remembered by an earlier test would otherwise carry over to this one
        // through the shared defaults.
        foundation::UserDefaults::standard().removeObjectForKey(
            TWBramblyScanner::TWBramblyScannerRemoteNameByPairingCodeKey);
        catalogue = std::make_shared<PhoneScanCatalogue>();
        TWCreateMediumOperation::setCatalogueSourceForTesting(catalogue);
        TWBramblyScanner::Services &services = TWBramblyScanner::services();
        // The flag is read at each call, so a test can set libraryOpen to false midway and the
        // scanner then finds no document. The lambdas capture this fixture, which is why TearDown
        // has to reset the services.
        services.frontmostLibraryDocument = [this] { return libraryOpen ? document : nullptr; };
        services.serviceDirectory = [this]() -> servicedirectory::ServiceDirectory & { return directory; };
        services.computerName = [] { return QStringLiteral("Test Desk"); };
        code = phone_testing::testPairingCode();
        // Store files from an earlier run have the same pairing code and name, and their scans and
        // checkpoints would show up in this test.
        removeStores(code);
    }

    void TearDown() override
    {
        // The scanner goes while the services, directory and document it works with still exist.
        scanner.reset();
        if (catalogue->holdAnswers) {
            // The flag is cleared before the permits are released, so new fetches skip the gate
            // and the 100 permits serve those already waiting. A test that clears the flag itself
            // must also release the gate, because this branch is then skipped.
            catalogue->holdAnswers = false;
            catalogue->gate.release(100);
        }
        TWBramblyScanner::resetServices();
        foundation::UserDefaults::standard().removeObjectForKey(TWScanPaneSuppressAudioFeedbackKey);
        foundation::UserDefaults::standard().removeObjectForKey(
            TWBramblyScanner::TWBramblyScannerRemoteNameByPairingCodeKey);
        OpenLibraryDocumentFixture::TearDown();
    }

    static QUrl storeURL(const ZSPairingCode &pairingCode, const QString &side)
    {
        // Both placeholders are filled in one call, so text in the code that looked like a
        // placeholder would not be replaced again. Each side has its own file, ending in
        // "Requests.sqlite3" or "Responses.sqlite3".
        return LibraryDataFileLocation::standardPathToLibraryDirectoryURLWithSubfile(
            QStringLiteral("Brambly Scanner %1 %2.sqlite3").arg(pairingCode.codeString(), side), true);
    }
    static void removeStores(const ZSPairingCode &pairingCode)
    {
        removeStoreFiles(storeURL(pairingCode, QStringLiteral("Requests")));
        removeStoreFiles(storeURL(pairingCode, QStringLiteral("Responses")));
    }

    // The scanner with both stores open, as a phone's connection opens them.
    void makeScannerWithStores()
    {
        scanner = TWBramblyScanner::initWithPairingCode(code);
        // A failed ASSERT leaves only this helper, not the calling test, which has to check for a
        // fatal failure if it must not go on.
        ASSERT_TRUE(scanner->remoteRequestsMOC());
        ASSERT_TRUE(scanner->localResponsesMOC());
    }

    // The phone's store after another checkpoint: `scans` (uuid -> code) inserted or updated, `deleted` gone.
    void phoneReplicates(const QMap<QString, QString> &scans, const QStringList &deleted = {})
    {
        // Changes map each uuid to 1 for an insert or update and to -1 for a deletion. With scans
        // {A: 978} and deleted {B} they are {A: 1, B: -1}, with one attribute row for A and B in
        // the deleted list. Keep the two arguments disjoint: a uuid in both would be marked -1 but
        // still carry attributes.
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
        // The bundle builds on the store's latest checkpoint, so successive calls form a chain. A
        // store without a checkpoint gets a bundle with no base, which makes it the first. The
        // scanner and its requests store must therefore exist before this call.
        const QString base = scanner->remoteRequestsMOC()->latestCheckpointUuidString();
        if (!base.isEmpty())
            bundle.insert(ZSChangeBundle::BaseCheckpointUuidStringKey, base);
        ASSERT_TRUE(scanner->remoteRequestsMOC()->applyChangeBundle(bundle));
        // The replica's save is processed on the next pass of the event loop.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    // Upper case without braces; resultForScan compares uuids case-sensitively, so use one
    // spelling throughout a test.
    static QString newUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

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
        // Fetches afresh on each call, so a test can ask again after more events have run. Null
        // means that no result names this scan yet.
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
        // Processed here so that the new item's changes are not still pending when the test sends
        // a scan with the same code.
        context.processPendingChanges();
        return medium;
    }

    servicedirectory::InMemoryServiceDirectory directory;
    // Shared with the medium operation, so the test can change answers or hold them after the
    // setup.
    std::shared_ptr<PhoneScanCatalogue> catalogue;
    bool libraryOpen = true;
    ZSPairingCode code = phone_testing::testPairingCode();
    std::shared_ptr<TWBramblyScanner> scanner;
};
