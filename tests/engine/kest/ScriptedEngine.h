#pragma once

#include "EngineClient.h"

#include <kest/KestTransfer.h>
#include <kest/MgmtServer.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QSignalSpy>
#include <QStringList>
#include <QtTest>

// Messages in a compact form for tables: "TYPE|Name=value|Name=value".
inline QByteArray wireMessage(const QString& compact)
{
    const QStringList parts = compact.split(QLatin1Char('|'));
    QByteArray bytes = "KESTMGR 2\nType: " + parts.first().toUtf8() + "\n";
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const qsizetype equals = parts.at(i).indexOf(QLatin1Char('='));
        bytes += parts.at(i).left(equals).toUtf8() + ": " + parts.at(i).mid(equals + 1).toUtf8()
               + "\n";
    }
    return bytes + "\n";
}

// The messages in a received byte stream, each in the compact form, fields in wire order.
inline QStringList compactMessages(const QByteArray& stream)
{
    QStringList messages;
    const QList<QByteArray> blocks = stream.split('\n');
    QStringList current;
    for (const QByteArray& line : blocks) {
        if (line.startsWith("KESTMGR "))
            continue;
        if (line.isEmpty()) {
            if (!current.isEmpty())
                messages.append(current.join(QLatin1Char('|')));
            current.clear();
            continue;
        }
        const qsizetype colon = line.indexOf(": ");
        const QString name = QString::fromUtf8(line.left(colon));
        const QString value = QString::fromUtf8(line.mid(colon + 2));
        current.append(name == QLatin1String("Type") ? value : name + QLatin1Char('=') + value);
    }
    return messages;
}

// The engine's end of one run: connects to the process-wide management server and speaks for
// the engine the transfer started.
class ScriptedEngine : public EngineClient
{
public:
    // Connects and sends the first message (INIT unless told otherwise) with the user string.
    // The transfer takes sessions only from its engine's process, which here is the test's own.
    bool attach(Bren::Kest::KestTransfer& transfer, const QString& first = QStringLiteral("INIT"))
    {
        transfer.setEngineProcessId(QCoreApplication::applicationPid());
        if (!connectTo(Bren::Kest::MgmtServer::instance()->serverPort()))
            return false;
        return say(transfer, first + QStringLiteral("|UserStr=") + transfer.userString());
    }

    // Sends one message and waits until the transfer has handled it (each handled message ends
    // with one stateChanged).
    bool say(Bren::Kest::KestTransfer& transfer, const QString& compact)
    {
        QSignalSpy handled(&transfer, &Bren::Kest::KestTransfer::stateChanged);
        send(wireMessage(compact));
        return handled.wait(5000);
    }

    // Everything the agent sent on this session so far, in the compact form.
    QStringList heard() { return compactMessages(received()); }
};
