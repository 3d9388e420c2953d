#pragma once

#include "TWManagedPublishingSite.h"

// The site the editor fills in before a real site exists (the "New Site" entry): plain values, no store. Lives as
// long as the entry that holds it. Main thread.
class TWGhostedPublishingSite : public TWManagedPublishingSiteProtocol {
public:
    QString name() const override { return m_name; }
    void setName(const QString &name) override { m_name = name; }
    QUrl URL() const override { return m_URL; }
    // The password is left out, as for a stored site.
    void setURL(const QUrl &url) override;
    QUrl viewingURL() const override { return m_viewingURL; }
    void setViewingURL(const QUrl &url) override;
    TWPublishMethod publishMethod() const override { return TWManagedPublishingSite::publishMethodForURL(m_URL); }

private:
    QString m_name;
    QUrl m_URL;
    QUrl m_viewingURL;
};
