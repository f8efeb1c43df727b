#pragma once

#include "TestFiles.h"

#include <QDir>
#include <QProcess>
#include <QString>

#include <signal.h>
#include <sys/prctl.h>

// The child is killed when the test ends, even when the test crashes.
inline void endWithTest(QProcess& process)
{
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

// A session bus of the test's own: a dbus-daemon that listens in folder and can start the
// services added before it starts.
class PrivateBus
{
public:
    explicit PrivateBus(const QString& folder) : _folder(folder) {}
    ~PrivateBus()
    {
        _daemon.terminate();
        _daemon.waitForFinished(30000);
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // Lets the bus start program with arguments when a message names the service.
    bool addService(const QString& name, const QString& program, const QStringList& arguments)
    {
        QString exec = quoted(program);
        for (const QString& argument : arguments)
            exec += QLatin1Char(' ') + quoted(argument);
        return SkyletTest::writeAll(servicesFolder() + "/" + name + ".service",
                                    ("[D-BUS Service]\nName=" + name + "\nExec=" + exec + "\n")
                                            .toUtf8());
    }

    // The bus forgets the service once it reloads its configuration.
    bool removeService(const QString& name)
    {
        return QFile::remove(servicesFolder() + "/" + name + ".service");
    }

    // The bus address, "" when the daemon did not start.
    QString start()
    {
        const QString config = _folder + "/session.conf";
        const QByteArray text =
                "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                "<busconfig>\n"
                "  <type>session</type>\n"
                "  <listen>unix:path=" + (_folder + "/bus").toUtf8() + "</listen>\n"
                "  <servicedir>" + servicesFolder().toUtf8() + "</servicedir>\n"
                "  <policy context=\"default\">\n"
                "    <allow send_destination=\"*\"/>\n"
                "    <allow receive_sender=\"*\"/>\n"
                "    <allow own=\"*\"/>\n"
                "  </policy>\n"
                "</busconfig>\n";
        if (!SkyletTest::writeAll(config, text) || !QDir().mkpath(servicesFolder()))
            return QString();
        endWithTest(_daemon);
        _daemon.start(QStringLiteral("dbus-daemon"),
                      {"--config-file=" + config, "--nofork", "--print-address"});
        // The daemon prints its address once it listens.
        while (_daemon.waitForReadyRead(30000) && !_daemon.canReadLine()) {
        }
        return QString::fromUtf8(_daemon.readLine()).trimmed();
    }

private:
    QString servicesFolder() const { return _folder + "/services"; }
    static QString quoted(const QString& argument) { return '"' + argument + '"'; }

    QString _folder;
    QProcess _daemon;
};
