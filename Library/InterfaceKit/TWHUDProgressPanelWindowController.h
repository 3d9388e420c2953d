#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <functional>
#include <memory>

class QDialog;
class QLabel;
class QPushButton;
class QWidget;
class TWAnimatedIconLayer;
class TWHUDProgressIndicator;

namespace appkit {
class Document;
class ModalSession;
} // namespace appkit

// The small dark panel that shows the progress of a long operation running on the main thread: a sheet on the
// document's window with a title, an animated icon between two images, a bar, a status line and a Cancel button.
// The operation pumps the panel's modal session from its own work loop; each pump redraws the panel, handles a press
// on Cancel and says whether to go on. At most one panel exists per document: a panel is registered from its
// creation until it is ordered out. Used once per operation. Main thread only (the registry is locked all the same).
//
//     auto panel = TWHUDProgressPanelWindowController::createHUDWindowControllerForDocument(document);
//     if (!panel) return;                                   // another operation of this document is showing one
//     panel->setTitle(...); panel->setCancelHandler(...);
//     panel->orderInProgressPanelAndBeginModalSession();
//     for (...) { work(); panel->setNormalizedProgress(done / total);
//                 if (panel->runModalSession() != appkit::ModalSession::Continue) break; }
//     panel->orderOutProgressPanelAndEndModalSession();
class TWHUDProgressPanelWindowController : public QObject,
                                           public std::enable_shared_from_this<TWHUDProgressPanelWindowController> {
    Q_OBJECT
    struct Passkey {};

public:
    // A new panel for the document, registered; null when the document already has one.
    static std::shared_ptr<TWHUDProgressPanelWindowController> createHUDWindowControllerForDocument(
        appkit::Document *document);
    // The registered panel of the document, or null.
    static std::shared_ptr<TWHUDProgressPanelWindowController> existingHUDWindowControllerForDocument(
        appkit::Document *document);
    // The name of the window the panel shows.
    static QString windowNibName() { return QStringLiteral("TWHUDProgressPanelWindowController"); }

    TWHUDProgressPanelWindowController(Passkey, appkit::Document *document);
    ~TWHUDProgressPanelWindowController() override;

    QString title() const { return m_title; }
    void setTitle(const QString &title);
    // Null until set; shown as "" once the panel is ordered in.
    QString statusMessage() const { return m_statusMessage; }
    void setStatusMessage(const QString &message);
    // The numbered frames of the animated icon: "<name>-1.png" and on (default "hud-radiowaves").
    QString animatedIconBaseName() const { return m_animatedIconBaseName; }
    void setAnimatedIconBaseName(const QString &name) { m_animatedIconBaseName = name; }
    // Named images left and right of the icon (default "hud-icon-bl2").
    QString leftImagePath() const { return m_leftImagePath; }
    void setLeftImagePath(const QString &name);
    QString rightImagePath() const { return m_rightImagePath; }
    void setRightImagePath(const QString &name);
    // Seconds of one cycle of the icon animation (default 1).
    double duration() const { return m_duration; }
    void setDuration(double seconds) { m_duration = seconds; }
    // Moving stripes instead of a fraction (default on); a change is announced with indeterminateChanged.
    bool isIndeterminate() const { return m_indeterminate; }
    void setIndeterminate(bool indeterminate);
    // The bar's value, 0 to 1. Negative values are ignored; a change of less than a point of the bar's width is
    // ignored below 1; any other value makes the bar determinate. The bar is drawn at once at most every 0.02 s, so
    // frequent updates stay cheap.
    double normalizedProgress() const;
    void setNormalizedProgress(double progress);
    // Hides the status line and the Cancel button; the window is 36 points shorter. Read when the window loads.
    bool hideStatusAndCancel() const { return m_hideStatusAndCancel; }
    void setHideStatusAndCancel(bool hide);
    // Off until the operation allows cancelling.
    bool cancelButtonEnabled() const { return m_cancelButtonEnabled; }
    void setCancelButtonEnabled(bool enabled);
    // Set once the user pressed Cancel.
    bool userCancelled() const { return m_userCancelled; }
    void setUserCancelled(bool cancelled) { m_userCancelled = cancelled; }
    // Run once, inside the pump that handles the press on Cancel.
    std::function<void()> cancelHandler() const { return m_cancelHandler; }
    void setCancelHandler(std::function<void()> handler) { m_cancelHandler = std::move(handler); }
    // The document whose window carries the sheet; held weakly.
    appkit::Document *progressDocument() const;
    void setProgressDocument(appkit::Document *document);

    // The window, loaded on first use, and its parts (null until it is loaded).
    QDialog *window();
    bool isWindowLoaded() const { return !m_window.isNull(); }
    TWHUDProgressIndicator *progressIndicator() const;
    QWidget *animatedIconView() const;
    TWAnimatedIconLayer *animatedIconLayer() const;
    // Present only between order-in and order-out.
    appkit::ModalSession *modalSession() const { return m_modalSession.get(); }
    // Seconds of system uptime at the last forced drawing of the bar.
    double lastForceDisplayUptime() const { return m_lastForceDisplayUptime; }
    void setLastForceDisplayUptime(double uptime) { m_lastForceDisplayUptime = uptime; }

    // Shows the panel as a sheet on the document's window and begins the modal session; nothing when a session
    // exists already.
    void orderInProgressPanelAndBeginModalSession();
    // Pumps the session once: appkit::ModalSession::Continue (-1002) to go on, Stop (-1000) from the pump that
    // handled Cancel on. Without a session: Stop when the user cancelled, else Continue. A pump from inside a pump
    // (a handler that runs meanwhile) handles no events and answers the same.
    int runModalSession();
    int runModalSessionWithProgressPercent(double fraction, const QString &message);
    // Unregisters the panel, ends the session and the sheet. Also after a failure or a cancel.
    void orderOutProgressPanelAndEndModalSession();

    // The Cancel button's action: stops the session, runs the cancel handler once and sets userCancelled.
    void cancel(QObject *sender);
    // The sheet's end: orders the sheet window out.
    void didEndSheet(QWidget *sheet, int returnCode, void *contextInfo);

signals:
    void indeterminateChanged(bool indeterminate);

private:
    void loadWindow();
    void windowDidLoad();
    void showImages();

    QString m_title;
    QString m_statusMessage;
    QString m_animatedIconBaseName;
    QString m_leftImagePath;
    QString m_rightImagePath;
    double m_duration = 0.0;
    bool m_indeterminate = false;
    bool m_hideStatusAndCancel = false;
    bool m_cancelButtonEnabled = false;
    bool m_userCancelled = false;
    std::function<void()> m_cancelHandler;
    QPointer<appkit::Document> m_progressDocument;
    double m_lastForceDisplayUptime = 0.0;
    bool m_pumping = false;

    QPointer<QDialog> m_window;
    QPointer<TWHUDProgressIndicator> m_progressIndicator;
    QPointer<QWidget> m_animatedIconView;
    QPointer<TWAnimatedIconLayer> m_animatedIconLayer;
    QPointer<QLabel> m_titleField;
    QPointer<QLabel> m_statusField;
    QPointer<QLabel> m_leftImageView;
    QPointer<QLabel> m_rightImageView;
    QPointer<QPushButton> m_cancelButton;
    std::shared_ptr<appkit::ModalSession> m_modalSession;
};
