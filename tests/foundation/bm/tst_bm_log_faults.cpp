#include "TestFiles.h"
#include "TestMain.h"

#include <bm/bm_file.h>
#include <bm/bm_log.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

using SkyletTest::createFile;
using SkyletTest::inode;

#include <cerrno>

#include <unistd.h>

// This executable links the writer with bm_file_delete, bm_file_fstat, bm_file_truncate and
// write wrapped, so a test can make deletions, size queries or cuts fail the way some file
// systems do, and let the disk fill up after a given number of bytes.
namespace {

bool g_refuseDeletes = false;
bool g_refuseSizes = false;
bool g_refuseCuts = false;
// The bytes that still fit on the disk; negative for no limit.
qint64 g_room = -1;
QStringList g_deleteAttempts;

} // namespace

extern "C" {

int __real_bm_file_delete(const char* path);
int __real_bm_file_fstat(bm_file_t* file, bm_stat_t* record);
int __real_bm_file_truncate(bm_file_t* file, int64_t length);
ssize_t __real_write(int fd, const void* buffer, size_t count);

int __wrap_bm_file_delete(const char* path)
{
    g_deleteAttempts.append(QFileInfo(QFile::decodeName(path)).fileName());
    return g_refuseDeletes ? EACCES : __real_bm_file_delete(path);
}

int __wrap_bm_file_fstat(bm_file_t* file, bm_stat_t* record)
{
    return g_refuseSizes ? EIO : __real_bm_file_fstat(file, record);
}

int __wrap_bm_file_truncate(bm_file_t* file, int64_t length)
{
    return g_refuseCuts ? EIO : __real_bm_file_truncate(file, length);
}

// A full disk takes what still fits and then refuses, as write(2) does.
ssize_t __wrap_write(int fd, const void* buffer, size_t count)
{
    if (g_room < 0)
        return __real_write(fd, buffer, count);
    if (g_room == 0) {
        errno = ENOSPC;
        return -1;
    }
    const ssize_t written = __real_write(fd, buffer, qMin(count, size_t(g_room)));
    if (written > 0)
        g_room -= written;
    return written;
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
        g_refuseCuts = false;
        g_room = -1;
        g_deleteAttempts.clear();
        bm_log_set_logfile_size(1);
    }

    void cleanup()
    {
        g_refuseDeletes = false;
        g_refuseSizes = false;
        g_refuseCuts = false;
        g_room = -1;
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

    void aLineTheDiskCannotHoldIsLeftOut_data()
    {
        QTest::addColumn<qint64>("missing");
        QTest::addColumn<bool>("refuseCuts");
        QTest::addColumn<QByteArrayList>("kept");
        // With room for part of a line, that part is cut off again; where it cannot be cut,
        // it stays and the next line still begins on a line of its own.
        QTest::newRow("no room") << qint64(1000) << false << QByteArrayList{"first", "third"};
        QTest::newRow("room for half a line")
            << qint64(40) << false << QByteArrayList{"first", "third"};
        QTest::newRow("room for all but the line end")
            << qint64(1) << false << QByteArrayList{"first", "third"};
        QTest::newRow("half a line that cannot be cut")
            << qint64(40) << true << QByteArrayList{"first", "", "third"};
    }

    void aLineTheDiskCannotHoldIsLeftOut()
    {
        QFETCH(qint64, missing);
        QFETCH(bool, refuseCuts);
        QFETCH(QByteArrayList, kept);
        const QByteArray lost = "second, lost to the full disk";
        QCOMPARE(bm_log_init(2, target().constData()), 0);
        bm_log("%s", "first");
        // The headers have one width: the lost line is the first one and its longer text.
        const qint64 lostLength = QFileInfo(file("app.0.log")).size() + lost.size() - 5;
        g_room = qMax(qint64(0), lostLength - missing);
        g_refuseCuts = refuseCuts;
        bm_log("%s", lost.constData());
        bm_log("%s", "second, lost to the full disk");
        // Space returns; the same line again is written, not folded into the lost one.
        g_room = -1;
        bm_log("%s", "third");

        QFile log(file("app.0.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray text = log.readAll();
        QVERIFY2(text.endsWith("\r\n"), text.constData());
        const QByteArrayList lines = text.chopped(1).split('\n');
        QVERIFY2(lines.size() == kept.size(), text.constData());
        static const QRegularExpression whole(
            QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\[[0-9a-f]+-[0-9a-f]{8}\\] LOG (\\w+)\r$"));
        for (int at = 0; at < lines.size(); ++at) {
            const QRegularExpressionMatch match = whole.match(QString::fromUtf8(lines.at(at)));
            if (kept.at(at).isEmpty()) {
                // The piece that could not be cut ends in a line break of its own.
                QVERIFY2(lines.at(at).endsWith('\r') && !match.hasMatch(), text.constData());
                continue;
            }
            QVERIFY2(match.hasMatch(), text.constData());
            QCOMPARE(match.captured(1).toUtf8(), kept.at(at));
        }
    }
};

SKYLET_TEST_MAIN(TestBmLogFaults)
#include "tst_bm_log_faults.moc"
