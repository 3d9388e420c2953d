#pragma once

#include <QtWebEngineCore/QWebEngineUrlSchemeHandler>

class QWebEngineProfile;

namespace BK {

// Answers the "bkdatasource" requests of a web engine profile from the data sources registered for their hosts.
// Owned by the profile it is installed in; main thread.
class DataSourceURLSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT

public:
    // Makes the scheme known to the web engine. Only takes effect before the application object exists.
    static void registerScheme();
    // Gives the profile its handler unless it has one already.
    static void installInProfile(QWebEngineProfile *profile);

    void requestStarted(QWebEngineUrlRequestJob *job) override;

private:
    explicit DataSourceURLSchemeHandler(QObject *parent) : QWebEngineUrlSchemeHandler(parent) {}
};

} // namespace BK
