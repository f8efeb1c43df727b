/*
 * Sends real HTTP requests to the running server and checks each one from the outside: status,
 * message and headers of the reply, the windows on screen afterwards, and the folders handed to
 * the stub viewer. One transfer, added once before the server starts, serves every case that needs
 * a known id. The windows and the viewer's record are shared between cases, so init() hides and
 * clears them before each one. Windows and reveals may come later than the reply, so the checks
 * poll for windows and use a sentinel for reveals.
 */
#include <app/SkyletApplication.h>
// Has to stand above the include of TestMain.h to have an effect there. initTestCase() casts qApp
// to this class without a check, so the two must agree.
#define SKYLET_TEST_APP_CLASS Skylet::SkyletApplication

#include "../transfers/ScriptedUser.h"
#include "../transfers/TransferListSupport.h"
#include "ApiClient.h"
#include "LogRecorder.h"
#include "StubViewer.h"
#include "TestFiles.h"
#include "TestMain.h"

#include <desktop/AboutWindow.h>
#include <desktop/KestTransferInspectorWindow.h>
#include <desktop/PreferencesWindow.h>
#include <desktop/TransfersWindow.h>
#include <services/TheCreator.h>
#include <services/Utils.h>
#include <transfers/TransferManager.h>
#include <webapi/HttpServer.h>

#include <bren/gui/ShellHelpers.h>

#include <QApplication>
#include <QTemporaryDir>

#include <memory>

using Skylet::HttpServer;
using Skylet::TheCreator;
using Skylet::Transfer;
using SkyletTest::ApiClient;
using SkyletTest::ApiReply;

namespace {

// routes_data() builds its 17 rows once for each prefix, giving 34, so a command that works on one
// mount and not on the other shows up as a failed row.
const QString Mounts[] = {QStringLiteral("/windows"), QStringLiteral("/v4/windows")};

// The agent's windows that are on screen, by kind.
QStringList visibleWindows()
{
    // The kinds are added in a fixed order (transfers, preferences, about, monitor), and callers
    // compare whole lists, so an expected list must use the same order.
    QStringList kinds;
    if (TheCreator::transfersWindow()->isVisible())
        kinds << "transfers";
    if (TheCreator::preferencesWindow()->isVisible())
        kinds << "preferences";
    if (TheCreator::aboutWindow()->isVisible())
        kinds << "about";
    // Inspector windows are found by type among the top-level widgets. Each visible one adds its
    // own entry, so two open at once give "monitor" twice and do not match a list with one.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<Skylet::KestTransferInspectorWindow*>(widget) && widget->isVisible())
            kinds << "monitor";
    }
    return kinds;
}

} // namespace

// The window commands as a page calls them, on both mounts of the loopback server, with the
// real windows offscreen and the stub viewer in place of the desktop's.
class TestWindowsHttpHandler : public QObject
{
    Q_OBJECT

    QTemporaryDir _dir;
    // Declared after _dir, in which it is opened: members are destroyed in reverse order, so the
    // folder outlives the fixture.
    SkyletTest::StoreFixture _store;
    SkyletTest::StubViewer _viewer;
    ScriptedUser _user;
    QString _id;

    // Asks for the port at each call, since the server is not started until the end of
    // initTestCase().
    ApiClient client() { return ApiClient(HttpServer::instance()->embeddedServer().serverPort()); }
    QString downloads() const { return _dir.path() + "/downloads"; }

    // Everything revealed so far; a sentinel revealed last shows that earlier calls are in.
    QList<QStringList> revealedUpToSentinel()
    {
        // Revealing a path reaches the viewer as a call with its parent folder: <dir>/sentinel
        // arrives as "<dir>/". A reveal inside downloads() arrives as "<dir>/downloads/", so the
        // two cannot be confused.
        const QString sentinel = _dir.path() + "/sentinel";
        QDir().mkpath(sentinel);
        Bren::Gui::revealPath(sentinel);
        // On a timeout the result is a list that no caller expects, so the caller's comparison
        // fails and prints the reason.
        if (!QTest::qWaitFor([&] { return _viewer.calls().contains({_dir.path() + "/"}); }))
            return {{"<sentinel missing>"}};
        // Taken after the wait, so it holds whatever came in before the sentinel. Duplicates among
        // the other calls stay in, and a folder revealed twice therefore fails the comparison.
        QList<QStringList> calls = _viewer.calls();
        calls.removeAll({_dir.path() + "/"});
        return calls;
    }

