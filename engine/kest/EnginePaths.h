#pragma once

#include <QString>

// Where the engine and the files that are only named to it lie in the install tree.
namespace Bren {
namespace Kest {

// The parent of the application's folder; the folder itself when it has no parent.
QString installRoot();
QString enginePath();
QString sshKeyFile();
QString httpFallbackCertFile();
QString httpFallbackKeyFile();

} // namespace Kest
} // namespace Bren
