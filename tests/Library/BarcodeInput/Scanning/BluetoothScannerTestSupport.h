/*
 * Lets tests drive the Bluetooth scanner controller without hardware or real time. The fixture
 * switches the timers to a manual clock, builds an in-memory host and records each barcode
 * notification; a test then adds devices, makes the controller and moves the clock forward.
 * Ownership of the host passes to the controller, while a raw pointer stays behind so that devices
 * can still be added afterwards. Teardown undoes the global clock and observer settings.
 */
#pragma once

#include "InMemoryDevice.h"
#include "InMemoryHost.h"
#include "InMemoryRfcommChannel.h"
#include "LogCapture.h"
#include "NotificationCenter.h"
#include "TWBluetoothBarcodeScanner.h"
#include "TWBluetoothBarcodeScannerController.h"
#include "TWUSBKeyboardOrBarcodeScanner.h"
#include "Timer.h"

#include <QtCore/QCoreApplication>
#include <gtest/gtest.h>

// Device classes the scanner families announce themselves with.
inline constexpr int computerClass = 1;
// A minor class, meaningful only beneath computerClass. The major class below has the same value
// but belongs to a separate numbering.
inline constexpr int palmSizedComputer = 5;
inline constexpr int peripheralClass = 5;

struct BluetoothSighting {
    // Serves as an identity to compare with, not as a pointer to use: the scanner may be gone by
    // the time a test looks.
    const void *scanner;
    QString barcode;
};

// A Bluetooth controller without a radio (the test's devices are "nearby"), the time under the test's hand, and the
// codes the scanners post, in order.
class BluetoothScannerFixture {
public:
    BluetoothScannerFixture()
    {
        // The manual clock is set before a host or controller exists, so no timer of theirs can
        // start on real time.
        foundation::Timer::setManualClock(true);
        auto fake = std::make_unique<bluetooth::InMemoryHost>();
        host = fake.get();
        ownedHost = std::move(fake);
        observer = foundation::NotificationCenter::defaultCenter().addObserver(
            TWBluetoothBarcodeScannerSawBarcodeNotification, nullptr,
            [this](const foundation::Notification &notification) {
                sightings.append(
                    {notification.object,
                     notification.userInfo.value(TWBarcodeScannerNotificationUserInfoBarcodeStringKey).toString()});
            });
    }

    ~BluetoothScannerFixture()
    {
        // The observer goes first because its callback writes to this fixture, and destroying the
        // controller must not reach it. The real clock returns only after the controller and host
        // are gone.
        foundation::NotificationCenter::defaultCenter().removeObserver(observer);
        controller.reset();
        ownedHost.reset();
        foundation::Timer::setManualClock(false);
    }

    // The controller takes the host over; it reads power and paired devices at once.
    TWBluetoothBarcodeScannerController &makeController()
    {
        // The move empties ownedHost, so call this once per fixture. From here on the raw host
        // pointer is valid only as long as the controller keeps the host.
        controller = std::make_unique<TWBluetoothBarcodeScannerController>(std::move(ownedHost));
        return *controller;
    }

    std::shared_ptr<bluetooth::InMemoryDevice> addDevice(const QString &address, const QString &name, int major,
                                                         int minor, bool paired)
    {
        auto device = std::make_shared<bluetooth::InMemoryDevice>(address, name, major, minor);
        device->paired = paired;
        host->addDevice(device);
        return device;
    }

    std::shared_ptr<bluetooth::InMemoryDevice> addOpticon(const QString &address = QStringLiteral("00:11:22:33:AB:0C"),
                                                          const QString &name = QStringLiteral("OPN2002_000123"),
                                                          bool paired = true)
    {
        auto device = addDevice(address, name, computerClass, palmSizedComputer, paired);
        // The expected PIN is fixed text: the default address ends in AB:0C, and a space stands in
        // place of the zero. Passing another address does not change it.
        device->expectedPINCode = "AB C";
        return device;
    }

    // Everything the event loop has queued, including what that work queues in turn.
    static void settle()
    {
        // The bound keeps work that requeues itself forever from hanging the test; a chain that
        // needs more than 20 passes is left unfinished.
        for (int pass = 0; pass < 20; ++pass)
            QCoreApplication::processEvents();
    }

    static void advance(std::chrono::milliseconds duration)
    {
        // The clock moves first, so that whatever the due timers queue is handled by the passes
        // that follow.
        foundation::Timer::advanceManualClock(duration);
        settle();
    }

    QStringList sightedBarcodes() const
    {
        QStringList barcodes;
        // Repeats are kept, so a test can tell a code posted twice from one posted once.
        for (const BluetoothSighting &sighting : sightings)
            barcodes.append(sighting.barcode);
        return barcodes;
    }

    bluetooth::InMemoryHost *host = nullptr;
    std::unique_ptr<bluetooth::Host> ownedHost;
    std::unique_ptr<TWBluetoothBarcodeScannerController> controller;
    QList<BluetoothSighting> sightings;
    foundation::NotificationCenter::Token observer = 0;
};
