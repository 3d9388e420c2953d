#pragma once

#include "TWFTPOperation.h"

// Removes a folder tree: every entry of deepDirectoryDictionary() (a deep listing of the folder), depth first, then
// the folder itself, whose own removal may fail without failing the operation. Same thread rules as TWFTPOperation.
class TWFTPDeleteDirectoryOperation : public TWFTPOperation {
public:
    const QVariantMap &deepDirectoryDictionary() const { return m_deepDirectoryDictionary; }
    void setDeepDirectoryDictionary(const QVariantMap &dictionary) { m_deepDirectoryDictionary = dictionary; }

protected:
    void main() override;
    QString _errorLocalizedActivityDescriptionFormat() const override;

private:
    QVariantMap m_deepDirectoryDictionary;
};
