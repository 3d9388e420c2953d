#pragma once

#include "BKDataSourceBasedURLProtocolSource.h"
#include "URLRequestJob.h"

#include <QtCore/QString>

#include <atomic>
#include <memory>

inline const QString BKDataSourceBasedURLProtocolScheme = QStringLiteral("bkdatasource");

// One request of the "bkdatasource" scheme, handed to the data source registered for the URL's host, so a web view
// can show pages that exist only in memory. The class-wide table of data sources may be changed from any thread;
// a request is started and stopped on the thread of its job. Made with std::make_shared, since the data source
// may keep the request to answer it later.
class BKDataSourceBasedURLProtocol : public std::enable_shared_from_this<BKDataSourceBasedURLProtocol> {
public:
    explicit BKDataSourceBasedURLProtocol(std::shared_ptr<BK::URLRequestJob> client);

    // Exactly the "bkdatasource" scheme; the comparison is case-sensitive.
    static bool canInitWithRequest(const QUrl &url);
    // Replaces the data source of the host; nullptr removes it.
    static void setDataSource(std::shared_ptr<BKDataSourceBasedURLProtocolSource> dataSource,
                              const QString &virtualHostname);

    BK::URLRequestJob &client() const { return *_client; }
    bool stopped() const { return _stopped; }

    // Hands the request to its host's data source unless it was stopped; a host without one fails it as not found,
    // so the page does not wait for an answer that never comes.
    void startLoading();
    void stopLoading();

private:
    std::shared_ptr<BK::URLRequestJob> _client;
    std::atomic_bool _stopped = false;
};
