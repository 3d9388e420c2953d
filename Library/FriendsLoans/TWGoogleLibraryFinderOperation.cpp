/*
 * Turns a person's names into a web search, picks out of the results page the addresses that lead
 * into a published-library folder, and gives each one to a probe. main() walks this path on a
 * worker thread: phrase, address, cancellable delay, request, candidates, probes. It then
 * publishes the candidates in a block run on the main thread and waits until its probes are done.
 * The candidate list is written only on the main thread and has no lock, while m_mutex guards the
 * cancel flag and the probe queue. A finder must be owned by a shared_ptr, because main() passes
 * itself on through shared_from_this().
 */
#include "TWGoogleLibraryFinderOperation.h"

#include "AddressBook.h"
#include "Dispatch.h"
#include "HTTPClient.h"
#include "KeyValuePropertyTable.h"
#include "OperationQueue.h"
#include "StringTable.h"
#include "StringWithFormat.h"
#include "TWLightweightDummyPerson.h"
#include "TWSharedLibraryFiles.h"
#include "UserDefaults.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QSet>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QHostInfo>

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <mutex>

namespace {

// Applies whenever the override below is negative; an override of 0 is a real value and means no
// wait.
constexpr std::chrono::milliseconds DefaultSearchDelay{3000};
// Negative: no override.
std::atomic<qint64> searchDelayOverrideMilliseconds{-1};

// Double quotes ask the search engine for the words as one exact phrase, in this order.
QString quoted(const QString &text)
{
    return QStringLiteral("\"") + text + QStringLiteral("\"");
}

// Judges one literal address: first by Qt's own classification, then, for IPv4, by a list of
// subnets that the classification is not relied on to cover.
bool addressIsLoopbackOrPrivate(const QHostAddress &address)
{
    bool isIPv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIPv4);
    // An IPv4 address written as IPv6 (::ffff:127.0.0.1) is judged as the IPv4 address it is.
    const QHostAddress judged = isIPv4 ? QHostAddress(ipv4) : address;
    // A null address is refused along with the private ones, so what cannot be judged is not
    // contacted.
    if (judged.isLoopback() || judged.isLinkLocal() || judged.isSiteLocal() || judged.isUniqueLocalUnicast() ||
        judged.isMulticast() || judged.isBroadcast() || judged.isNull())
        return true;
    if (isIPv4) {
        static const QList<QPair<QHostAddress, int>> privateNetworks = {
            QHostAddress::parseSubnet(QStringLiteral("0.0.0.0/8")),
            QHostAddress::parseSubnet(QStringLiteral("10.0.0.0/8")),
            QHostAddress::parseSubnet(QStringLiteral("100.64.0.0/10")),
            QHostAddress::parseSubnet(QStringLiteral("172.16.0.0/12")),
            QHostAddress::parseSubnet(QStringLiteral("192.168.0.0/16")),
        };
        return std::any_of(privateNetworks.begin(), privateNetworks.end(),
                           [&](const auto &network) { return judged.isInSubnet(network); });
    }
    // The unspecified IPv6 address names no remote host and is refused; any other IPv6 address
    // that gets this far counts as public.
    return judged == QHostAddress(QHostAddress::AnyIPv6);
}

// libxml2 has a free function of its own for each kind of object. These deleters let unique_ptr
// call the right one on every early return.
struct DocumentDeleter {
    void operator()(xmlDoc *document) const { xmlFreeDoc(document); }
};
// Frees the context alone; the document it points to has its own owner.
struct XPathContextDeleter {
    void operator()(xmlXPathContext *context) const { xmlXPathFreeContext(context); }
};
// Frees the result and its node set but not the nodes, which belong to the document.
struct XPathObjectDeleter {
    void operator()(xmlXPathObject *object) const { xmlXPathFreeObject(object); }
};

