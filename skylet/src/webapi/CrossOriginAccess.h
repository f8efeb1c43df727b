#pragma once

#include <QList>
#include <QPair>
#include <QString>

namespace Ux {
namespace Net {
namespace Http {
class AbstractHttpRequest;
} // namespace Http
} // namespace Net
} // namespace Ux

namespace Skylet {

// Whether a browser may hand the answer of one request of the local API to the page that sent
// it, and the headers that tell the browser so. Pages call the API with their browser's fetch
// from another origin, which reads an answer only when the answer names the page. Readable are
// the answers of the v4 routes to a page the agent accepts: a loopback or trusted page, or one
// the user allowed in a host question during this run. Who may start transfers is decided
// elsewhere, by the page-host approval; this decides only who may read.
class CrossOriginAccess
{
public:
    using Header = QPair<QString, QString>;

    // How long a browser may keep a preflight's answer.
    static constexpr int PREFLIGHT_MAX_AGE_S = 600;

    CrossOriginAccess() = default;
    // Reads the request's Origin and preflight headers and the mount it was routed to.
    explicit CrossOriginAccess(const Ux::Net::Http::AbstractHttpRequest* request);

    // The browser asks before sending a request it may not send unasked: OPTIONS with
    // Access-Control-Request-Method on a readable route.
    bool isPreflight() const { return _preflight; }
    // Decided when asked: a host question may have allowed the page since the request came.
    bool isAllowed() const;
    // The Origin exactly as the page sent it; empty when it sent none or several that differ.
    QString origin() const { return _origin; }

    // The host a page's Origin or Referer names, in the host lists' canonical form, without its
    // port; "" for "null" (sandboxed frames, local files) and for anything that is no URL with a
    // host.
    static QString pageHostOf(const QString& url);
    // The page that sent the request: what Origin names, or Referer when there is no Origin.
    // False when neither came; *host is "" when the header names no host, also when it came
    // several times with differing values.
    static bool findPageHost(const Ux::Net::Http::AbstractHttpRequest* request, QString* host);

    // For an answer: the page's own origin and Vary, or nothing when the page may not read.
    QList<Header> answerHeaders() const;
    // For the answer of an allowed preflight: the answer headers and what may be sent.
    QList<Header> preflightHeaders() const;

private:
    QString _origin;
    QString _host;
    bool _readableRoute = false;
    bool _preflight = false;
    bool _privateNetwork = false;
};

} // namespace Skylet
