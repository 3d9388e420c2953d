/*
 * Collects a problem report in a dialog, hands it to the mail program as a prepared link, and
 * decides how exceptions are treated. The members hold the report; edits in the dialog go through
 * the setters, which store the value, write it back through updateWindowFromProperties and emit
 * bugReportChanged. On sending, system information goes before the description, and the result is
 * escaped and, if needed, shortened into the link. One second after construction, a recent crash
 * report that was not offered before fills the same form.
 */
#include "BKBugReportWindowController.h"

#include "Bundle.h"
#include "Exception.h"
#include "StringTable.h"
#include "StringWithFormat.h"
#include "SystemLog.h"
#include "TWApplication.h"
#include "UserDefaults.h"
#include "Workspace.h"

#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLocale>
#include <QtCore/QSet>
#include <QtCore/QSysInfo>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QScreen>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QVBoxLayout>

#include <unistd.h>

namespace {

// Both exception methods below compare names with this, so such an exception is neither logged nor
// allowed to end the program.
const QString AccessibilityException = QStringLiteral("NSAccessibilityException");
// 172800 seconds are 48 hours. The comparison is strict, so a report exactly that old is still
// offered.
constexpr qint64 crashReportOfferWindowSeconds = 172800;

// A function-local static is built on first use, so the counter can be set at any point of
// startup. It starts empty, and systemInformationString tests for that before calling it.
BKBugReportWindowController::ItemCounter &itemCounter()
{
    static BKBugReportWindowController::ItemCounter counter;
    return counter;
}

// An unreadable file and a blank first line both give an empty string, which the callers take as
// "no value".
QString readFirstLine(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readLine()).trimmed();
}

// Distinct (package, core) pairs; without topology information every listed processor counts.
int physicalProcessorCount(const QString &cpuinfo)
{
    // Threads of one core repeat the same pair and collapse in the set: two packages with cores 0
    // and 1 give 0/0, 0/1, 1/0 and 1/1, so 4, however many threads are listed.
    QSet<QString> cores;
    // Kept across lines, because the package number of a processor is listed before its core
    // number.
    QString physicalId;
    int listed = 0;
    for (const QString &line : cpuinfo.split(QLatin1Char('\n'))) {
        const QString key = line.section(QLatin1Char(':'), 0, 0).trimmed();
        const QString value = line.section(QLatin1Char(':'), 1).trimmed();
        if (key == u"processor")
            ++listed;
        else if (key == u"physical id")
            physicalId = value;
        else if (key == u"core id")
            cores.insert(physicalId + QLatin1Char('/') + value);
    }
    if (!cores.isEmpty())
        return int(cores.size());
    if (listed > 0)
        return listed;
    // Reached when the text names no processor at all, for example because /proc/cpuinfo could not
    // be opened.
    return int(sysconf(_SC_NPROCESSORS_ONLN));
}

// Prefers the maximum clock, which the kernel gives in kHz: 2400000 becomes 2400000000 Hz. Without
// it the first "cpu MHz" line counts, so 2394.5 becomes 2394500000; adding 0.5 turns the
// truncating conversion into rounding. The result is 0 when neither source exists.
quint64 processorFrequencyHz(const QString &cpuinfo)
{
    bool ok = false;
    const quint64 kHz =
        readFirstLine(QStringLiteral("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq")).toULongLong(&ok);
    if (ok && kHz > 0)
        return kHz * 1000;
    for (const QString &line : cpuinfo.split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("cpu MHz")))
            return quint64(line.section(QLatin1Char(':'), 1).trimmed().toDouble() * 1e6 + 0.5);
    return 0;
}

QString processorLine()
{
    QFile file(QStringLiteral("/proc/cpuinfo"));
    // One read serves both the count and the clock. If it fails the text is empty, and each helper
    // falls back in its own way.
    const QString cpuinfo = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    const QString architecture = QSysInfo::currentCpuArchitecture();
    // The numbers passed below are keys of processorTypeName and must stay in step with its cases.
    // An architecture without a branch of its own appears under the name Qt gives it.
    QString typeName;
    if (architecture == u"x86_64")
        typeName = BKBugReportWindowController::processorTypeName(0x1000007);
    else if (architecture == u"i386")
        typeName = BKBugReportWindowController::processorTypeName(7);
    else if (architecture == u"arm")
        typeName = BKBugReportWindowController::processorTypeName(12);
    else if (architecture == u"arm64")
        typeName = QStringLiteral("ARM64");
    else
        typeName = architecture;
    // Linux publishes no family codes of the kind the table knows.
    return BKBugReportWindowController::processorDescription(physicalProcessorCount(cpuinfo),
                                                             processorFrequencyHz(cpuinfo), typeName, QString(),
                                                             architecture.contains(QLatin1String("64")));
}

