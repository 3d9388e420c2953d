#pragma once

#include "Error.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtCore/QUrl>

#include <chrono>
#include <functional>
#include <memory>

class BKBugReportWindowController;
class LibraryDocument;
class QAction;
class QMenu;
class QWidget;
class TWMemoryPressureMonitor;
class TWPendingUserWorkToken;
class TWPermittedLocations;
class TWSingleInstance;
class TWBluetoothBarcodeScannerController;
class TWBramblyScannerController;
class TWUSBBarcodeScannerController;

namespace appkit {
class DocumentController;
}
namespace foundation {
class Timer;
}
namespace bluetooth {
class Host;
}
namespace hid {
class KeyboardDeviceMonitor;
}

inline const QString TWApplicationDelegatePleaseFreeMemory = QStringLiteral("TWApplicationDelegatePleaseFreeMemory");
inline const QString TWFakeMemoryPressureNotification = QStringLiteral("__NSFakeMemoryPressureNotification");

// The application's delegate: runs the launch that ends with the library open, warns against a second running
// copy, asks caches to empty themselves under memory pressure and when the application is idle, opens files
// handed to the application, runs the recovery actions of recoverable errors, keeps the wood, share, reveal and
// help menus current, and answers small questions of other parts (the frontmost library, creator codes, credits).
// One per process, made by the program's entry and living until it ends. Main thread only.
class TWApplicationDelegate : public QObject, public foundation::ErrorRecoveryAttempter {
    Q_OBJECT
public:
    explicit TWApplicationDelegate(QObject *parent = nullptr);
    ~TWApplicationDelegate() override;

    // The installed delegate, if any.
    static TWApplicationDelegate *sharedDelegate();
    // The delegate as recovery attempter of errors; empty when there is none.
    static std::shared_ptr<foundation::ErrorRecoveryAttempter> recoveryAttempter();

    void applicationWillFinishLaunching();
    void applicationDidFinishLaunching();
    // Both launch phases, from the event loop's first pass.
    void launchWhenEventLoopRuns();
    bool applicationShouldOpenUntitledFile() const { return false; }
    bool applicationShouldTerminateAfterLastWindowClosed() const { return true; }
    void applicationWillTerminate();
    // Before launch has finished the files wait, checked every half second; the process can't be ended
    // suddenly meanwhile. Answers (through `reply`, when given) whether the library opened them.
    void applicationOpenFiles(const QStringList &paths, std::function<void(bool)> reply = {});
    bool appHasFinishedLaunching() const { return m_appHasFinishedLaunching; }

    LibraryDocument *frontmostLibraryDocument() const;

    bool attemptRecoveryFromError(const foundation::Error &error, int optionIndex) override;

    // Menus of which this object is the delegate.
    void setWoodMenu(QMenu *menu);
    void setShareMenu(QMenu *menu);
    void setRevealOnShelfMenu(QMenu *menu);
    void setHelpMenu(QMenu *menu);
    void menuNeedsUpdate(QMenu *menu);
    void menuWillOpen(QMenu *menu);
    void menuDidClose(QMenu *menu);
    void _updateHelpMenuModifierState();
    bool optionKeyDownWhileHelpMenuOpen() const { return m_optionKeyDownWhileHelpMenuOpen; }
    bool commandKeyDownWhileHelpMenuOpen() const { return m_commandKeyDownWhileHelpMenuOpen; }
    // Who fills the wood menu with finishes and who answers the share and reveal menus (the current targets of
    // those commands); set by the parts that own them.
    void setWoodMenuFiller(std::function<void(QMenu *menu, int woodImageHeight)> filler);
    void setMenuUpdateForwarder(std::function<void(QMenu *menu, const QString &action)> forwarder);

    void setAboutPanel(QWidget *panel);
    void showAboutPanel();
    void windowDidResignKey(QWidget *window);
    // The credits as HTML, in the palette's text colour so it follows light and dark appearance.
    QString creditsAttributedString() const;
    QString applicationCreatorCode() const;
    static QString bramblyLibrary2CreatorCode() { return QStringLiteral("BLb2"); }
    static bool isDebugBuild() { return false; }

    // Places outside the application's folders: asking for them and remembering the grants.
    TWPermittedLocations *permittedLocations() const { return m_permittedLocations.get(); }
    bool runModalSessionRequestingUserPermissionForPath(const QString &path, bool isDirectory, bool writeAccess,
                                                        const QString &message, QWidget *window = nullptr);
    bool removeDatabaseAtURL(const QUrl &url);
    static QString absolutePathToLibraryResourceOutsideContainer(const QString &relativePath);

