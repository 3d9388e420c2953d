#pragma once

#include "Error.h"

#include <QtCore/QDateTime>
#include <QtWidgets/QApplication>

#include <functional>
#include <memory>

class QIcon;
class TWApplicationEventSink;

// The process's one application object: a temporary event sink that sees input events first, error
// presentation on the main thread with sheets moved to the owning document's window, the terminating
// flag, and the version and website actions the menus use. Main thread only, except presentError.
class TWApplication : public QApplication {
    Q_OBJECT
public:
    TWApplication(int &argc, char **argv);
    ~TWApplication() override;

    static TWApplication *sharedApplication();

    // Installs `sink` until `expiry`; a null sink or an expiry not in the future clears any sink.
    void redirectEventsTo(std::shared_ptr<TWApplicationEventSink> sink, const QDateTime &expiry);
    std::shared_ptr<TWApplicationEventSink> eventSink() const { return m_eventSink; }

    bool notify(QObject *receiver, QEvent *event) override;

    // Presents the error in an application-modal alert and answers whether recovery succeeded. Callable from
    // any thread: a worker waits until the user has answered, so it must hold nothing the main thread waits for.
    bool presentError(const foundation::Error &error);

    // Presents the error as a sheet; a window that belongs to a document (or whose parent does) shows it on
    // that document's sheet window.
    void presentErrorModalForWindow(const foundation::Error &error, QWidget *window,
                                    std::function<void(bool)> didPresent = {});

    // Asks whether the application may quit (the documents' review); quits when it may.
    void terminate();
    // The review run by terminate(): NO cancels the quit. Without one the application quits.
    void setTerminationReview(std::function<bool()> review) { m_terminationReview = std::move(review); }
    bool isTerminating() const { return m_isTerminating; }

    QString versionNumberString() const;
    static QString versionNumberStringFromInfoDictionary(const QVariantMap &info);
    QString acknowledgmentsFilePath() const;
    QIcon applicationIconImage() const;

public slots:
    void visitBramblyKestraneWebsite();
    void visitBramblyKestraneHelpWebsite();
    void visitBramblyKestraneUserForumsWebsite();
    // Menu items bound to it exist only to be validated by whoever handles their command.
    void doNothingButEnforceValidation() {}

private:
    bool offerToEventSink(QEvent *event);

    std::shared_ptr<TWApplicationEventSink> m_eventSink;
    QDateTime m_eventSinkExpiry;
    bool m_isTerminating = false;
    std::function<bool()> m_terminationReview;
    // The event being offered, so the sink sees it once although Qt hands it from the window to the widget.
    QEvent *m_eventBeingDispatched = nullptr;
};