// The string values of the page's cite elements (a results page shows each result's address in one), in document
// order. The page is read leniently as HTML: no network, no DTD, no messages.
QStringList citeTextsInPage(const QByteArray &page)
{
    // libxml2 wants its global set-up finished before several threads use it; call_once ensures
    // that whichever thread comes first.
    static std::once_flag parserInitialised;
    std::call_once(parserInitialised, xmlInitParser);
    // The parser takes the length as an int, so a page longer than INT_MAX would reach it with a
    // wrong length after the cast below.
    if (page.isEmpty() || page.size() > INT_MAX)
        return {};
    const int options =
        HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NODEFDTD;
    // Declared before the context and the result. Locals are destroyed in reverse order, so those
    // two are freed while the document they point into still exists.
    std::unique_ptr<xmlDoc, DocumentDeleter> document(
        htmlReadMemory(page.constData(), int(page.size()), nullptr, nullptr, options));
    xmlNode *root = document ? xmlDocGetRootElement(document.get()) : nullptr;
    if (!root)
        return {};
    std::unique_ptr<xmlXPathContext, XPathContextDeleter> context(xmlXPathNewContext(document.get()));
    if (!context)
        return {};
    context->node = root;
    // The leading // searches the whole document, so a cite element counts at any depth. The
    // result is checked for a null node set as well, since libxml2 may report no matches that way.
    std::unique_ptr<xmlXPathObject, XPathObjectDeleter> cites(
        xmlXPathEvalExpression(reinterpret_cast<const xmlChar *>("//cite"), context.get()));
    if (!cites || !cites->nodesetval)
        return {};
    QStringList texts;
    for (int index = 0; index < cites->nodesetval->nodeNr; ++index) {
        // Joins the text of all nested elements, so an address broken up by bold tags comes out in
        // one piece. The buffer belongs to the caller and must go back through xmlFree. Null
        // content becomes a null string, which the caller skips.
        xmlChar *content = xmlNodeGetContent(cites->nodesetval->nodeTab[index]);
        texts << QString::fromUtf8(reinterpret_cast<const char *>(content));
        xmlFree(content);
    }
    return texts;
}

} // namespace

// The finder is queued before this returns, so it may already be running when the caller gets the
// pointer to observe or cancel it.
std::shared_ptr<TWGoogleLibraryFinderOperation>
TWGoogleLibraryFinderOperation::googleLibraryFinderOperationScheduledWithDummyPerson(
    const std::shared_ptr<TWLightweightDummyPerson> &person)
{
    auto finder = std::make_shared<TWGoogleLibraryFinderOperation>(person);
    googleLibraryFinderOperationQueue().addOperation(finder);
    return finder;
}

foundation::OperationQueue &TWGoogleLibraryFinderOperation::googleLibraryFinderOperationQueue()
{
    // Never destroyed: a finder may still be running while the process ends.
    static foundation::OperationQueue *queue = [] {
        auto *made = new foundation::OperationQueue;
        made->setName(QStringLiteral("Friend library finder"));
        // One at a time: a finder that waits for its probes holds back those queued behind it.
        made->setMaxConcurrentOperationCount(1);
        return made;
    }();
    return *queue;
}

// Only gathers the card's values; the rules of the levels are applied in the function called at
// the end, which can therefore be used without an address book. With no address book or no card of
// the user, the card stays unset and the phrase is null.
QString TWGoogleLibraryFinderOperation::yourUniquePhraseForGooglingYourLibraryWithInformationIntegerLevel(qint64 level)
{
    std::optional<TWLibrarySearchPhraseCard> card;
    if (const auto addressBook = addressbook::AddressBook::shared()) {
        if (const std::optional<addressbook::Person> me = addressBook->me()) {
            card = TWLibrarySearchPhraseCard{me->firstName, me->lastName, me->organization, {}, {}};
            // An index outside the list, such as -1 or one equal to its size, leaves city and
            // state empty, and the phrase then gets its placeholders.
            if (me->primaryAddressIndex >= 0 && me->primaryAddressIndex < me->addresses.size()) {
                card->city = me->addresses.at(me->primaryAddressIndex).city;
                card->state = me->addresses.at(me->primaryAddressIndex).state;
            }
        }
    }
    return yourUniquePhraseWithInformationIntegerLevel(level, card);
}

