/*
 * Brings the process up in a fixed order and then hands control to the event loop. Defaults, the
 * information dictionary and the web engine's schemes are settled first, so the application object
 * starts with them in place. The exception handler and the log windows are connected once that
 * object exists. The delegate comes last, and the launch itself runs from the event loop, where a
 * change of the frontmost library leads to its window being shown.
 */
#include "TWApplicationMain.h"

#include "BKLogWindowController.h"
#include "Bundle.h"
#include "DataSourceURLSchemeHandler.h"
#include "LibraryDocument.h"
#include "TWApplication.h"
#include "TWApplicationDelegate.h"
#include "TWBuildInfo.h"
#include "TWDataModelLog.h"
#include "TWExceptionHandler.h"
#include "TWUserNotificationCenterDelegate.h"
#include "UserDefaults.h"

#include <QtWidgets/QWidget>

void TWPrepareUserDefaultsForLaunch(foundation::UserDefaults &defaults)
{
    // Each switch is removed on its own; "TimingLog" is left alone.
    defaults.removeObjectForKey(QStringLiteral("com.apple.CoreData.SQLDebug"));
    defaults.removeObjectForKey(BKLogWindowController::periodicEventsLogWindow);
    defaults.removeObjectForKey(BKLogWindowController::automaticDeletionsLogWindow);
    defaults.removeObjectForKey(BKLogWindowController::insertUpdateDeleteLogWindow);
    defaults.removeObjectForKey(BKLogWindowController::amazonLookupLogWindow);
    defaults.setBoolForKey(true, QStringLiteral("NSQuitAlwaysKeepsWindows"));
    // A registered value is only a fallback: a view style already stored by the user wins, and 2
    // applies when there is none.
    defaults.registerDefaults({{TWShelfSourceViewStyle, 2}});
}

QVariantMap TWApplicationInfoDictionary()
{
    // The TW_ macros must expand to string literals, because QStringLiteral accepts nothing else.
    // The signature BLb3 differs from the BLb2 that the delegate answers in
    // bramblyLibrary2CreatorCode, which keeps the two codes apart.
    return {{QStringLiteral("BKComparableVersionDescription"), QStringLiteral(TW_COMPARABLE_VERSION)},
            {QStringLiteral("BKBuildVariant"), QStringLiteral(TW_BUILD_VARIANT)},
            {QStringLiteral("CFBundleIdentifier"), QStringLiteral(TW_APPLICATION_ID)},
            {QStringLiteral("CFBundleName"), QStringLiteral("Brambly Library 3")},
            {QStringLiteral("CFBundleDisplayName"), QStringLiteral("Brambly Library")},
            {QStringLiteral("CFBundleSignature"), QStringLiteral("BLb3")}};
}

void TWInstallLogIntoWindowHandler()
{
    // The time stamp is read when the line reaches this handler, not when its text was composed.
    TW::setLogIntoWindowHandler({&BKLogWindowController::isLogEnabled, [](const QString &name, const QString &text) {
                                     BKLogWindowController::logTextIntoWindowNamed(name, QDateTime::currentDateTime(),
                                                                                   text);
                                 }});
}

int TWApplicationMain(int argc, char **argv)
{
    // Before anything can post a notification or a click on one can arrive.
    TWUserNotificationCenterDelegate::load();
    TWPrepareUserDefaultsForLaunch(foundation::UserDefaults::standard());
    // Qt's scroll areas already size their content with the view; nothing needs patching.
    foundation::Bundle::main().setInfoDictionary(TWApplicationInfoDictionary());
    // The web engine learns its schemes only before the application object exists.
    BK::DataSourceURLSchemeHandler::registerScheme();

    TWApplication application(argc, argv);
    TWApplication::setApplicationName(QStringLiteral("Brambly Library 3"));
    TWApplication::setApplicationDisplayName(QStringLiteral("Brambly Library"));
    TWApplication::setApplicationVersion(application.versionNumberString());
    TWApplication::setOrganizationName(QStringLiteral("Brambly Kestrane"));
    TWApplication::setDesktopFileName(QStringLiteral(TW_APPLICATION_ID));
    TWApplication::setWindowIcon(application.applicationIconImage());
    TWExceptionHandler::install(TWExceptionHandler::defaultCrashReportFolder(),
                                TWExceptionHandler::defaultReportNamePrefix());
    TWInstallLogIntoWindowHandler();
    // Declared after the application, so it is destroyed first, while the application object still
    // exists.
    TWApplicationDelegate delegate;

    // The library document makes its window once it is open; opening a library file again brings it forward.
    QObject::connect(&delegate, &TWApplicationDelegate::frontmostLibraryDocumentDidChange, &delegate, [&delegate] {
        // Null when no library is in front, and then there is no window to make or show.
        if (LibraryDocument *document = delegate.frontmostLibraryDocument()) {
            document->makeWindowControllers();
            document->windowForSheet()->show();
        }
    });
    // This only schedules the launch, so the connection above is in place before a library can
    // open and announce itself.
    delegate.launchWhenEventLoopRuns();
    return application.exec();
}
