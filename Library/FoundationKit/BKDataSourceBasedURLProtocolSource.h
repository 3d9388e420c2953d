#pragma once

#include <memory>

class BKDataSourceBasedURLProtocol;

// An object that answers the requests of one virtual host of the "bkdatasource" scheme, through the protocol's
// client, from what it holds in memory and never from the file system. It should look at the protocol's `stopped`
// before and while it answers. Called on the thread that started the request; it may keep the protocol and answer
// later.
class BKDataSourceBasedURLProtocolSource {
public:
    virtual ~BKDataSourceBasedURLProtocolSource() = default;

    virtual void startLoadingForURLProtocol(const std::shared_ptr<BKDataSourceBasedURLProtocol> &protocol) = 0;
};
