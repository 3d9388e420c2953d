/*
 * Carries a domain, a code and a dictionary of details, and turns them into text for users and
 * into recovery actions. The accessors read the dictionary on each call, so a value changed
 * through setUserInfoValue() shows at once. Descriptions fall back from the stored text to the
 * failure reason and then to the domain and code. Recovery goes to an attempter object if there is
 * one, otherwise to the block at the chosen index.
 */
#include "Error.h"

#include "SystemLog.h"

#include <QtCore/QHash>

#include <cstring>

namespace foundation {

namespace {

// The word a user reads for the domain of an error that brought no description of its own. The domains keep the
// other platform's names inside the program, where stored and exchanged errors rely on them; users read this
// desktop's words.
QString displayedDomain(const QString &domain)
{
    static const QHash<QString, QString> words{
        {CocoaErrorDomain, QStringLiteral("Brambly Library")},
        {POSIXErrorDomain, QStringLiteral("system")},
        {QStringLiteral("NSOSStatusErrorDomain"), QStringLiteral("system")},
        {QStringLiteral("NSURLErrorDomain"), QStringLiteral("network")},
        {QStringLiteral("kCFErrorDomainCFNetwork"), QStringLiteral("network")},
        {QStringLiteral("NSStreamSocketSSLErrorDomain"), QStringLiteral("secure connection")},
        {QStringLiteral("NSSQLiteErrorDomain"), QStringLiteral("database")},
    };
    if (const auto word = words.constFind(domain); word != words.cend())
        return *word;
    // An unlisted domain with one of these prefixes yields an empty word, which makes
    // localizedDescription() show the code alone; other unlisted domains are shown unchanged.
    const bool otherPlatforms = domain.startsWith(QLatin1String("NS")) || domain.startsWith(QLatin1String("kCF"));
    return otherPlatforms ? QString() : domain;
}

} // namespace

Error::Error(QString domain, qint64 code, QVariantMap userInfo)
    : m_domain(std::move(domain)), m_code(code), m_userInfo(std::move(userInfo))
{
}

Error Error::posixError(int errnoValue, const QString &path)
{
    QVariantMap info{{LocalizedDescriptionKey, QString::fromLocal8Bit(std::strerror(errnoValue))}};
    if (!path.isEmpty())
        info.insert(FilePathErrorKey, path);
    return Error(POSIXErrorDomain, errnoValue, info);
}

void Error::setUserInfoValue(const QString &key, const QVariant &value)
{
    // An invalid QVariant removes the key, so a cleared entry reads the same as one never set.
    if (value.isValid())
        m_userInfo.insert(key, value);
    else
        m_userInfo.remove(key);
}

// Never empty: with neither a description nor a reason, code 5 in the POSIX domain reads "(system
// error 5.)" after the opening sentence.
QString Error::localizedDescription() const
{
    const QString description = m_userInfo.value(LocalizedDescriptionKey).toString();
    if (!description.isEmpty())
        return description;
    const QString reason = localizedFailureReason();
    if (!reason.isEmpty())
        return QStringLiteral("The operation couldn’t be completed. %1").arg(reason);
    const QString domain = displayedDomain(m_domain);
    if (domain.isEmpty())
        return QStringLiteral("The operation couldn’t be completed. (Error %1.)").arg(m_code);
    return QStringLiteral("The operation couldn’t be completed. (%1 error %2.)").arg(domain).arg(m_code);
}

QString Error::localizedFailureReason() const
{
    return m_userInfo.value(LocalizedFailureReasonErrorKey).toString();
}

QString Error::localizedRecoverySuggestion() const
{
    return m_userInfo.value(LocalizedRecoverySuggestionErrorKey).toString();
}

QStringList Error::localizedRecoveryOptions() const
{
    return m_userInfo.value(LocalizedRecoveryOptionsErrorKey).toStringList();
}

Error Error::underlyingError() const
{
    // A missing or differently typed entry gives a default-constructed Error, so the caller always
    // gets a value back.
    return m_userInfo.value(UnderlyingErrorKey).value<Error>();
}

RecoveryBlocks Error::recoveryBlocks() const
{
    return m_userInfo.value(RecoveryBlocksErrorKey).value<RecoveryBlocks>();
}

std::shared_ptr<ErrorRecoveryAttempter> Error::recoveryAttempter() const
{
    return m_userInfo.value(RecoveryAttempterErrorKey).value<std::shared_ptr<ErrorRecoveryAttempter>>();
}

bool Error::attemptRecovery(int optionIndex) const
{
    // The attempter takes precedence: when one is present, its answer is final and the blocks are
    // not tried even if it returns false.
    if (const auto attempter = recoveryAttempter())
        return attempter->attemptRecoveryFromError(*this, optionIndex);
    return runRecoveryBlock(*this, optionIndex);
}

QString Error::debugDescription() const
{
    return QStringLiteral("Error Domain=%1 Code=%2 \"%3\"").arg(m_domain).arg(m_code).arg(localizedDescription());
}

bool Error::operator==(const Error &other) const
{
    // Compares the text a user would see rather than the whole dictionary, so errors that differ
    // only in, say, the file path or the underlying error are equal if their descriptions match.
    return m_domain == other.m_domain && m_code == other.m_code &&
           localizedDescription() == other.localizedDescription();
}

bool runRecoveryBlock(const Error &error, int optionIndex)
{
    // Option indexes start at 0, so with two blocks only 0 and 1 can run; any other index, or an
    // empty block, is logged and counts as not recovered.
    const RecoveryBlocks blocks = error.recoveryBlocks();
    // Titles and blocks come from different places and may disagree in number.
    if (optionIndex < 0 || optionIndex >= blocks.size() || !blocks.at(optionIndex)) {
        logToSystem(QStringLiteral("%1 can only recover from errors with userInfo array TWRecoveryBlocksErrorKey")
                        .arg(QLatin1String(Q_FUNC_INFO)));
        return false;
    }
    return blocks.at(optionIndex)();
}

} // namespace foundation
