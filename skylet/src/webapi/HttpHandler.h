#pragma once

#include <ux/IHandler.h>

#include <QString>
#include <QVariantMap>

namespace Ux {
namespace Net {
namespace Http {
class AbstractHttpRequest;
class AbstractHttpResponse;
} // namespace Http
} // namespace Net
} // namespace Ux

namespace Skylet {

// One request of the local API: the base of every handler there, and itself the handler of the
// agent's own commands. The finished request becomes one call of processPath, which every
// handler answers exactly once through respond.
class HttpHandler : public Ux::Net::Http::IHandler
{
    Q_OBJECT

public:
    HttpHandler();
    ~HttpHandler() override;

    void process(Ux::Net::Http::AbstractHttpRequest* request,
                 Ux::Net::Http::AbstractHttpResponse* response) override;
    // The client is gone: nothing is answered any more.
    void cancel() override;
    // A copy without the request's secrets; only the top level is looked at.
    virtual QVariantMap stripPasswords(QVariantMap map);

    // Maps the request's credential members into transfer properties; false with *code 406 and
    // *error at the first member refused. No secret reaches the log.
    virtual bool parseAuthentication(QVariantMap request, QVariantMap* properties, quint16* code,
                                     QString* error);

    // Sends the answer, with the error object for codes other than 200 and 202; data is changed
    // in place. Only the first call of a request answers.
    virtual void respond(QVariantMap& data, quint16 code, QString userMessage, bool log);

    // The API version a handler stamps on the transfers it creates.
    QString apiVersion() const { return _apiVersion; }

protected Q_SLOTS:
    virtual void processPath(QString method, QString path, QString requestString);

protected:
    QString _apiVersion = QStringLiteral("1");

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

    void onVersion(const Call& call);
    void onExit(const Call& call);

    bool _cancelled = false;
    bool _responded = false;
};

} // namespace Skylet
