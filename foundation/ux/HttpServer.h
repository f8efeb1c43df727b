#pragma once

#include "AbstractHttpServer.h"
#include "HttpLimits.h"
#include "PeerSocket.h"

#include <QHostAddress>
#include <QList>
#include <QTcpServer>

#include <functional>
#include <memory>
#include <optional>

class QTcpSocket;

namespace Ux {
namespace Net {
namespace Http {

class BodyBudget;
class HttpConnection;

// The listening server: one HttpConnection per accepted socket, each answered once and closed.
// Any local user can reach a loopback port, so only sockets whose other end belongs to our own
// user are served.
class HttpServer : public AbstractHttpServer
{
    Q_OBJECT
public:
    // The socket at the other end of an accepted socket with its owner, none when unknown.
    using OwnerLookup = std::function<std::optional<Ux::Net::PeerSocket>(const QTcpSocket&)>;

    explicit HttpServer(QObject* parent = nullptr);
    // Closes what is still open, so no connection outlives its server.
    ~HttpServer() override;

    bool listen(const QHostAddress& address, quint16 port);
    bool isListening() const { return _listener.isListening(); }
    QHostAddress serverAddress() const { return _listener.serverAddress(); }
    quint16 serverPort() const { return _listener.serverPort(); }
    // Ends every live connection and stops listening. Answers already written get CloseDrainMs
    // in all to reach their clients.
    void close();

    // The time-out of requests accepted from now on (RequestTimeoutMs); tests shorten it.
    void setRequestTimeout(int ms) { _requestTimeout = ms; }
    // The time requests accepted from now on have for their head (HeadTimeoutMs).
    void setHeadTimeout(int ms) { _headTimeout = ms; }
    // How long answers accepted from now on may wait for their clients (AnswerTimeoutMs).
    void setAnswerTimeout(int ms) { _answerTimeout = ms; }
    // The announced body bytes of the requests in flight, taken from BodyBudgetLimit.
    qint64 bodyBytesInFlight() const;
    // How many connections may be live (MaxLiveConnections); tests lower it.
    void setMaxConnections(int count) { _maxConnections = count; }
    int connectionCount() const { return int(_connections.size()); }
    // For tests: replaces the kernel's answer.
    void setOwnerLookup(OwnerLookup lookup) { _ownerLookup = std::move(lookup); }

    Ux::Net::Http::IHandler* processRequest(Ux::Net::Http::AbstractHttpRequest* request,
                                            Ux::Net::Http::AbstractHttpResponse* response) override;

private Q_SLOTS:
    void onNewConnection();
    void onDisconnected(Ux::Net::Http::HttpConnection* connection);

private:
    bool isOwnUsers(const QTcpSocket& socket) const;
    void refuse(QTcpSocket* socket);
    void refuseStranger(QTcpSocket* socket);

    QTcpServer _listener;
    QList<HttpConnection*> _connections;
    QString _serverSoftware;
    int _requestTimeout = RequestTimeoutMs;
    int _headTimeout = HeadTimeoutMs;
    int _answerTimeout = AnswerTimeoutMs;
    std::shared_ptr<BodyBudget> _bodyBudget;
    int _maxConnections = MaxLiveConnections;
    OwnerLookup _ownerLookup;
    // Ours for the life of the process: asked once, not for every connection.
    const uint _ownUid;
    // What processRequest tells every request about the listening socket, made once a listen.
    QString _serverAddressText;
    QString _serverPortText;
    // Set by the first refusal, cleared once a slot is free: one Warning per flood.
    bool _refusing = false;
    // Set by the first stranger refused, cleared by the next own connection: one Warning per
    // burst.
    bool _refusingStrangers = false;
};

} // namespace Http
} // namespace Net
} // namespace Ux
