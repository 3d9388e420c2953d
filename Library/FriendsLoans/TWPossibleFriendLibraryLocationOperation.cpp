/*
 * Fetches the control file of one published library and turns it into observable values, a sort
 * score and a display title. main() requests and decodes on a worker thread;
 * completeWithControlDictionary() then stores the outcome on the main thread, marks the probe
 * completed and tells the delegate, if there is one. An empty reply, undecodable data and an
 * incompatible version all end in the same flag, hadError. A cancelled probe leaves its values as
 * they are and does not report.
 */
#include "TWPossibleFriendLibraryLocationOperation.h"

#include "Dispatch.h"
#include "HTTPClient.h"
#include "KeyValuePropertyTable.h"
#include "OperationQueue.h"
#include "Person.h"
#include "PropertyList.h"
#include "StringTable.h"
#include "StringWithFormat.h"
#include "TWGoogleLibraryFinderOperation.h"
#include "TWLightweightDummyPerson.h"
#include "TWSharedLibraryFiles.h"

#include <QtCore/QLocale>
#include <QtCore/QStringList>

#include <cmath>

namespace {

// Counts the redirects followed, not the requests: with 5, up to six requests are sent.
constexpr int maximumPublicRedirects = 5;

// Header names ignore case in HTTP, so "location" is found as "Location". The first match wins,
// and a missing header looks the same as an empty one.
QByteArray headerValue(const QList<QPair<QByteArray, QByteArray>> &fields, const QByteArray &name)
{
    for (const auto &[key, value] : fields)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

// Follows a few redirects by hand, each only to an http or https address that is neither loopback nor private;
// a redirect elsewhere ends the fetch with nothing.
TW::HTTPResponse sendFollowingOnlyPublicRedirects(TW::HTTPRequest request)
{
    // The client must hand back the redirect itself; if it followed on its own, the next host
    // would be contacted before being checked here.
    request.followRedirects = false;
    for (int redirects = 0;; ++redirects) {
        TW::HTTPResponse response = TW::HTTPClient::shared().sendSynchronousRequest(request);
        const QByteArray location = headerValue(response.headerFields, "Location");
        // Anything but a 3xx status with a Location is the final answer. At the limit the redirect
        // reply itself is returned, and the caller judges it by its body.
        if (response.statusCode < 300 || response.statusCode >= 400 || location.isEmpty() ||
            redirects == maximumPublicRedirects)
            return response;
        // Location may be relative: seen from the path /a/b, ../c means /c on the same host. The
        // base is the address of the latest request, not of the first.
        const QUrl next = request.url.resolved(QUrl::fromEncoded(location));
        // The scheme is tested first, as the host check may have to wait for a name lookup.
        if ((next.scheme() != QLatin1String("http") && next.scheme() != QLatin1String("https")) ||
            TWGoogleLibraryFinderOperation::hostIsLoopbackOrPrivate(next.host()))
            return {};
        request.url = next;
    }
}

// A fraction in [0, 1) that stays with the probe for its life and differs between probes, so equal scores still
// sort the same way every time.
double tieBreakFractionForAddress(const void *address)
{
    // splitmix64's finaliser spreads neighbouring addresses over the whole range.
    quint64 value = quint64(reinterpret_cast<quintptr>(address));
    // Unsigned arithmetic wraps around at 64 bits, which the mixing relies on. Each of these steps
    // can be undone, so two different addresses never become the same 64-bit value.
    value = (value ^ (value >> 30)) * 0xbf58476d1ce4e5b9ULL;
    value = (value ^ (value >> 27)) * 0x94d049bb133111ebULL;
    value ^= value >> 31;
    // The top 53 bits, so that the quotient is exact and never rounds up to 1.
    return double(value >> 11) / double(quint64(1) << 53);
}

// A name from the control file matches only when it is there; two missing names are no match.
bool namesMatch(const QString &fromControlFile, const QString &fromPerson)
{
    // The comparison is exact, including case: "doe" does not match "Doe".
    return !fromControlFile.isEmpty() && fromControlFile == fromPerson;
}

QString currentLocaleCountryCode()
{
    // Uses the program's default locale; title() compares with it to leave the country out for
    // libraries in the user's own.
    return QLocale::territoryToCode(QLocale().territory());
}

} // namespace

std::shared_ptr<TWPossibleFriendLibraryLocationOperation>
TWPossibleFriendLibraryLocationOperation::possibleFriendLibraryLocationOperationScheduledFromLocalizedSourceName(
    const QString &localizedSourceName, const QUrl &libraryURL)
{
    // Made without a person or a delegate, so the score has no name points and nobody is called at
    // the end; the outcome shows in the observable values.
    auto operation =
        possibleFriendLibraryLocationOperationFromLocalizedSourceName(localizedSourceName, libraryURL, nullptr, {});
    // The factory gives null for an empty address; then nothing is queued and the caller gets the
    // null.
    if (operation)
        possibleFriendLibraryLocationOperationQueue().addOperation(operation);
    return operation;
}

std::shared_ptr<TWPossibleFriendLibraryLocationOperation>
TWPossibleFriendLibraryLocationOperation::possibleFriendLibraryLocationOperationFromLocalizedSourceName(
    const QString &localizedSourceName, const QUrl &libraryURL,
    const std::shared_ptr<TWLightweightDummyPerson> &dummyPerson,
    const std::weak_ptr<TWPossibleFriendLibraryLocationOperationDelegate> &delegate)
{
    if (libraryURL.toString().isEmpty())
        return nullptr;
    return std::make_shared<TWPossibleFriendLibraryLocationOperation>(localizedSourceName, libraryURL, dummyPerson,
                                                                      delegate);
}

foundation::OperationQueue &TWPossibleFriendLibraryLocationOperation::possibleFriendLibraryLocationOperationQueue()
{
    // Never destroyed: probes may still be running while the process ends.
    static foundation::OperationQueue *queue = [] {
        auto *made = new foundation::OperationQueue;
        made->setName(QStringLiteral("Friend library location probes"));
        // Probes mostly wait for servers and do not depend on each other's order, so up to 16
        // overlap.
        made->setMaxConcurrentOperationCount(16);
        return made;
    }();
    return *queue;
}

// The tie-break fraction is taken from this object's own address, which is fixed for its life and
// differs from that of any other living probe.
TWPossibleFriendLibraryLocationOperation::TWPossibleFriendLibraryLocationOperation(
    QString localizedSourceName, QUrl libraryURL, std::shared_ptr<TWLightweightDummyPerson> dummyPerson,
    std::weak_ptr<TWPossibleFriendLibraryLocationOperationDelegate> delegate)
    : m_localizedSourceName(std::move(localizedSourceName)), m_libraryURL(std::move(libraryURL)),
      m_dummyPerson(std::move(dummyPerson)), m_delegate(std::move(delegate)),
      m_tieBreakFraction(tieBreakFractionForAddress(this))
{}

TWPossibleFriendLibraryLocationOperation::~TWPossibleFriendLibraryLocationOperation() = default;

// Refuses only a file that states a number above the format version this program reads. A missing
// version, or one that is not a number, counts as compatible.
bool TWPossibleFriendLibraryLocationOperation::controlDictionaryIsCompatible(const QVariantMap &dictionary)
{
    const QVariant version = dictionary.value(TWSharedLibraryControlEarliestCompatibleFileFormatVersionKey);
    const foundation::PropertyListType type = foundation::propertyListType(version);
    if (type != foundation::PropertyListType::Integer && type != foundation::PropertyListType::Real)
        return true;
    return !(version.toDouble() > TWReadOnlySharedLibraryFileFormatVersion);
}

// Runs through emptiness, decompression, parsing and version check, and gives up at the first that
// fails. Each failure returns the same empty result, so the caller has one case to handle.
std::optional<QVariantMap>
TWPossibleFriendLibraryLocationOperation::usableControlDictionaryWithData(const QByteArray &compressed)
{
    if (compressed.isEmpty())
        return std::nullopt;
    // The maximum is handed on because a small compressed file can unpack to a very large one.
    const std::optional<QByteArray> data =
        TW::decompressedSharedLibraryData(compressed, TWSharedLibraryControlFileMaximumLength);
    if (!data)
        return std::nullopt;
    // A property list whose top level is not a dictionary gives no value and is refused below.
    const std::optional<QVariantMap> dictionary =
        foundation::propertyListValue<QVariantMap>(TW::sharedLibraryPropertyListWithData(*data));
    if (!dictionary || !controlDictionaryIsCompatible(*dictionary))
        return std::nullopt;
    return dictionary;
}

void TWPossibleFriendLibraryLocationOperation::main()
{
    if (isCancelled())
        return;
    TW::HTTPRequest request;
    request.url = TW::sharedLibraryFileURL(m_libraryURL, TWReadOnlySharedLibraryControlFileFilename);
    // Revalidates whatever the cache holds, so an unchanged control file costs little.
    request.cachePolicy = TW::HTTPRequest::CachePolicy::UseProtocolCachePolicy;
    request.timeoutSeconds = RequestTimeoutSeconds;
    request.maximumReplySize = TWSharedLibraryControlFileMaximumLength;
    // The host was judged when the candidate was chosen, but its server may answer with a redirect
    // to a private one; the first path checks every hop for that.
    const TW::HTTPResponse response = m_refusesRedirectsToPrivateAddresses
                                          ? sendFollowingOnlyPublicRedirects(request)
                                          : TW::HTTPClient::shared().sendSynchronousRequest(request);
    // The request may have taken long, so the state is checked again before any decoding is done.
    if (isCancelled())
        return;
    // The status is not looked at: an error page is no bzip2 stream and fails below.
    const std::optional<QVariantMap> dictionary = usableControlDictionaryWithData(response.data);
    // Observers bind to these values on the main thread, so they change there; this thread waits meanwhile.
    foundation::dispatchSyncMain([this, &dictionary] { completeWithControlDictionary(dictionary); });
}

void TWPossibleFriendLibraryLocationOperation::completeWithControlDictionary(
    const std::optional<QVariantMap> &dictionary)
{
    // A cancel may have come while this call waited for the main thread; then no value changes and
    // the delegate is not told.
    if (isCancelled())
        return;
    if (!dictionary) {
        changeValueIfDifferent(QStringLiteral("hadError"), m_hadError, true);
    } else {
        // A key that is missing or does not hold a string gives a null string. That blanks one
        // field and is no error for the whole file.
        const auto take = [&](const QString &key, const QString &property, QString &member) {
            changeValueIfDifferent(property, member,
                                   foundation::propertyListValue<QString>(*dictionary, key).value_or(QString()));
        };
        take(TWSharedLibraryControlFirstNameKey, QStringLiteral("firstName"), m_firstName);
        take(TWSharedLibraryControlLastNameKey, QStringLiteral("lastName"), m_lastName);
        take(TWSharedLibraryControlNicknameKey, QStringLiteral("nickname"), m_nickname);
        take(TWSharedLibraryControlCityKey, QStringLiteral("city"), m_city);
        take(TWSharedLibraryControlStateKey, QStringLiteral("state"), m_state);
        take(TWSharedLibraryControlCountryCodeKey, QStringLiteral("countryCode"), m_countryCode);
    }
    // Set after the names and the error flag, so an observer of hasCompleted finds the others
    // already in place.
    changeValueIfDifferent(QStringLiteral("hasCompleted"), m_completed, true);
    // The delegate holds this probe, so it is alive; the pointer keeps it so while the delegate re-sorts.
    const auto self = std::static_pointer_cast<TWPossibleFriendLibraryLocationOperation>(shared_from_this());
    // The pointer is empty when no delegate was given or the finder is gone; the probe then simply
    // ends.
    if (const auto delegate = m_delegate.lock())
        delegate->possibleFriendLibraryLocationOperationIsComplete(self);
}

// Adds fixed steps to a fraction below 1, so the fraction only orders equal results. Both names
// matching give 1024 + 512 = 1536 and a bit; the last name alone gives 1024 and beats the first
// name alone with 512.
double TWPossibleFriendLibraryLocationOperation::scoreFetchedResultsFromControlFileAgainstPerson() const
{
    double score = m_tieBreakFraction;
    // At most -2047, while a score without an error is never below 0, so failed probes come last.
    if (m_hadError)
        return score - 2048;
    if (!m_dummyPerson)
        return score;
    // The last name in the control file may match the person's organization instead. Both matching
    // at once still adds 1024 only once.
    if (namesMatch(m_lastName, m_dummyPerson->lastName()) || namesMatch(m_lastName, m_dummyPerson->organization()))
        score += 1024;
    const QString personFirstName = m_dummyPerson->firstName();
    // The weaker match compares just two letters but wants at least three in both names: Jon and
    // Joan share "Jo" and get 10, while Al gets nothing against Alan.
    if (namesMatch(m_firstName, personFirstName))
        score += 512;
    else if (m_firstName.size() >= 3 && personFirstName.size() >= 3 && m_firstName.left(2) == personFirstName.left(2))
        score += 10;
    return score;
}

// Shows a name and a place as soon as any name is known; without one, it shows the state of the
// probe beside the library's address or host.
QString TWPossibleFriendLibraryLocationOperation::title() const
{
    QStringList nameParts;
    if (!m_firstName.isEmpty())
        nameParts << m_firstName;
    if (!m_nickname.isEmpty())
        nameParts << foundation::stringWithFormat(QStringLiteral("“%@”"), m_nickname);
    if (!m_lastName.isEmpty())
        nameParts << m_lastName;

    QStringList placeParts;
    if (!m_city.isEmpty())
        placeParts << m_city;
    if (!m_state.isEmpty())
        placeParts << m_state;
    // Compared without regard to case, and shown only when it differs: "de" is left out under a
    // German locale and appears as "DE" under others.
    if (!m_countryCode.isEmpty() && m_countryCode.toUpper() != currentLocaleCountryCode().toUpper())
        placeParts << m_countryCode.toUpper();

    // The pattern itself is looked up, so a translation can change its punctuation.
    const QString format = foundation::localizedString(QStringLiteral("%@ - %@"));
    if (!nameParts.isEmpty()) {
        // Without city, state or a foreign country, the host stands in for the place.
        const QString place = placeParts.isEmpty() ? m_libraryURL.host() : placeParts.join(QStringLiteral(", "));
        return foundation::stringWithFormat(format, nameParts.join(u' '), place);
    }
    // No name is known from here on, so the order of these checks decides the text. Failed or
    // cancelled must come before finished, since a cancelled probe may count as finished too and
    // would be shown as having withheld its name.
    if (m_libraryURL.isEmpty())
        return foundation::localizedString(QStringLiteral("INVALID URL"));
    if (m_hadError || isCancelled())
        return foundation::stringWithFormat(format, foundation::localizedString(QStringLiteral("Unverified")),
                                            m_libraryURL.toString());
    // The control file was read but holds none of the three names.
    if (m_completed || isFinished())
        return foundation::stringWithFormat(format, foundation::localizedString(QStringLiteral("Name Withheld")),
                                            m_libraryURL.host());
    // Neither failed nor finished: the probe is still queued or running.
    return foundation::stringWithFormat(format, foundation::localizedString(QStringLiteral("Verifying")),
                                        m_libraryURL.host());
}

QStringList TWPossibleFriendLibraryLocationOperation::keyPathsForValuesAffectingValueForKey(const QString &key) const
{
    // The title is computed on each read, so its observers are told through these properties. One
    // that title() newly reads from the control file belongs in this list.
    if (key == QLatin1String("title"))
        return {QStringLiteral("hadError"),    QStringLiteral("localizedSourceName"),
                QStringLiteral("firstName"),   QStringLiteral("lastName"),
                QStringLiteral("nickname"),    QStringLiteral("city"),
                QStringLiteral("state"),       QStringLiteral("countryCode"),
                QStringLiteral("hasCompleted")};
    // Place and nickname are left out, because the score does not read them.
    if (key == QLatin1String("scoreFetchedResultsFromControlFileAgainstPerson"))
        return {QStringLiteral("hadError"), QStringLiteral("firstName"), QStringLiteral("lastName")};
    return foundation::KeyValueObject::keyPathsForValuesAffectingValueForKey(key);
}

const foundation::KeyValuePropertyTable *TWPossibleFriendLibraryLocationOperation::keyValueProperties() const
{
    using Probe = TWPossibleFriendLibraryLocationOperation;
    // Only getters are registered: a probe fills in its values itself, and title and score are
    // worked out on each read.
    static const foundation::KeyValuePropertyTable table =
        foundation::KeyValuePropertyTable()
            .property(QStringLiteral("localizedSourceName"), &Probe::localizedSourceName)
            .property(QStringLiteral("libraryURLString"), &Probe::libraryURLString)
            .property(QStringLiteral("firstName"), &Probe::firstName)
            .property(QStringLiteral("lastName"), &Probe::lastName)
            .property(QStringLiteral("nickname"), &Probe::nickname)
            .property(QStringLiteral("city"), &Probe::city)
            .property(QStringLiteral("state"), &Probe::state)
            .property(QStringLiteral("countryCode"), &Probe::countryCode)
            .property(QStringLiteral("hadError"), &Probe::hadError)
            .property(QStringLiteral("hasCompleted"), &Probe::hasCompleted)
            .property(QStringLiteral("title"), &Probe::title)
            .property(QStringLiteral("scoreFetchedResultsFromControlFileAgainstPerson"),
                      &Probe::scoreFetchedResultsFromControlFileAgainstPerson);
    return &table;
}
