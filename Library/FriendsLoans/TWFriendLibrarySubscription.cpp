#include "TWFriendLibrarySubscription.h"

#include "AddressBook.h"
#include "Dispatch.h"
#include "HTTPClient.h"
#include "ObservationToken.h"
#include "PropertyList.h"
#include "PropertyListSerialization.h"
#include "StringTable.h"
#include "StringWithFormat.h"
#include "SystemLog.h"
#include "TWCatalogueMediaTypes.h"
#include "TWManagedFriend.h"
#include "TWSharedLibraryFiles.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryFile>
#include <QtCore/QTimeZone>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

#include <atomic>

namespace {

// Stops a reply and lets it go. Aborting reports a cancellation as the reply's error, which Qt refuses, with a
// warning, for a reply that has one already or is about to report its error status: such a reply is only let go,
// which ends its transfer as well.
void stopReply(QNetworkReply *reply)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (!reply->isFinished() && reply->error() == QNetworkReply::NoError && status < 400)
        reply->abort();
    reply->deleteLater();
}

// Negative: no override.
std::atomic<qint64> startDelayOverrideMilliseconds{-1};

QDateTime referenceDate()
{
    return QDateTime(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
}

// A control file without a time counts as newer than anything merged.
QDateTime distantFuture()
{
    return QDateTime(QDate(4001, 1, 1), QTime(0, 0), QTimeZone::utc());
}

// A response the check cannot use: the status says it all, so the error carries nothing more.
foundation::Error failedStatusError()
{
    return foundation::Error(TW::TWErrorDomain, -1);
}

foundation::Error tooLargeError()
{
    // The URL-loading code for a resource over the allowed size.
    return foundation::Error(
        QStringLiteral("NSURLErrorDomain"), -1103,
        {{foundation::LocalizedDescriptionKey,
          foundation::localizedString(QStringLiteral("The friend’s shared library is larger than allowed."))}});
}

bool isRedirect(QNetworkReply *reply)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return status >= 300 && status < 400 && reply->attribute(QNetworkRequest::RedirectionTargetAttribute).isValid();
}

bool hasHTTPStatus(QNetworkReply *reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
}

} // namespace

TWFriendLibrarySubscription::TWFriendLibrarySubscription(std::shared_ptr<TWManagedFriend> friendObject, QObject *parent)
    : QObject(parent), m_friend(std::move(friendObject))
{
    if (!m_friend)
        return;
    // For the whole life of the source: a friend whose URL is taken away keeps nothing of the library.
    m_sharedLibraryURLRemovalObserver =
        m_friend->observe(QStringLiteral("sharedLibraryURL"), {}, [this](const foundation::KeyValueChange &) {
            if (m_friend->sharedLibraryURL().isEmpty())
                m_friend->removeSharedLibrary();
        });
}

TWFriendLibrarySubscription::~TWFriendLibrarySubscription()
{
    // Nothing is announced from here: the host is going away too.
    blockSignals(true);
    for (const auto &observer : {m_sharedLibraryURLRemovalObserver, m_sharedLibraryURLStringObserverWhileViewIsVisible})
        if (observer)
            observer->invalidate();
    stopControlFileRequest();
    stopSharedLibraryDownload();
}

void TWFriendLibrarySubscription::viewWillBecomeVisible()
{
    if (!m_friend)
        return;
    if (m_sharedLibraryURLStringObserverWhileViewIsVisible)
        m_sharedLibraryURLStringObserverWhileViewIsVisible->invalidate();
    m_sharedLibraryURLStringObserverWhileViewIsVisible = m_friend->observe(
        QStringLiteral("sharedLibraryURL"), foundation::KeyValueObservingOption::Initial,
        [this](const foundation::KeyValueChange &) {
            if (m_friend->sharedLibraryURL().isEmpty()) {
                setSharedLibraryState(Idle);
                return;
            }
            // Due even if the source is hidden meanwhile; only this object's end stops it.
            const qint64 overridden = startDelayOverrideMilliseconds;
            const std::chrono::milliseconds delay =
                overridden >= 0 ? std::chrono::milliseconds(overridden) : DefaultStartDelay;
            foundation::dispatchAfterMain(delay, [guard = QPointer<TWFriendLibrarySubscription>(this)] {
                if (guard)
                    guard->startUpdatingSharedLibraryFromNetwork();
            });
        });
}

