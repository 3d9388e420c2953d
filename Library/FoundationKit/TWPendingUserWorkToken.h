#pragma once

#include "BKAutoInvalidation.h"
#include "StringWithFormat.h"

#include <QtCore/QRecursiveMutex>
#include <QtCore/QString>

#include <functional>
#include <memory>

namespace coredata {
class ManagedObjectContext;
}

// Marks work the user started that is not on disk yet: while a token is active the process is not ended suddenly or
// automatically, and (unless asked otherwise) the machine does not go to sleep while the user is idle, for at most
// half an hour. Invalidating the token, or dropping the last reference to it, lifts all of that. Held by
// std::shared_ptr by whoever does the work; never attached to an owner. Any thread.
class TWPendingUserWorkToken : public BKAutoInvalidation {
public:
    // How long the machine is kept awake at most.
    static constexpr int idleSleepAssertionTimeoutSeconds = 1800;

    // A nil reason, idle sleep prevented.
    TWPendingUserWorkToken();
    explicit TWPendingUserWorkToken(const QString &reason, bool preventIdleSleep = true);
    ~TWPendingUserWorkToken() override;

    template <typename... Arguments>
    static std::shared_ptr<TWPendingUserWorkToken> tokenWithReasonFormat(const QString &format,
                                                                         const Arguments &...arguments)
    {
        return std::make_shared<TWPendingUserWorkToken>(foundation::stringWithFormat(format, arguments...));
    }

    // Keeps a token alive exactly while the context has unsaved changes, for as long as the context lives. After a
    // save the machine may sleep at once, but termination stays blocked until the main queue has run the work
    // queued behind the save. Call on the context's thread.
    static void disableAutomaticAndSuddenTerminationWhenManagedObjectContextHasUnsavedChanges(
        coredata::ManagedObjectContext &context);

    // Lifts every block; once only.
    void invalidate() override;
    // Lets the machine sleep again; termination stays blocked.
    void invalidateIdleSleep();

    bool isInvalidated() const;
    // 0 when there is none.
    quint32 powerAssertionID() const;
    double creationUptime() const;
    // NaN while active.
    double invalidatedUptime() const;
    // Seconds from creation to invalidation, or to now while active.
    double activeUptime() const;
    QString reason() const;
    QString description() const;

    // Seconds since boot; tests substitute their own clock. Null restores the system's.
    static double systemUptime();
    static void setSystemUptimeSource(std::function<double()> source);

private:
    mutable QRecursiveMutex m_mutex;
    bool m_invalidated = false;
    quint32 m_powerAssertionID = 0;
    double m_creationUptime;
    double m_invalidatedUptime;
    const QString m_reason;
};
