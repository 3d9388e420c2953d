#pragma once

class TWFTPPublishFileWrapperOperation;

// Told by the site mirror how it goes; called on the mirror's thread.
class TWFTPOperationDelegate {
public:
    virtual ~TWFTPOperationDelegate() = default;
    virtual void ftpPublishFileWrapperHadProgress(TWFTPPublishFileWrapperOperation &operation) = 0;
    virtual void ftpPublishFileWrapperDidAbort(TWFTPPublishFileWrapperOperation &operation) = 0;
    virtual void ftpPublishFileWrapperDidEnd(TWFTPPublishFileWrapperOperation &operation) = 0;
};