void TWFriendLibrarySubscription::viewWillResignVisible()
{
    if (m_sharedLibraryURLStringObserverWhileViewIsVisible)
        m_sharedLibraryURLStringObserverWhileViewIsVisible->invalidate();
    m_sharedLibraryURLStringObserverWhileViewIsVisible.reset();
}

void TWFriendLibrarySubscription::startUpdatingSharedLibraryFromNetwork()
{
    if (m_sharedLibraryState == Idle || m_sharedLibraryState == Failed)
        setSharedLibraryState(FetchingControlFile);
}

void TWFriendLibrarySubscription::cancelUpdate()
{
    if (m_sharedLibraryState != FetchingControlFile && m_sharedLibraryState != DownloadingLibrary)
        return;
    setSharedLibraryState(Failed);
    setLastError(foundation::Error(foundation::CocoaErrorDomain, foundation::UserCancelledError));
}

void TWFriendLibrarySubscription::setSharedLibraryState(qint32 state)
{
    if (state == m_sharedLibraryState)
        return;
    const qint32 leaving = m_sharedLibraryState;
    bool stayIdle = false;
    leaveState(leaving, &stayIdle);
    if (stayIdle)
        return;
    // Leaving may have made a transition of its own (clearing the error of a failed check returns it to idle);
    // that one is complete, and this one goes on from where it ended.
    if (m_sharedLibraryState != leaving) {
        setSharedLibraryState(state);
        return;
    }
    m_sharedLibraryState = state;
    emit sharedLibraryStateChanged(state);
    emit normalizedProgressChanged(normalizedProgress());
    enterState(state);
}

void TWFriendLibrarySubscription::leaveState(qint32 state, bool *stayIdle)
{
    switch (state) {
    case Failed:
        setLastError(foundation::Error());
        break;
    case Idle:
        // The user's own card is never fetched as a friend's library.
        if (friendIsTheUsersOwnCard()) {
            m_friend->removeSharedLibrary();
            *stayIdle = true;
        }
        break;
    case FetchingControlFile:
        stopControlFileRequest();
        break;
    case DownloadingLibrary:
        stopSharedLibraryDownload();
        break;
    default:
        break;
    }
}

void TWFriendLibrarySubscription::enterState(qint32 state)
{
    switch (state) {
    case Idle:
        emit sourceRowNeedsReload();
        break;
    case FetchingControlFile:
        if (!m_friend || !m_friend->stillExistsInDatabase()) {
            setSharedLibraryState(Idle);
        } else if (!m_friend->shouldAttemptToLoadSharedLibrary()) {
            m_friend->removeSharedLibrary();
            setSharedLibraryState(Idle);
        } else if (m_friend->sharedLibraryURL().isEmpty()) {
            setSharedLibraryState(Idle);
        } else {
            startControlFileRequest();
        }
        break;
    case DownloadingLibrary:
        startSharedLibraryDownload();
        break;
    default:
        break;
    }
}

QNetworkReply *TWFriendLibrarySubscription::sendRequest(const QUrl &url)
{
    QNetworkRequest request(url);
    // Always the network, and nothing kept: the point is to see whether the library changed.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(RequestTimeoutMilliseconds);
    // One manager for every subscription: each manager keeps connections and a thread of its own.
    static QPointer<QNetworkAccessManager> manager;
    if (!manager)
        manager = new QNetworkAccessManager(QCoreApplication::instance());
    return manager->get(request);
}

