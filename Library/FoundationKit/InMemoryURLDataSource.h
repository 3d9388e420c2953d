#pragma once

#include "BKDataSourceBasedURLProtocolSource.h"

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QMutex>
#include <QtCore/QString>

namespace BK {

// A data source of the "bkdatasource" scheme serving pages held in memory, such as a site previewed before it is
// uploaded. A request's path names an entry exactly ("bkdatasource://host/a/b.html" is the entry "a/b.html");
// any other path is not found, so no request ever reaches the file system. Any thread.
class InMemoryURLDataSource : public BKDataSourceBasedURLProtocolSource {
public:
    void setEntry(const QString &path, const QByteArray &contentType, const QByteArray &data);
    void removeAllEntries();

    void startLoadingForURLProtocol(const std::shared_ptr<BKDataSourceBasedURLProtocol> &protocol) override;

private:
    struct Entry {
        QByteArray contentType;
        QByteArray data;
    };

    QMutex _mutex;
    QHash<QString, Entry> _entries;
};

} // namespace BK