// For Jane Doe in Dover, DE, level 0 gives "Dover, DE", the marker and "Doe, Jane"; level 1 gives
// "Springfield, State" in place of the city and state. The order after the marker, last name,
// comma, first name, must stay in step with queryPhraseForPerson(), or its quoted search no longer
// matches the published page.
QString TWGoogleLibraryFinderOperation::yourUniquePhraseWithInformationIntegerLevel(
    qint64 level, const std::optional<TWLibrarySearchPhraseCard> &me)
{
    // Levels other than 0 and 1 publish nothing identifying, as the control file treats them.
    if (!me || (level != 0 && level != 1))
        return QString();
    // Level 1 withholds the place by blanking it here, so the placeholders below step in and the
    // phrase keeps its shape.
    QString city = level == 0 ? me->city : QString();
    QString state = level == 0 ? me->state : QString();
    if (city.isEmpty())
        city = QStringLiteral("Springfield");
    if (state.isEmpty())
        state = QStringLiteral("State");
    QString firstName = me->firstName;
    QString lastName = me->lastName;
    // The organization stands in only when both names are missing: a card with just the
    // organization Choir ends in "Choir, Anonymous". A card with just a first name gets Anybody as
    // its last name, whether or not it has an organization.
    if (firstName.isEmpty() && lastName.isEmpty())
        lastName = me->organization;
    if (firstName.isEmpty())
        firstName = QStringLiteral("Anonymous");
    if (lastName.isEmpty())
        lastName = QStringLiteral("Anybody");
    return foundation::stringWithFormat(QStringLiteral("%@, %@ %@ %@, %@"), city, state, TWLibrarySearchMarkerPhrase,
                                        lastName, firstName);
}

// Builds the narrowest query the filled-in fields allow. Jane and Doe give the marker and "Doe,
// Jane" as one quoted phrase. Jane alone goes outside the quotes, because on a published page the
// last name stands between the marker and the first name. The organization is used only when both
// names are empty.
QString TWGoogleLibraryFinderOperation::queryPhraseForPerson(const TWLightweightDummyPerson &person)
{
    // Read once into locals, so the checks and the phrase use the same values even if the editor
    // changes the person meanwhile.
    const QString firstName = person.firstName();
    const QString lastName = person.lastName();
    const QString organization = person.organization();
    const QString &marker = TWLibrarySearchMarkerPhrase;
    if (!firstName.isEmpty() && !lastName.isEmpty())
        return quoted(foundation::stringWithFormat(QStringLiteral("%@ %@, %@"), marker, lastName, firstName));
    if (!firstName.isEmpty())
        return quoted(marker) + foundation::stringWithFormat(QStringLiteral(" %@"), firstName);
    // The comma and space stay inside the quotes: published pages carry "<last name>, <first name>" after the marker.
    if (!lastName.isEmpty())
        return quoted(foundation::stringWithFormat(QStringLiteral("%@ %@, "), marker, lastName));
    if (!organization.isEmpty())
        return quoted(marker) + foundation::stringWithFormat(QStringLiteral(" %@"), organization);
    // A null phrase makes main() stop before it waits or sends anything.
    return QString();
}

QUrl TWGoogleLibraryFinderOperation::searchURLWithQueryPhrase(const QString &phrase)
{
    // Trimmed first, so a preference that holds only spaces falls back to the default host.
    QString host = foundation::UserDefaults::standard().stringForKey(TWLibraryFinderSearchHostPreference).trimmed();
    if (host.isEmpty())
        host = TWLibraryFinderDefaultSearchHost;
    // Escaped as a whole address is: what no address may hold becomes %XX, what has a meaning in one (& + ...)
    // stays as it is.
    const QByteArray escapedPhrase = QUrl::toPercentEncoding(phrase, QByteArrayLiteral("!$&'()*+,;=:/?#[]@"));
    // Takes the bytes as already escaped, so nothing is escaped twice: the words a b in quotes
    // arrive as q=%22a%20b%22. toAce() turns an international host name into its ASCII form.
    return QUrl::fromEncoded(QByteArrayLiteral("https://") + QUrl::toAce(host) + QByteArrayLiteral("/search?q=") +
                             escapedPhrase + QByteArrayLiteral("&client=safari&rls=en"));
}

