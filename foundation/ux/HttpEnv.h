#pragma once

#include <QString>

namespace Ux {
namespace Net {
namespace Http {

// Keys of the request attributes that the server and the connection set before a handler runs.
extern const QString EnvRemoteAddress;
extern const QString EnvServerSoftware;
extern const QString EnvServerAddress;
extern const QString EnvServerPort;
extern const QString EnvProtocol;
extern const QString EnvMountPath;
extern const QString EnvAppPath;

} // namespace Http
} // namespace Net
} // namespace Ux
