/*
 * Runs a library window whose online lookups are answered from memory, so a test can type a search
 * and inspect both the queries sent and the rows shown. SetUp puts the recording catalogue in
 * place, and showWindow must run before window, field or type are used. Lookups call the catalogue
 * on their own threads while the test reads it from the main thread, so the query list and the
 * error are kept behind a mutex. Results come back through the event loop, which is why the
 * waiting helpers keep it turning.
 */
#pragma once

#include "OpenLibraryDocumentFixture.h"

#include "CatalogueSource.h"
#include "FetchRequest.h"
#include "LibraryDocumentSearchHelper.h"
#include "OperationQueue.h"
#include "TWCatalogueMediaTypes.h"
#include "TWFetchDisambiguationsOperation.h"
#include "UndoManager.h"
#include "Popover.h"
#include "TWCreateMediumOperation.h"
#include "TWDocumentWindowController.h"
#include "TWLibraryManagedObjectContext.h"
#include "TWLibraryWindow.h"
#include "TWManagedSearchResultFromStore.h"
#include "TWMediaSearchField.h"
#include "TWMediaSearchQuery.h"
#include "TWSearchResultsTableRowObject.h"
#include "TWSearchResultsTableView.h"
#include "TWSearchResultsViewController.h"
#include "TWTitlebarAccessoryViewController.h"
#include "UserDefaults.h"

#include <QtCore/QMutex>
#include <QtCore/QSemaphore>
#include <QtCore/QSettings>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

// The online store as the lookups see it, answering from memory: it records every query and answers pages of
// results numbered from the page index; a test may hold answers back until it lets them go. Lookup threads.
class RecordingCatalogue : public CatalogueSource {
public:
    CatalogueResult fetch(const CatalogueQuery &query) override
    {
        {
            // Recorded before the wait at the gate, so a test can see that a query has arrived
            // while its answer is still held. The lock ends with this block, because a thread that
            // slept at the gate with the mutex would block queryCount and lastQuery.
            QMutexLocker lock(&mutex);
            queries.append(query);
        }
        if (holdAnswers)
            gate.acquire();
        // Taken again only after the gate, so an error set while the answer was held back still
        // applies to it.
        QMutexLocker lock(&mutex);
        CatalogueResult result;
        result.error = error;
        // A failed answer carries the error alone, with no items and no totals filled in.
        if (!error.isNull())
            return result;
        QList<QVariantMap> items;
        for (int i = 0; i < resultsPerPage; ++i) {
            // Numbers run on from page to page. With two results per page, page index 2 gives 2 *
            // 2 + 0 + 1 = 5 and then 6, so the first item there is B000000005, titled Online
            // Result 5.
            const qint64 number = query.fetchPageIndex * resultsPerPage + i + 1;
            items.append({{QStringLiteral("asin"), QStringLiteral("B%1").arg(number, 9, 10, QLatin1Char('0'))},
                          {QStringLiteral("title"), QStringLiteral("Online Result %1").arg(number)},
                          {QStringLiteral("countryCode"), query.countryCode},
                          {QStringLiteral("type"), QStringLiteral("Book")}});
        }
        result.itemDictionaries = items;
        result.totalPages = totalPages;
        result.totalResults = totalPages * resultsPerPage;
        return result;
    }

    qsizetype queryCount() const
    {
        QMutexLocker lock(&mutex);
        return queries.size();
    }
    CatalogueQuery lastQuery() const
    {
        QMutexLocker lock(&mutex);
        // With no queries yet the index is -1, and value answers with a default-constructed query
        // instead of failing.
        return queries.value(queries.size() - 1);
    }
    void setError(const foundation::Error &newError)
    {
        QMutexLocker lock(&mutex);
        error = newError;
    }

    // Guards queries and error. It is mutable so that the const readers can lock it too.
    mutable QMutex mutex;
    QList<CatalogueQuery> queries;
    int resultsPerPage = 2;
    qint64 totalPages = 1;
    foundation::Error error;
    // Atomic because fetch reads it without holding the mutex.
    std::atomic<bool> holdAnswers{false};
    // Starts with no permits, so each held fetch waits until a test releases one for it.
    QSemaphore gate;
};

// A library window shown at a known size over a fresh library, with the online store answered by a
// RecordingCatalogue.
struct SearchPopoverFixture : OpenLibraryDocumentFixture {
    std::shared_ptr<RecordingCatalogue> catalogue = std::make_shared<RecordingCatalogue>();

