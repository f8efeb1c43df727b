/*
 * Accepts connections on a loopback port and turns the bytes it reads into a list of messages that
 * a test can query by type. Bytes go from the socket into both the raw record and the parser, and
 * each complete message is copied to the list before the parser moves on. Everything depends on
 * signals, so an event loop must run for messages to arrive.
 */
#pragma once

#include <kest/KestmgrMessage.h>
#include <kest/KestmgrParser.h>

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

// One message as the agent's parser read it.
struct ReceivedMessage
{
    QString type;
    QHash<QString, QString> fields;

    QString value(const QString& name) const { return fields.value(name); }
    // Gives 0 for a missing field and for text that is no number, as well as for a real "0"; use
    // value() to tell them apart.
    quint64 number(const QString& name) const { return fields.value(name).toULongLong(); }
};

// The agent's end of the management channel: a loopback listener that reads the engine's
// messages with the agent's own parser and closes the session after DONE or ERROR, as the agent
// does.
class AgentSide : public QObject
{
public:
    AgentSide()
    {
        // Port 0 lets the system pick a free one, which port() then reports.
        _server.listen(QHostAddress::LocalHost, 0);
        connect(&_server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket* socket = _server.nextPendingConnection();
            ++connections;
            // The newest connection becomes the target of send() and closeSession(). Earlier
            // sockets are still read, as each handler captures its own.
            _socket = socket;
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        });
    }

    quint16 port() const { return _server.serverPort(); }

    void send(const QByteArray& wire)
    {
        // Does nothing before the first connection or once the socket has been deleted, as the
        // QPointer is then null.
        if (_socket) {
            _socket->write(wire);
            _socket->flush();
        }
    }

    void closeSession()
    {
        if (_socket)
            _socket->disconnectFromHost();
    }

    QStringList types() const
    {
        QStringList list;
        for (const ReceivedMessage& message : messages)
            list.append(message.type);
        return list;
    }

    int count(const QString& type) const { return int(types().count(type)); }
    bool has(const QString& type) const { return count(type) > 0; }

    ReceivedMessage last(const QString& type) const
    {
        for (qsizetype i = messages.size() - 1; i >= 0; --i) {
            if (messages[i].type == type)
                return messages[i];
        }
        // No match gives a message with an empty type and no fields, so check has() first where
        // that matters.
        return {};
    }

    QList<ReceivedMessage> all(const QString& type) const
    {
        QList<ReceivedMessage> list;
        for (const ReceivedMessage& message : messages) {
            if (message.type == type)
                list.append(message);
        }
        return list;
    }

    QList<ReceivedMessage> messages;
    QByteArray wire;
    int connections = 0;
    bool invalid = false;
    // Set to false to keep the session open after DONE or ERROR.
    bool autoClose = true;

private:
    void onReadyRead(QTcpSocket* socket)
    {
        const QByteArray bytes = socket->readAll();
        wire += bytes;
        _parser.append(bytes);
        // One read may bring several messages or part of one, so this loops until the parser has
        // no more to give.
        while (_parser.parse()) {
            if (_parser.state() == Bren::Kest::Mgr::KestmgrParser::Invalid) {
                invalid = true;
                return;
            }
            ReceivedMessage message;
            const Bren::Kest::Mgr::KestmgrMessage* parsed = _parser.message();
            message.type = parsed->type();
            for (const QString& name : parsed->fieldNames())
                message.fields.insert(name, parsed->value(name));
            messages.append(message);
            // The fields are copied above because the parsed message belongs to the parser, which
            // moves on here.
            _parser.next();
            if (autoClose && (message.type == QLatin1String("DONE") || message.type == QLatin1String("ERROR")))
                socket->disconnectFromHost();
        }
    }

    QTcpServer _server;
    QPointer<QTcpSocket> _socket;
    Bren::Kest::Mgr::KestmgrParser _parser;
};
