#pragma once

#include "KeyValueObject.h"
#include "Operation.h"

#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtCore/QVariantMap>

#include <atomic>
#include <memory>

class TWLightweightDummyPerson;
class TWPossibleFriendLibraryLocationOperation;

namespace foundation {
class OperationQueue;
}

// Told on the main thread when a probe has read its candidate's control file (or failed to).
class TWPossibleFriendLibraryLocationOperationDelegate {
public:
    virtual ~TWPossibleFriendLibraryLocationOperationDelegate() = default;
    virtual void possibleFriendLibraryLocationOperationIsComplete(
        const std::shared_ptr<TWPossibleFriendLibraryLocationOperation> &operation) = 0;
};

// One candidate folder of a published library (a location probe): fetches the folder's control file on its queue's
// thread, reads whose library it is, and hands that to the main thread, where every observable value changes and
// the delegate is told. Scores the candidate against the person being looked for and gives it a display line.
// Held by the finder that found it or by whoever scheduled it; its values are read on the main thread.
class TWPossibleFriendLibraryLocationOperation : public foundation::Operation, public foundation::KeyValueObject {
public:
    // Requests for a control file give up after this long without a byte.
    static constexpr double RequestTimeoutSeconds = 30;

    // A new probe, already on the process-wide probe queue (16 at a time); null when the URL is empty.
    static std::shared_ptr<TWPossibleFriendLibraryLocationOperation>
    possibleFriendLibraryLocationOperationScheduledFromLocalizedSourceName(const QString &localizedSourceName,
                                                                           const QUrl &libraryURL);
    // A new probe with those values, not queued; null when the URL is empty.
    static std::shared_ptr<TWPossibleFriendLibraryLocationOperation>
    possibleFriendLibraryLocationOperationFromLocalizedSourceName(
        const QString &localizedSourceName, const QUrl &libraryURL,
        const std::shared_ptr<TWLightweightDummyPerson> &dummyPerson,
        const std::weak_ptr<TWPossibleFriendLibraryLocationOperationDelegate> &delegate);

    // The queue of probes started alone (for a typed, dropped or stored address), made on first use.
    static foundation::OperationQueue &possibleFriendLibraryLocationOperationQueue();

    TWPossibleFriendLibraryLocationOperation(QString localizedSourceName, QUrl libraryURL,
                                             std::shared_ptr<TWLightweightDummyPerson> dummyPerson,
                                             std::weak_ptr<TWPossibleFriendLibraryLocationOperationDelegate> delegate);
    ~TWPossibleFriendLibraryLocationOperation() override;

    const QString &localizedSourceName() const { return m_localizedSourceName; }
    const QUrl &libraryURL() const { return m_libraryURL; }
    QString libraryURLString() const { return m_libraryURL.toString(); }
    const std::shared_ptr<TWLightweightDummyPerson> &dummyPerson() const { return m_dummyPerson; }

    // Whether redirects may lead only to public http or https hosts: for candidates a results page named, whose
    // host the page chose rather than the user. Set before the probe runs.
    void setRefusesRedirectsToPrivateAddresses(bool refuses) { m_refusesRedirectsToPrivateAddresses = refuses; }

    // Read from the control file; main thread.
    const QString &firstName() const { return m_firstName; }
    const QString &lastName() const { return m_lastName; }
    const QString &nickname() const { return m_nickname; }
    const QString &city() const { return m_city; }
    const QString &state() const { return m_state; }
    const QString &countryCode() const { return m_countryCode; }
    // The control file was not fetched, not decompressible, not a readable dictionary, or of a later format.
    bool hadError() const { return m_hadError; }
    // The results (or the failure) have reached the main thread.
    bool hasCompleted() const { return m_completed; }

    // The display line of the candidate; main thread.
    QString title() const;
    // How well the candidate matches the person: a fraction in [0, 1) fixed per probe, plus 1024 for a matching
    // last name and 512 for a matching first name (10 when only the first two characters match); failed ones sit
    // 2048 below zero.
    double scoreFetchedResultsFromControlFileAgainstPerson() const;

    QStringList keyPathsForValuesAffectingValueForKey(const QString &key) const override;

    // Whether a control file's dictionary is one this program reads: an "earliest compatible file format version"
    // that is a number must be at most 1.1; absent or of another kind it passes.
    static bool controlDictionaryIsCompatible(const QVariantMap &dictionary);
    // The dictionary of a control file's bytes when the probe may use it.
    static std::optional<QVariantMap> usableControlDictionaryWithData(const QByteArray &compressed);

protected:
    void main() override;
    const foundation::KeyValuePropertyTable *keyValueProperties() const override;

private:
    // Main thread: takes the fields of the control file (or records the failure) and tells the delegate.
    void completeWithControlDictionary(const std::optional<QVariantMap> &dictionary);

    const QString m_localizedSourceName;
    const QUrl m_libraryURL;
    const std::shared_ptr<TWLightweightDummyPerson> m_dummyPerson;
    const std::weak_ptr<TWPossibleFriendLibraryLocationOperationDelegate> m_delegate;
    const double m_tieBreakFraction;

    QString m_firstName;
    QString m_lastName;
    QString m_nickname;
    QString m_city;
    QString m_state;
    QString m_countryCode;
    bool m_hadError = false;
    bool m_refusesRedirectsToPrivateAddresses = false;
    // The results reached the main thread; the title then no longer says "Verifying".
    bool m_completed = false;
};
