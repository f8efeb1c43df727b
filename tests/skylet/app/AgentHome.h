#pragma once

#include "TestFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

namespace SkyletTest {

// A home of its own for one run of the agent probe: HOME, the XDG folders and the runtime folder
// (where the instance lock lies) below a fresh temporary folder, so that each run finds only
// what its test put there and never this test's own lock.
class AgentHome
{
public:
    AgentHome()
    {
        for (const char* folder : {"home", "data", "config", "config-dirs", "run"})
            QDir().mkpath(_root.filePath(folder));
        QFile::setPermissions(_root.filePath("run"), QFileDevice::ReadOwner
                                                         | QFileDevice::WriteOwner
                                                         | QFileDevice::ExeOwner);
        _environment = QProcessEnvironment::systemEnvironment();
        _environment.insert("HOME", _root.filePath("home"));
        _environment.insert("XDG_DATA_HOME", _root.filePath("data"));
        _environment.insert("XDG_CONFIG_HOME", _root.filePath("config"));
        _environment.insert("XDG_CONFIG_DIRS", _root.filePath("config-dirs"));
        _environment.insert("XDG_RUNTIME_DIR", _root.filePath("run"));
    }

    QString path(const QString& inside) const { return _root.filePath(inside); }
    // The folder of the agent's database.
    QString dataDir() const { return path("home/.brenmar/skylet"); }
    QString appDataFolder() const { return path("data/Brenmar/Brenmar Skylet"); }
    QString logFile() const { return appDataFolder() + "/var/log/brenmar-skylet.log"; }
    QString locationFile() const { return appDataFolder() + "/var/run/http.uri"; }
    QString autostartEntry() const { return path("config/autostart/BrenmarSkylet.desktop"); }
    QProcessEnvironment& environment() { return _environment; }

    static QString probePath() { return QCoreApplication::applicationDirPath() + "/agentprobe"; }

    // Runs the probe to its end; its printed "name value" lines, or a line saying why not.
    // wrapper, when given, is the command that starts the probe (a virtual X server's).
    QStringList runProbe(const QStringList& arguments, QProcess::ExitStatus* status = nullptr,
                         const QStringList& wrapper = {})
    {
        QProcess probe;
        probe.setProcessEnvironment(_environment);
        if (wrapper.isEmpty())
            probe.start(probePath(), arguments);
        else
            probe.start(wrapper.first(), wrapper.mid(1) + QStringList{probePath()} + arguments);
        if (!probe.waitForFinished(60000))
            return {"<probe did not finish>"};
        if (status)
            *status = probe.exitStatus();
        return QString::fromUtf8(probe.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    }

    // The lines of the agent's log file without their date, time and process prefix.
    QStringList logLines() const
    {
        QStringList lines;
        for (const QString& line : QString::fromUtf8(readAll(logFile())).split("\r\n")) {
            const qsizetype text = line.indexOf(QLatin1String(" LOG "));
            if (text >= 0)
                lines << line.mid(text + 5);
        }
        return lines;
    }

private:
    QTemporaryDir _root;
    QProcessEnvironment _environment;
};

} // namespace SkyletTest
