/*
 * Checks which settings program is chosen for Bluetooth by pointing PATH at a temporary folder and
 * putting small scripts there under the names of real programs. The variable belongs to the whole
 * process, so every test must put the old value back when it ends.
 */
#include "DesktopBluetoothSettings.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The search path holds only the programs a test puts there.
class DesktopBluetoothSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        savedPath = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(folder.path()));
    }
    void TearDown() override { qputenv("PATH", savedPath); }

    void install(const QString &program)
    {
        QFile file(folder.filePath(program));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\nexit 0\n");
        file.close();
        // Without the execute permission the file would not count as a program in a search of
        // PATH.
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QTemporaryDir folder;
    QByteArray savedPath;
};

TEST_F(DesktopBluetoothSettingsTest, NoneWithoutASettingsProgram)
{
    // A folder that holds some program, but none that is known, must give no command.
    install(QStringLiteral("unrelated-tool"));
    EXPECT_FALSE(bluetooth::DesktopBluetoothSettings::command());
    EXPECT_FALSE(bluetooth::DesktopBluetoothSettings::open());
}

TEST_F(DesktopBluetoothSettingsTest, TheDesktopsOwnSettingsComeBeforeAStandAloneManager)
{
    install(QStringLiteral("blueman-manager"));
    auto command = bluetooth::DesktopBluetoothSettings::command();
    ASSERT_TRUE(command);
    EXPECT_EQ(command->program, folder.filePath(QStringLiteral("blueman-manager")));
    EXPECT_TRUE(command->arguments.isEmpty());

    // The first program stays installed, so the changed answer shows a preference and not just the
    // one program available.
    install(QStringLiteral("gnome-control-center"));
    command = bluetooth::DesktopBluetoothSettings::command();
    ASSERT_TRUE(command);
    EXPECT_EQ(command->program, folder.filePath(QStringLiteral("gnome-control-center")));
    EXPECT_EQ(command->arguments, QStringList{QStringLiteral("bluetooth")}) << "opened on its Bluetooth page";
}

} // namespace
