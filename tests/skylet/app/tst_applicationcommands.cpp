#include <app/SkyletApplication.h>
#define SKYLET_TEST_APP_CLASS Skylet::SkyletApplication

#include "../transfers/ScriptedUser.h"
#include "../transfers/TransferListSupport.h"
#include "LogRecorder.h"
#include "StubViewer.h"
#include "TestFiles.h"
#include "TestMain.h"

#include <desktop/AboutWindow.h>
#include <desktop/PreferencesWindow.h>
#include <desktop/TransfersWindow.h>
#include <services/TheCreator.h>
#include <services/Utils.h>
#include <transfers/TransferManager.h>

#include <bren/gui/ShellHelpers.h>

#include <QTemporaryDir>

#include <memory>

using Skylet::TheCreator;
using Skylet::Transfer;
using SkyletTest::LogRecorder;

namespace {

Skylet::SkyletApplication* application()
{
    return static_cast<Skylet::SkyletApplication*>(qApp);
}

QStringList revealLines(const LogRecorder& log)
{
    QStringList lines;
    for (const QString& line : log.lines()) {
        if (line.startsWith("Info: Explore Path: ") || line.startsWith("Info: Opening in file viewer: "))
            lines << line;
    }
    return lines;
}

} // namespace

// The window commands of the application object and the reveal of a transfer's path, with the
// real windows offscreen and the stub viewer in place of the desktop's.
class TestApplicationCommands : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> _dir;
    SkyletTest::StoreFixture _store;
    SkyletTest::StubViewer _viewer;
    ScriptedUser _user;

    // An admitted download from the remote source /data/file.bin into root, written under the
    // name destination ("" keeps the source's name).
    QString admit(const QString& root, const QString& destination)
    {
        const QString id = SkyletTest::newTransferId();
        Skylet::TransferPropertyMap request = SkyletTest::requestMap(id, "app", root);
        request["paths"] = QVariantList{
            QVariantMap{{"source", "/data/file.bin"}, {"destination", destination}}};
        QPointer<Transfer> transfer = new Transfer();
        quint16 code = 0;
        QString error;
        if (!transfer->deSerialize(request, true)
            || !TheCreator::transferManager()->add(transfer, false, &code, &error))
            return QString();
        return id;
    }

    // Everything revealed so far; a sentinel revealed last shows that earlier calls are in.
    QList<QStringList> revealedUpToSentinel()
    {
        const QString sentinel = _dir->path() + "/sentinel";
        QDir().mkpath(sentinel);
        Bren::Gui::revealPath(sentinel);
        if (!QTest::qWaitFor([&] { return _viewer.calls().contains({_dir->path() + "/"}); }))
            return {{"<sentinel missing>"}};
        QList<QStringList> calls = _viewer.calls();
        calls.removeAll({_dir->path() + "/"});
        return calls;
    }

private Q_SLOTS:
    void initTestCase() { TheCreator::setApplication(application()); }

    void init()
    {
        _dir = std::make_unique<QTemporaryDir>();
        QVERIFY(_store.open(_dir->path()));
        SkyletTest::holdEveryTransferQueued();
        _viewer.clear();
        _user = ScriptedUser();
    }
    void cleanup()
    {
        TheCreator::utils()->setPromptResponder(nullptr);
        SkyletTest::StoreFixture::close();
    }

    void showSlots_data()
    {
        QTest::addColumn<QByteArray>("slot");
        QTest::addColumn<bool>("duringPrompt");
        QTest::addColumn<bool>("transfers");
        QTest::addColumn<bool>("preferences");
        QTest::addColumn<bool>("about");

        // The other two raise the transfers window without showing a hidden one.
        QTest::newRow("transfers") << QByteArray("showTransfersWindow") << false << true << false << false;
        QTest::newRow("preferences") << QByteArray("showPreferencesWindow") << false << false << true << false;
        QTest::newRow("about") << QByteArray("showAboutWindow") << false << false << false << true;
        QTest::newRow("transfers in a prompt") << QByteArray("showTransfersWindow") << true << false << false << false;
        QTest::newRow("preferences in a prompt") << QByteArray("showPreferencesWindow") << true << false << false << false;
        QTest::newRow("about in a prompt") << QByteArray("showAboutWindow") << true << false << false << false;
    }
    void showSlots()
    {
        QFETCH(QByteArray, slot);
        QFETCH(bool, duringPrompt);
        QFETCH(bool, transfers);
        QFETCH(bool, preferences);
        QFETCH(bool, about);
        const auto call = [&] { QVERIFY(QMetaObject::invokeMethod(application(), slot.constData())); };

        if (duringPrompt) {
            _user.whileShown = call;
            TheCreator::utils()->setPromptResponder(&_user);
            QString passphrase;
            bool skip = false;
            TheCreator::utils()->promptForPassphrase(false, &passphrase, &skip, false);
            QCOMPARE(_user.shown, QStringList{"passphrase"});
        } else {
            call();
        }

        QCOMPARE(TheCreator::transfersWindow()->isVisible(), transfers);
        QCOMPARE(TheCreator::preferencesWindow()->isVisible(), preferences);
        QCOMPARE(TheCreator::aboutWindow()->isVisible(), about);
    }

    void explorePath_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<QString>("destination");
        QTest::addColumn<QString>("onDisk");
        QTest::addColumn<QString>("explored");
        QTest::addColumn<QString>("opened");

        QTest::newRow("file kept its name") << "" << "" << "file.bin" << "file.bin" << "file.bin";
        QTest::newRow("file URL") << "file://" << "report.txt" << "report.txt" << "report.txt"
                                  << "report.txt";
        QTest::newRow("envelope still there")
                << "" << "x.txt.brenmar-env" << "x.txt.brenmar-env" << "x.txt.brenmar-env"
                << "x.txt.brenmar-env";
        QTest::newRow("envelope unpacked")
                << "" << "x.txt.brenmar-env" << "x.txt" << "x.txt.brenmar-env" << "x.txt";
    }
    void explorePath()
    {
        QFETCH(QString, scheme);
        QFETCH(QString, destination);
        QFETCH(QString, onDisk);
        QFETCH(QString, explored);
        QFETCH(QString, opened);
        const QString root = _dir->path() + "/downloads";
        QVERIFY(SkyletTest::writeAll(root + "/" + onDisk, "data"));
        const QString id = admit(scheme + root, destination);
        QVERIFY(!id.isEmpty());
        LogRecorder log;

        application()->explorePath(id);

        QCOMPARE(revealLines(log), (QStringList{"Info: Explore Path: " + root + "/" + explored,
                                                "Info: Opening in file viewer: " + root + "/" + opened}));
        QCOMPARE(revealedUpToSentinel(), (QList<QStringList>{{root + "/"}}));
    }

    void anUnknownTransferRevealsNothing()
    {
        QVERIFY(!admit(_dir->path(), "").isEmpty());
        LogRecorder log;

        application()->explorePath(SkyletTest::newTransferId());

        QCOMPARE(revealLines(log), QStringList());
        QCOMPARE(revealedUpToSentinel(), QList<QStringList>());
    }
};

SKYLET_TEST_MAIN(TestApplicationCommands)
#include "tst_applicationcommands.moc"
