#include "TestMain.h"

#include "LibraryLogLines.h"

#include <bm/bm_log.h>

#include <QTemporaryDir>

using SkyletTest::collectLibraryLogLine;
using SkyletTest::libraryLogLines;

// The writer handing its lines to a callback. Once started that way it cannot be stopped, so
// these cases live in an executable of their own and run in this order.

class TestBmLogFunction : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        libraryLogLines.clear();
        bm_log_set(1);
        bm_dbg_set(0);
    }

    void linesBeforeAStartGoNowhere()
    {
        QCOMPARE(bm_log("%s", "early"), 0);
        QCOMPARE(bm_log_init_function(nullptr), 122);
        QCOMPARE(bm_log("%s", "still early"), 0);
        QVERIFY(libraryLogLines.isEmpty());
    }

    void theCallbackGetsEveryLineBare()
    {
        QCOMPARE(bm_log_init_function(collectLibraryLogLine), 0);
        bm_log("%s %d", "same", 1);
        bm_log("%s %d", "same", 1);
        bm_err("%s", "broken");
        bm_dbg("%s", "hidden");
        bm_dbg_set(1);
        bm_dbg("%s", "shown");
        bm_log_set(0);
        bm_err("%s", "silenced");
        // No time stamp, no line end, no folding of repeats.
        QCOMPARE(libraryLogLines, (QByteArrayList{"LOG same 1", "LOG same 1", "ERR broken", "DBG shown"}));
    }

    void aLongMessageIsCutToTheBuffer()
    {
        bm_log("%s", QByteArray(5000, 'x').constData());
        QCOMPARE(libraryLogLines.size(), 1);
        QCOMPARE(libraryLogLines[0], "LOG " + QByteArray(4091, 'x'));
    }

    void laterStartsChangeNothing()
    {
        QTemporaryDir dir;
        const QByteArray target = QFile::encodeName(dir.path()) + "/app.log";
        QCOMPARE(bm_log_init(2, target.constData()), 0);
        QCOMPARE(bm_log_init_function(nullptr), 0);
        QVERIFY(!QFile::exists(dir.path() + "/app.0.log"));
        QVERIFY(bm_log_cleanup() != 0);
        bm_log("%s", "after");
        QCOMPARE(libraryLogLines, QByteArrayList{"LOG after"});
    }
};

SKYLET_TEST_MAIN(TestBmLogFunction)
#include "tst_bm_log_function.moc"
