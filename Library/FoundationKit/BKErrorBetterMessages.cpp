/*
 * Gives errors with bare numeric codes a readable failure reason. The error's domain picks the
 * route: networkReason covers failed host lookups and FTP replies, statusReason covers status
 * codes with the help of a table. An empty reason means there is nothing to add, and the caller
 * gets its own error back.
 */
#include "BKErrorBetterMessages.h"

#include "Error.h"
#include "StringTable.h"
#include "StringWithFormat.h"

#include <netdb.h>

namespace BK {

namespace {

struct StatusDescription {
    qint32 status;
    const char *name;
    const char *comment;
};

constexpr StatusDescription StatusDescriptions[] = {
    {TLSProtocolError, "TLSProtocolError", "secure connection could not be set up"},
    {TLSNoCommonCipher, "TLSNoCommonCipher", "no cipher suite in common"},
    {TLSClosedWithError, "TLSClosedWithError", "connection closed with an error"},
    {TLSCertificateNotTrusted, "TLSCertificateNotTrusted", "server certificate not trusted"},
    {TLSClientCertificateProblem, "TLSClientCertificateProblem", "problem with our own certificate"},
    {TLSTrustSettingsUnreadable, "TLSTrustSettingsUnreadable", "trusted certificates could not be read"},
};

// Returns a pointer into the constant table, valid for the whole run, or nullptr for a status it
// does not list.
const StatusDescription *descriptionOfStatus(qint32 status)
{
    for (const StatusDescription &description : StatusDescriptions) {
        if (description.status == status)
            return &description;
    }
    return nullptr;
}

// Temporary and permanent replies with the same cause share a sentence, as 452 and 552 do. The
// sentences are also what networkReason passes to localizedString, so rewording one changes the
// text that is looked up.
QString ftpReplySentence(int reply)
{
    switch (reply) {
    case 421:
        return QStringLiteral("Your server is too busy right now.");
    case 425:
        return QStringLiteral("We can't open a data connection to your server. This often means your firewall or "
                              "its firewall is being too agressive.");
    case 450:
    case 550:
        return QStringLiteral("Your server couldn't find a file.");
    case 452:
    case 552:
        return QStringLiteral("Your server is out of space.");
    case 530:
        return QStringLiteral("Login failed \u2013 check name and password.");
    case 553:
        return QStringLiteral("Your server did not like a file's name.");
    default:
        return {};
    }
}

// The reason for an error of the network domain, or nothing.
QString networkReason(const foundation::Error &error)
{
    if (error.code() == HostLookupFailedError) {
        const int failure = error.userInfo().value(GetAddrInfoFailureKey).toInt();
        // The resolver's codes differ between systems: compare the names this system gives them.
        if (failure == EAI_NONAME)
            return foundation::localizedString(QStringLiteral("The machine you are trying to reach can't be found."));
        return foundation::stringWithFormat(foundation::localizedString(QStringLiteral("%s.")), gai_strerror(failure));
    }
    if (error.code() == FTPUnexpectedStatusCodeError) {
        const QString sentence = ftpReplySentence(error.userInfo().value(FTPStatusCodeKey).toInt());
        // An empty sentence skips the lookup and goes back as it is, since emptiness is the signal
        // for no reason.
        return sentence.isEmpty() ? sentence : foundation::localizedString(sentence);
    }
    return {};
}

QString statusReason(const foundation::Error &error)
{
    // Narrowed to 32 bits to match the table's status field and the %d in the formats below.
    const auto status = qint32(error.code());
    if (status == TLSProtocolError)
        return foundation::localizedString(
            QStringLiteral("Could not establish secure communications \u2013 remote machine may not support them."));
    const StatusDescription *description = descriptionOfStatus(status);
    const QByteArray comment = description ? description->comment : "";
    const QByteArray name = description ? description->name : "";
    // Both ends of the range are included: -9899 and -9801 take the first wording, -9900 and -9800
    // the second.
    const QString format = status >= -9899 && status <= -9801
                               ? QStringLiteral("Error in our secure communications was \"%s\" [%d:%s].")
                               : QStringLiteral("Low-level error was \"%s\" [%d:%s]");
    // Translations of either format must keep the placeholders in this order: comment, status,
    // name. For a status outside the table, the number is what identifies the error.
    return foundation::stringWithFormat(foundation::localizedString(format), comment, status, name);
}

} // namespace

foundation::Error errorWithUnknownErrorCodesInterpreted(const foundation::Error &error)
{
    QString reason;
    if (error.domain() == CFNetworkErrorDomain)
        reason = networkReason(error);
    else if (error.domain() == OSStatusErrorDomain || error.domain() == StreamSocketSSLErrorDomain ||
             error.domain() == UnknownErrorDomain)
        reason = statusReason(error);
    if (reason.isEmpty())
        return error;
    // Domain and code stay the same, so callers that compare them see no difference. The
    // original's other user information is reachable only through the underlying error. Passing
    // the result in again would wrap it once more.
    return foundation::Error(error.domain(), error.code(),
                             {{foundation::UnderlyingErrorKey, QVariant::fromValue(error)},
                              {foundation::LocalizedFailureReasonErrorKey, reason}});
}

} // namespace BK
