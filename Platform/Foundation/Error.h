#pragma once

#include <QtCore/QMetaType>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>

#include <functional>
#include <memory>

namespace foundation {

class Error;

// Something that can try to recover from an error with one of its recovery options.
class ErrorRecoveryAttempter {
public:
    virtual ~ErrorRecoveryAttempter() = default;
    virtual bool attemptRecoveryFromError(const Error &error, int optionIndex) = 0;
};

using RecoveryBlock = std::function<bool()>;
using RecoveryBlocks = QList<RecoveryBlock>;

// User-info keys, spelled as the platform spells them so stored and exchanged errors keep their meaning.
inline const QString LocalizedDescriptionKey = QStringLiteral("NSLocalizedDescription");
inline const QString LocalizedFailureReasonErrorKey = QStringLiteral("NSLocalizedFailureReason");
inline const QString LocalizedRecoverySuggestionErrorKey = QStringLiteral("NSLocalizedRecoverySuggestion");
inline const QString LocalizedRecoveryOptionsErrorKey = QStringLiteral("NSLocalizedRecoveryOptions");
inline const QString RecoveryAttempterErrorKey = QStringLiteral("NSRecoveryAttempter");
inline const QString UnderlyingErrorKey = QStringLiteral("NSUnderlyingError");
inline const QString FilePathErrorKey = QStringLiteral("NSFilePath");
inline const QString RecoveryBlocksErrorKey = QStringLiteral("TWRecoveryBlocks");

inline const QString CocoaErrorDomain = QStringLiteral("NSCocoaErrorDomain");
inline const QString POSIXErrorDomain = QStringLiteral("NSPOSIXErrorDomain");

enum CocoaErrorCode {
    FileNoSuchFileError = 4,
    FileReadUnknownError = 256,
    FileReadNoSuchFileError = 260,
    FileWriteUnknownError = 512,
    FileWriteNoPermissionError = 513,
    UserCancelledError = 3072,
};

// A failure as a value: a domain, a code and a user-info dictionary. Cheap to copy; usable from any thread.
class Error {
public:
    Error() = default;
    Error(QString domain, qint64 code, QVariantMap userInfo = {});

    static Error posixError(int errnoValue, const QString &path = {});

    bool isNull() const { return m_domain.isEmpty(); }
    explicit operator bool() const { return !isNull(); }

    const QString &domain() const { return m_domain; }
    qint64 code() const { return m_code; }
    const QVariantMap &userInfo() const { return m_userInfo; }
    void setUserInfoValue(const QString &key, const QVariant &value);

    // Falls back to a generic sentence naming the domain and code, as users must always read something.
    QString localizedDescription() const;
    QString localizedFailureReason() const;
    QString localizedRecoverySuggestion() const;
    QStringList localizedRecoveryOptions() const;
    Error underlyingError() const;
    RecoveryBlocks recoveryBlocks() const;
    std::shared_ptr<ErrorRecoveryAttempter> recoveryAttempter() const;

    // Asks the recovery attempter; without one, runs the recovery block of that index.
    bool attemptRecovery(int optionIndex) const;

    QString debugDescription() const;

    bool operator==(const Error &other) const;

private:
    QString m_domain;
    qint64 m_code = 0;
    QVariantMap m_userInfo;
};

// Runs recovery block `optionIndex` of the error's "TWRecoveryBlocks"; answers NO when there is none.
bool runRecoveryBlock(const Error &error, int optionIndex);

} // namespace foundation

Q_DECLARE_METATYPE(foundation::Error)
Q_DECLARE_METATYPE(foundation::RecoveryBlocks)
Q_DECLARE_METATYPE(std::shared_ptr<foundation::ErrorRecoveryAttempter>)
