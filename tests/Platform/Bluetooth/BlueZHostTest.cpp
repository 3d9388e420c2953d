#include "BlueZHost.h"
#include "Device.h"
#include "InMemoryDevice.h"

#include <gtest/gtest.h>

namespace {

// Without the system's Bluetooth service (no system bus at all, as on a build machine) the host has no controller
// and every request fails plainly instead of waiting or crashing.
TEST(BlueZHostTest, WithoutTheSystemServiceThereIsNoController)
{
    const QByteArray saved = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus_socket");
    {
        bluetooth::BlueZHost host;
        EXPECT_FALSE(host.hasController());
        EXPECT_FALSE(host.isPoweredOn());
        EXPECT_TRUE(host.pairedDevices().isEmpty());
        EXPECT_NE(host.startInquiry(), bluetooth::StatusSuccess);
        host.stopInquiry();
    }
    if (saved.isNull())
        qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    else
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", saved);
}

TEST(DeviceTest, AddressBytesComeFromTheAddressString)
{
    const struct {
        const char *address;
        QByteArray bytes;
    } cases[] = {
        {"00:11:22:33:AB:0C", QByteArray::fromHex("00112233ab0c")},
        {"ff:ee:dd:cc:bb:aa", QByteArray::fromHex("ffeeddccbbaa")},
        {"00:11:22:33:AB", {}},
        {"00:11:22:33:AB:0C:01", {}},
        {"00:11:22:33:AB:G0", {}},
        {"0:11:22:33:AB:0C", {}},
        {"", {}},
    };
    for (const auto &example : cases) {
        bluetooth::InMemoryDevice device(QString::fromLatin1(example.address), QStringLiteral("x"), 0, 0);
        EXPECT_EQ(device.address(), example.bytes) << example.address;
    }
}

} // namespace
