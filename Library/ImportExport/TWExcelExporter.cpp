/*
 * Adapts the delimited-text export to a spreadsheet program: it names the toolbar item after the
 * desktop's default application for CSV and marks text that would be read as a formula. The
 * application is looked up once per process and shared by all exporters through a static cache,
 * until forgetReceivingApplication() clears it. Rows are still built by the base class, which
 * calls cellForValue() here.
 */
#include "TWExcelExporter.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QSettings>
#include <QtCore/QStandardPaths>

namespace {

// The desktop entry that opens text/csv, as the desktop's own query answers it.
std::optional<TWExcelExporter::ReceivingApplication> defaultApplicationForCSV()
{
    const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (xdgMime.isEmpty())
        return std::nullopt;
    QProcess query;
    query.start(xdgMime, {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("text/csv")});
    // Blocks the caller for up to three seconds; a timeout or a failing exit code counts as no
    // answer.
    if (!query.waitForFinished(3000) || query.exitCode() != 0)
        return std::nullopt;
    const QString entry = QString::fromUtf8(query.readAllStandardOutput()).trimmed();
    if (entry.isEmpty())
        return std::nullopt;
    // The query prints only a file name such as "calc.desktop", which has to be found in the
    // application directories.
    const QString path = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, entry);
    if (path.isEmpty())
        return std::nullopt;
    // Desktop entries are laid out like INI files, so the group name becomes the first part of the
    // key. A missing name gives an empty string, and the label then falls back to "Spreadsheet".
    QSettings desktop(path, QSettings::IniFormat);
    const QString name = desktop.value(QStringLiteral("Desktop Entry/Name")).toString();
    return TWExcelExporter::ReceivingApplication{path, name};
}

// The separate flag lets "no application found" be remembered too, so the query is not repeated
// after a failure.
struct ReceivingApplicationCache {
    bool asked = false;
    std::optional<TWExcelExporter::ReceivingApplication> answer;
};

ReceivingApplicationCache &cache()
{
    static ReceivingApplicationCache cached;
    return cached;
}

} // namespace

TWExcelExporter::TWExcelExporter(LibraryDocument *document)
    : TWDelimitedTextExporter(document, QStringLiteral("TWExcelExporterSelectedFields"))
{}

// Returns a reference so that the lookup can be replaced. A new one takes effect only after
// forgetReceivingApplication() if an answer is already cached, and an empty function means no
// application.
std::function<std::optional<TWExcelExporter::ReceivingApplication>()> &TWExcelExporter::applicationLookup()
{
    static std::function<std::optional<ReceivingApplication>()> lookup = defaultApplicationForCSV;
    return lookup;
}

void TWExcelExporter::forgetReceivingApplication()
{
    cache() = {};
}

std::optional<TWExcelExporter::ReceivingApplication> TWExcelExporter::receivingApplication()
{
    ReceivingApplicationCache &cached = cache();
    if (!cached.asked) {
        cached.asked = true;
        if (applicationLookup())
            cached.answer = applicationLookup()();
    }
    return cached.answer;
}

QString TWExcelExporter::pathToReceivingApplication() const
{
    const auto application = receivingApplication();
    return application ? application->path : QString();
}

QString TWExcelExporter::toolbarItemLabel() const
{
    const auto application = receivingApplication();
    if (application && !application->path.isEmpty() && !application->name.isEmpty())
        return application->name;
    return QStringLiteral("Spreadsheet");
}

// Spreadsheets take a leading apostrophe as a mark for plain text, so "=1+2" becomes "'=1+2" and
// is shown, not calculated.
QString TWExcelExporter::neutralizedFormulaText(const QString &text)
{
    if (!text.isEmpty() &&
        (text.front() == u'=' || text.front() == u'+' || text.front() == u'-' || text.front() == u'@'))
        return u'\'' + text;
    return text;
}

QString TWExcelExporter::cellForValue(const QVariant &value) const
{
    QString text = stringForValue(value);
    // Only string values are marked: the number -5 stays a number, while the text "-5" becomes
    // "'-5". This has to come before quoting, which may put a quote in front and hide the first
    // character: with a comma delimiter, "=A1,B1" must first become "'=A1,B1".
    if (value.typeId() == QMetaType::QString)
        text = neutralizedFormulaText(text);
    return stringByEscapingString(text);
}
