/*
 * Defines the keys under which request attributes are stored and looked up;
 * HttpServer::processRequest sets the server ones, with address and port only while it is
 * listening.
 */
#include "HttpEnv.h"

namespace Ux {
namespace Net {
namespace Http {

const QString EnvRemoteAddress = QStringLiteral("Remote-Address");
const QString EnvServerSoftware = QStringLiteral("Server-Software");
const QString EnvServerAddress = QStringLiteral("Server-Address");
const QString EnvServerPort = QStringLiteral("Server-Port");
const QString EnvProtocol = QStringLiteral("Protocol");
const QString EnvMountPath = QStringLiteral("Mount-Path");
const QString EnvAppPath = QStringLiteral("App-Path");

} // namespace Http
} // namespace Net
} // namespace Ux
