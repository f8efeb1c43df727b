/*
 * Runs the local API server inside the test process and checks it from outside: through the two
 * files it publishes, its log lines and real loopback connections. A typical test records the log,
 * calls start() on the shared HttpServer instance, then compares what it finds on disk or gets
 * back from an ApiClient. That instance and the var folder under the application data are shared
 * state, so cleanup() resets both before the next row. The _data slots supply the rows that the
 * slot of the same name fetches. Tests that concern only start-up helpers write the location file
 * by hand and never start the server.
 */
#include <app/SkyletApplication.h>
#define SKYLET_TEST_APP_CLASS Skylet::SkyletApplication

#include "ApiClient.h"
#include "LogRecorder.h"
#include "TestFiles.h"
#include "TestMain.h"

#include <services/TheCreator.h>
#include <webapi/HttpServer.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>

#include <sys/stat.h>
#include <unistd.h>

using Skylet::HttpServer;
using SkyletTest::ApiClient;
using SkyletTest::LogRecorder;
using SkyletTest::readAll;
using SkyletTest::writeAll;

namespace {

// Uses lstat, so a link reports its own mode and not its target's. A missing path yields 0, which
// fails the comparisons with 0600 and 0700. The mask keeps the set-id and sticky bits, so an extra
// one is noticed too.
unsigned mode(const QString& path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

QString locationFile()
{
    return HttpServer::runDir() + "/http.uri";
}

QString processIdFile()
{
    return HttpServer::runDir() + "/process.pid";
}

// XDG_DATA_HOME must point at a scratch folder before the tests run, because cleanup() deletes the
// var folder beneath this path.
QString applicationData()
{
    return qEnvironmentVariable("XDG_DATA_HOME") + "/Brenmar/Brenmar Skylet";
}

Skylet::SkyletApplication* application()
{
    return qobject_cast<Skylet::SkyletApplication*>(qApp);
}

// Asks the running server and not the location file, so tests can hold the published port against
// the real one.
quint16 listeningPort()
{
    return HttpServer::instance()->embeddedServer().serverPort();
}

} // namespace

// The local API server's own file: where it publishes itself, what it mounts, and the start-up
// helpers that find an earlier run.
class TestSkyletHttpServer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { Skylet::TheCreator::setApplication(application()); }

    // Qt Test calls this after each data row, failed ones included. The server goes first, so that
    // it no longer runs while its folder is deleted. The two single removals catch a plain file or
    // link left where a folder is expected; their results are ignored because normally nothing is
    // left.
    void cleanup()
    {
        HttpServer::destroyInstance();
        QDir(applicationData() + "/var").removeRecursively();
        QFile::remove(applicationData() + "/var/run");
        QFile::remove(applicationData() + "/var");
    }

    void theRunFolderIsBesideTheLog()
    {
        QCOMPARE(HttpServer::runDir(), applicationData() + "/var/run");
    }

