#include "TWApplication.h"

#include "Bundle.h"
#include "Dispatch.h"
#include "Document.h"
#include "DocumentController.h"
#include "ErrorAlert.h"
#include "ErrorPresentation.h"
#include "StringWithFormat.h"
#include "SystemLog.h"
#include "TWApplicationEventSink.h"
#include "TWExceptionHandler.h"
#include "UserDefaults.h"
#include "Workspace.h"

#include <QtCore/QScopeGuard>
#include <QtCore/QUrl>
#include <QtGui/QIcon>
#include <QtWidgets/QWidget>

#include <malloc.h>

namespace {

bool isInputEvent(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::InputMethod:
        return true;
    default:
        return false;
    }
}

// The maker's addresses are settings so that a packager can point them elsewhere.
void openWebsite(const QString &defaultsKey, const QString &fallback)
{
    QString address = foundation::UserDefaults::standard().stringForKey(defaultsKey);
    if (address.isEmpty())
        address = fallback;
    appkit::openURL(QUrl(address));
}

} // namespace

TWApplication::TWApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    // Opening a large library makes hundreds of thousands of small objects on several threads at once; the
    // allocator's defaults grow each thread's heap 128 KiB at a time, a system call every few hundred objects. Heaps
    // grow in larger steps. Large blocks still come straight from the system, above the threshold the allocator
    // would otherwise have raised itself to.
    mallopt(M_TOP_PAD, 64 << 20);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    foundation::setApplicationErrorPresenter([](const foundation::Error &error) {
        TWApplication *application = sharedApplication();
        return application ? application->presentError(error) : false;
    });
}

TWApplication::~TWApplication()
{
    foundation::setApplicationErrorPresenter({});
}

TWApplication *TWApplication::sharedApplication()
{
    return qobject_cast<TWApplication *>(QCoreApplication::instance());
}

void TWApplication::redirectEventsTo(std::shared_ptr<TWApplicationEventSink> sink, const QDateTime &expiry)
{
    if (!sink || !expiry.isValid() || expiry <= QDateTime::currentDateTimeUtc()) {
        m_eventSink.reset();
        m_eventSinkExpiry = {};
        return;
    }
    m_eventSink = std::move(sink);
    m_eventSinkExpiry = expiry;
}

bool TWApplication::offerToEventSink(QEvent *event)
{
    if (!m_eventSink)
        return false;
    if (m_eventSinkExpiry <= QDateTime::currentDateTimeUtc()) {
        m_eventSink.reset();
        m_eventSinkExpiry = {};
        return false;
    }
    // Keep the sink alive through its own call even if it clears itself.
    const std::shared_ptr<TWApplicationEventSink> sink = m_eventSink;
    return sink->handleRedirectedEvent(event);
}

bool TWApplication::notify(QObject *receiver, QEvent *event)
{
    // Exceptions must never unwind through Qt's event loop: the exception handler decides here.
    try {
        if (event == m_eventBeingDispatched || !event->spontaneous() || !isInputEvent(event->type()))
            return QApplication::notify(receiver, event);
        if (offerToEventSink(event))
            return true;
        QEvent *outer = m_eventBeingDispatched;
        m_eventBeingDispatched = event;
        const auto restore = qScopeGuard([&] { m_eventBeingDispatched = outer; });
        return QApplication::notify(receiver, event);
    } catch (...) {
        TWExceptionHandler::handleUncaughtException(std::current_exception());
        return false;
    }
}

bool TWApplication::presentError(const foundation::Error &error)
{
    bool recovered = false;
    foundation::dispatchSyncMain([&] {
        foundation::logToSystem(foundation::stringWithFormat(QStringLiteral("Presenting error: %@\nuserInfo: %@"),
                                                             error.debugDescription(), error.userInfo()));
        recovered = appkit::runErrorAlert(error);
    });
    return recovered;
}

void TWApplication::presentErrorModalForWindow(const foundation::Error &error, QWidget *window,
                                               std::function<void(bool)> didPresent)
{
    QWidget *sheetWindow = window;
    for (QWidget *candidate = window ? window->window() : nullptr; candidate;) {
        if (appkit::Document *document = appkit::DocumentController::shared().documentForWindow(candidate)) {
            if (QWidget *documentWindow = document->windowForSheet())
                sheetWindow = documentWindow;
            break;
        }
        QWidget *parent = candidate->parentWidget();
        candidate = parent ? parent->window() : nullptr;
    }
    appkit::beginErrorSheet(error, sheetWindow, std::move(didPresent));
}

void TWApplication::terminate()
{
    // Qt keeps no drag data once a drag has ended, so nothing of ours can linger for other programs.
    m_isTerminating = true;
    if (!m_terminationReview || m_terminationReview()) {
        // The process is ending: the flag stays set for everything that still runs.
        QCoreApplication::quit();
        return;
    }
    m_isTerminating = false;
}

QString TWApplication::versionNumberStringFromInfoDictionary(const QVariantMap &info)
{
    const QVariant version = info.value(QStringLiteral("BKComparableVersionDescription"));
    if (version.typeId() != QMetaType::QString)
        return {};
    QString result = version.toString();
    const QVariant variant = info.value(QStringLiteral("BKBuildVariant"));
    if (variant.typeId() == QMetaType::QString && !variant.toString().isEmpty())
        result += QLatin1Char(' ') + variant.toString();
    return result;
}

QString TWApplication::versionNumberString() const
{
    return versionNumberStringFromInfoDictionary(foundation::Bundle::main().infoDictionary());
}

QString TWApplication::acknowledgmentsFilePath() const
{
    return foundation::Bundle::main().pathForResource(QStringLiteral("Acknowledgments"), QStringLiteral("txt"));
}

QIcon TWApplication::applicationIconImage() const
{
    const QString path =
        foundation::Bundle::main().pathForResource(QStringLiteral("ApplicationIcon"), QStringLiteral("png"));
    return path.isEmpty() ? QIcon() : QIcon(path);
}

void TWApplication::visitBramblyKestraneWebsite()
{
    openWebsite(QStringLiteral("TWBramblyKestraneWebsiteURL"), QStringLiteral("https://www.bramblykestrane.com/"));
}

void TWApplication::visitBramblyKestraneHelpWebsite()
{
    openWebsite(QStringLiteral("TWBramblyKestraneHelpWebsiteURL"),
                QStringLiteral("https://www.bramblykestrane.com/help/"));
}

void TWApplication::visitBramblyKestraneUserForumsWebsite()
{
    openWebsite(QStringLiteral("TWBramblyKestraneUserForumsWebsiteURL"),
                QStringLiteral("https://forums.bramblykestrane.com/brambly-library-3/"));
}
