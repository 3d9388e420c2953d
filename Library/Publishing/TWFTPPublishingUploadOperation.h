#pragma once

#include "TWFTPConnection.h"
#include "TWFTPOperationDelegate.h"
#include "TWFTPPublishFileWrapperOperation.h"
#include "TWPublishingUploadOperation.h"

// Uploads a site to an FTP or FTPS server: renders the covers into the tree (the first tenth of the progress), then
// mirrors the tree onto the site's base folder over one connection (the rest). The login comes from the saved FTP
// account that matches the site's address unless one is given. Cancelling is looked at between covers and between
// FTP requests. Thread rules of TWPublishingUploadOperation.
class TWFTPPublishingUploadOperation : public TWPublishingUploadOperation, public TWFTPOperationDelegate {
public:
    void setLogin(const TWFTPLogin &login) { m_login = login; }
    // Where the upload record of each site is kept (a folder of the library's by default).
    void setUploadRecordFolder(const QString &folder) { m_uploadRecordFolder = folder; }
    static QString defaultUploadRecordFolder();

    void ftpPublishFileWrapperHadProgress(TWFTPPublishFileWrapperOperation &operation) override;
    void ftpPublishFileWrapperDidAbort(TWFTPPublishFileWrapperOperation &operation) override;
    void ftpPublishFileWrapperDidEnd(TWFTPPublishFileWrapperOperation &operation) override;

protected:
    void main() override;

private:
    QString uploadRecordPath() const;
    TWFTPPublishFileWrapperOperation::UploadRecord readUploadRecord() const;
    void writeUploadRecord(const TWFTPPublishFileWrapperOperation::UploadRecord &record) const;

    std::optional<TWFTPLogin> m_login;
    QString m_uploadRecordFolder;
};