QString preferredLanguage()
{
    const QStringList languages =
        foundation::UserDefaults::standard().stringArrayForKey(QStringLiteral("AppleLanguages"));
    if (!languages.isEmpty())
        return languages.first();
    // For an empty list value(0) gives an empty string, and the system information then has no
    // language line.
    return QLocale::system().uiLanguages().value(0);
}

QString versionNumberString()
{
    return TWApplication::versionNumberStringFromInfoDictionary(foundation::Bundle::main().infoDictionary());
}

// The creation time where the file system knows it; a report is written once, so its last change is no later.
QDateTime crashReportCreationDate(const QFileInfo &file)
{
    const QDateTime birth = file.birthTime();
    const QDateTime modified = file.lastModified();
    // A copied file can have a birth time later than its last change: born 10:05 and changed 10:00
    // gives 10:00. With neither time known the result is invalid, and the caller then skips the
    // age test.
    if (birth.isValid() && modified.isValid())
        return std::min(birth, modified);
    return birth.isValid() ? birth : modified;
}

} // namespace

BKBugReportWindowController::BKBugReportWindowController(QObject *parent) : QObject(parent)
{
    TWExceptionHandler::setDelegate(this, TWExceptionHandler::handleAllMask);
    // Passing this as the context object cancels the call if the controller is destroyed within
    // the second.
    QTimer::singleShot(1000, this, [this] { _checkForOldCrashReports(); });
}

BKBugReportWindowController::~BKBugReportWindowController()
{
    // Another delegate may have been registered since, and that one must stay in place.
    if (TWExceptionHandler::delegate() == this)
        TWExceptionHandler::setDelegate(nullptr, 0);
    // The dialog has no parent, so it is deleted here together with its child widgets. The pointer
    // is null if the window was never built, which delete accepts.
    delete m_window;
}

// An equal value stops here, so listeners hear only of real changes. The member is set before the
// window is updated because updateWindowFromProperties reads it, and the signal comes last, when
// both agree. The other two setters keep the same order.
void BKBugReportWindowController::setBugReportType(int type)
{
    if (type == m_bugReportType)
        return;
    m_bugReportType = type;
    updateWindowFromProperties();
    emit bugReportChanged();
}

void BKBugReportWindowController::setBugReportTitleString(const QString &title)
{
    if (title == m_bugReportTitleString)
        return;
    m_bugReportTitleString = title;
    updateWindowFromProperties();
    emit bugReportChanged();
}

void BKBugReportWindowController::setBugReportAttributedString(const QString &text)
{
    if (text == m_bugReportAttributedString)
        return;
    m_bugReportAttributedString = text;
    updateWindowFromProperties();
    emit bugReportChanged();
}

QVariantList BKBugReportWindowController::bugReportTypes()
{
    // The position in this list is the type number: 0 is "Miscellaneous", which showWindow
    // selects, and 1 is "Application Crash", which the crash check selects. The pop-up is filled
    // in the same order, so inserting or moving an entry changes what those numbers mean. The
    // localized titles stay in the language of the first call.
    static const QVariantList types = [] {
        const char *titles[] = {"Miscellaneous",          "Application Crash",      "Feature Idea",
                                "Wrong/Broken Behavior",  "Incorrect Localization", "Interface/Drawing Bug",
                                "Scanning/Importing Bug", "Lost/Wrong Data",        "Performance Issue",
                                "Positive Comment",       "Negative Comment"};
        QVariantList list;
        for (const char *title : titles) {
            const QString english = QString::fromUtf8(title);
            list.append(QVariantMap{{QStringLiteral("title"), english},
                                    {QStringLiteral("localizedTitle"), foundation::localizedString(english)}});
        }
        return list;
    }();
    return types;
}

