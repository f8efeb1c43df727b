/*
 * Builds each path from the folder above the running executable, so the results follow the install
 * tree when it moves; whether the files exist is not checked.
 */
#include "EnginePaths.h"

#include <QCoreApplication>
#include <QDir>

namespace Bren {
namespace Kest {

QString installRoot()
{
    QDir folder(QCoreApplication::applicationDirPath());
    if (!folder.cdUp())
        return QCoreApplication::applicationDirPath();
    return folder.absolutePath();
}

QString enginePath()
{
    // With the executable in /opt/agent/bin this gives /opt/agent/bin/kestxfer.
    return installRoot() + QStringLiteral("/bin/kestxfer");
}

QString sshKeyFile()
{
    return installRoot() + QStringLiteral("/etc/brenmarweb_id_dsa.openssh");
}

QString httpFallbackCertFile()
{
    return installRoot() + QStringLiteral("/etc/brenmar_web_cert.pem");
}

QString httpFallbackKeyFile()
{
    return installRoot() + QStringLiteral("/etc/brenmar_web_key.pem");
}

} // namespace Kest
} // namespace Bren