// Each cite text that contains the library directory name is cut just behind that name, given an
// http scheme and checked; the others are skipped. May block on name lookups unless private
// addresses are allowed, so it belongs on a worker thread.
QList<QUrl> TWGoogleLibraryFinderOperation::candidateLibraryURLsInSearchResultsPage(const QByteArray &page,
                                                                                    bool allowPrivateAddresses)
{
    QList<QUrl> candidates;
    QSet<QString> taken;
    for (const QString &text : citeTextsInPage(page)) {
        if (text.isEmpty())
            continue;
        const qsizetype found = text.indexOf(TWPublishedLibraryDirectoryName);
        if (found < 0)
            continue;
        // Whatever follows the directory name, such as a page name, is dropped. Results for
        // several pages of one library therefore shrink to the same folder and count once.
        const QString folder = text.left(found + TWPublishedLibraryDirectoryName.size());
        if (folder.isEmpty())
            continue;
        // StrictMode makes malformed text invalid instead of letting QUrl repair it into some
        // other address. The host check then drops what parses but names no server.
        const QUrl url(QStringLiteral("http://") + folder, QUrl::StrictMode);
        if (!url.isValid() || url.host().isEmpty())
            continue;
        const QString absoluteString = url.toString(QUrl::FullyEncoded);
        // Tested before the host check, because that check may resolve a name and block; a folder
        // already accepted needs no second lookup.
        if (taken.contains(absoluteString))
            continue;
        // A results page is outside input: it must not make this program knock on the user's own machines.
        if (!allowPrivateAddresses && hostIsLoopbackOrPrivate(url.host()))
            continue;
        // Recorded only after all the checks, so this set holds exactly the addresses in the
        // candidate list.
        taken.insert(absoluteString);
        candidates << url;
    }
    return candidates;
}

// Goes from cheap to costly: localhost names, then literal addresses, then a lookup. One private
// address among several is enough to refuse the host. A name that resolves to nothing gives false,
// as any_of over an empty list does.
bool TWGoogleLibraryFinderOperation::hostIsLoopbackOrPrivate(const QString &host)
{
    const QString name = host.toLower();
    // A missing host counts as private, so callers that refuse private hosts refuse it too.
    if (name.isEmpty())
        return true;
    if (name == QLatin1String("localhost") || name.endsWith(QLatin1String(".localhost")))
        return true;
    // Stays null for a name, so only a literal address is judged here, without a lookup.
    const QHostAddress literal(name);
    if (!literal.isNull())
        return addressIsLoopbackOrPrivate(literal);
    const QList<QHostAddress> addresses = QHostInfo::fromName(name).addresses();
    return std::any_of(addresses.begin(), addresses.end(), addressIsLoopbackOrPrivate);
}

void TWGoogleLibraryFinderOperation::setSearchDelayForTesting(std::optional<std::chrono::milliseconds> delay)
{
    // No value is stored as -1, which brings the default delay back. A finder reads this when its
    // wait begins, so a change does not affect a wait already under way.
    searchDelayOverrideMilliseconds = delay ? qint64(delay->count()) : -1;
}

TWGoogleLibraryFinderOperation::TWGoogleLibraryFinderOperation(std::shared_ptr<TWLightweightDummyPerson> dummyPerson)
    : m_dummyPerson(std::move(dummyPerson))
{}

TWGoogleLibraryFinderOperation::~TWGoogleLibraryFinderOperation() = default;

