/*
 * Answers a custom URL scheme inside Qt WebEngine. The scheme is registered at startup, before the
 * application object exists, and a handler is then installed in each profile that needs it. Each
 * request is wrapped in an adapter and given to a protocol object, which answers through that
 * adapter.
 */
#include "DataSourceURLSchemeHandler.h"

#include "BKDataSourceBasedURLProtocol.h"

#include <QtCore/QBuffer>
#include <QtCore/QPointer>
#include <QtWebEngineCore/QWebEngineProfile>
#include <QtWebEngineCore/QWebEngineUrlRequestJob>
#include <QtWebEngineCore/QWebEngineUrlScheme>

namespace BK {

namespace {

// The engine deletes its job when the page gives up on the request; later answers then go nowhere.
class WebEngineURLRequestJob : public URLRequestJob {
public:
    // The URL is copied now so that requestURL() still works after the engine has deleted the job.
    explicit WebEngineURLRequestJob(QWebEngineUrlRequestJob *job) : _job(job), _url(job->requestUrl()) {}

    QUrl requestURL() const override { return _url; }

    void reply(const QByteArray &contentType, const QByteArray &data) override
    {
        if (!_job)
            return;
        // The engine reads the body after this call returns, so the job owns it.
        auto *body = new QBuffer(_job);
        // QBuffer ignores setData() while open, so the data goes in first.
        body->setData(data);
        body->open(QIODevice::ReadOnly);
        _job->reply(contentType, body);
    }

    void failNotFound() override
    {
        if (_job)
            _job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    }

private:
    QPointer<QWebEngineUrlRequestJob> _job;
    QUrl _url;
};

} // namespace

void DataSourceURLSchemeHandler::registerScheme()
{
    QWebEngineUrlScheme scheme(BKDataSourceBasedURLProtocolScheme.toLatin1());
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    QWebEngineUrlScheme::registerScheme(scheme);
}

void DataSourceURLSchemeHandler::installInProfile(QWebEngineProfile *profile)
{
    const QByteArray scheme = BKDataSourceBasedURLProtocolScheme.toLatin1();
    // A repeated call for one profile keeps the handler already there.
    if (!profile->urlSchemeHandler(scheme))
        profile->installUrlSchemeHandler(scheme, new DataSourceURLSchemeHandler(profile));
}

void DataSourceURLSchemeHandler::requestStarted(QWebEngineUrlRequestJob *job)
{
    auto protocol = std::make_shared<BKDataSourceBasedURLProtocol>(std::make_shared<WebEngineURLRequestJob>(job));
    // A weak pointer keeps this connection from prolonging the protocol's life; once
    // requestStarted returns, it lives only if something else holds it.
    connect(job, &QObject::destroyed, this, [weakProtocol = std::weak_ptr(protocol)] {
        if (const auto protocol = weakProtocol.lock())
            protocol->stopLoading();
    });
    protocol->startLoading();
}

} // namespace BK
