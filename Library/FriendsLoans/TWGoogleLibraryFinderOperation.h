#pragma once

#include "KeyValueObject.h"
#include "Operation.h"
#include "TWPossibleFriendLibraryLocationOperation.h"

#include <QtCore/QList>
#include <QtCore/QMutex>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtCore/QWaitCondition>

#include <chrono>
#include <memory>
#include <optional>

class TWLightweightDummyPerson;

namespace foundation {
class OperationQueue;
}

// The fixed words that published sites carry in their pages together with the publisher's name, so that a web
// search for them with a friend's name finds the friend's site.
inline const QString TWLibrarySearchMarkerPhrase = QStringLiteral("zipflap congrotus brambly library");

// User defaults of the finder: the web-search host (queried over https, path /search), and whether candidates on
// loopback and private addresses taken from a results page are probed (tests on loopback turn this on).
inline const QString TWLibraryFinderSearchHostPreference = QStringLiteral("TWLibraryFinderSearchHost");
inline const QString TWLibraryFinderDefaultSearchHost = QStringLiteral("www.google.com");
inline const QString TWLibraryFinderAllowsPrivateAddressesPreference =
    QStringLiteral("TWLibraryFinderAllowsPrivateAddresses");

// The owner's card as the own search phrase reads it: names, and the place of the primary address.
struct TWLibrarySearchPhraseCard {
    QString firstName;
    QString lastName;
    QString organization;
    QString city;
    QString state;
};

// The library finder: asks the web-search service for the marker phrase with a person's name, takes the result
// addresses that point into a published-library folder, and probes each of them for its control file. Finders run
// one at a time on a process-wide serial queue, each running its probes on a queue of its own and waiting for them,
// so the next finder starts once they are done. Results reach the main thread synchronously (this thread waits),
// so the main thread never waits for a finder. Made and cancelled on the main thread.
class TWGoogleLibraryFinderOperation : public foundation::Operation,
                                       public foundation::KeyValueObject,
                                       public TWPossibleFriendLibraryLocationOperationDelegate {
public:
    static constexpr double SearchRequestTimeoutSeconds = 15;
    // The longest results page read; the rest of a longer one is not waited for.
    static constexpr qint64 MaximumSearchResultsPageLength = qint64(4) << 20;

    // A new finder for the person, already on the finder queue.
    static std::shared_ptr<TWGoogleLibraryFinderOperation>
    googleLibraryFinderOperationScheduledWithDummyPerson(const std::shared_ptr<TWLightweightDummyPerson> &person);
    // The process-wide serial queue of finders, made on first use.
    static foundation::OperationQueue &googleLibraryFinderOperationQueue();

    // The phrase the user's own published pages carry at privacy level 0, 1 or 2, from the address book's card of
    // the user; empty at level 2 or without such a card.
    static QString yourUniquePhraseForGooglingYourLibraryWithInformationIntegerLevel(qint64 level);
    static QString yourUniquePhraseWithInformationIntegerLevel(qint64 level,
                                                               const std::optional<TWLibrarySearchPhraseCard> &me);

    // What the finder searches for to find the person; empty when the person has no name or organization.
    static QString queryPhraseForPerson(const TWLightweightDummyPerson &person);
    // The web-search request of a phrase on the host of the settings.
    static QUrl searchURLWithQueryPhrase(const QString &phrase);
    // The candidate folders a results page names, in page order, each once; loopback and private addresses only
    // when allowed.
    static QList<QUrl> candidateLibraryURLsInSearchResultsPage(const QByteArray &page, bool allowPrivateAddresses);
    // Whether a host (a name or a literal address) is reachable only on this machine or a private network. Names
    // are resolved, which blocks: never on the main thread.
    static bool hostIsLoopbackOrPrivate(const QString &host);

    // The wait between queuing and searching, so that a finder replaced while the user types is cancelled first.
    static void setSearchDelayForTesting(std::optional<std::chrono::milliseconds> delay);

    explicit TWGoogleLibraryFinderOperation(std::shared_ptr<TWLightweightDummyPerson> dummyPerson);
    ~TWGoogleLibraryFinderOperation() override;

    const std::shared_ptr<TWLightweightDummyPerson> &dummyPerson() const { return m_dummyPerson; }
    // The candidates, best first once probes have answered; main thread.
    QList<std::shared_ptr<TWPossibleFriendLibraryLocationOperation>> possibleFriendLibraryLocations() const;
    // The queue of this run's probes; null before the results are in.
    std::shared_ptr<foundation::OperationQueue> possibleFriendLibraryLocationLookupsQueue() const;

    // Cancels the probes, then the finder (call this one, not the operation's own).
    void cancel();

    // Re-sorts the candidates by score, highest first. Main thread.
    void possibleFriendLibraryLocationOperationIsComplete(
        const std::shared_ptr<TWPossibleFriendLibraryLocationOperation> &operation) override;

protected:
    void main() override;
    const foundation::KeyValuePropertyTable *keyValueProperties() const override;

private:
    void setPossibleFriendLibraryLocations(QList<std::shared_ptr<TWPossibleFriendLibraryLocationOperation>> locations);
    QVariantList possibleFriendLibraryLocationsValue() const;
    // Waits for the search delay; false when cancelled meanwhile.
    bool waitForSearchDelay();

    const std::shared_ptr<TWLightweightDummyPerson> m_dummyPerson;
    QList<std::shared_ptr<TWPossibleFriendLibraryLocationOperation>> m_possibleFriendLibraryLocations;

    mutable QMutex m_mutex;
    QWaitCondition m_cancelled;
    bool m_cancelRequested = false;
    std::shared_ptr<foundation::OperationQueue> m_lookupsQueue;
};
