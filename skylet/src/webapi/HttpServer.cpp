/*
 * Runs the agent's HTTP server on the loopback address and leaves files by which other local
 * programs can find it. The constructor mounts the handlers, so they are in place before start()
 * listens. start() then writes the address and key, followed by the process id, into the run
 * folder; stop() takes both files away again. readExistingPort() reads the same location file back
 * and anotherInstanceRunning() tries that port. Both belong before start(), which replaces the
 * file with this server's own port.
 */
#include "HttpServer.h"

#include "app/ApplicationInfo.h"
#include "app/SkyletApplication.h"
#include "services/PrivateFiles.h"
#include "services/TheCreator.h"
#include "webapi/HttpHandlerFactory.h"
#include "webapi/Transfers4HttpHandlerFactory.h"
#include "webapi/TransfersHttpHandlerFactory.h"
#include "webapi/WindowsHttpHandlerFactory.h"

#include <ux/Logger.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Skylet {

// Null before the first instance() and again after destroyInstance(), so a later instance() builds
// a new server.
HttpServer* HttpServer::_instance = nullptr;

// The constructor reads these mounts, so the server must not be created from another source file's
// static initialiser, which may run before they are built.
const QString HttpServer::API_MOUNT = QStringLiteral("/v4/skylet");
const QString HttpServer::TRANSFERS_MOUNT = QStringLiteral("/transfers");
const QString HttpServer::WINDOWS_MOUNT = QStringLiteral("/windows");
const QString HttpServer::TRANSFERS4_MOUNT = QStringLiteral("/v4/transfers");
const QString HttpServer::WINDOWS4_MOUNT = QStringLiteral("/v4/windows");

namespace {

const QString RUN_SUBFOLDER = QStringLiteral("/var/run");
const QString LOCATION_FILE = QStringLiteral("/http.uri");
const QString PROCESS_ID_FILE = QStringLiteral("/process.pid");
// A first line longer than this is not the expected format anyway.
constexpr qint64 MAX_LOCATION_LINE = 4096;
constexpr uint MAX_PORT = 65535;

enum class WriteFailure { None, Open, Write };

// Written whole: the bytes go to a temporary file in the same folder, which is 0600 from its
// creation, and the rename then replaces whatever stands at the path (a symbolic link too)
// instead of writing through it.
WriteFailure writeWhole(const QString& path, const QByteArray& bytes, QString* reason)
{
    // The failure returns below leave auto-removal on, so an unfinished temporary file goes away
    // with this object.
    QTemporaryFile file(path + QStringLiteral(".XXXXXX"));
    if (!file.open()) {
        *reason = file.errorString();
        return WriteFailure::Open;
    }
    // The flush matters because a buffered write can succeed while the disk is full; without it
    // the rename could put a truncated file in place.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        *reason = file.errorString();
        return WriteFailure::Write;
    }
    if (std::rename(QFile::encodeName(file.fileName()).constData(),
                    QFile::encodeName(path).constData())
        != 0) {
        *reason = QString::fromLocal8Bit(std::strerror(errno));
        return WriteFailure::Write;
    }
    // The temporary name no longer exists after the rename, so there is nothing left for the
    // destructor to remove.
    file.setAutoRemove(false);
    return WriteFailure::None;
}

// Writes one location file, logging as the step says; false when the publishing stops here.
bool publish(const QString& path, const QByteArray& bytes, const QString& openFailure,
             const QString& writeFailure)
{
    QString reason;
    switch (writeWhole(path, bytes, &reason)) {
    case WriteFailure::None:
        return true;
    case WriteFailure::Open:
        Ux::Core::error(openFailure.arg(reason));
        return false;
    case WriteFailure::Write:
        Ux::Core::error(writeFailure.arg(reason));
        return false;
    }
    return false;
}

} // namespace

HttpServer::HttpServer()
{
    registerHandlers();
}

HttpServer::~HttpServer() = default;

HttpServer* HttpServer::instance()
{
    if (!_instance)
        _instance = new HttpServer;
    return _instance;
}

// Destroying the server does not remove the location files; stop() does that and has to come
// first.
void HttpServer::destroyInstance()
{
    delete _instance;
    _instance = nullptr;
}

void HttpServer::registerHandlers()
{
    _server.registerHandler(TRANSFERS_MOUNT, new TransfersHttpHandlerFactory);
    _server.registerHandler(WINDOWS_MOUNT, new WindowsHttpHandlerFactory);
    _server.registerHandler(TRANSFERS4_MOUNT, new Transfers4HttpHandlerFactory);
    // Both windows mounts use the same factory class, but each gets an object of its own.
    _server.registerHandler(WINDOWS4_MOUNT, new WindowsHttpHandlerFactory);
    _server.registerHandler(API_MOUNT, new HttpHandlerFactory);
}

