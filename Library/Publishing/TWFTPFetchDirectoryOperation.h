#pragma once

#include "TWFTPOperation.h"

// Lists one folder: results() is the listing (entry name, a folder's with "/", to its record). Same thread rules as
// TWFTPOperation.
class TWFTPFetchDirectoryOperation : public TWFTPOperation {
protected:
    void main() override;
    QString _errorLocalizedActivityDescriptionFormat() const override;
};