    void locationFilesDescribeTheServer()
    {
        // The recorder has to exist before start(), or the publishing lines would be missed.
        LogRecorder log(Ux::Core::Logger::Info);
        HttpServer::instance()->start();

        const QString expected = QStringLiteral("http://127.0.0.1:%1\n%2")
                                     .arg(listeningPort())
                                     .arg(application()->authorizationKey());
        QCOMPARE(QString::fromUtf8(readAll(locationFile())), expected);
        QCOMPARE(readAll(processIdFile()), QByteArray::number(QCoreApplication::applicationPid()));
        // The location file holds the authorization key, so nobody but the owner may read it.
        QCOMPARE(mode(locationFile()), 0600u);
        QCOMPARE(mode(processIdFile()), 0600u);
        for (const QString& folder : {HttpServer::runDir(), applicationData() + "/var"})
            QCOMPARE(mode(folder), 0700u);
        QVERIFY(log.inOrder({"Info: Publishing HTTP server location to " + locationFile() + ".",
                             "Info: Publishing process ID to " + processIdFile() + "."}));
        // Only what the rename left: no temporary file stays behind.
        QCOMPARE(QDir(HttpServer::runDir()).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{"http.uri", "process.pid"}));
        // Closes the circle: the start-up reader must accept exactly what publishing wrote.
        QCOMPARE(HttpServer::readExistingPort(), listeningPort());
    }

    // A stale file, or a link somebody planted, is replaced by a file of our own; what the link
    // pointed at stays untouched.
    void publishingReplacesWhatStandsThere_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("link");
        QTest::newRow("stale location file") << "http.uri" << false;
        QTest::newRow("link at the location file") << "http.uri" << true;
        QTest::newRow("stale process-id file") << "process.pid" << false;
        QTest::newRow("link at the process-id file") << "process.pid" << true;
    }
    void publishingReplacesWhatStandsThere()
    {
        QFETCH(QString, name);
        QFETCH(bool, link);
        const QString path = HttpServer::runDir() + "/" + name;
        // Lies outside the run folder but still under var, so cleanup() takes it away as well.
        const QString target = applicationData() + "/var/elsewhere";
        QVERIFY(writeAll(target, "someone else's"));
        QVERIFY(QDir().mkpath(HttpServer::runDir()));
        // The old file or link target is then set to 0644. A server that rewrote the file in place
        // would keep that mode and fail the 0600 check below.
        if (link)
            QVERIFY(QFile::link(target, path));
        else
            QVERIFY(writeAll(path, "http://127.0.0.1:1\nold-key-and-more-text-than-now"));
        ::chmod(QFile::encodeName(link ? target : path).constData(), 0644);

        HttpServer::instance()->start();

        QVERIFY(!QFileInfo(path).isSymLink());
        QCOMPARE(mode(path), 0600u);
        QCOMPARE(readAll(target), link ? QByteArray("someone else's") : readAll(target));
        // Both files are checked in each row, so an old entry at one name must not keep the other
        // from being published.
        QVERIFY(readAll(locationFile()).endsWith(application()->authorizationKey().toUtf8()));
        QCOMPARE(readAll(processIdFile()), QByteArray::number(QCoreApplication::applicationPid()));
    }

    // Publishing stops at the first failure; the server serves on all the same.
    void publishingStopsAtTheFirstFailure_data()
    {
        QTest::addColumn<QString>("obstacle");
        // Compared as a prefix. The row that ends at "(Reason: " leaves the system's own wording
        // open.
        QTest::addColumn<QString>("errorLine");
        QTest::addColumn<bool>("locationWritten");
        QTest::newRow("run folder cannot be made")
            << "file at run folder" << "Error: Failed to create path for HTTP server location file."
            << false;
        QTest::newRow("location file cannot be made")
            << "run folder without room"
            << "Error: Failed to open HTTP server location file. (Reason: " << false;
        // A folder at the target name lets the new file be written but makes the rename onto it
        // fail, hence "Is a directory".
        QTest::newRow("location file cannot be replaced")
            << "folder at http.uri"
            << "Error: Failed to write to HTTP server location file. (Reason: Is a directory)"
            << false;
        // The location file is published before the process-id file, so this is the one row where
        // it is already in place when publishing fails.
        QTest::newRow("process-id file cannot be replaced")
            << "folder at process.pid"
            << "Error: Failed to write to process ID file. (Reason: Is a directory)" << true;
    }
    void publishingStopsAtTheFirstFailure()
    {
        QFETCH(QString, obstacle);
        QFETCH(QString, errorLine);
        QFETCH(bool, locationWritten);
        const QString runDir = HttpServer::runDir();
        // Makes var but not the run folder, because the first two obstacles must take that name
        // themselves. The last two create it in passing through mkpath.
        QVERIFY(QDir().mkpath(applicationData() + "/var"));
        if (obstacle == "file at run folder")
            QVERIFY(writeAll(runDir, "x"));
        // Nobody, root included, can make a file in a process's folder of /proc.
        if (obstacle == "run folder without room")
            QVERIFY(QFile::link("/proc/self", runDir));
        if (obstacle == "folder at http.uri")
            QVERIFY(QDir().mkpath(locationFile()));
        if (obstacle == "folder at process.pid")
            QVERIFY(QDir().mkpath(processIdFile()));
        // At this threshold the Info lines about publishing stay out, so the count below covers
        // errors alone. A second error would mean that publishing went on after the first.
        LogRecorder log(Ux::Core::Logger::Error);

        HttpServer::instance()->start();

        QCOMPARE(log.lines().size(), 1);
        QVERIFY2(log.lines().first().startsWith(errorLine), qPrintable(log.lines().first()));
        // Tests isFile and not mere existence, since in some rows a folder stands at the name.
        QCOMPARE(QFileInfo(locationFile()).isFile(), locationWritten);
        QVERIFY(!QFileInfo(processIdFile()).isFile());
        // The port comes from the server itself, as most rows leave no location file to read it
        // from.
        ApiClient client(listeningPort());
        QCOMPARE(client.send("GET", "/v4/skylet/version").status, 200);
    }

    void stopRemovesBothFiles_data()
    {
        QTest::addColumn<QString>("byHand");
        QTest::newRow("as published") << "";
        QTest::newRow("folder emptied by hand") << "empty";
        QTest::newRow("folder removed by hand") << "remove";
    }
    void stopRemovesBothFiles()
    {
        QFETCH(QString, byHand);
        HttpServer::instance()->start();
        // Taken while the server still listens; the probe after stop() needs the old port.
        const quint16 port = listeningPort();
        // Without this check, the absence tested after stop() would prove nothing if publishing
        // had failed.
        QVERIFY(QFileInfo(processIdFile()).isFile());
        if (byHand == "empty") {
            QVERIFY(QFile::remove(locationFile()));
            QVERIFY(QFile::remove(processIdFile()));
        } else if (byHand == "remove") {
            QVERIFY(QDir(HttpServer::runDir()).removeRecursively());
        }

        HttpServer::instance()->stop();

        QVERIFY(!QFileInfo::exists(locationFile()));
        QVERIFY(!QFileInfo::exists(processIdFile()));
        QVERIFY(!HttpServer::instance()->embeddedServer().isListening());
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        // A refused connection returns at once; the five seconds are just an upper bound.
        QVERIFY(!probe.waitForConnected(5000));
    }

    // What start-up finds of an earlier run; garbage yields 0, so that no other agent is assumed.
    void readExistingPort_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("line");
        const QString notExpected =
            QStringLiteral("Error: HTTP server location file is not the expected format.");
        const QString found = QStringLiteral("Trace: Found existing port: %1");
        // The path is filled in by the test body, which replaces a remaining %1. Empty contents
        // mean that no file is written, which is why the "empty" row below holds a single newline.
        QTest::newRow("missing") << QByteArray() << 0
                                 << "Debug: HTTP server location file does not exist: %1";
        QTest::newRow("as published") << QByteArray("http://127.0.0.1:8080\nkey") << 8080
                                       << found.arg(8080);
        QTest::newRow("line end of another system")
            << QByteArray("http://127.0.0.1:8080\r\nkey") << 8080 << found.arg(8080);
        QTest::newRow("one line") << QByteArray("http://127.0.0.1:65535") << 65535
                                  << found.arg(65535);
        QTest::newRow("two parts") << QByteArray("http://127.0.0.1\nkey") << 0 << notExpected;
        QTest::newRow("empty") << QByteArray("\n") << 0 << notExpected;
        // The length is explicit because the data contains a zero byte. The literal is split after
        // \x7f because the E that follows would otherwise be read as another hex digit.
        QTest::newRow("binary") << QByteArray("\x7f" "ELF\x02\x01\x01\x00\xff\xfe", 10) << 0
                                << notExpected;
        // The shape is right and only the number is bad, so the log reports a found port of 0 and
        // no format error. The rows below do the same.
        QTest::newRow("not a number") << QByteArray("http://127.0.0.1:port\n") << 0 << found.arg(0);
        // Cut to 16 bits, 70000 would pass as port 4464.
        QTest::newRow("above 16 bits") << QByteArray("http://127.0.0.1:70000\n") << 0
                                       << found.arg(0);
        // 4294967318 is 2^32 + 22, so a 32-bit parse that wraps would report port 22.
        QTest::newRow("wraps to 22 in 32 bits")
            << QByteArray("http://127.0.0.1:4294967318\n") << 0 << found.arg(0);
        QTest::newRow("negative") << QByteArray("http://127.0.0.1:-1\n") << 0 << found.arg(0);
        QTest::newRow("exponent") << QByteArray("http://127.0.0.1:1e3\n") << 0 << found.arg(0);
        QTest::newRow("hexadecimal") << QByteArray("http://127.0.0.1:0x10\n") << 0 << found.arg(0);
        // A leading plus sign or blank is accepted, unlike the exponent and hexadecimal forms
        // above.
        QTest::newRow("plus sign") << QByteArray("http://127.0.0.1:+22\n") << 22 << found.arg(22);
        QTest::newRow("blank before") << QByteArray("http://127.0.0.1: 22\n") << 22
                                      << found.arg(22);
        QTest::newRow("a folder") << QByteArray() << 0
                                  << "Error: Failed to open HTTP server location file. (Reason: ";
    }
    void readExistingPort()
    {
        QFETCH(QByteArray, contents);
        QFETCH(int, port);
        QFETCH(QString, line);
        // The row's name selects this branch, so renaming the "a folder" row would break it.
        if (QByteArray(QTest::currentDataTag()) == "a folder")
            QVERIFY(QDir().mkpath(locationFile()));
        else if (!contents.isEmpty())
            QVERIFY(writeAll(locationFile(), contents));
        LogRecorder log;

        QCOMPARE(int(HttpServer::readExistingPort()), port);

        const QString expected = line.contains("%1") ? line.arg(locationFile()) : line;
        // The expected line must appear exactly once and, by the next check, also come first in
        // the log.
        QCOMPARE(log.lines().filter(expected).size(), 1);
        QVERIFY2(log.lines().first().startsWith(expected), qPrintable(log.lines().join('\n')));
    }

    // The probe is a bare connect: anything that accepts on the port counts as an agent.
    void probe_data()
    {
        QTest::addColumn<QString>("listener");
        QTest::addColumn<bool>("running");
        QTest::newRow("no location file") << "none" << false;
        QTest::newRow("something listens") << "listening" << true;
        QTest::newRow("nobody listens") << "free" << false;
    }
    void probe()
    {
        QFETCH(QString, listener);
        QFETCH(bool, running);
        QTcpServer other;
        if (listener != "none") {
            // Port 0 lets the system pick a free port. Closing the listener again leaves a port
            // number that was valid a moment ago but has nobody behind it.
            QVERIFY(other.listen(QHostAddress::LocalHost, 0));
            const quint16 port = other.serverPort();
            if (listener == "free")
                other.close();
            QVERIFY(writeAll(locationFile(), "http://127.0.0.1:" + QByteArray::number(port) + "\nk"));
        }
        // The listener must still be in scope here. It never accepts anything itself: the system
        // completes the connection for a listening socket, and that is enough for the probe.
        QCOMPARE(HttpServer::anotherInstanceRunning(), running);
    }

    // The mount path is cut off: the agent commands see "/version".
    void theAgentCommandsAreMounted_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::newRow("version") << "/v4/skylet/version" << 200;
        QTest::newRow("the mount itself") << "/v4/skylet" << 404;
        QTest::newRow("not mounted") << "/v4/other/version" << 404;
    }
    void theAgentCommandsAreMounted()
    {
        QFETCH(QString, path);
        QFETCH(int, status);
        HttpServer::instance()->start();
        // Finds the server through the published file, as a separate process would have to.
        ApiClient client(HttpServer::readExistingPort());
        const SkyletTest::ApiReply reply = client.send("GET", path);
        QCOMPARE(reply.status, status);
        if (status == 200)
            QCOMPARE(reply.json().value("internal_version").toString(), QString("3.3.3.84169"));
    }

    // Only our own user reaches the API; the owner check stays on with the agent's mounts.
    void otherUsersNeverReachTheApi()
    {
        HttpServer::instance()->start();
        // Replaces the lookup before any client connects and reports a uid one above our own, so
        // the test needs no second account.
        HttpServer::instance()->embeddedServer().setOwnerLookup([](const QTcpSocket&) {
            Ux::Net::PeerSocket other;
            other.uid = uint(geteuid()) + 1;
            return std::optional<Ux::Net::PeerSocket>(other);
        });
        LogRecorder log(Ux::Core::Logger::Info);
        ApiClient client(listeningPort());
        // The refused peer gets no bytes at all, not even an HTTP error status.
        QCOMPARE(client.exchangeRaw("GET /v4/skylet/version HTTP/1.0\r\n\r\n"), QByteArray());
        QCOMPARE(log.lines(), QStringList{"Warning: Refused a local API connection of another user."});
    }
};

// The moc include that follows is needed because the Q_OBJECT class is declared in a source file
// and not in a header.
SKYLET_TEST_MAIN(TestSkyletHttpServer)
#include "tst_skylethttpserver.moc"
