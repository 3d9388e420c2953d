#pragma once

#include "TWFTPOperation.h"

// Removes the file the subpath names, or the empty folder when it ends in "/". Same thread rules as TWFTPOperation.
class TWFTPDeleteFileOperation : public TWFTPOperation {
protected:
    void main() override;
    QString _errorLocalizedActivityDescriptionFormat() const override;
};
