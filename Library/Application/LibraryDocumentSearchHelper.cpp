#include "LibraryDocumentSearchHelper.h"

#include "LibraryDocument.h"
#include "LifetimeOwner.h"
#include "TWLibraryManagedObjectContext.h"
#include "TWManagedConceptualMedium.h"
#include "TWMediaSearchIndexKeeper.h"
#include "TWMediaSearchQuery.h"
#include "Timer.h"
#include "UserDefaults.h"

#include <QtCore/QPointer>

LibraryDocumentSearchHelper::LibraryDocumentSearchHelper(LibraryDocument *libraryDocument)
    : LibraryDocumentHelper(libraryDocument)
{
    if (!libraryDocument || !libraryDocument->libraryManagedObjectContext() || !libraryDocument->mediumKeys())
        return;
    m_mediaSearchIndexKeeper = foundation::makeOwned<TWMediaSearchIndexKeeper>(
        *libraryDocument->libraryManagedObjectContext(), *libraryDocument->mediumKeys(), this);

    // Not while the document opens: a large library would hold up the first window.
    const QPointer<LibraryDocumentSearchHelper> guard(this);
    m_mediaSearchIndexCreationTimer = foundation::Timer::scheduledTimer(
        std::chrono::duration_cast<foundation::Timer::Duration>(mediaSearchIndexCreationDelay), false, [guard] {
            if (guard)
                guard->createMediaSearchIndexIfNecessary();
        });
}

LibraryDocumentSearchHelper::~LibraryDocumentSearchHelper()
{
    if (libraryDocument() || m_mediaSearchIndexKeeper || m_mediaSearchIndexCreationTimer)
        LibraryDocumentSearchHelper::invalidate();
}

void LibraryDocumentSearchHelper::invalidate()
{
    if (m_mediaSearchIndexCreationTimer)
        m_mediaSearchIndexCreationTimer->invalidate();
    m_mediaSearchIndexCreationTimer.reset();
    // Without waiting for a build still running: it holds its own share of the index and posts nothing once the
    // keeper is gone.
    m_mediaSearchIndexKeeper.reset();
    LibraryDocumentHelper::invalidate();
}

void LibraryDocumentSearchHelper::createMediaSearchIndexIfNecessary()
{
    if (m_mediaSearchIndexKeeper)
        m_mediaSearchIndexKeeper->createMediaSearchIndexIfNecessary();
}

std::optional<QList<TWMediaSearchIndexEntry>>
LibraryDocumentSearchHelper::resultsForMediaSearchQuery(const TWMediaSearchQuery &query)
{
    // Once invalidated there is nothing to wait for, so the answer is an empty list rather than "busy".
    if (!m_mediaSearchIndexKeeper)
        return QList<TWMediaSearchIndexEntry>();
    return m_mediaSearchIndexKeeper->resultsForMediaSearchQuery(query);
}

std::optional<QList<std::shared_ptr<TWManagedConceptualMedium>>>
LibraryDocumentSearchHelper::resultsForMediaSearchString(const QString &searchString)
{
    const std::optional<QList<TWMediaSearchIndexEntry>> entries =
        resultsForMediaSearchQuery(TWMediaSearchQuery(searchString));
    if (!entries)
        return std::nullopt;
    QList<std::shared_ptr<TWManagedConceptualMedium>> media;
    LibraryDocument *document = libraryDocument();
    TWLibraryManagedObjectContext *context = document ? document->libraryManagedObjectContext() : nullptr;
    if (!context)
        return media;
    media.reserve(entries->size());
    for (const TWMediaSearchIndexEntry &entry : *entries) {
        // An item deleted since the index last heard of it is simply left out.
        if (auto medium = context->managedObjectWithUUIDString<TWManagedConceptualMedium>(entry.uuidString()))
            media.append(std::move(medium));
    }
    return media;
}

bool LibraryDocumentSearchHelper::filterSearchEnabled() const
{
    return foundation::UserDefaults::standard().boolForKey(TWFilterSearchEnabledDefaultsKey);
}

void LibraryDocumentSearchHelper::setFilterSearchEnabled(bool enabled)
{
    if (enabled == filterSearchEnabled())
        return;
    foundation::UserDefaults::standard().setBoolForKey(enabled, TWFilterSearchEnabledDefaultsKey);
    emit filterSearchEnabledChanged(enabled);
}

const TWMediaSearchQuery &LibraryDocumentSearchHelper::searchQuery() const
{
    static const TWMediaSearchQuery noQuery;
    return m_searchQuery ? *m_searchQuery : noQuery;
}

void LibraryDocumentSearchHelper::setSearchQuery(const TWMediaSearchQuery &query)
{
    if (query == searchQuery())
        return;
    m_searchQuery = std::make_unique<TWMediaSearchQuery>(query);
    emit searchQueryChanged();
}