    // Goes over the top-level widgets rather than the three windows of TheCreator, so that
    // inspector windows left by an earlier monitor row are hidden too.
    static void hideAll()
    {
        for (QWidget* widget : QApplication::topLevelWidgets())
            widget->hide();
    }

private Q_SLOTS:
    void initTestCase()
    {
        TheCreator::setApplication(static_cast<Skylet::SkyletApplication*>(qApp));
        QVERIFY(_store.open(_dir.path()));
        // Comes before add() below, so that it is already in force when the transfer arrives.
        SkyletTest::holdEveryTransferQueued();
        // The finder rows expect this folder to be revealed, so it has to exist and hold
        // something.
        QVERIFY(SkyletTest::writeAll(downloads() + "/file.bin", "data"));
        _id = SkyletTest::newTransferId();
        QPointer<Transfer> transfer = new Transfer();
        QVERIFY(transfer->deSerialize(SkyletTest::requestMap(_id, "app", downloads()), true));
        // Filled by add() but not compared; the return value alone decides.
        quint16 code = 0;
        QString error;
        QVERIFY(TheCreator::transferManager()->add(transfer, false, &code, &error));
        // Started last, so that the transfer is in place before a request can ask for its id.
        HttpServer::instance()->start();
    }
    void cleanupTestCase()
    {
        // Takes the server down before the store is closed, the reverse of the order in
        // initTestCase().
        HttpServer::instance()->stop();
        HttpServer::destroyInstance();
        SkyletTest::StoreFixture::close();
    }
    void init()
    {
        // Qt Test calls init() before every data row, not just once for routes(), so a window
        // shown by one row cannot satisfy the next.
        hideAll();
        _viewer.clear();
    }
    // Runs after a failed comparison as well, which leaves the test function early. Without it the
    // responder set by the prompt test would stay in place for later tests.
    void cleanup() { TheCreator::utils()->setPromptResponder(nullptr); }

    void routes_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<bool>("revealed");

