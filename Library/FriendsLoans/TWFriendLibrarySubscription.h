#pragma once

#include "Error.h"

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <chrono>
#include <memory>
#include <optional>

class QNetworkReply;
class QTemporaryFile;
class TWManagedFriend;

namespace foundation {
class ObservationToken;
}

// Keeps the merged copy of one friend's published library current: each time the friend's source is shown it
// fetches the small control file and, only when the published library changed since the last merge, downloads the
// dump into a private temporary file and hands it to the friend's merge. Hosted by the friend's source, which
// forwards its visibility and error-clearing here and shows normalizedProgress and localizedErrorString in its row.
// Main thread only; transfers are asynchronous, their callbacks arrive on the main event loop.
class TWFriendLibrarySubscription : public QObject {
    Q_OBJECT
public:
    enum SharedLibraryState : qint32 { Failed = -1, Idle = 0, FetchingControlFile = 1, DownloadingLibrary = 2 };

    // Transfers give up after this long without a byte.
    static constexpr int RequestTimeoutMilliseconds = 20000;
    // The control file's library must be this much newer than the one merged last to be downloaded.
    static constexpr qint64 ModificationThresholdMilliseconds = 500;
    // The wait between showing the source and the check.
    static constexpr std::chrono::milliseconds DefaultStartDelay{2000};

    explicit TWFriendLibrarySubscription(std::shared_ptr<TWManagedFriend> friendObject, QObject *parent = nullptr);
    ~TWFriendLibrarySubscription() override;

    const std::shared_ptr<TWManagedFriend> &friendObject() const { return m_friend; }

    // The host's view is about to show: the friend's URL is watched, and each value (the current one at once) starts
    // a check a moment later, or returns an empty URL to idle. Hiding stops watching, not a check already due.
    void viewWillBecomeVisible();
    void viewWillResignVisible();

    // From idle or failed, starts fetching the control file; nothing in any other state.
    void startUpdatingSharedLibraryFromNetwork();
    // Stops a running transfer as cancelled by the user.
    void cancelUpdate();

    qint32 sharedLibraryState() const { return m_sharedLibraryState; }
    void setSharedLibraryState(qint32 state);

    // Where the dump is being downloaded: a file in a private folder of the cache; null when not downloading.
    QString sharedLibraryDownloadPath() const;
    qint64 sharedLibraryDownloadedBytes() const { return m_sharedLibraryDownloadedBytes; }
    qint64 sharedLibraryExpectedLength() const { return m_sharedLibraryExpectedLength; }
    QDateTime modificationDateOfInProgressDownload() const { return m_modificationDateOfInProgressDownload; }

    // 1.0 idle or failed, 0.0 while the control file comes (and while the dump's length is unknown), else the
    // part of the dump received.
    double normalizedProgress() const;

    const foundation::Error &lastError() const { return m_lastError; }
    // Also sets the error text to the error's description (empty for no error).
    void setLastError(const foundation::Error &error);

    QString localizedErrorString() const { return m_localizedErrorString; }
    // The host's error text; clearing it (the user dismissed the warning) also returns a failed check to idle.
    void setLocalizedErrorString(const QString &text);

    // The folder of downloads: in the application's cache, readable by the user alone.
    static QString privateDownloadFolder();
    // The wait between showing the source and the check; tests shorten it.
    static void setStartDelayForTesting(std::optional<std::chrono::milliseconds> delay);

signals:
    void sharedLibraryStateChanged(qint32 state);
    void normalizedProgressChanged(double progress);
    void lastErrorChanged(const foundation::Error &error);
    void localizedErrorStringChanged(const QString &text);
    // The source's row should be drawn again (the check ended).
    void sourceRowNeedsReload();

private:
    void leaveState(qint32 state, bool *stayIdle);
    void enterState(qint32 state);
    void startControlFileRequest();
    void startSharedLibraryDownload();
    void stopControlFileRequest();
    void stopSharedLibraryDownload();
    QNetworkReply *sendRequest(const QUrl &url);

    void controlFileDidReceiveResponse();
    void controlFileDidReceiveData();
    void controlFileDidFinish();
    void sharedLibraryDidReceiveResponse();
    void sharedLibraryDidReceiveData();
    void sharedLibraryDidFinish();
    void finishSharedLibraryDownload();
    // The download is dropped when the friend was deleted meanwhile; true then.
    bool cancelDownloadIfFriendIsGone();
    void failWithError(const foundation::Error &error);

    void setDownloadCounts(qint64 downloaded, qint64 expected);
    bool friendIsTheUsersOwnCard() const;
    QString friendURLForLog() const;

    const std::shared_ptr<TWManagedFriend> m_friend;
    qint32 m_sharedLibraryState = Idle;

    QPointer<QNetworkReply> m_controlFileURLConnection;
    std::optional<QByteArray> m_controlFileIncomingData; // made on the first chunk
    bool m_controlFileResponseChecked = false;
    QPointer<QNetworkReply> m_sharedLibraryURLDownload;
    std::unique_ptr<QTemporaryFile> m_sharedLibraryDownloadFile;
    bool m_sharedLibraryResponseSeen = false;
    qint64 m_sharedLibraryDownloadedBytes = 0;
    qint64 m_sharedLibraryExpectedLength = 0;
    QDateTime m_modificationDateOfInProgressDownload;

    foundation::Error m_lastError;
    QString m_localizedErrorString;

    std::shared_ptr<foundation::ObservationToken> m_sharedLibraryURLStringObserverWhileViewIsVisible;
    std::shared_ptr<foundation::ObservationToken> m_sharedLibraryURLRemovalObserver;
};