QList<std::shared_ptr<TWPossibleFriendLibraryLocationOperation>>
TWGoogleLibraryFinderOperation::possibleFriendLibraryLocations() const
{
    // Returns a copy, which is cheap as QList shares its data, so a later re-sort does not disturb
    // a caller that is still going through it.
    return m_possibleFriendLibraryLocations;
}

std::shared_ptr<foundation::OperationQueue>
TWGoogleLibraryFinderOperation::possibleFriendLibraryLocationLookupsQueue() const
{
    QMutexLocker locker(&m_mutex);
    return m_lookupsQueue;
}

// Works from the outside in: wake the finder if it sits in its search delay, cancel the probes so
// that main() need not wait for them to run their course, then mark the operation itself. Before
// the probes are queued there is no queue, and that step is skipped.
void TWGoogleLibraryFinderOperation::cancel()
{
    std::shared_ptr<foundation::OperationQueue> queue;
    {
        // waitForSearchDelay() holds this mutex from testing the flag until it sleeps, so the
        // wake-up cannot slip in between and be lost.
        QMutexLocker locker(&m_mutex);
        m_cancelRequested = true;
        queue = m_lookupsQueue;
        m_cancelled.wakeAll();
    }
    // Done with the mutex released, so nothing that cancelling sets off can run into it.
    if (queue)
        queue->cancelAllOperations();
    foundation::Operation::cancel();
}

// Probes report here from the main thread, one call for each answer. An unanswered probe scores
// between 0 and 1, so a failed one, near -2048, sinks below it and one with a matching last name,
// 1024 or more, rises above it.
void TWGoogleLibraryFinderOperation::possibleFriendLibraryLocationOperationIsComplete(
    const std::shared_ptr<TWPossibleFriendLibraryLocationOperation> &)
{
    // A copy is sorted and then put in place by the setter, so observers are told of one finished
    // change and never see a half-sorted list.
    auto sorted = m_possibleFriendLibraryLocations;
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) {
        return a->scoreFetchedResultsFromControlFileAgainstPerson() >
               b->scoreFetchedResultsFromControlFileAgainstPerson();
    });
    setPossibleFriendLibraryLocations(std::move(sorted));
}

bool TWGoogleLibraryFinderOperation::waitForSearchDelay()
{
    const qint64 overridden = searchDelayOverrideMilliseconds;
    const std::chrono::milliseconds delay =
        overridden >= 0 ? std::chrono::milliseconds(overridden) : DefaultSearchDelay;
    // A fixed end point rather than a length: if the thread wakes after 1000 of 3000 ms without a
    // cancel request, the next wait lasts only the remaining 2000.
    QDeadlineTimer deadline(delay);
    QMutexLocker locker(&m_mutex);
    // The flag is tested before the first wait, so a finder cancelled while still queued returns
    // at once. wait() releases the mutex while it sleeps, which lets cancel() take it; the loop is
    // needed because a condition may wake without cause.
    while (!m_cancelRequested && !deadline.hasExpired())
        m_cancelled.wait(&m_mutex, deadline);
    return !m_cancelRequested;
}

