#pragma once

#include <QObject>
#include <QString>

namespace Skylet {

// The last bandwidth measured towards one host, in bits per second; used as a value.
class Bandwidth : public QObject
{
public:
    Bandwidth();
    Bandwidth(const Bandwidth& other);
    Bandwidth& operator=(const Bandwidth& other);
    ~Bandwidth() override;

    QString host() const { return _host; }
    void setHost(const QString& host) { _host = host; }
    quint64 downstream() const { return _downstream; }
    void setDownstream(quint64 bitsPerSecond) { _downstream = bitsPerSecond; }
    quint64 upstream() const { return _upstream; }
    void setUpstream(quint64 bitsPerSecond) { _upstream = bitsPerSecond; }

private:
    QString _host;
    quint64 _downstream = 0;
    quint64 _upstream = 0;
};

} // namespace Skylet
