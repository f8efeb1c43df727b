#pragma once

#include <bren/Json.h>

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QUrl>
#include <QVariantMap>

namespace SkyletTest {

// One answer of the local API as a web page sees it.
struct ApiReply
{
    int status = 0;
    QByteArray body;
    QByteArray allow;
    // The page that may read the answer in a browser.
    QByteArray allowOrigin;
    bool finished = false;

    QVariantMap json() const
    {
        bool ok = false;
        return Bren::Json::decode(QString::fromUtf8(body), ok).toMap();
    }
    QVariantMap error() const { return json().value(QStringLiteral("error")).toMap(); }
    QString userMessage() const { return error().value(QStringLiteral("user_message")).toString(); }
};

// A page's client of the local API on 127.0.0.1.
class ApiClient
{
public:
    explicit ApiClient(quint16 port) : _port(port) {}

    // Starts a request; the reply belongs to the client's manager.
    QNetworkReply* start(const QByteArray& method, const QString& path,
                         const QByteArray& body = QByteArray())
    {
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(_port).arg(path)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        return _manager.sendCustomRequest(request, method, body);
    }

    static ApiReply wait(QNetworkReply* reply, int timeoutMs = 30000)
    {
        ApiReply answer;
        if (!reply->isFinished()) {
            QSignalSpy finished(reply, &QNetworkReply::finished);
            finished.wait(timeoutMs);
        }
        answer.finished = reply->isFinished();
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answer.allow = reply->rawHeader("Allow");
        answer.allowOrigin = reply->rawHeader("Access-Control-Allow-Origin");
        answer.body = reply->readAll();
        reply->deleteLater();
        return answer;
    }

    ApiReply send(const QByteArray& method, const QString& path,
                  const QByteArray& body = QByteArray(), int timeoutMs = 30000)
    {
        return wait(start(method, path, body), timeoutMs);
    }

    // Raw bytes for what a well-behaved client would never send; everything the server answers
    // until it closes.
    QByteArray exchangeRaw(const QByteArray& bytes, int timeoutMs = 30000)
    {
        QTcpSocket socket;
        QByteArray answer;
        QObject::connect(&socket, &QIODevice::readyRead, [&] { answer += socket.readAll(); });
        QSignalSpy closed(&socket, &QTcpSocket::disconnected);
        socket.connectToHost(QHostAddress::LocalHost, _port);
        socket.write(bytes);
        if (socket.state() != QAbstractSocket::UnconnectedState && !closed.wait(timeoutMs))
            return QByteArray("<no close>");
        return answer + socket.readAll();
    }

private:
    quint16 _port;
    QNetworkAccessManager _manager;
};

} // namespace SkyletTest
