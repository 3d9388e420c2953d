/*
 * Points the process's system bus at a socket in a temporary folder for the whole test run. The
 * environment registers itself during static initialisation, and the socket path can be asked for
 * only between its SetUp() and TearDown().
 */
#include "SystemBusEnvironment.h"

#include <QtCore/QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QTemporaryDir *socketFolder = nullptr;

class SystemBusEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        socketFolder = new QTemporaryDir;
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + QFile::encodeName(systemBusSocketPath()));
    }
    void TearDown() override
    {
        delete socketFolder;
        socketFolder = nullptr;
    }
};

[[maybe_unused]] ::testing::Environment *const environment =
    ::testing::AddGlobalTestEnvironment(new SystemBusEnvironment);

} // namespace

QString systemBusSocketPath()
{
    return socketFolder->filePath(QStringLiteral("system_bus_socket"));
}
