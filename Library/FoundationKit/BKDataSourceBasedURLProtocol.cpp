/*
 * Routes requests of the in-memory scheme to data sources through one process-wide table keyed by
 * host. setDataSource and startLoading share that table under its mutex, and the answer itself
 * comes from the data source.
 */
#include "BKDataSourceBasedURLProtocol.h"

#include <QtCore/QHash>
#include <QtCore/QMutex>

namespace {

struct DataSourceTable {
    QMutex mutex;
    QHash<QString, std::shared_ptr<BKDataSourceBasedURLProtocolSource>> dataSourcesByHost;
};

DataSourceTable &dataSourceTable()
{
    // Built on first use, which C++ guarantees happens once even when several threads arrive
    // together.
    static DataSourceTable table;
    return table;
}

} // namespace

BKDataSourceBasedURLProtocol::BKDataSourceBasedURLProtocol(std::shared_ptr<BK::URLRequestJob> client)
    : _client(std::move(client))
{}

bool BKDataSourceBasedURLProtocol::canInitWithRequest(const QUrl &url)
{
    return url.scheme() == BKDataSourceBasedURLProtocolScheme;
}

void BKDataSourceBasedURLProtocol::setDataSource(std::shared_ptr<BKDataSourceBasedURLProtocolSource> dataSource,
                                                 const QString &virtualHostname)
{
    DataSourceTable &table = dataSourceTable();
    const QMutexLocker locker(&table.mutex);
    if (dataSource)
        table.dataSourcesByHost.insert(virtualHostname, std::move(dataSource));
    else
        table.dataSourcesByHost.remove(virtualHostname);
}

void BKDataSourceBasedURLProtocol::startLoading()
{
    std::shared_ptr<BKDataSourceBasedURLProtocolSource> dataSource;
    {
        DataSourceTable &table = dataSourceTable();
        const QMutexLocker locker(&table.mutex);
        // The copied pointer keeps the data source alive if its host is removed before the call
        // below; an unknown host yields null.
        dataSource = table.dataSourcesByHost.value(_client->requestURL().host());
    }
    // Outside the lock: the data source may register or remove hosts while it answers.
    if (_stopped)
        return;
    if (dataSource)
        dataSource->startLoadingForURLProtocol(shared_from_this());
    else
        _client->failNotFound();
}

void BKDataSourceBasedURLProtocol::stopLoading()
{
    // Only raises the flag: a data source already at work has to notice it through stopped().
    _stopped = true;
}
