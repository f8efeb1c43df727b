#pragma once

#include <QByteArray>
#include <QIODevice>

#include <cstring>

// A sequential device whose bytes arrive in exactly the chunks a test feeds, each with its own
// readyRead, as a socket delivers segments.
class FeedDevice : public QIODevice
{
public:
    FeedDevice() { open(QIODevice::ReadOnly | QIODevice::Unbuffered); }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return _pending.size(); }

    void feed(const QByteArray& chunk)
    {
        _pending += chunk;
        Q_EMIT readyRead();
    }
    qsizetype unread() const { return _pending.size(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 n = qMin<qint64>(maxSize, _pending.size());
        std::memcpy(data, _pending.constData(), size_t(n));
        _pending.remove(0, n);
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray _pending;
};