void TWFriendLibrarySubscription::startControlFileRequest()
{
    const QUrl folder(m_friend->sharedLibraryURL());
    m_controlFileIncomingData.reset();
    m_controlFileResponseChecked = false;
    QNetworkReply *reply = sendRequest(TW::sharedLibraryFileURL(folder, TWReadOnlySharedLibraryControlFileFilename));
    m_controlFileURLConnection = reply;
    connect(reply, &QNetworkReply::metaDataChanged, this, [this] { controlFileDidReceiveResponse(); });
    connect(reply, &QNetworkReply::readyRead, this, [this] { controlFileDidReceiveData(); });
    connect(reply, &QNetworkReply::finished, this, [this] { controlFileDidFinish(); });
}

void TWFriendLibrarySubscription::stopControlFileRequest()
{
    if (QNetworkReply *reply = m_controlFileURLConnection) {
        // Disconnected first: aborting finishes the reply at once, and this check no longer wants to hear of it.
        disconnect(reply, nullptr, this, nullptr);
        stopReply(reply);
    }
    m_controlFileURLConnection = nullptr;
    m_controlFileIncomingData.reset();
    m_controlFileResponseChecked = false;
}

void TWFriendLibrarySubscription::controlFileDidReceiveResponse()
{
    QNetworkReply *reply = m_controlFileURLConnection;
    if (!reply || m_controlFileResponseChecked || isRedirect(reply))
        return;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    int code = 200;
    QString statusText;
    if (status.isValid()) {
        code = status.toInt();
        statusText = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    } else {
        // A local file: an empty one is as good as no content. Only a length announced as zero fails.
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (!length.isValid() || length.toLongLong() != 0) {
            if (!reply->isFinished() && !reply->bytesAvailable())
                return; // nothing known yet: a local reply announces its length with its data
        } else {
            code = 204;
            statusText = QStringLiteral("no content");
        }
    }
    m_controlFileResponseChecked = true;
    if (code == 200)
        return;
    foundation::logToSystem(foundation::stringWithFormat(QStringLiteral("connection:%@ didReceiveResponse:%@ (%ld)"),
                                                         friendURLForLog(), statusText, long(code)));
    failWithError(failedStatusError());
}

void TWFriendLibrarySubscription::controlFileDidReceiveData()
{
    QNetworkReply *reply = m_controlFileURLConnection;
    if (!reply)
        return;
    if (!m_controlFileResponseChecked) {
        controlFileDidReceiveResponse();
        if (m_controlFileURLConnection != reply)
            return;
    }
    const QByteArray chunk = reply->read(TWSharedLibraryControlFileMaximumLength + 1);
    if (chunk.isEmpty())
        return;
    if (!m_controlFileIncomingData)
        m_controlFileIncomingData = QByteArray();
    m_controlFileIncomingData->append(chunk);
    if (m_controlFileIncomingData->size() > TWSharedLibraryControlFileMaximumLength)
        failWithError(tooLargeError());
}

void TWFriendLibrarySubscription::controlFileDidFinish()
{
    QNetworkReply *reply = m_controlFileURLConnection;
    if (!reply)
        return;
    controlFileDidReceiveData();
    if (m_controlFileURLConnection != reply)
        return;
    if (!m_controlFileResponseChecked) {
        controlFileDidReceiveResponse();
        if (m_controlFileURLConnection != reply)
            return;
    }
    const QNetworkReply::NetworkError networkError = reply->error();
    const QString networkErrorString = reply->errorString();
    const std::optional<QByteArray> received = std::move(m_controlFileIncomingData);
    // The connection is done; leaving this state has nothing left to stop.
    disconnect(reply, nullptr, this, nullptr);
    reply->deleteLater();
    m_controlFileURLConnection = nullptr;
    m_controlFileIncomingData.reset();

    if (networkError != QNetworkReply::NoError && !hasHTTPStatus(reply)) {
        failWithError(TW::HTTPClient::errorFromNetworkError(networkError, networkErrorString));
        return;
    }
    if (!received) {
        // Nothing arrived at all: failed, without anything to tell.
        setSharedLibraryState(Failed);
        return;
    }
    foundation::Error error;
    const std::optional<QByteArray> data =
        TW::decompressedSharedLibraryData(*received, TWSharedLibraryControlFileMaximumLength, &error);
    if (!data) {
        failWithError(error);
        return;
    }
    const QVariant propertyList = TW::sharedLibraryPropertyListWithData(*data, &error);
    const std::optional<QVariantMap> dictionary = foundation::propertyListValue<QVariantMap>(propertyList);
    if (!dictionary) {
        if (!error)
            error = foundation::PropertyListSerialization::readError(
                QStringLiteral("The control file holds no dictionary."));
        foundation::logToSystem(foundation::stringWithFormat(
            QStringLiteral("Error deserializing the control dictionary for library at %@ : %@"), friendURLForLog(),
            error.debugDescription()));
        failWithError(error);
        return;
    }
    const std::optional<QDateTime> modification = TW::sharedLibraryControlModificationDate(*dictionary);
    if (modification && !modification->isValid()) {
        failWithError(foundation::PropertyListSerialization::readError(
            QStringLiteral("The control file's modification time is not a number.")));
        return;
    }
    m_modificationDateOfInProgressDownload = modification ? *modification : distantFuture();
    QDateTime merged = m_friend->sharedLibraryLastModificationDate();
    if (!merged.isValid())
        merged = referenceDate();
    const qint64 newerBy = merged.msecsTo(m_modificationDateOfInProgressDownload);
    setSharedLibraryState(newerBy > ModificationThresholdMilliseconds ? DownloadingLibrary : Idle);
}

