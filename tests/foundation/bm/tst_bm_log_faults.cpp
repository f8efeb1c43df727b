#include "TestFiles.h"
#include "TestMain.h"

#include <bm/bm_file.h>
#include <bm/bm_log.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using SkyletTest::createFile;
using SkyletTest::inode;

// This executable links the writer with bm_file_delete and bm_file_fstat wrapped, so a test can
// make deletions or size queries fail the way some file systems do.
namespace {

bool g_refuseDeletes = false;
bool g_refuseSizes = false;
QStringList g_deleteAttempts;

} // namespace

extern "C" {

int __real_bm_file_delete(const char* path);
int __real_bm_file_fstat(bm_file_t* file, bm_stat_t* record);

int __wrap_bm_file_delete(const char* path)
{
    g_deleteAttempts.append(QFileInfo(QFile::decodeName(path)).fileName());
    return g_refuseDeletes ? EACCES : __real_bm_file_delete(path);
}

int __wrap_bm_file_fstat(bm_file_t* file, bm_stat_t* record)
{
    return g_refuseSizes ? EIO : __real_bm_file_fstat(file, record);
}

} // extern "C"

class TestBmLogFaults : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir _temp;
    QString _dir;
    int _count = 0;

    QString file(const QString& name) const { return _dir + "/" + name; }
    QByteArray target() const { return QFile::encodeName(file("app.log")); }

private Q_SLOTS:
    void init()
    {
        _dir = _temp.path() + "/case" + QString::number(++_count);
        QVERIFY(QDir().mkpath(_dir));
        g_refuseDeletes = false;
        g_refuseSizes = false;
        g_deleteAttempts.clear();
        bm_log_set_logfile_size(1);
    }

    void cleanup()
    {
        g_refuseDeletes = false;
        g_refuseSizes = false;
        bm_log_cleanup();
    }

    // Every file of the ring is too large and none can be deleted: each move lands on another
    // full file. The check stops after eight moves and never deletes the file it started on.
    void aRingThatCannotShrinkStopsMoving()
    {
        for (int digit = 0; digit <= 9; ++digit)
            QVERIFY(createFile(file(QStringLiteral("app.%1.log").arg(digit)), 10));
        bm_log_set_logfile_size(0);
        g_refuseDeletes = true;
        QCOMPARE(bm_log_init(2, target().constData()), 0);
        const QStringList expected = {"app.1.log", "app.2.log", "app.3.log", "app.4.log", "app.5.log",
                                      "app.6.log", "app.7.log", "app.8.log", "app.log"};
        QCOMPARE(g_deleteAttempts, expected);
        QCOMPARE(inode(file("app.log")), inode(file("app.7.log")));

        g_deleteAttempts.clear();
        bm_log("%s", "still written");
        QVERIFY(QFile(file("app.7.log")).size() > 10);
        // The line made the file too large again: the next check starts over from digit 9.
        QCOMPARE(g_deleteAttempts, expected);
    }

    // A size that cannot be read keeps the file in use: moving on would delete the ring.
    void aSizeThatCannotBeReadKeepsTheFile()
    {
        for (int digit : {0, 1, 2, 5})
            QVERIFY(createFile(file(QStringLiteral("app.%1.log").arg(digit)), 10));
        QVERIFY(createFile(file("app.3.log"), 1048577));
        g_refuseSizes = true;
        QCOMPARE(bm_log_init(2, target().constData()), 0);
        bm_log("%s", "kept");
        bm_log("%s", "again");
        QVERIFY(g_deleteAttempts.isEmpty());
        QVERIFY(QFile::exists(file("app.5.log")));
        QVERIFY(!QFile::exists(file("app.4.log")));
        QFile current(file("app.3.log"));
        QVERIFY(current.open(QIODevice::ReadOnly));
        current.seek(1048577);
        const QByteArray written = current.readAll();
        QVERIFY2(written.endsWith("] LOG again\r\n"), written.constData());
        QCOMPARE(written.count("\r\n"), 2);

        // Once the size can be read again the next line moves on as usual.
        g_refuseSizes = false;
        bm_log("%s", "moved");
        QCOMPARE(inode(file("app.log")), inode(file("app.4.log")));
        QVERIFY(!QFile::exists(file("app.5.log")));
    }
};

SKYLET_TEST_MAIN(TestBmLogFaults)
#include "tst_bm_log_faults.moc"
