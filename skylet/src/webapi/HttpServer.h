#pragma once

#include <ux/HttpServer.h>

#include <QObject>
#include <QString>

namespace Skylet {

// The agent's local API: the embedded server on a port of 127.0.0.1 that the system chooses,
// with the API's handlers mounted, published for the pages' script library through the location
// file http.uri (address and this run's authorization key) and the process-id file
// process.pid in the run folder. One per process; the location files exist while it listens.
class HttpServer : public QObject
{
    Q_OBJECT

public:
    // How long the probe for an earlier agent waits for its connection.
    static constexpr int PROBE_TIMEOUT_MS = 5000;

    // Where the handlers are mounted: the agent commands, then the transfers and windows routes
    // of the XML API and of the v4 API.
    static const QString API_MOUNT;
    static const QString TRANSFERS_MOUNT;
    static const QString WINDOWS_MOUNT;
    static const QString TRANSFERS4_MOUNT;
    static const QString WINDOWS4_MOUNT;

    // Created, with its handlers mounted, on the first call.
    static HttpServer* instance();
    static void destroyInstance();

    // Listens and publishes; a server that cannot listen ends the process with code 1.
    void start();
    // Removes the location files, then closes every connection and stops listening.
    void stop();

    // <application-data folder>/var/run.
    static QString runDir();
    static void removeLocationFiles();
    // The port an earlier or concurrent run published; 0 when there is none or it is garbage.
    static quint16 readExistingPort();
    // Whether something accepts connections on that port.
    static bool anotherInstanceRunning();

    // The embedded server, for its tunables and its listening port.
    Ux::Net::Http::HttpServer& embeddedServer() { return _server; }

    ~HttpServer() override;

private:
    HttpServer();
    void registerHandlers();
    void publishLocation();

    static HttpServer* _instance;
    Ux::Net::Http::HttpServer _server;
};

} // namespace Skylet