void HttpServer::start()
{
    // Port 0 lets the system pick a free port, so the real number is known only after listen()
    // succeeds, and publishing has to follow it.
    if (!_server.listen(QHostAddress(QHostAddress::LocalHost), 0)) {
        // No event loop runs yet; there is nothing to unwind.
        Ux::Core::Logger::instance()->fatal(
            QStringLiteral("Could not initialize http server.  Quitting."));
        std::exit(EXIT_FAILURE);
    }
    publishLocation();
}

void HttpServer::stop()
{
    // The files go first, so that nobody reads an address whose server has already closed.
    removeLocationFiles();
    _server.close();
}

QString HttpServer::runDir()
{
    return ApplicationInfo::applicationDataFolder() + RUN_SUBFOLDER;
}

void HttpServer::removeLocationFiles()
{
    QFile::remove(runDir() + LOCATION_FILE);
    QFile::remove(runDir() + PROCESS_ID_FILE);
}

void HttpServer::publishLocation()
{
    // A failure to publish is only logged: the server goes on listening, but without a location
    // file to lead clients to it.
    if (!makePrivatePath(runDir())) {
        Ux::Core::error(QStringLiteral("Failed to create path for HTTP server location file."));
        return;
    }
    const QString locationPath = runDir() + LOCATION_FILE;
    Ux::Core::info(QStringLiteral("Publishing HTTP server location to %1.").arg(locationPath));
    const QString location = QStringLiteral("http://%1:%2\n%3")
                                 .arg(_server.serverAddress().toString(),
                                      QString::number(_server.serverPort()),
                                      TheCreator::application()->authorizationKey());
    if (!publish(locationPath, location.toUtf8(),
                 QStringLiteral("Failed to open HTTP server location file. (Reason: %1)"),
                 QStringLiteral("Failed to write to HTTP server location file. (Reason: %1)")))
        return;
    // Reached only once the location file is in place, so a failed first step leaves no new
    // process id behind.
    const QString processIdPath = runDir() + PROCESS_ID_FILE;
    Ux::Core::info(QStringLiteral("Publishing process ID to %1.").arg(processIdPath));
    publish(processIdPath, QByteArray::number(QCoreApplication::applicationPid()),
            QStringLiteral("Failed to open process ID file. (Reason: %1)"),
            QStringLiteral("Failed to write to process ID file. (Reason: %1)"));
}

quint16 HttpServer::readExistingPort()
{
    const QString path = runDir() + LOCATION_FILE;
    if (!QFileInfo::exists(path)) {
        // No file is the ordinary case after a clean stop, hence a debug line where the other
        // failures log errors.
        Ux::Core::debug(QStringLiteral("HTTP server location file does not exist: %1").arg(path));
        return 0;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        Ux::Core::error(QStringLiteral("Failed to open HTTP server location file. (Reason: %1)")
                            .arg(file.errorString()));
        return 0;
    }
    QString line = QString::fromUtf8(file.readLine(MAX_LOCATION_LINE));
    if (line.endsWith(QLatin1Char('\n')))
        line.chop(1);
    const QStringList parts = line.split(QLatin1Char(':'), Qt::KeepEmptyParts);
    if (parts.size() < 3) {
        Ux::Core::error(QStringLiteral("HTTP server location file is not the expected format."));
        return 0;
    }
    // Parsed as text: QVariant's conversion, and a plain cast to 16 bits, would wrap a larger
    // number onto some other port.
    bool ok = false;
    const uint value = parts.at(2).toUInt(&ok, 10);
    // A published 70000 parses but exceeds 65535, so it gives 0, the same answer as for text that
    // is no number.
    const quint16 port = ok && value <= MAX_PORT ? quint16(value) : 0;
    Ux::Core::trace(QStringLiteral("Found existing port: %1").arg(port));
    return port;
}

bool HttpServer::anotherInstanceRunning()
{
    const quint16 port = readExistingPort();
    if (port == 0)
        return false;
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    // Blocks the caller until the connection is made, refused or timed out. Success shows that
    // something listens there, not that it is an agent.
    if (socket.waitForConnected(PROBE_TIMEOUT_MS))
        return true;
    socket.abort();
    return false;
}

} // namespace Skylet
