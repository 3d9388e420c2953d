#pragma once

#include "FakeCaptureDevices.h"
#include "LibraryDocumentTestSupport.h"

#include "LibraryDataFileLocation.h"
#include "TWLibraryManagedObjectContext.h"
#include "TWManagedMediaCreationReason.h"
#include "TWManagedPhysicalMedium.h"
#include "TWScanBeepSound.h"
#include "TWScanPaneViewController.h"
#include "UserDefaults.h"

#include <QtCore/QFile>

// Hears the beeps; "playing" until the test lets the sound end.
class FakeBeep final : public TWScanBeepSound {
public:
    explicit FakeBeep(QList<float> &volumes) : m_volumes(volumes) {}
    bool isPlaying() const override { return playing; }
    void play(float volume) override
    {
        m_volumes.append(volume);
        playing = keepsPlaying;
    }
    bool playing = false;
    bool keepsPlaying = false;

private:
    QList<float> &m_volumes;
};

class ScanPane : public OpenLibraryDocumentFixture {
protected:
    void SetUp() override
    {
        OpenLibraryDocumentFixture::SetUp();
        auto fake = std::make_unique<FakeBeep>(beepVolumes);
        beep = fake.get();
        TWScanBeepSound::setShared(std::move(fake));
        foundation::UserDefaults::standard().removeObjectForKey(TWScanPaneSuppressAudioFeedbackKey);
        foundation::UserDefaults::standard().removeObjectForKey(TWScanPaneLastSelectedScannerTypeTagKey);
        foundation::UserDefaults::standard().removeObjectForKey(TWScanPaneLastUserSelectedCaptureDeviceUniqueIDKey);
        QFile::remove(scanLogPath());
        TWScanPaneViewController::setCaptureDeviceDirectoryForTesting(&cameras);
        pane = std::make_unique<TWScanPaneViewController>(document);
    }

    void TearDown() override
    {
        pane.reset();
        TWScanPaneViewController::setCaptureDeviceDirectoryForTesting(nullptr);
        TWScanBeepSound::setShared(nullptr);
        foundation::UserDefaults::standard().removeObjectForKey(TWScanPaneSuppressAudioFeedbackKey);
        OpenLibraryDocumentFixture::TearDown();
    }

    static QString scanLogPath()
    {
        return LibraryDataFileLocation::standardPathToLibraryDirectoryURLWithSubfile(
                   QStringLiteral("Scanned UPCs Log.txt"), true)
            .toLocalFile();
    }

    static QByteArray scanLog()
    {
        QFile log(scanLogPath());
        return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
    }

    std::shared_ptr<TWManagedMediaCreationReason> scannerReason()
    {
        return TWManagedMediaCreationReason::fetchOrInsertReasonWithType(
            QStringLiteral("TWCreationReasonTypeUSBScanner"), QStringLiteral("serial-1"),
            *document->libraryManagedObjectContext());
    }

    void scan(const QString &code)
    {
        pane->scannerSawString(code, QString(), scannerReason());
        QCoreApplication::processEvents(); // the event-loop pass that closes the scan's undo group
    }

    qsizetype ownedCount() const { return document->physicalMedia().size(); }

    static std::shared_ptr<TWManagedMediaCreationReason> reasonOf(const std::shared_ptr<coredata::ManagedObject> &item)
    {
        return std::dynamic_pointer_cast<TWManagedMediaCreationReason>(
            std::static_pointer_cast<TWManagedPhysicalMedium>(item)->creationReason());
    }

    FakeCaptureDeviceDirectory cameras; // none unless a test plugs one in
    QList<float> beepVolumes;
    FakeBeep *beep = nullptr;
    std::unique_ptr<TWScanPaneViewController> pane;
};