    static QSettings savedWindowState()
    {
        // QSettings cannot be copied. Returning the temporary directly builds it in the caller's
        // variable.
        return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Brambly Kestrane"),
                         QStringLiteral("Brambly Library 3 Window State"));
    }

    static void resetSearchDefaults()
    {
        for (const QString &key : {QStringLiteral("TWFilterSearchEnabled"), QStringLiteral("TWHideAmazonSearchResults")})
            foundation::UserDefaults::standard().removeObjectForKey(key);
    }

    void SetUp() override
    {
        {
            // The inner scope destroys the settings object, which writes its values out, before
            // the base SetUp runs. Clearing first keeps window state from an earlier test out of
            // this one, and the owned items are then the saved selection.
            QSettings settings = savedWindowState();
            settings.clear();
            settings.setValue(QStringLiteral("LibraryDocument/primarySplitView/selectedSourcePersistentIdentifiers"),
                              QStringList{QStringLiteral("Library/OwnedItems")});
        }
        resetSearchDefaults();
        OpenLibraryDocumentFixture::SetUp();
        TWCreateMediumOperation::setCatalogueSourceForTesting(catalogue);
    }

    void TearDown() override
    {
        // Nothing may stay waiting at the gate.
        catalogue->holdAnswers = false;
        // The flag is lowered first so that later fetches pass straight through; the permits then
        // free those already waiting, up to a hundred. A fetch that read the flag just before it
        // changed also finds a permit left.
        catalogue->gate.release(100);
        // Done while the document still exists, since the wait asks its helper for the queue. The
        // document is checked because TearDown also runs after a SetUp that failed part way.
        if (document && document->amazonHelper())
            waitForLookups();
        OpenLibraryDocumentFixture::TearDown();
        resetSearchDefaults();
    }

    // Lookups hand their results to the main thread, so the wait serves it.
    void waitForLookups()
    {
        // An expectation, not an assertion, so TearDown goes on to the base class even when the
        // queue has not emptied within ten seconds.
        EXPECT_TRUE(QTest::qWaitFor(
            [this] { return document->amazonHelper()->lookupOperationQueue().operationCount() == 0; }, 10000));
    }

    void showWindow()
    {
        // The window belongs to the window controller, so window() can only be called after this.
        document->makeWindowControllers();
        window()->resize(1200, 700);
        window()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window()));
        QCoreApplication::processEvents();
    }

    // Builds the index of the items made so far and waits until it answers.
    void buildIndex()
    {
        // The words of the query below do not matter. Only the optional counts: once it holds a
        // value, even an empty result, the index is answering.
        helper()->createMediaSearchIndexIfNecessary();
        ASSERT_TRUE(QTest::qWaitFor(
            [this] { return helper()->resultsForMediaSearchQuery(TWMediaSearchQuery("anything")).has_value(); },
            10000));
        QCoreApplication::processEvents();
    }

    TWLibraryWindow *window() const { return document->windowController()->window(); }
    LibraryDocumentSearchHelper *helper() const { return document->searchHelper(); }
    TWMediaSearchField *field() const
    {
        // Null if the accessory holds a search field of another class.
        return qobject_cast<TWMediaSearchField *>(
            document->windowController()->outlets().titlebarAccessoryViewController->searchField());
    }
    TWSearchResultsViewController *results() const { return helper()->searchResultsViewController(); }

    // Types into the field as the user does: the field has the focus, one key after another.
    void type(const QString &text, int delayMilliseconds = -1)
    {
        // The key events go straight to the field, but it is made first responder beforehand so
        // that it also has the focus. A delay of -1 leaves the pace between keys to Qt Test's
        // default.
        window()->makeFirstResponder(field());
        QTest::keyClicks(field(), text, Qt::NoModifier, delayMilliseconds);
        QCoreApplication::processEvents();
    }

    // The rows' cell identifiers, in order.
    QStringList rowIdentifiers() const
    {
        QStringList identifiers;
        // Without a results controller the list stays empty, so a test can compare against an
        // empty list without checking for null.
        if (results())
            for (qsizetype row = 0; row < results()->contentRowCount(); ++row)
                identifiers.append(results()->cellIdentifierAtRow(row));
        return identifiers;
    }

    qsizetype storeResultCount() const
    {
        // Counts the managed objects in the library's context and not the rows on screen, so it
        // can be compared separately with what rowIdentifiers reports.
        coredata::FetchRequest request(TWManagedSearchResultFromStore::classObject().entityName());
        foundation::Error error;
        return document->libraryManagedObjectContext()->executeFetchRequest(request, &error).size();
    }
};