QDialog *BKBugReportWindowController::window()
{
    // The guarded pointer turns null if the dialog is destroyed elsewhere, and the next call then
    // builds a new one.
    if (m_window)
        return m_window;
    auto *window = new QDialog;
    window->setObjectName(windowNibName());
    window->setWindowTitle(foundation::localizedString(QStringLiteral("Report a Problem")));
    window->resize(560, 440);
    m_typePopUp = new QComboBox(window);
    // Filled before the signal is connected below, because the first item added changes the
    // current index and would otherwise reach setBugReportType.
    for (const QVariant &type : bugReportTypes())
        m_typePopUp->addItem(type.toMap().value(QStringLiteral("localizedTitle")).toString());
    m_titleField = new QLineEdit(window);
    m_descriptionView = new QTextEdit(window);
    // Pasted text loses its formatting, in keeping with the description being stored as plain
    // text.
    m_descriptionView->setAcceptRichText(false);
    m_sendButton = new QPushButton(foundation::localizedString(QStringLiteral("Send")), window);
    m_sendButton->setDefault(true);

    auto *form = new QFormLayout;
    form->addRow(foundation::localizedString(QStringLiteral("Type:")), m_typePopUp);
    form->addRow(foundation::localizedString(QStringLiteral("Title:")), m_titleField);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_sendButton);
    auto *layout = new QVBoxLayout(window);
    layout->addLayout(form);
    layout->addWidget(m_descriptionView, 1);
    layout->addLayout(buttons);

    // The three edit handlers ignore changes that updateWindowFromProperties makes itself; only
    // the user's edits go on to the setters.
    connect(m_typePopUp, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!m_updatingWindow)
            setBugReportType(index);
    });
    connect(m_titleField, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (!m_updatingWindow)
            setBugReportTitleString(text);
    });
    connect(m_descriptionView, &QTextEdit::textChanged, this, [this] {
        if (!m_updatingWindow)
            setBugReportAttributedString(m_descriptionView->toPlainText());
    });
    connect(m_sendButton, &QPushButton::clicked, this, &BKBugReportWindowController::sendBugReport);
    // Set only once the widgets exist, since a non-null m_window tells updateWindowFromProperties
    // that it may use them. The call after it brings in values that were set before the window was
    // built.
    m_window = window;
    updateWindowFromProperties();
    return window;
}

void BKBugReportWindowController::updateWindowFromProperties()
{
    if (!m_window)
        return;
    // Raised around the widget changes, which send the same signals as typing does. Without it, a
    // half-updated form would call back into the setters.
    m_updatingWindow = true;
    m_typePopUp->setCurrentIndex(m_bugReportType);
    // This also runs after each keystroke, when the text already matches. Setting it again would
    // move the cursor, and in the description also drop the undo history, so equal text is left
    // alone.
    if (m_titleField->text() != m_bugReportTitleString)
        m_titleField->setText(m_bugReportTitleString);
    if (m_descriptionView->toPlainText() != m_bugReportAttributedString)
        m_descriptionView->setPlainText(m_bugReportAttributedString);
    m_sendButton->setEnabled(sendButtonIsEnabled());
    m_updatingWindow = false;
}

bool BKBugReportWindowController::isWindowVisible() const
{
    return m_window && m_window->isVisible();
}

