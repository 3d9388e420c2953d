#pragma once

#include "Error.h"
#include "FileWrapper.h"
#include "Operation.h"
#include "TWFTPConnection.h"

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtCore/QVariant>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class TWFTPOperationDelegate;
class TWFTPPublishFileWrapperOperation;

// The error domain of the FTP operations; its messages are written for the user.
inline const QString TWFTPOperationErrorDomain = QStringLiteral("TWFTPOperationErrorDomain");

enum TWFTPOperationErrorCode : qint64 {
    TWFTPOperationNothingSentError = -300,
    TWFTPOperationNoPipeError = -299,
    TWFTPOperationOpenTimedOutError = -298,
    TWFTPOperationReadStalledError = -297,
    TWFTPOperationWriteStalledError = -296,
    TWFTPOperationDataMismatchError = -295,
};

// Base of the small blocking FTP operations (listing a folder or a tree, uploading a file or making a folder,
// deleting a file or a tree) that the site mirror runs one after another. Each works synchronously in main() on the
// thread that starts it, over the connection it was given (a new one of its own otherwise), and keeps its outcome:
// the first failure in error(), a listing in results(). Made and run by one thread; the owner reads the outcome
// afterwards.
class TWFTPOperation : public foundation::Operation {
public:
    // The schemes the operations serve.
    static QStringList urlSchemes();

    // A new operation of the class for the site (its base URL; a trailing slash is ensured) and the path under it
    // ("/"-separated, a folder's ending in "/"; empty for the base folder). Operations share the connection they are
    // given, so one publish logs in once.
    template <typename OperationClass>
    static std::shared_ptr<OperationClass> operationForFTPSite(const QUrl &site, const QString &subpath = {},
                                                               std::shared_ptr<TWFTPConnection> connection = {})
    {
        auto operation = std::make_shared<OperationClass>();
        operation->setFtpSite(site);
        operation->m_currentSubpathUnderBaseURL = subpath;
        operation->m_connection = std::move(connection);
        return operation;
    }

    // The mirror of a file tree onto the site's base folder.
    static std::shared_ptr<TWFTPPublishFileWrapperOperation>
    operationToPublishFileWrapper(const foundation::FileWrapperPtr &fileWrapper, const QUrl &site,
                                  const std::shared_ptr<TWFTPOperationDelegate> &delegate,
                                  std::shared_ptr<TWFTPConnection> connection = {});

    // 0.0; the mirror tells its own.
    virtual double progress() const;

    const QUrl &ftpSite() const { return m_ftpSite; }
    void setFtpSite(const QUrl &site);
    const QString &currentSubpathUnderBaseURL() const { return m_currentSubpathUnderBaseURL; }
    void setCurrentSubpathUnderBaseURL(const QString &subpath) { m_currentSubpathUnderBaseURL = subpath; }
    // Set by the listing operations only; null after a failure.
    const QVariant &results() const { return m_results; }
    void setResults(const QVariant &results) { m_results = results; }
    const foundation::Error &error() const { return m_error; }
    void setError(const foundation::Error &error) { m_error = error; }

    // The connection the operation works over (made on first use when none was given).
    std::shared_ptr<TWFTPConnection> connection();

    // An error of the domain whose failure reason is the class's activity format filled with the code's message.
    foundation::Error _errorWithCode(qint64 code) const;
    static QString _localizedStringForErrorCode(qint64 code);
    // The site URL with the cleaned subpath appended and a trailing slash.
    QUrl _URLIncludingPathWithTrailingSlash() const;
    // The site URL with a cleaned path appended.
    QUrl _URLWithSubpath(const QString &subpath) const;
    // The subpath's listing (entry name, a folder's with "/", to its record); nothing with error() set on failure.
    std::optional<QVariantMap> _directoryListing();

    // The subpath in precomposed form, percent-escaped as UTF-8 ("/" kept).
    static QString pathCleanedForURLs(const QString &path);
    // The path with exactly one trailing "/".
    static QString folderPath(const QString &path);

protected:
    // "%@": the message alone.
    virtual QString _errorLocalizedActivityDescriptionFormat() const;
    // Records the outcome of a connection request; false when it failed. `stallCode` names the stall of its kind.
    bool takeOutcome(const TWFTPConnection::Outcome &outcome, qint64 stallCode);

private:
    QUrl m_ftpSite;
    QString m_currentSubpathUnderBaseURL;
    QVariant m_results;
    foundation::Error m_error;
    std::shared_ptr<TWFTPConnection> m_connection;
};