        // A placeholder that routes() swaps for the real id. The capitals row upper-cases it to
        // "<ID>", which routes() swaps for the id in upper case, so one row checks that case
        // matters neither in the command nor in the id.
        const QString known = "<id>";
        const QString unknown = SkyletTest::newTransferId();
        // Compared character by character, including the two blanks before "Use".
        const QString notGet = "Error: Request method POST not allowed.  Use GET.";
        // The row helper puts the mount in front of the name, as in "/windows: finder", to keep
        // names distinct between mounts. It returns a pointer because a QTestData cannot be copied
        // out of the lambda.
        for (const QString& mount : Mounts) {
            const auto row = [&](const char* name) {
                return &QTest::newRow(qPrintable(mount + ": " + name));
            };
            *row("transfers") << QByteArray("GET") << mount + "/transfer-manager" << 200 << ""
                              << QStringList{"transfers"} << false;
            *row("transfers/") << QByteArray("GET") << mount + "/transfer-manager/" << 200 << ""
                               << QStringList{"transfers"} << false;
            *row("preferences in capitals") << QByteArray("GET") << mount + "/Preferences" << 200
                                            << "" << QStringList{"preferences"} << false;
            *row("about/") << QByteArray("GET") << mount + "/about/" << 200 << ""
                           << QStringList{"about"} << false;
            *row("lower-case method") << QByteArray("get") << mount + "/about" << 200 << ""
                                      << QStringList{"about"} << false;
            *row("POST") << QByteArray("POST") << mount + "/about" << 405 << notGet
                         << QStringList() << false;
            *row("about below") << QByteArray("GET") << mount + "/about/x" << 404 << ""
                                << QStringList() << false;
            *row("finder") << QByteArray("GET") << mount + "/finder/" + known << 200 << ""
                           << QStringList() << true;
            *row("finder in capitals") << QByteArray("GET") << mount + "/FINDER/" + known.toUpper()
                                       << 200 << "" << QStringList() << true;
            *row("finder, unknown id") << QByteArray("GET") << mount + "/finder/" + unknown << 404
                                       << "" << QStringList() << false;
            *row("finder without id") << QByteArray("GET") << mount + "/finder/" << 404 << ""
                                      << QStringList() << false;
            *row("finder, long id") << QByteArray("GET") << mount + "/finder/" + QString(10000, 'a')
                                    << 404 << "" << QStringList() << false;
            *row("finder, odd characters") << QByteArray("GET") << mount + "/finder/%0D%0A%00%22x"
                                           << 404 << "" << QStringList() << false;
            *row("monitor") << QByteArray("GET") << mount + "/transfer-monitor/" + known << 200
                            << "" << QStringList{"monitor"} << false;
            *row("monitor, unknown id") << QByteArray("GET") << mount + "/transfer-monitor/" + unknown
                                        << 404 << "" << QStringList() << false;
            *row("other path") << QByteArray("GET") << mount + "/other" << 404 << ""
                               << QStringList() << false;
            *row("the mount itself") << QByteArray("GET") << mount << 404 << "" << QStringList()
                                     << false;
        }
    }
    void routes()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QString, message);
        QFETCH(QStringList, shown);
        QFETCH(bool, revealed);
        // Both replacements are case-sensitive, so the first leaves "<ID>" alone. Paths without a
        // placeholder pass through unchanged.
        path.replace("<id>", _id).replace("<ID>", _id.toUpper());

        const ApiReply reply = client().send(method, path);

        QCOMPARE(reply.status, status);
        QCOMPARE(reply.userMessage(), message);
        // The Allow header is tied to 405: it must name GET there and be missing or empty for
        // every other status.
        QCOMPARE(reply.allow, status == 405 ? QByteArray("GET") : QByteArray());
        // Holds in both directions: a 200 carries no error, and any other status must carry one,
        // even where the expected user message is empty.
        QCOMPARE(reply.error().isEmpty(), status == 200);
        // Retries until the list matches, since a window may appear after the reply has been
        // received.
        QTRY_COMPARE(visibleWindows(), shown);
        QCOMPARE(revealedUpToSentinel(),
                 revealed ? QList<QStringList>{{downloads() + "/"}} : QList<QStringList>());
    }

    // The page is answered as usual; the prompt keeps every window down.
    void aPromptHoldsTheWindowsBack()
    {
        QList<int> statuses;
        // Runs while the prompt is up, so the six requests (two mounts, three paths) arrive during
        // it. They are collected rather than compared here, because a failed QCOMPARE would leave
        // just the lambda.
        _user.whileShown = [&] {
            for (const QString& mount : Mounts) {
                for (const char* path : {"/transfer-manager", "/preferences", "/about"})
                    statuses << client().send("GET", mount + path).status;
            }
        };
        // Must be set before the prompt is opened, so that _user answers it.
        TheCreator::utils()->setPromptResponder(&_user);
        QString passphrase;
        bool skip = false;
        TheCreator::utils()->promptForPassphrase(false, &passphrase, &skip, false);

        // Also proves that the prompt was really shown: had the callback not run, the list would
        // be empty.
        QCOMPARE(statuses, (QList<int>{200, 200, 200, 200, 200, 200}));
        QCOMPARE(visibleWindows(), QStringList());
    }

    void requestsAreLogged()
    {
        // Has to exist before the request is sent, to record what it logs.
        SkyletTest::LogRecorder log;
        QCOMPARE(client().send("POST", "/windows/About", "body").status, 405);
        // The logged path has lost its mount and its capitals: "/windows/About" becomes "/about".
        // The request body follows after a blank.
        QCOMPARE(log.count("Info: Window request: POST /about body"), 1);
        // "Error:" appears twice because the message brings its own, behind the prefix that stands
        // where "Info:" does in the entry above.
        QCOMPARE(log.count("Error: Error: Request method POST not allowed.  Use GET."), 1);
    }
};

SKYLET_TEST_MAIN(TestWindowsHttpHandler)
#include "tst_windowshttphandler.moc"
