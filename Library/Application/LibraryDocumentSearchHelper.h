#pragma once

#include "LibraryDocumentHelper.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <chrono>
#include <memory>
#include <optional>

class TWManagedConceptualMedium;
class TWMediaSearchIndexEntry;
class TWMediaSearchIndexKeeper;
class TWMediaSearchQuery;

namespace foundation {
class Timer;
}

// The document's search field, results popover and spoken search (the item views fill these in), and the
// in-memory search index of every item behind them: built in the background three seconds after the document
// opens, kept current as items change, and asked without making the user wait. Created fourth of the six helpers,
// invalidated fourth. Main thread only.
class LibraryDocumentSearchHelper : public LibraryDocumentHelper {
    Q_OBJECT
public:
    // How long after the helper is made the index is built, unless a query asked for it earlier.
    static constexpr std::chrono::seconds mediaSearchIndexCreationDelay{3};

    explicit LibraryDocumentSearchHelper(LibraryDocument *libraryDocument = nullptr);
    ~LibraryDocumentSearchHelper() override;

    // Drops the index and stops keeping it; queries then find nothing.
    void invalidate() override;

    bool popoverIsVisible() const { return false; }

    // Filter mode: the shown shelf also filters its items by the query (user default "TWFilterSearchEnabled").
    static inline const QString TWFilterSearchEnabledDefaultsKey = QStringLiteral("TWFilterSearchEnabled");
    bool filterSearchEnabled() const;
    void setFilterSearchEnabled(bool enabled);
    // The parsed text of the window's search field.
    const TWMediaSearchQuery &searchQuery() const;
    void setSearchQuery(const TWMediaSearchQuery &query);

    void createMediaSearchIndexIfNecessary();
    // The ranked result entries, or nothing while the index is being built or updated: ask again on
    // "LibraryDocumentSearchIndexDidUpdate" (posted with this helper as the object).
    std::optional<QList<TWMediaSearchIndexEntry>> resultsForMediaSearchQuery(const TWMediaSearchQuery &query);
    // The same for the text of the search field, as the items themselves, best first.
    std::optional<QList<std::shared_ptr<TWManagedConceptualMedium>>>
    resultsForMediaSearchString(const QString &searchString);

    // For tests and diagnostics; null once invalidated.
    TWMediaSearchIndexKeeper *mediaSearchIndexKeeper() const { return m_mediaSearchIndexKeeper.get(); }

signals:
    void filterSearchEnabledChanged(bool enabled);
    void searchQueryChanged();

private:
    std::unique_ptr<TWMediaSearchQuery> m_searchQuery;
    std::shared_ptr<TWMediaSearchIndexKeeper> m_mediaSearchIndexKeeper;
    std::shared_ptr<foundation::Timer> m_mediaSearchIndexCreationTimer;
};
