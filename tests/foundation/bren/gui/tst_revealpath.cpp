/*
 * Reveals each path of a shared case table, then a sentinel path that always opens its folder. The
 * sentinel gives the test something to wait for even when the path itself should open nothing. The
 * viewer's calls and the log lines must both match.
 */
#include "RevealCases.h"
#include "TestMain.h"

#include <QDBusConnection>

using SkyletTest::LogRecorder;

// Without a session bus every reveal falls to xdg-open, here the stub viewer.
class TestRevealPath : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(!QDBusConnection::sessionBus().isConnected());
        _root = RevealCases::makeFixture(QDir::homePath() + "/reveal");
        QVERIFY(!_root.isEmpty());
    }

    void opensTheFolder_data() { RevealCases::addColumnsAndRows(_root); }
    void opensTheFolder()
    {
        QFETCH(QString, path);
        QFETCH(QString, folder);
        _viewer.clear();
        LogRecorder log;

        Bren::Gui::revealPath(path);
        Bren::Gui::revealPath(RevealCases::sentinel(_root));

        QList<QStringList> expected{{_root + "/sentinel/"}};
        QStringList lines;
        // An empty folder marks a path that must open nothing and log nothing.
        if (!folder.isEmpty()) {
            expected.append({folder});
            lines.append(RevealCases::viewerLine(folder));
        }
        lines.append(RevealCases::viewerLine(_root + "/sentinel/"));
        QTRY_COMPARE(_viewer.calls().size(), expected.size());
        // Sorted, since the order in which the viewer's calls are recorded is not relied on; the
        // log is compared in order.
        QCOMPARE(RevealCases::sorted(_viewer.calls()), RevealCases::sorted(expected));
        QCOMPARE(RevealCases::revealLines(log), lines);
    }

    void startGdiplus() { QVERIFY(Bren::Gui::startGdiplus()); }

private:
    SkyletTest::StubViewer _viewer;
    QString _root;
};

SKYLET_TEST_MAIN(TestRevealPath)
#include "tst_revealpath.moc"
