#include "IsolatedEnvironment.h"

#include <QDir>

#include <cstdlib>
#include <stdexcept>
#include <sys/stat.h>

namespace SkyletTest {

namespace {

void setFolderVariable(const char* name, const QString& path)
{
    QDir().mkpath(path);
    ::chmod(QFile::encodeName(path).constData(), 0700);
    ::setenv(name, QFile::encodeName(path).constData(), 1);
}

} // namespace

IsolatedEnvironment::IsolatedEnvironment()
{
    // mkdtemp instead of QTemporaryDir: this runs before any Qt application object exists.
    QByteArray pattern = QDir::tempPath().toLocal8Bit() + "/skylet-test-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary folder for the test");
    _root = QFile::decodeName(pattern);

    setFolderVariable("HOME", home());
    setFolderVariable("XDG_DATA_HOME", _root + "/home/.local/share");
    setFolderVariable("XDG_CONFIG_HOME", _root + "/home/.config");
    setFolderVariable("XDG_CACHE_HOME", _root + "/home/.cache");
    setFolderVariable("XDG_CONFIG_DIRS", _root + "/etc-xdg");
    setFolderVariable("XDG_DATA_DIRS", _root + "/share");
    setFolderVariable("XDG_RUNTIME_DIR", _root + "/run");
    setFolderVariable("TMPDIR", _root + "/tmp");
    // Screenshot tests run on a virtual X server of their own; all others stay offscreen.
    if (qgetenv("QT_QPA_PLATFORM") != "xcb")
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // No test reaches the session bus, and through it the user's file manager.
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::setenv("LC_ALL", "C.UTF-8", 1);
    ::unsetenv("http_proxy");
    ::unsetenv("https_proxy");
    ::unsetenv("no_proxy");
}

IsolatedEnvironment::~IsolatedEnvironment()
{
    QDir(_root).removeRecursively();
}

QString IsolatedEnvironment::home() const
{
    return _root + "/home";
}

QString IsolatedEnvironment::stageDir()
{
    return QStringLiteral(SKYLET_STAGE_DIR);
}

} // namespace SkyletTest