void BKBugReportWindowController::showWindow()
{
    QDialog *dialog = window();
    // Leaves a form that is already on screen untouched, so asking for the window again does not
    // wipe what the user has written.
    if (dialog->isVisible())
        return;
    setBugReportType(0);
    setBugReportTitleString(QString());
    setBugReportAttributedString(QString());
    if (const QScreen *screen = dialog->screen())
        dialog->move(screen->availableGeometry().center() - dialog->rect().center());
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

QString BKBugReportWindowController::subjectForReport(const QString &version, int type, const QString &title)
{
    // Uses the English title whatever the interface language, so version "2.0", type 1 and title
    // "Quit" give "2.0 - APPLICATION CRASH: Quit". A type outside the list yields an empty title.
    const QString typeTitle = bugReportTypes().value(type).toMap().value(QStringLiteral("title")).toString();
    return foundation::stringWithFormat(QStringLiteral("%@ - %@: %@"), version, typeTitle.toUpper(), title);
}

void BKBugReportWindowController::sendBugReport()
{
    // The method is public and can be called without the button, so the rule that a title is
    // needed is tested again here.
    if (!sendButtonIsEnabled())
        return;
    // The order matters when the link is too long: mailtoURLString cuts from the end, so the
    // system information goes last of all and the tail of an attached crash report goes first.
    QString body = systemInformationString() + QStringLiteral("\n\n") + m_bugReportAttributedString;
    const QString subject = subjectForReport(versionNumberString(), m_bugReportType, m_bugReportTitleString);
    // The link is already escaped, so it is parsed as encoded and not escaped a second time. It
    // holds only ASCII, so toLatin1 loses nothing.
    appkit::openURL(QUrl::fromEncoded(mailtoURLString(supportEmailAddress(), subject, body).toLatin1()));
    // Closing waits for the next pass of the event loop, after the button's click has been
    // handled. The window may be gone by then, hence the test.
    QTimer::singleShot(0, this, [this] {
        if (m_window)
            m_window->close();
    });
}

QStringList BKBugReportWindowController::crashReportFolders()
{
    QString folder = TWExceptionHandler::crashReportFolder();
    if (folder.isEmpty())
        folder = TWExceptionHandler::defaultCrashReportFolder();
    // A native build has no container, so the folder inside and the one outside it are the same.
    return {folder};
}

void BKBugReportWindowController::_checkForOldCrashReports()
{
    const QString prefix = TWExceptionHandler::defaultReportNamePrefix();
    // A default QFileInfo names no file, so exists() is false until a first match is found.
    QFileInfo newest;
    for (const QString &folder : crashReportFolders()) {
        QDirIterator files(folder, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        const QDir top(folder);
        while (files.hasNext()) {
            const QFileInfo file(files.next());
            if (!file.fileName().startsWith(prefix) || file.suffix() != u"crash")
                continue;
            // Nothing inside hidden folders either.
            if (top.relativeFilePath(file.filePath()).startsWith(QLatin1Char('.')) ||
                top.relativeFilePath(file.filePath()).contains(QStringLiteral("/.")))
                continue;
            // The greatest file name wins, not the latest date. The stored name is compared in the
            // same way below, so the part after the prefix has to sort by time.
            if (!newest.exists() || file.fileName() > newest.fileName())
                newest = file;
        }
    }
    if (!newest.exists())
        return;
    foundation::UserDefaults &defaults = foundation::UserDefaults::standard();
    const QString lastPresented = defaults.stringForKey(BKBugReportLastPresentedCrashReportFilename);
    // An empty value means nothing was presented yet. The same name or a smaller one ends the
    // check, so each report is offered at most once.
    if (!lastPresented.isEmpty() && !(lastPresented < newest.fileName()))
        return;
    const QDateTime created = crashReportCreationDate(newest);
    if (created.isValid() && created.secsTo(QDateTime::currentDateTime()) > crashReportOfferWindowSeconds)
        return;
    // Recorded before reading, so a report that can't be read is never offered again either.
    defaults.setObjectForKey(newest.fileName(), BKBugReportLastPresentedCrashReportFilename);
    QFile file(newest.filePath());
    if (!file.open(QIODevice::ReadOnly)) {
        foundation::logToSystem(foundation::stringWithFormat(QStringLiteral("Error reading crash log at %@\n%@"),
                                                             newest.filePath(), file.errorString()));
        return;
    }
    const QString report = QString::fromUtf8(file.readAll());
    // Has to come before the setters, because showing the window clears the form.
    showWindow();
    setBugReportType(1);
    setBugReportTitleString(foundation::localizedString(QStringLiteral("Crash when I was ____")));
    const QString rule = QString(50, QLatin1Char('-'));
    setBugReportAttributedString(
        foundation::localizedString(QStringLiteral("Last time I ran the app, it crashed. Before it crashed, I ____")) +
        QStringLiteral("\n\n\n\n") + rule + QStringLiteral("\nCRASH REPORT (DO NOT DELETE)\n") + rule +
        QStringLiteral("\n\n") + report);
}

// Reads only the exception and a constant, never the window or the report, since these calls may
// come from other threads. The reason must match exactly, including its full stop.
bool BKBugReportWindowController::exceptionHandlerShouldLogException(const foundation::Exception &exception, unsigned)
{
    return exception.reason() != u"layout constraints are not satisfiable." &&
           exception.name() != AccessibilityException;
}

bool BKBugReportWindowController::exceptionHandlerShouldHandleException(const foundation::Exception &exception,
                                                                        unsigned)
{
    // Accessibility clients raise freely; the program goes on.
    if (exception.name() == AccessibilityException)
        return true;
    // Nothing is returned after this call, so it must not come back.
    TWExceptionHandler::terminateWithException(exception);
}

// The 64-bit codes are the 32-bit ones with 0x1000000 added: 7 becomes 0x1000007 and 18 becomes
// 0x1000012. An unknown code is printed in decimal.
QString BKBugReportWindowController::processorTypeName(int cpuType)
{
    switch (cpuType) {
    case 7:
        return QStringLiteral("Intel x86");
    case 12:
        return QStringLiteral("ARM");
    case 18:
        return QStringLiteral("32-bit PowerPC");
    case 0x1000007:
        return QStringLiteral("Intel x86-64");
    case 0x1000012:
        return QStringLiteral("64-bit PowerPC");
    default:
        return QStringLiteral("Unknown CPU (%1)").arg(cpuType);
    }
}

QString BKBugReportWindowController::processorFamilyName(quint32 cpuFamily)
{
    static const QHash<quint32, QString> families{
        {0xcee41549, QStringLiteral("G3")},         {0x77c184ae, QStringLiteral("G4")},
        {0xed76d8aa, QStringLiteral("G5")},         {0xaa33392b, QStringLiteral("6_13")},
        {0x78ea4fbc, QStringLiteral("Penryn")},     {0x6b5a4cd2, QStringLiteral("Nehalem")},
        {0x573b5eec, QStringLiteral("Westmere")},   {0x5490b78c, QStringLiteral("Sandy Bridge")},
        {0x1f65e835, QStringLiteral("Ivy Bridge")}, {0x10b282dc, QStringLiteral("Haswell")},
        {0x582ed09c, QStringLiteral("Broadwell")},  {0x37fc219f, QStringLiteral("Skylake")},
        {0xe73283ae, QStringLiteral("Arm9")},       {0x8ff620d8, QStringLiteral("Arm11")},
        {0x53b005f5, QStringLiteral("Xscale")},     {0xbd1b0ae9, QStringLiteral("Arm12")},
        {0x0cc90e64, QStringLiteral("Arm13")},      {0x96077ef1, QStringLiteral("Arm14")},
        {0x1e2d6381, QStringLiteral("Swift")},      {0x37a09642, QStringLiteral("Cyclone")},
        {0x2c91a47e, QStringLiteral("Typhoon")},    {0x92fb37c8, QStringLiteral("Twister")}};
    // An empty result makes processorDescription leave out the quoted family part.
    return families.value(cpuFamily);
}

QString BKBugReportWindowController::processorDescription(int physicalProcessors, quint64 frequencyHz,
                                                          const QString &typeName, const QString &familyName,
                                                          bool is64Bit)
{
    // Clocks reported one hertz short of a round figure read as that figure.
    if (frequencyHz % 100 == 99)
        frequencyHz += 1;
    // For example 8 processors, 2400000000 Hz, "Intel x86-64", no family and 64-bit give "8x 2.40
    // GHz Intel x86-64 (64-bit)". An unknown clock of 0 appears as "0.00 GHz".
    return foundation::stringWithFormat(
        QStringLiteral("%dx %@ %@%@%@"), physicalProcessors,
        foundation::stringWithFormat(QStringLiteral("%.2f GHz"), double(frequencyHz) / 1e9), typeName,
        familyName.isEmpty() ? QString() : QStringLiteral(" ‘%1’").arg(familyName),
        is64Bit ? QStringLiteral(" (64-bit)") : QString());
}

void BKBugReportWindowController::setItemCounter(ItemCounter counter)
{
    itemCounter() = std::move(counter);
}

QString BKBugReportWindowController::systemInformationString()
{
    QString block;
    const auto line = [&](const QString &label, const QString &value) {
        block += foundation::stringWithFormat(QStringLiteral("%@: %@\n"), label, value);
    };
    QString identifier =
        foundation::Bundle::main().objectForInfoDictionaryKey(QStringLiteral("BKVersionIdentifier")).toString();
    if (identifier.isEmpty())
        identifier = QStringLiteral("unknown");
    line(QStringLiteral("Library Version"),
         foundation::stringWithFormat(QStringLiteral("%@ (%@)"), versionNumberString(), identifier));
    // Machines without DMI data have no such file, and the line is then left out.
    const QString model = readFirstLine(QStringLiteral("/sys/devices/virtual/dmi/id/product_name"));
    if (!model.isEmpty())
        line(QStringLiteral("Computer Model"), model);
    line(QStringLiteral("OS Version"),
         QStringLiteral("%1 (%2 %3)")
             .arg(QSysInfo::prettyProductName(), QSysInfo::kernelType(), QSysInfo::kernelVersion()));
    line(QStringLiteral("Processor"), processorLine());
    // Both factors are widened before multiplying, so the product can't overflow a 32-bit long.
    // 4194304 pages of 4096 bytes are 17179869184 bytes, shown as "17.18 GB" because SI units
    // count in thousands.
    const qint64 memory = qint64(sysconf(_SC_PHYS_PAGES)) * qint64(sysconf(_SC_PAGESIZE));
    line(QStringLiteral("Memory"), QLocale::c().formattedDataSize(memory, 2, QLocale::DataSizeSIFormat));
    // OpenGL renderers carry no numeric identifiers here, so that line is left out.
    const QString language = preferredLanguage();
    if (!language.isEmpty())
        line(QStringLiteral("Preferred Language"), language);
    // Stays -1 when no counter is set or it knows nothing. Counts of 1200 items with 200
    // media-library collections print as "1000 (plus 200 in the music library)"; if only the
    // second is unknown, all 1200 stay in the first number and the other is 0.
    qint64 items = -1;
    quint64 mediaLibraryCollections = 0;
    if (itemCounter()) {
        if (const auto counts = itemCounter()()) {
            items = counts->first;
            if (counts->second) {
                mediaLibraryCollections = quint64(*counts->second);
                items -= *counts->second;
            }
        }
    }
    line(QStringLiteral("Item Count"),
         foundation::stringWithFormat(QStringLiteral("%ld (plus %lu in the music library)"), long(items),
                                      (unsigned long)mediaLibraryCollections));
    return block;
}

QString BKBugReportWindowController::supportEmailAddress()
{
    return QStringLiteral("library-support@bramblykestrane.com");
}

QString BKBugReportWindowController::percentEscaped(const QString &text)
{
    // Everything but letters, digits and "-._~!*()" is escaped, which covers "$&+,/:;=?@'# ".
    return QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArrayLiteral("!*()")));
}

