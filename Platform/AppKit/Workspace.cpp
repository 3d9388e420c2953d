#include "Workspace.h"

#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>

namespace appkit {

bool openURL(const QUrl &url)
{
    if (QDesktopServices::openUrl(url))
        return true;
    // Without a desktop session (a headless or offscreen run) the platform opens nothing: the desktop's opener is
    // asked directly.
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    return url.isValid() && !opener.isEmpty() &&
           QProcess::startDetached(opener, {url.toString(QUrl::FullyEncoded)});
}

bool openDateAndTimeSettings()
{
    // The settings programs of the common desktops, each with its date and time page.
    static const std::pair<const char *, const char *> programs[] = {
        {"gnome-control-center", "datetime"}, {"systemsettings", "kcm_clock"},
        {"xfce4-datetime-settings", nullptr},  {"cinnamon-settings", "calendar"},
        {"mate-time-admin", nullptr},
    };
    for (const auto &[program, page] : programs) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(program));
        if (path.isEmpty())
            continue;
        const QStringList arguments = page ? QStringList{QString::fromLatin1(page)} : QStringList{};
        if (QProcess::startDetached(path, arguments))
            return true;
    }
    return false;
}

} // namespace appkit
