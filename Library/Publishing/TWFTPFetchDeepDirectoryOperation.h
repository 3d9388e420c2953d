#pragma once

#include "TWFTPOperation.h"

// Lists a folder tree: results() maps each file's name to its record, and each folder's name with "/" to its record and
// without to its own tree, recursively. Same thread rules as TWFTPOperation.
class TWFTPFetchDeepDirectoryOperation : public TWFTPOperation {
protected:
    void main() override;
    QString _errorLocalizedActivityDescriptionFormat() const override;
};
