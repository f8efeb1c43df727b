#pragma once

#include "webapi/CrossOriginAccess.h"

#include <ux/IHandler.h>

#include <QPointer>
#include <QString>
#include <QVariantMap>

class QTimer;

namespace Ux {
namespace Net {
namespace Http {
class AbstractHttpRequest;
class AbstractHttpResponse;
} // namespace Http
} // namespace Net
} // namespace Ux

namespace Skylet {

class Transfer;

// One request of the local API: the base of every handler there, and itself the handler of the
// agent's own commands. The finished request becomes one call of processPath, which every
// handler answers exactly once through respond.
class HttpHandler : public Ux::Net::Http::IHandler
{
    Q_OBJECT

public:
    // How long a credential test may take before it is given up.
    static constexpr int CREDENTIAL_TEST_TIMEOUT_MS = 60000;

    HttpHandler();
    // Gives up a credential test still running.
    ~HttpHandler() override;

    void process(Ux::Net::Http::AbstractHttpRequest* request,
                 Ux::Net::Http::AbstractHttpResponse* response) override;
    // The client is gone: a credential test is given up, nothing is answered any more.
    void cancel() override;
    // A copy without the request's secrets; only the top level is looked at.
    virtual QVariantMap stripPasswords(QVariantMap map);

protected Q_SLOTS:
    virtual void processPath(QString method, QString path, QString requestString);
    // The answer of /authenticate, from the temporary transfer's credential test.
    virtual void onTestCredentialsResult(bool success);

public:
    // Maps the request's credential members into transfer properties; false with *code 406 and
    // *error at the first member refused. No secret reaches the log.
    virtual bool parseAuthentication(QVariantMap request, QVariantMap* properties, quint16* code,
                                     QString* error);
    // Sends the answer, with the error object for codes other than 200 and 202; data is changed
    // in place. Only the first call of a request answers.
    virtual void respond(QVariantMap& data, quint16 code, QString userMessage, bool log);

    // A start that a web page sent is also approved for that page: true when the request names
    // no page, or a loopback or trusted one. An empty page host is refused with 400, a restricted
    // one with 401 without asking; any other is left to the user (approveHost, rememberable).
    // *allowed tells whether the user allowed it just now.
    virtual bool approvePageHost(quint16* code, QString* error, bool* allowed);
    // The host of the page that sent the request (Origin, else Referer), canonical, without its
    // port; empty when the header names no host. hasPageHost is false when neither header came.
    bool hasPageHost() const { return _hasPageHost; }
    QString pageHost() const { return _pageHost; }

    // The API version a handler stamps on the transfers it creates.
    QString apiVersion() const { return _apiVersion; }
    // For credential tests started from now on; tests shorten it.
    void setCredentialTestTimeout(int ms) { _credentialTestTimeout = ms; }

protected:
    // No page named, or a loopback or trusted one: nothing to approve or refuse for the page.
    bool pagePasses();
    // The page (approvePageHost) and then the transfer's remote host, which is not asked again
    // when the user has just allowed it as the page; false when either is refused.
    bool approveHosts(QPointer<Skylet::Transfer> transfer, quint16* code, QString* error);
    // The request carries this run's authorization key, which lets it skip the host checks.
    bool hasAuthorizationKey(const QVariantMap& request);

    QString _apiVersion = QStringLiteral("1");

private Q_SLOTS:
    // The whole request is in: a browser's preflight is answered here, any other request by
    // processPath.
    void onRequestComplete(QString method, QString path, QString requestString);
    void onTestTransferStateChanged(int state);
    void onCredentialTestTimeout();

private:
    // One request of the agent commands: method upper-cased, path lower-cased, the body as text
    // and decoded (an empty map unless it is a JSON object).
    struct Call
    {
        QString method;
        QString path;
        QString body;
        QVariantMap request;
        bool decoded = false;
    };
    struct Route;
    static const Route ROUTES[];

    // 204 with what an accepted page may send, else 403; never a question, for a preflight
    // carries no body to approve.
    void answerPreflight();
    void sendHeaders(const QList<CrossOriginAccess::Header>& headers);

    void onVersion(const Call& call);
    void onExit(const Call& call);
    void onAuthenticate(const Call& call);
    // The properties of the temporary transfer, or false when an answer has refused them.
    bool mapAuthentication(const Call& call, QVariantMap* properties);
    void startCredentialTest(QPointer<Skylet::Transfer> transfer);
    // Answers /authenticate and gives the temporary transfer up.
    void answerCredentialTest(quint16 code, const QString& message);
    void disposeOfTestTransfer();

    bool _cancelled = false;
    bool _responded = false;
    bool _hasPageHost = false;
    QString _pageHost;
    CrossOriginAccess _crossOrigin;
    QPointer<Ux::Net::Http::AbstractHttpResponse> _response;
    QPointer<Skylet::Transfer> _testTransfer;
    QTimer* _credentialTestTimer = nullptr;
    int _credentialTestTimeout = CREDENTIAL_TEST_TIMEOUT_MS;
};

} // namespace Skylet
