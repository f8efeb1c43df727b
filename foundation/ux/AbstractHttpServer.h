#pragma once

#include <QHash>
#include <QObject>
#include <QString>

namespace Ux {
namespace Net {
namespace Http {

class AbstractHttpRequest;
class AbstractHttpResponse;
class ErrorHandlerFactory;
class HandlerFactory;
class IHandler;

// The routing half of the server: handler factories mounted on paths; a request goes to the
// factory whose mount path is the longest prefix of whole path segments.
class AbstractHttpServer : public QObject
{
    Q_OBJECT
public:
    explicit AbstractHttpServer(QObject* parent = nullptr);
    ~AbstractHttpServer() override;

public Q_SLOTS:
    // Returns the handler that now serves the request (never null: failures get an ErrorHandler
    // that answers with their status).
    virtual Ux::Net::Http::IHandler* processRequest(Ux::Net::Http::AbstractHttpRequest* request,
                                                    Ux::Net::Http::AbstractHttpResponse* response);
    // The path is kept as given: it must begin with "/" and not end with "/" (except "/").
    // Takes the factory over on success; false when the path is taken (the caller keeps it).
    virtual bool registerHandler(const QString& path, Ux::Net::Http::HandlerFactory* factory);

Q_SIGNALS:
    // Right before the handler's process: a handler may run a nested event loop there, and
    // whoever must cancel it meanwhile needs to know it before processRequest returns.
    void handlerCreated(Ux::Net::Http::AbstractHttpRequest* request,
                        Ux::Net::Http::IHandler* handler);

private:
    IHandler* answerWithStatus(AbstractHttpRequest* request, AbstractHttpResponse* response,
                               quint16 status);
    void startHandler(IHandler* handler, AbstractHttpRequest* request,
                      AbstractHttpResponse* response);

    QHash<QString, HandlerFactory*> _handlers;
    ErrorHandlerFactory* _errorFactory;
};

} // namespace Http
} // namespace Net
} // namespace Ux
