#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QUrl>

namespace BK {

// One request of an in-process URL scheme as its answerer sees it: the URL asked for and the ways to answer it.
// The web engine's request job stands behind it in the application, a recording fake in tests. At most one answer
// counts; answers after the request was cancelled go nowhere. Called on the thread that started the request.
class URLRequestJob {
public:
    virtual ~URLRequestJob() = default;

    virtual QUrl requestURL() const = 0;
    virtual void reply(const QByteArray &contentType, const QByteArray &data) = 0;
    virtual void failNotFound() = 0;
};

} // namespace BK
