#pragma once

#include "TWFTPOperation.h"

#include <optional>

// Uploads data() as the file the subpath names, or makes the folder when the subpath ends in "/" (then without
// data). Same thread rules as TWFTPOperation.
class TWFTPPutDataOperation : public TWFTPOperation {
public:
    const std::optional<QByteArray> &data() const { return m_data; }
    void setData(std::optional<QByteArray> data) { m_data = std::move(data); }

protected:
    void main() override;
    QString _errorLocalizedActivityDescriptionFormat() const override;

private:
    std::optional<QByteArray> m_data;
};
