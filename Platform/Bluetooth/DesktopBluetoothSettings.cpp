/*
 * Finds and starts a settings program for Bluetooth. Each call searches again, so a program
 * installed meanwhile is found.
 */
#include "DesktopBluetoothSettings.h"

#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>

namespace bluetooth {

std::optional<DesktopBluetoothSettings::Command> DesktopBluetoothSettings::command()
{
    // The desktops' own settings first, then the stand-alone Bluetooth managers.
    static const Command candidates[] = {
        {QStringLiteral("gnome-control-center"), {QStringLiteral("bluetooth")}},
        {QStringLiteral("systemsettings"), {QStringLiteral("kcm_bluetooth")}},
        {QStringLiteral("systemsettings5"), {QStringLiteral("kcm_bluetooth")}},
        {QStringLiteral("cinnamon-settings"), {QStringLiteral("bluetooth")}},
        {QStringLiteral("blueman-manager"), {}},
        {QStringLiteral("blueberry"), {}},
    };
    // The first match wins: with both systemsettings and blueman-manager installed, systemsettings
    // is returned with kcm_bluetooth as its argument.
    for (const Command &candidate : candidates) {
        const QString path = QStandardPaths::findExecutable(candidate.program);
        if (!path.isEmpty())
            return Command{path, candidate.arguments};
    }
    // Reached only when none of the candidates is on the search path.
    return std::nullopt;
}

bool DesktopBluetoothSettings::open()
{
    const std::optional<Command> found = command();
    // Starts the full path found, without a second search.
    return found && QProcess::startDetached(found->program, found->arguments);
}

} // namespace bluetooth
