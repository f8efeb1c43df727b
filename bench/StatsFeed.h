#pragma once

// Realistic engine STATS messages written to one engine object over a loopback management
// session, in batches, timed from the write to the end of their handling.

#include <kest/KestTransfer.h>
#include <kest/MgmtServer.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>

#include <cstdio>
#include <vector>

namespace Bench {

class StatsFeed
{
public:
    static constexpr int Batch = 100;

    // The bench speaks for the engine from its own process.
    StatsFeed(Bren::Kest::KestTransfer* engine, const QString& userString)
        : _userString(userString)
    {
        Bren::Kest::MgmtServer::ensureStarted();
        engine->setUserString(userString);
        engine->setEngineProcessId(QCoreApplication::applicationPid());
        Bren::Kest::MgmtServer::instance()->registerTransfer(userString, engine);
        QObject::connect(engine, &Bren::Kest::KestTransfer::transferProgress,
                         [this] { ++_handled; });
    }

    // Opens the session with INIT and a first STATS; false when the server does not answer.
    bool open()
    {
        _engine.connectToHost(QHostAddress::LocalHost,
                              Bren::Kest::MgmtServer::instance()->serverPort());
        if (!_engine.waitForConnected(5000)) {
            std::fprintf(stderr, "cannot connect to the management server\n");
            return false;
        }
        _engine.write("KESTMGR 2\nType: INIT\nUserStr: " + _userString.toUtf8()
                      + "\nSessionId: s\n\n");
        _engine.write(message(0));
        waitFor(1);
        return true;
    }

    // Feeds the next messages (a multiple of Batch), which go on where the last feed ended;
    // returns the cost per message of each batch in microseconds.
    std::vector<double> feed(int messages)
    {
        std::vector<QByteArray> batches;
        for (int sent = 0; sent < messages; sent += Batch) {
            QByteArray bytes;
            for (int i = 0; i < Batch; ++i)
                bytes += message(_next++);
            batches.push_back(bytes);
        }
        std::vector<double> perMessageUsec;
        QElapsedTimer timer;
        for (const QByteArray& bytes : batches) {
            const int target = _handled + Batch;
            timer.start();
            _engine.write(bytes);
            _engine.flush();
            waitFor(target);
            perMessageUsec.push_back(double(timer.nsecsElapsed()) / 1000.0 / Batch);
        }
        return perMessageUsec;
    }

    int handled() const { return _handled; }

private:
    void waitFor(int count)
    {
        while (_handled < count)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }

    // One second of a large download per message, in files of 1 GiB.
    QByteArray message(quint64 index) const
    {
        const quint64 written = index * 65536;
        return QStringLiteral("KESTMGR 2\nType: STATS\nUserStr: %1\nSessionId: "
                              "7f0c9a3e-5b1d-4c1e-9f3a-2d8b6e4a1c90\nFile: "
                              "/home/user/Downloads/dataset/part-%2.bin\nSize: 1073741824\n"
                              "Written: %3\nTransferBytes: %4\nFileBytes: %3\nElapsedusec: %5\n"
                              "Rate: 100000\nMinRate: 0\nLoss: 0\nDelay: 12\n\n")
            .arg(_userString)
            .arg(index / 16384, 4, 10, QLatin1Char('0'))
            .arg(written % 1073741824)
            .arg(written + written / 50)
            .arg(index * 1000000)
            .toUtf8();
    }

    QString _userString;
    QTcpSocket _engine;
    int _handled = 0;
    quint64 _next = 1;
};

} // namespace Bench