    BKBugReportWindowController *bugReportWindowController() const { return m_bugReportWindowController; }
    TWSingleInstance *singleInstance() const { return m_singleInstance; }
    // Made as launch begins; null before.
    TWUSBBarcodeScannerController *sharedUSBBarcodeScannerController() const { return m_usbBarcodeScannerController; }
    TWBluetoothBarcodeScannerController *sharedBluetoothBarcodeScannerController() const
    {
        return m_bluetoothBarcodeScannerController;
    }
    TWBramblyScannerController *sharedBramblyScannerController() const { return m_bramblyScannerController; }

    // Idle memory release: scheduled once at a time, in the default run-loop mode only.
    void _freeMemoryIfAppSeemsIdleAfterDelay(std::chrono::milliseconds delay);
    bool _appSeemsIdle() const;
    void _freeMemoryIfAppSeemsIdleAndNoPendingEvents();
    bool waitingUntilAppSeemsIdle() const { return m_waitingUntilAppSeemsIdle; }

    // What launch uses from the desktop and the other parts; replaceable so tests can run launch in parts.
    struct Services {
        // An application-modal critical alert; answers the index of the chosen button.
        std::function<int(const QString &message, const QString &informativeText, const QStringList &buttons)> runAlert;
        // Ends the process at once, without any review.
        std::function<void(int status)> exitProcess;
        // The D-Bus connection names; empty means the session and system buses.
        QString sessionConnectionName;
        QString systemConnectionName;
        std::function<void()> updateCurrencyConversionRates;
        // Makes the process's document controller (the library's).
        std::function<std::unique_ptr<appkit::DocumentController>()> makeDocumentController;
        // Asks the document controller for a new document: the library.
        std::function<void()> openLibrary;
        // Opens files in the frontmost library (null when none is open); NO when it took none.
        std::function<bool(LibraryDocument *document, const QList<QUrl> &urls)> openURLs;
        // The files this copy was started with.
        QStringList launchFilePaths;
        // Watches the USB keyboards for barcode scanners; none means no keyboard is ever seen.
        std::function<std::unique_ptr<hid::KeyboardDeviceMonitor>()> makeKeyboardDeviceMonitor;
        // The computer's Bluetooth; none means Bluetooth is unavailable.
        std::function<std::unique_ptr<bluetooth::Host>()> makeBluetoothHost;
    };
    Services &services() { return m_services; }

    // Launch paths given on the command line.
    static QStringList filePathsFromArguments(const QStringList &arguments);

public slots:
    // Empty actions, so these menu items have a target at the end of the chain.
    void delete_() {}
    void duplicate() {}
    void editSelectedItem() {}
    void doNothingButEnforceValidationForDrawingShelfLabels() {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    void frontmostLibraryDocumentWillChange();
    void frontmostLibraryDocumentDidChange();

private:
    void warnAboutOtherRunningCopies();
    void startObservingMemoryPressure();
    void postPleaseFreeMemoryFromGlobalQueue();
    void removePrivateCaches();
    void filesHandedOverByAnotherCopy(const QStringList &paths);
    void lastWindowClosed();

    Services m_services;
    bool m_appHasFinishedLaunching = false;
    bool m_waitingUntilAppSeemsIdle = false;
    std::shared_ptr<foundation::Timer> m_idleTimer;
    quint64 m_idleWait = 0;
    TWSingleInstance *m_singleInstance = nullptr;
    TWUSBBarcodeScannerController *m_usbBarcodeScannerController = nullptr;
    TWBluetoothBarcodeScannerController *m_bluetoothBarcodeScannerController = nullptr;
    TWBramblyScannerController *m_bramblyScannerController = nullptr;
    TWMemoryPressureMonitor *m_memoryPressureMonitor = nullptr;
    quint64 m_fakeMemoryPressureObserver = 0;
    std::unique_ptr<appkit::DocumentController> m_documentController;
    std::unique_ptr<TWPermittedLocations> m_permittedLocations;
    BKBugReportWindowController *m_bugReportWindowController = nullptr;
    QPointer<QWidget> m_aboutPanel;
    QPointer<QMenu> m_woodMenu;
    QPointer<QMenu> m_shareMenu;
    QPointer<QMenu> m_revealOnShelfMenu;
    QPointer<QMenu> m_helpMenu;
    QList<QAction *> m_woodMenuFixedItems;
    bool m_woodMenuFixedItemsRemembered = false;
    std::function<void(QMenu *, int)> m_woodMenuFiller;
    std::function<void(QMenu *, const QString &)> m_menuUpdateForwarder;
    QMetaObject::Connection m_helpMenuModifierKeyObserver;
    bool m_optionKeyDownWhileHelpMenuOpen = false;
    bool m_commandKeyDownWhileHelpMenuOpen = false;
    mutable QString m_applicationCreatorCode;
};
