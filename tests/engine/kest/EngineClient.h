#pragma once

#include "TestFiles.h"

#include <kest/KestmgrMessage.h>

#include <QByteArray>
#include <QHostAddress>
#include <QStringList>
#include <QTcpSocket>
#include <QtTest>

// Plays the engine's end of a management session over a real loopback socket.
class EngineClient : public QTcpSocket
{
public:
    bool connectTo(quint16 port)
    {
        connectToHost(QHostAddress::LocalHost, port);
        return waitForConnected(5000);
    }

    void send(const QByteArray& bytes)
    {
        write(bytes);
        flush();
    }

    // The inode of this end's socket, which the listener finds as its peer's.
    quint64 inode() const
    {
        return SkyletTest::inode(QStringLiteral("/proc/self/fd/%1").arg(socketDescriptor()));
    }

    // Everything received so far.
    QByteArray received()
    {
        _received += readAll();
        return _received;
    }

private:
    QByteArray _received;
};

// "Type=...|Name=value" in write order, for comparing what a receiver saw.
inline QString describeMessage(const Bren::Kest::Mgr::KestmgrMessage& message)
{
    QStringList parts;
    for (const QString& name : message.fieldNames())
        parts.append(name + QLatin1Char('=') + message.value(name));
    return parts.join(QLatin1Char('|'));
}
