/*
 * Sets up a scan pane over an open library document, with fake sound and cameras and cleared
 * preferences, so that a test starts from a known state and can read back what was beeped, logged
 * and added. SetUp installs the fakes before it constructs the pane, and TearDown removes view and
 * pane before it withdraws them. A test feeds codes through scan(), or calls showScannerKind()
 * first when it needs the pane in a window.
 */
#pragma once

#include "FakeCaptureDevices.h"
#include "OpenLibraryDocumentFixture.h"

#include "LibraryDataFileLocation.h"
#include "TWBaseboardButtonCell.h"
#include "TWLibraryManagedObjectContext.h"
#include "TWManagedMediaCreationReason.h"
#include "TWManagedPhysicalMedium.h"
#include "TWScanBeepSound.h"
#include "TWScanPaneViewController.h"
#include "UserDefaults.h"

#include <QtCore/QFile>
#include <QtTest/QTest>
#include <QtWidgets/QVBoxLayout>

// Hears the beeps; "playing" until the test lets the sound end.
class FakeBeep final : public TWScanBeepSound {
public:
    explicit FakeBeep(QList<float> &volumes) : m_volumes(volumes) {}
    bool isPlaying() const override { return playing; }
    void play(float volume) override
    {
        m_volumes.append(volume);
        // With keepsPlaying false the sound is over at once; with it true, isPlaying() stays true
        // until the test clears `playing`.
        playing = keepsPlaying;
    }
    bool playing = false;
    bool keepsPlaying = false;

private:
    // Refers to the fixture's list, which has to outlive this object.
    QList<float> &m_volumes;
};

class ScanPane : public OpenLibraryDocumentFixture {
protected:
    void SetUp() override
    {
        OpenLibraryDocumentFixture::SetUp();
        auto fake = std::make_unique<FakeBeep>(beepVolumes);
        beep = fake.get();
        // Ownership goes to the shared slot, so `beep` is a borrowed pointer, not to be used once
        // TearDown replaces the sound.
        TWScanBeepSound::setShared(std::move(fake));
        foundation::UserDefaults::standard().removeObjectForKey(TWScanPaneSuppressAudioFeedbackKey);
        foundation::UserDefaults::standard().removeObjectForKey(TWScanPaneLastSelectedScannerTypeTagKey);
        foundation::UserDefaults::standard().removeObjectForKey(TWScanPaneLastUserSelectedCaptureDeviceUniqueIDKey);
        // The log is a file on disk that outlasts a test; removing it makes scanLog() show this
        // test's scans alone.
        QFile::remove(scanLogPath());
        TWScanPaneViewController::setCaptureDeviceDirectoryForTesting(&cameras);
        pane = std::make_unique<TWScanPaneViewController>(document);
    }

    void TearDown() override
    {
        closeWindow();
        // The pane goes first, while the camera directory and the sound it was created with are
        // still in place.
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
        // The static cast is unchecked, so `item` must be a physical medium; a reason of another
        // type gives null.
        return std::dynamic_pointer_cast<TWManagedMediaCreationReason>(
            std::static_pointer_cast<TWManagedPhysicalMedium>(item)->creationReason());
    }

    // Shows the pane in a window with `kind` selected, as the user left it. The pane's view is made now, after any
    // scanner controller the test made, whose scanners it lists from then on.
    void showScannerKind(qint64 kind)
    {
        // Stored before the first call to view(), so that the pane finds the selection when its
        // view is built.
        foundation::UserDefaults::standard().setObjectForKey(kind, TWScanPaneLastSelectedScannerTypeTagKey);
        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        layout->addWidget(pane->view());
        window->resize(320, 460);
        window->show();
        // A failed ASSERT leaves this helper only, and the calling test runs on unless it checks
        // for a fatal failure.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ASSERT_EQ(pane->selectedScannerTypeTag(), kind);
    }
    // Takes the shown pane's view away, before the controller whose scanners it lists goes.
    void closeWindow()
    {
        // TearDown calls this too, so it must accept a window never shown or already closed.
        if (!window)
            return;
        window->layout()->removeWidget(pane->view());
        delete pane->view();
        window.reset();
    }
    QColor kindButtonOverlay(qint64 kind) const { return pane->scannerButtonForTag(kind)->overlayColorForOffState(); }

    FakeCaptureDeviceDirectory cameras; // none unless a test plugs one in
    QList<float> beepVolumes;
    FakeBeep *beep = nullptr;
    std::unique_ptr<TWScanPaneViewController> pane;
    std::unique_ptr<QWidget> window;
};
