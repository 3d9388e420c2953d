/*
 * Keeps pages in a locked hash table and answers each request by looking up its decoded URL path,
 * replying with the stored type and data or reporting not found.
 */
#include "InMemoryURLDataSource.h"

#include "BKDataSourceBasedURLProtocol.h"

#include <optional>

namespace BK {

void InMemoryURLDataSource::setEntry(const QString &path, const QByteArray &contentType, const QByteArray &data)
{
    const QMutexLocker locker(&_mutex);
    _entries.insert(path, Entry{contentType, data});
}

void InMemoryURLDataSource::removeAllEntries()
{
    const QMutexLocker locker(&_mutex);
    _entries.clear();
}

void InMemoryURLDataSource::startLoadingForURLProtocol(const std::shared_ptr<BKDataSourceBasedURLProtocol> &protocol)
{
    QString path = protocol->client().requestURL().path(QUrl::FullyDecoded);
    // Entries are keyed without the leading slash that a URL path carries; one slash is dropped.
    if (path.startsWith(u'/'))
        path.remove(0, 1);
    // Copied out so that the lock is released before the client is called.
    std::optional<Entry> entry;
    {
        const QMutexLocker locker(&_mutex);
        const auto found = _entries.constFind(path);
        if (found != _entries.constEnd())
            entry = *found;
    }
    if (protocol->stopped())
        return;
    if (entry)
        protocol->client().reply(entry->contentType, entry->data);
    else
        protocol->client().failNotFound();
}

} // namespace BK
