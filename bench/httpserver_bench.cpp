// The embedded HTTP server with a trivial handler, for load tools: every request is answered
// 200 with the same 60-byte JSON body. Prints "port <n>" once listening on 127.0.0.1.
#include <ux/AbstractHttpRequest.h>
#include <ux/AbstractHttpResponse.h>
#include <ux/HandlerFactory.h>
#include <ux/HttpServer.h>
#include <ux/IHandler.h>
#include <ux/StatusCode.h>

#include <QCoreApplication>

#include <cstdio>

using namespace Ux::Net::Http;

namespace {

const QString Body = QStringLiteral("{\"status\":\"ok\",\"agent\":\"skylet\",\"note\":\"sixty bytes of jso\"}");

class JsonHandler : public IHandler
{
public:
    // The connection comes first because answer() may emit at once, and a signal emitted before it
    // would be lost. An unfinished request is answered when it signals complete.
    void process(AbstractHttpRequest* request, AbstractHttpResponse* response) override
    {
        connect(this, &IHandler::sendResponse, response, &AbstractHttpResponse::onResponseReceived);
        if (request->isComplete())
            answer();
        else
            connect(request, &AbstractHttpRequest::complete, this, &JsonHandler::answer);
    }
    void cancel() override {}

private:
    void answer() { Q_EMIT sendResponse(StatusCode::Ok, Body); }
};

class JsonFactory : public HandlerFactory
{
public:
    // A new handler for each call, since process() ties its signal to one response; a shared
    // handler would also signal the earlier ones.
    IHandler* create() override { return new JsonHandler; }
};

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // A missing or unreadable argument, or one above 65535, gives 0, so the port printed below is
    // read back from the server.
    const quint16 port = argc > 1 ? QString::fromLocal8Bit(argv[1]).toUShort() : 0;
    HttpServer server;
    server.registerHandler(QStringLiteral("/"), new JsonFactory);
    if (!server.listen(QHostAddress::LocalHost, port))
        return 1;
    std::printf("port %u\n", unsigned(server.serverPort()));
    std::fflush(stdout);
    return app.exec();
}
