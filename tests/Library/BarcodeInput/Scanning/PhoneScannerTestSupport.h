#pragma once

#include "LibraryDocumentTestSupport.h"
#include "PhoneScanning/PhoneScanningTestSupport.h"

#include "InMemoryServiceDirectory.h"
#include "TWBramblyScanner.h"
#include "TWBramblyScannerController.h"
#include "UserDefaults.h"
#include "ZSChangeBundle.h"

#include <QtCore/QUuid>
#include <QtNetwork/QTcpSocket>

// The phone scanner controller as the pane and the pairing view meet it: phones announced in memory, pairing under
// the fixed test code, no library for their scans (so scans wait and nothing is looked up). Whatever it paired is
// forgotten after. Main thread.
class PhoneScannerBench {
protected:
    void setUpPhones()
    {
        auto &defaults = foundation::UserDefaults::standard();
        defaults.removeObjectForKey(TWBramblyScannerController::TWBramblyScannerPairedCodesKey);
        defaults.removeObjectForKey(TWBramblyScanner::TWBramblyScannerRemoteNameByPairingCodeKey);
        removeStores();
        TWBramblyScanner::Services &scannerServices = TWBramblyScanner::services();
        scannerServices.frontmostLibraryDocument = [] { return nullptr; };
        scannerServices.serviceDirectory = [this]() -> servicedirectory::ServiceDirectory & { return directory; };
        scannerServices.computerName = [] { return QStringLiteral("Test Desk"); };
        TWBramblyScannerController::Services &services = TWBramblyScannerController::services();
        services.browseServices = [](const QString &, std::function<void()>, std::function<void()>) {
            return std::shared_ptr<void>();
        };
        services.randomPairingCode = [] { return phone_testing::testPairingCode(); };
        services.openURL = [this](const QUrl &url) { openedURLs.append(url); };
    }

    void tearDownPhones()
    {
        phones.reset();
        removeStores();
        TWBramblyScannerController::resetServices();
        TWBramblyScanner::resetServices();
        auto &defaults = foundation::UserDefaults::standard();
        defaults.removeObjectForKey(TWBramblyScannerController::TWBramblyScannerPairedCodesKey);
        defaults.removeObjectForKey(TWBramblyScanner::TWBramblyScannerRemoteNameByPairingCodeKey);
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

    // The phone's replica after a checkpoint with one scan, as the phone sends it when asked.
    static QVariantMap changeBundleWithOneScan()
    {
        const QString scan = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        return {
            {ZSChangeBundle::CurrentCheckpointUuidStringKey,
             QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()},
            {ZSChangeBundle::CheckpointChangesKey, QVariantMap{{QStringLiteral("Scan"), QVariantMap{{scan, 1}}}}},
            {ZSChangeBundle::InsertedAndUpdatedAttributeDictionariesByEntityNameKey,
             QVariantMap{{QStringLiteral("Scan"), QVariantList{QVariantMap{{QStringLiteral("uuidString"), scan},
                                                                           {QStringLiteral("mediumNumericIdentifier"),
                                                                            QStringLiteral("9780306406157")}}}}}}};
    }

    servicedirectory::InMemoryServiceDirectory directory;
    std::unique_ptr<TWBramblyScannerController> phones;
    QList<QUrl> openedURLs;

private:
    quint16 port(const QByteArray &publicString) const
    {
        for (const auto &service : directory.announcedServices())
            if (service.txtRecord.value(TWBramblyScanner::PairingCodePublicStringKey) == publicString)
                return service.port;
        return 0;
    }

    static void removeStores()
    {
        const QString code = phone_testing::testPairingCode().codeString();
        for (const char *side : {"Requests", "Responses"})
            OpenLibraryDocumentFixture::removeStoreFiles(
                LibraryDataFileLocation::standardPathToLibraryDirectoryURLWithSubfile(
                    QStringLiteral("Brambly Scanner %1 %2.sqlite3").arg(code, QLatin1String(side)), true));
    }
};
