#include "TestEnvironment.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QFont>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyleFactory>

namespace testing_support {

namespace {
QTemporaryDir *home = nullptr;

// The font files of the packages the setup script installs (fonts-dejavu-core, fonts-liberation2,
// fonts-noto-color-emoji), by exact path: other packages put more faces into the same folders.
constexpr const char *testFontFiles[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationMono-*.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSans-*.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSerif-*.ttf",
    "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf",
};

// A font configuration that shows only the fonts the setup script installs, so a name, a generic family or a
// fallback for a missing character never resolves to a font some other package brought. Every file is rejected
// unless accepted; folders (no dot in their names) are still searched.
void useOnlyTheSetupsFonts(const QString &folder)
{
    QString accepted;
    for (const char *file : testFontFiles)
        accepted += QStringLiteral("      <glob>%1</glob>\n").arg(QLatin1String(file));
    const QString configuration =
        QStringLiteral("<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
                       "<fontconfig>\n  <include ignore_missing=\"yes\">/etc/fonts/fonts.conf</include>\n"
                       "  <selectfont>\n    <acceptfont>\n%1    </acceptfont>\n"
                       "    <rejectfont><glob>*.*</glob></rejectfont>\n  </selectfont>\n</fontconfig>\n")
            .arg(accepted);
    const QString path = folder + QStringLiteral("/fonts.conf");
    QFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(configuration.toUtf8()) > 0)
        qputenv("FONTCONFIG_FILE", QFile::encodeName(path));
}
} // namespace

void prepareTestEnvironment()
{
    home = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/brambly-test-XXXXXX"));
    std::atexit([] { delete home; });
    const QString path = home->path();
    const auto setFolder = [&](const char *variable, const QString &subfolder) {
        const QString folder = path + subfolder;
        QDir().mkpath(folder);
        qputenv(variable, folder.toUtf8());
    };
    setFolder("HOME", QString());
    setFolder("XDG_DATA_HOME", QStringLiteral("/.local/share"));
    setFolder("XDG_CONFIG_HOME", QStringLiteral("/.config"));
    setFolder("XDG_CACHE_HOME", QStringLiteral("/.cache"));
    setFolder("XDG_STATE_HOME", QStringLiteral("/.local/state"));
    setFolder("XDG_RUNTIME_DIR", QStringLiteral("/runtime"));
    QFile::setPermissions(path + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // No test reaches the machine's own buses (logind, the desktop session): tests that need a bus start their own.
    const QByteArray noBus = "unix:path=" + (path + QStringLiteral("/runtime/no-bus")).toUtf8();
    qputenv("DBUS_SESSION_BUS_ADDRESS", noBus);
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", noBus);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("BRAMBLY_RESOURCES_DIR"))
        qputenv("BRAMBLY_RESOURCES_DIR", BRAMBLY_TEST_RESOURCES_DIR);
    // Nothing of the user's desktop reaches the drawing: no platform theme, style or scaling of its choice.
    qputenv("QT_QPA_PLATFORMTHEME", "");
    for (const char *variable : {"QT_STYLE_OVERRIDE", "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_FONT_DPI",
                                 "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION"})
        qunsetenv(variable);
    QGuiApplication::setDesktopSettingsAware(false);
    useOnlyTheSetupsFonts(path);
}

void useTestStyle()
{
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
}

QString testHomePath()
{
    return home ? home->path() : QString();
}

} // namespace testing_support