void TWGoogleLibraryFinderOperation::main()
{
    // Without a person the finder ends quietly and its candidate list stays empty.
    if (isCancelled() || !m_dummyPerson)
        return;
    const QString phrase = queryPhraseForPerson(*m_dummyPerson);
    if (phrase.isEmpty())
        return;
    TW::HTTPRequest request;
    request.url = searchURLWithQueryPhrase(phrase);
    request.cachePolicy = TW::HTTPRequest::CachePolicy::UseProtocolCachePolicy;
    request.timeoutSeconds = SearchRequestTimeoutSeconds;
    request.maximumReplySize = MaximumSearchResultsPageLength;
    // The delay comes last before the request, so a finder cancelled during it sends nothing.
    if (!waitForSearchDelay() || isCancelled())
        return;
    const TW::HTTPResponse response = TW::HTTPClient::shared().sendSynchronousRequest(request);
    // Neither the status nor the error matters: without a page there is nothing to find.
    if (response.data.isEmpty() || isCancelled())
        return;

    // Read once for the run, so the choice of candidates and the redirect rule of their probes
    // cannot disagree.
    const bool allowPrivateAddresses =
        foundation::UserDefaults::standard().boolForKey(TWLibraryFinderAllowsPrivateAddressesPreference);
    const auto self = std::static_pointer_cast<TWGoogleLibraryFinderOperation>(shared_from_this());
    // Weak on purpose: the finder owns the probes through its list, and a strong pointer back
    // would form a cycle that is never freed.
    const std::weak_ptr<TWPossibleFriendLibraryLocationOperationDelegate> delegate = self;
    const QString sourceName = foundation::localizedString(QStringLiteral("google"));
    QList<std::shared_ptr<TWPossibleFriendLibraryLocationOperation>> probes;
    // Runs here and not in the main-thread block below, because the host checks may wait for name
    // lookups.
    for (const QUrl &url : candidateLibraryURLsInSearchResultsPage(response.data, allowPrivateAddresses)) {
        // The factory returns null for an empty address; such an entry is left out.
        if (auto probe =
                TWPossibleFriendLibraryLocationOperation::possibleFriendLibraryLocationOperationFromLocalizedSourceName(
                    sourceName, url, m_dummyPerson, delegate)) {
            probe->setRefusesRedirectsToPrivateAddresses(!allowPrivateAddresses);
            probes << probe;
        }
    }

    // The probes need a queue of their own. This finder fills the only slot of the finder queue
    // while it waits, so probes added there would never start.
    auto queue = std::make_shared<foundation::OperationQueue>();
    queue->setName(QStringLiteral("Friend library finder's probes"));
    // Capturing by reference works because the call returns only after the block has run.
    foundation::dispatchSyncMain([&] {
        // cancel() belongs to the main thread too, so it cannot fall inside this block. Either it
        // came earlier and nothing is queued, or it comes later and finds the queue it must
        // cancel.
        if (isCancelled())
            return;
        {
            QMutexLocker locker(&m_mutex);
            m_lookupsQueue = queue;
        }
        // Observers see the candidates before any is verified. No answer can arrive before this
        // block ends, since answers are delivered on the main thread as well.
        setPossibleFriendLibraryLocations(probes);
        for (const auto &probe : probes)
            queue->addOperation(probe);
    });
    // The serial queue starts the next finder only once these probes are done.
    queue->waitUntilAllOperationsAreFinished();
}

void TWGoogleLibraryFinderOperation::setPossibleFriendLibraryLocations(
    QList<std::shared_ptr<TWPossibleFriendLibraryLocationOperation>> locations)
{
    // Every write to the list goes through here, so observers of the key hear of each one. The key
    // must be spelt as in keyValueProperties().
    changeValueForKey(QStringLiteral("possibleFriendLibraryLocations"),
                      [&] { m_possibleFriendLibraryLocations = std::move(locations); });
}

QVariantList TWGoogleLibraryFinderOperation::possibleFriendLibraryLocationsValue() const
{
    // Key-value access works with QVariant, so the typed list is rebuilt in the same order on each
    // read.
    QVariantList values;
    for (const auto &location : m_possibleFriendLibraryLocations)
        values << foundation::objectValue(location);
    return values;
}

const foundation::KeyValuePropertyTable *TWGoogleLibraryFinderOperation::keyValueProperties() const
{
    // Built on first use and shared by all finders, as it holds member pointers and no values.
    // Only a getter is registered; the list is changed through the private setter.
    static const foundation::KeyValuePropertyTable table = foundation::KeyValuePropertyTable().property(
        QStringLiteral("possibleFriendLibraryLocations"),
        &TWGoogleLibraryFinderOperation::possibleFriendLibraryLocationsValue);
    return &table;
}
