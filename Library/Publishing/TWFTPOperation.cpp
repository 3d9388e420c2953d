/*
 * Holds what the FTP operations have in common: building request URLs, sharing a connection and
 * turning an outcome into results or a user-readable error. A request's URL is the site plus the
 * cleaned subpath, and its outcome goes through takeOutcome(), which keeps a failure as the error;
 * _directoryListing() does this whole round for listings. The site has to be set before a URL is
 * built, as operationForFTPSite() does.
 */
#include "TWFTPOperation.h"

#include "BKInputStreamExtensions.h"
#include "StringTable.h"
#include "StringWithFormat.h"
#include "TWFTPPublishFileWrapperOperation.h"

namespace {

struct CodeMessage {
    qint64 code;
    const char *message;
};

// A code without a row here gets the "Unknown error code" text from
// _localizedStringForErrorCode().
constexpr CodeMessage CodeMessages[] = {
    {TWFTPOperationNothingSentError, "We contacted your FTP server but it didn't actually send us anything."},
    {TWFTPOperationNoPipeError, "We could not even create a pipe to your server, which is unusual."},
    {TWFTPOperationOpenTimedOutError,
     "Your server didn't respond to us for too long when we tried to contact it, so we gave up."},
    {TWFTPOperationReadStalledError,
     "We were reading data from your server but it stopped sending for a too long, so we gave up."},
    {TWFTPOperationWriteStalledError,
     "We were writing to your server and your server didn't listen to us for too long, so we gave up."},
    {TWFTPOperationDataMismatchError, "An internal coding error occurred [createDirectoryWithData]."},
};

} // namespace

QStringList TWFTPOperation::urlSchemes()
{
    return {QStringLiteral("ftp"), QStringLiteral("ftps")};
}

std::shared_ptr<TWFTPPublishFileWrapperOperation>
TWFTPOperation::operationToPublishFileWrapper(const foundation::FileWrapperPtr &fileWrapper, const QUrl &site,
                                              const std::shared_ptr<TWFTPOperationDelegate> &delegate,
                                              std::shared_ptr<TWFTPConnection> connection)
{
    auto operation = operationForFTPSite<TWFTPPublishFileWrapperOperation>(site, {}, std::move(connection));
    operation->setFileWrapper(fileWrapper);
    operation->setDelegate(delegate);
    return operation;
}

double TWFTPOperation::progress() const
{
    return 0.0;
}

void TWFTPOperation::setFtpSite(const QUrl &site)
{
    // A password never travels in the URL: the login carries it.
    QUrl url = site.adjusted(QUrl::RemovePassword);
    // The closing slash lets _URLWithSubpath() simply append: "/www" becomes "/www/", then
    // "/www/a.html". The path is read encoded because setPath() decodes escapes: "%2541" read
    // decoded would be "%41" and end up as "A".
    if (!url.path().endsWith(u'/'))
        url.setPath(url.path(QUrl::FullyEncoded) + u'/', QUrl::TolerantMode);
    m_ftpSite = url;
}

std::shared_ptr<TWFTPConnection> TWFTPOperation::connection()
{
    // A connection made here has an empty login. It is kept, so later calls and the child
    // operations it is passed to share it.
    if (!m_connection)
        m_connection = std::make_shared<TWFTPConnection>();
    return m_connection;
}

QString TWFTPOperation::_errorLocalizedActivityDescriptionFormat() const
{
    return QStringLiteral("%@");
}

QString TWFTPOperation::_localizedStringForErrorCode(qint64 code)
{
    for (const CodeMessage &entry : CodeMessages) {
        if (entry.code == code)
            return foundation::localizedString(QString::fromUtf8(entry.message));
    }
    return foundation::stringWithFormat(foundation::localizedString(QStringLiteral("Unknown error code %ld.")),
                                        {QVariant(code)});
}

foundation::Error TWFTPOperation::_errorWithCode(qint64 code) const
{
    const QString format = _errorLocalizedActivityDescriptionFormat();
    // A bare "%@" has nothing to translate. Otherwise the code's message fills the translated
    // format, as in "Deleting a file failed. We could not even create a pipe…".
    const QString localizedFormat = format == u"%@" ? format : foundation::localizedString(format);
    const QString reason = foundation::stringWithFormat(localizedFormat, {_localizedStringForErrorCode(code)});
    return foundation::Error(TWFTPOperationErrorDomain, code, {{foundation::LocalizedFailureReasonErrorKey, reason}});
}

QString TWFTPOperation::pathCleanedForURLs(const QString &path)
{
    // Composing first gives a name one remote spelling: "e" plus a combining acute accent and a
    // ready-made "é" both become "%C3%A9". A "%" in a name becomes "%25", so it is not read as an
    // escape.
    return QString::fromLatin1(QUrl::toPercentEncoding(path.normalized(QString::NormalizationForm_C), "/"));
}

QString TWFTPOperation::folderPath(const QString &path)
{
    // "a", "a/" and "a//" all give "a/", but an empty path gives "/", so callers treat the base
    // folder apart.
    QString folder = path;
    while (folder.endsWith(u'/'))
        folder.chop(1);
    return folder + u'/';
}

QUrl TWFTPOperation::_URLWithSubpath(const QString &subpath) const
{
    QUrl url = m_ftpSite;
    url.setPath(m_ftpSite.path(QUrl::FullyEncoded) + pathCleanedForURLs(subpath), QUrl::TolerantMode);
    return url;
}

QUrl TWFTPOperation::_URLIncludingPathWithTrailingSlash() const
{
    QUrl url = _URLWithSubpath(m_currentSubpathUnderBaseURL);
    if (!url.path().endsWith(u'/'))
        url.setPath(url.path(QUrl::FullyEncoded) + u'/', QUrl::TolerantMode);
    return url;
}

// A stream error is kept as it came, since it is already worded for the user; the other failures
// get this class's own wording. Success leaves an earlier error in place.
bool TWFTPOperation::takeOutcome(const TWFTPConnection::Outcome &outcome, qint64 stallCode)
{
    switch (outcome.failure) {
    case TWFTPConnection::Failure::None:
        return true;
    case TWFTPConnection::Failure::NoPipe:
        m_error = _errorWithCode(TWFTPOperationNoPipeError);
        break;
    case TWFTPConnection::Failure::OpenTimedOut:
        m_error = _errorWithCode(TWFTPOperationOpenTimedOutError);
        break;
    case TWFTPConnection::Failure::Stalled:
        m_error = _errorWithCode(stallCode);
        break;
    case TWFTPConnection::Failure::Stream:
        m_error = outcome.streamError;
        break;
    }
    return false;
}

std::optional<QVariantMap> TWFTPOperation::_directoryListing()
{
    // The subpath may lack its closing slash, so the URL is built with one, which list() needs to
    // name a folder.
    const TWFTPConnection::Outcome outcome = connection()->list(_URLIncludingPathWithTrailingSlash());
    if (!takeOutcome(outcome, TWFTPOperationReadStalledError))
        return std::nullopt;
    // Names that could reach outside the listed folder ("/", ".", "..") are left out here.
    return BK::directoryListingFromData(outcome.bytes);
}