QString TWFriendLibrarySubscription::privateDownloadFolder()
{
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/Shared Library Downloads");
    if (!QDir().mkpath(folder))
        return QString();
    // Others on the machine can neither read what friends publish to this user nor plant files here.
    if (!QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return QString();
    return folder;
}

QString TWFriendLibrarySubscription::sharedLibraryDownloadPath() const
{
    return m_sharedLibraryDownloadFile ? m_sharedLibraryDownloadFile->fileName() : QString();
}

void TWFriendLibrarySubscription::startSharedLibraryDownload()
{
    const QString urlString = m_friend->sharedLibraryURL();
    if (urlString.isEmpty()) {
        setSharedLibraryState(Idle);
        return;
    }
    const QString folder = privateDownloadFolder();
    const QString uuid = m_friend->uuidString();
    std::unique_ptr<QTemporaryFile> file;
    if (!folder.isEmpty() && !uuid.isEmpty()) {
        // A fresh name each time, so nothing can be waiting under a name known beforehand.
        file = std::make_unique<QTemporaryFile>(folder + u'/' + uuid + QStringLiteral("-XXXXXX.") +
                                                TWReadOnlySharedLibraryExtension);
        if (!file->open())
            file.reset();
    }
    if (!file) {
        foundation::logToSystem(QStringLiteral(
            "Unable to get download path for shared library ([self _sharedLibraryDownloadPath] returned nil)"));
        setSharedLibraryState(Idle);
        return;
    }
    m_sharedLibraryDownloadFile = std::move(file);
    m_sharedLibraryResponseSeen = false;
    setDownloadCounts(0, 0);
    QNetworkReply *reply = sendRequest(TW::sharedLibraryFileURL(QUrl(urlString), TWReadOnlySharedLibraryFilename));
    m_sharedLibraryURLDownload = reply;
    connect(reply, &QNetworkReply::metaDataChanged, this, [this] { sharedLibraryDidReceiveResponse(); });
    connect(reply, &QNetworkReply::readyRead, this, [this] { sharedLibraryDidReceiveData(); });
    connect(reply, &QNetworkReply::finished, this, [this] { sharedLibraryDidFinish(); });
}

void TWFriendLibrarySubscription::stopSharedLibraryDownload()
{
    if (QNetworkReply *reply = m_sharedLibraryURLDownload) {
        disconnect(reply, nullptr, this, nullptr);
        stopReply(reply);
    }
    m_sharedLibraryURLDownload = nullptr;
    // The temporary file removes itself.
    m_sharedLibraryDownloadFile.reset();
    m_sharedLibraryResponseSeen = false;
}

bool TWFriendLibrarySubscription::cancelDownloadIfFriendIsGone()
{
    if (m_friend->stillExistsInDatabase())
        return false;
    if (QNetworkReply *reply = m_sharedLibraryURLDownload) {
        disconnect(reply, nullptr, this, nullptr);
        stopReply(reply);
    }
    m_sharedLibraryURLDownload = nullptr;
    return true;
}

void TWFriendLibrarySubscription::sharedLibraryDidReceiveResponse()
{
    QNetworkReply *reply = m_sharedLibraryURLDownload;
    if (!reply || m_sharedLibraryResponseSeen || isRedirect(reply))
        return;
    // Without an HTTP status a local reply may announce its length only with its data.
    if (!hasHTTPStatus(reply) && !reply->isFinished() && !reply->bytesAvailable() &&
        !reply->header(QNetworkRequest::ContentLengthHeader).isValid())
        return;
    m_sharedLibraryResponseSeen = true;
    // The status is not examined: an error page is no bzip2 stream and fails once it is read.
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    setDownloadCounts(0, length.isValid() ? length.toLongLong() : -1);
    if (length.isValid() && length.toLongLong() > TW::sharedLibraryDumpMaximumLength()) {
        failWithError(tooLargeError());
        return;
    }
    cancelDownloadIfFriendIsGone();
}

void TWFriendLibrarySubscription::sharedLibraryDidReceiveData()
{
    QNetworkReply *reply = m_sharedLibraryURLDownload;
    if (!reply)
        return;
    if (!m_sharedLibraryResponseSeen) {
        sharedLibraryDidReceiveResponse();
        if (m_sharedLibraryURLDownload != reply)
            return;
    }
    const QByteArray chunk = reply->readAll();
    if (chunk.isEmpty())
        return;
    if (m_sharedLibraryDownloadedBytes + chunk.size() > TW::sharedLibraryDumpMaximumLength()) {
        failWithError(tooLargeError());
        return;
    }
    if (m_sharedLibraryDownloadFile->write(chunk) != chunk.size()) {
        failWithError(foundation::Error(foundation::CocoaErrorDomain, foundation::FileWriteUnknownError,
                                        {{foundation::FilePathErrorKey, m_sharedLibraryDownloadFile->fileName()}}));
        return;
    }
    setDownloadCounts(m_sharedLibraryDownloadedBytes + chunk.size(), m_sharedLibraryExpectedLength);
    cancelDownloadIfFriendIsGone();
}

void TWFriendLibrarySubscription::sharedLibraryDidFinish()
{
    QNetworkReply *reply = m_sharedLibraryURLDownload;
    if (!reply)
        return;
    sharedLibraryDidReceiveData();
    if (m_sharedLibraryURLDownload != reply)
        return;
    const QNetworkReply::NetworkError networkError = reply->error();
    const QString networkErrorString = reply->errorString();
    const bool answered = hasHTTPStatus(reply);
    disconnect(reply, nullptr, this, nullptr);
    reply->deleteLater();
    m_sharedLibraryURLDownload = nullptr;
    if (networkError != QNetworkReply::NoError && !answered) {
        if (m_friend->stillExistsInDatabase())
            failWithError(TW::HTTPClient::errorFromNetworkError(networkError, networkErrorString));
        return;
    }
    finishSharedLibraryDownload();
}

void TWFriendLibrarySubscription::finishSharedLibraryDownload()
{
    if (!m_friend->stillExistsInDatabase())
        return;
    foundation::Error error;
    std::optional<QByteArray> data;
    {
        QFile file(m_sharedLibraryDownloadFile->fileName());
        if (!m_sharedLibraryDownloadFile->flush() || !file.open(QIODevice::ReadOnly)) {
            failWithError(foundation::Error(foundation::CocoaErrorDomain, foundation::FileReadUnknownError,
                                            {{foundation::FilePathErrorKey, file.fileName()}}));
            return;
        }
        // Mapped when it can be: the file is private to this user and nobody writes it while it is read.
        const qint64 size = file.size();
        uchar *mapped = size > 0 ? file.map(0, size) : nullptr;
        const QByteArray compressed =
            mapped ? QByteArray::fromRawData(reinterpret_cast<const char *>(mapped), qsizetype(size)) : file.readAll();
        data = TW::decompressedSharedLibraryData(compressed, TW::sharedLibraryDumpMaximumLength(), &error);
    }
    if (!data) {
        failWithError(error);
        return;
    }
    // A merge of this friend that runs already (its panel pumps the event loop) takes no second one: the next
    // showing checks again.
    if (m_friend->isMergingLibrary()) {
        setSharedLibraryState(Idle);
        return;
    }
    const QPointer<TWFriendLibrarySubscription> guard(this);
    const std::shared_ptr<TWManagedFriend> friendObject = m_friend;
    const QDateTime modification = m_modificationDateOfInProgressDownload;
    const bool completed = friendObject->mergeDatabaseWithReadOnlySharedLibraryData(*data);
    // Only a merge that went through records the time: after a cancelled merge (which removed the collection) or
    // a corrupt file, the same file is fetched again next time.
    if (completed && friendObject->stillExistsInDatabase())
        friendObject->setSharedLibraryLastModificationDate(modification);
    // The merge may pump the event loop; a check stopped meanwhile stays as it was left.
    if (guard && m_sharedLibraryState == DownloadingLibrary)
        setSharedLibraryState(Idle);
}

void TWFriendLibrarySubscription::failWithError(const foundation::Error &error)
{
    setSharedLibraryState(Failed);
    setLastError(error);
}

double TWFriendLibrarySubscription::normalizedProgress() const
{
    switch (m_sharedLibraryState) {
    case FetchingControlFile:
        return 0.0;
    case DownloadingLibrary:
        if (m_sharedLibraryExpectedLength <= 0)
            return 0.0;
        return double(m_sharedLibraryDownloadedBytes) / double(m_sharedLibraryExpectedLength);
    default:
        return 1.0;
    }
}

void TWFriendLibrarySubscription::setDownloadCounts(qint64 downloaded, qint64 expected)
{
    if (downloaded == m_sharedLibraryDownloadedBytes && expected == m_sharedLibraryExpectedLength)
        return;
    m_sharedLibraryDownloadedBytes = downloaded;
    m_sharedLibraryExpectedLength = expected;
    emit normalizedProgressChanged(normalizedProgress());
}

void TWFriendLibrarySubscription::setLastError(const foundation::Error &error)
{
    m_lastError = error;
    emit lastErrorChanged(error);
    setLocalizedErrorString(error.isNull() ? QString() : error.localizedDescription());
}

void TWFriendLibrarySubscription::setLocalizedErrorString(const QString &text)
{
    if (text == m_localizedErrorString)
        return;
    // Stored before anything else happens, so that the transitions below find it cleared already.
    m_localizedErrorString = text;
    emit localizedErrorStringChanged(text);
    if (!text.isEmpty())
        return;
    if (m_sharedLibraryState == Failed)
        setSharedLibraryState(Idle);
    if (!m_lastError.isNull()) {
        m_lastError = foundation::Error();
        emit lastErrorChanged(m_lastError);
    }
}

void TWFriendLibrarySubscription::setStartDelayForTesting(std::optional<std::chrono::milliseconds> delay)
{
    startDelayOverrideMilliseconds = delay ? qint64(delay->count()) : -1;
}

bool TWFriendLibrarySubscription::friendIsTheUsersOwnCard() const
{
    if (!m_friend)
        return false;
    const auto addressBook = addressbook::AddressBook::shared();
    const std::optional<addressbook::Person> me = addressBook ? addressBook->me() : std::nullopt;
    if (!me || me->uniqueId.isEmpty())
        return false;
    const std::optional<addressbook::Person> person = m_friend->addressBookPerson();
    return person && person->uniqueId == me->uniqueId;
}

QString TWFriendLibrarySubscription::friendURLForLog() const
{
    // The log never sees a password someone put into the address.
    return QUrl(m_friend->sharedLibraryURL()).toString(QUrl::RemoveUserInfo);
}