QString BKBugReportWindowController::mailtoURLString(const QString &recipient, const QString &subject,
                                                     const QString &body)
{
    // Both values go into one arg call, which does not search inserted text for markers. Chained
    // calls could take an escape such as "%20" in the first value for a place to fill.
    const QString head =
        QStringLiteral("mailto:%1?subject=%2&body=").arg(percentEscaped(recipient), percentEscaped(subject));
    QString escapedBody = percentEscaped(body);
    // Desktop launchers pass the link as one argument, and mail programs cut long ones without telling.
    if (head.size() + escapedBody.size() > maximumMailURLLength) {
        const QString note =
            foundation::localizedString(QStringLiteral("\n\n[The rest of this report was cut to fit into a mail.]"));
        QString kept = body;
        // Each round drops a tenth of what is left, or one character when fewer than ten remain,
        // and measures again, since escaping can triple the length. With 100000 plain letters,
        // 90000, 81000, 72900 and 65610 are still too long and 59049 fits. The loop also ends when
        // nothing is left, so a very long title can't keep it running.
        do {
            kept.chop(std::max<qsizetype>(1, kept.size() / 10));
            // Never half a character.
            if (!kept.isEmpty() && kept.back().isHighSurrogate())
                kept.chop(1);
            escapedBody = percentEscaped(kept + note);
        } while (!kept.isEmpty() && head.size() + escapedBody.size() > maximumMailURLLength);
    }
    return head + escapedBody;
}
