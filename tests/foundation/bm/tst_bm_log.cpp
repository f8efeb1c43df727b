/*
 * Drives the bm_log writer through its C calls against real files and compares what lands on disk
 * or on standard error. The writer holds one process-wide state, so init() resets the settings and
 * makes a fresh folder before a test, and cleanup() stops the writer after it. A test calls
 * bm_log_init with a target, logs some lines, then reads them back through logLines() and
 * message(). Rotation is observed from outside: the numbered files that exist, their sizes, and
 * the inode that the fixed name shares with the current numbered file.
 */
#include "TestMain.h"

#include "OutputCapture.h"
#include "TestFiles.h"

#include <bm/bm_log.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <climits>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

using SkyletTest::createFile;
using SkyletTest::inode;
using SkyletTest::writeAll;

namespace {

// A file that cannot be opened comes back as a marker, which tells it from an empty file. Passed
// through logLines(), the marker becomes the single entry "<unterminated><missing>", whereas an
// empty file gives an empty list.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// What another process writing the same log does between two lines of this one: it appends
// through the fixed name, so it follows the ring to the current file.
bool appendTo(const QString& path, const QByteArray& bytes)
{
    // The QFile is local, so its buffered bytes are flushed and the descriptor is closed on
    // return; the next size check by the writer can already see them.
    QFile file(path);
    return file.open(QIODevice::Append) && file.write(bytes) == bytes.size();
}

// Lower-case hex without leading zeros, the form the writer uses for the process id. On Linux the
// main thread's kernel id equals the process id, so the tests also use this value as the thread id
// of lines logged from the main thread.
QByteArray pidHex()
{
    return QByteArray::number(qulonglong(getpid()), 16);
}

// The lines of a log file without their "\r\n" ends; a line without one is reported as such.
QList<QByteArray> logLines(const QString& path)
{
    QByteArray content = readAll(path);
    QList<QByteArray> lines;
    // Cuts one line off the front per round: "a\r\nb" gives "a", then "<unterminated>b". The break
    // is needed because an unterminated rest is not removed from content, so the loop would not
    // end by itself.
    while (!content.isEmpty()) {
        const int end = content.indexOf("\r\n");
        if (end < 0) {
            lines.append("<unterminated>" + content);
            break;
        }
        lines.append(content.left(end));
        content.remove(0, end + 2);
    }
    return lines;
}

// The message part of a normal line ("LOG text"), after checking its header.
QByteArray message(const QByteArray& line)
{
    // The thread id must have exactly eight digits here. A line written straight after a repeat
    // notice has an unpadded id and may come back as "<bad header>", so tests check such lines
    // with contains() or endsWith() instead. The dot option lets a text with line breaks in it
    // still match.
    static const QRegularExpression header(
        QStringLiteral("^(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d) \\[([0-9a-f]+)-([0-9a-f]{8})\\] (.*)$"),
        QRegularExpression::DotMatchesEverythingOption);
    // Latin-1 turns each byte into one character, so no byte sequence can fail to decode. The
    // result is cut from the original bytes, which keeps UTF-8 text intact for the comparison.
    const QRegularExpressionMatch match = header.match(QString::fromLatin1(line));
    if (!match.hasMatch())
        return "<bad header>" + line;
    // The first "] " is the one that closes the header, so a "] " inside the text is kept.
    return line.mid(line.indexOf("] ") + 2);
}

} // namespace

// Qt Test calls init() and cleanup() around each test function and, for a function with a _data
// partner, around each of its rows. Rows therefore share neither files nor a running writer.
class TestBmLog : public QObject
{
    Q_OBJECT

private:
    // Holds the folders of all cases and removes them when the test object is destroyed.
    QTemporaryDir _temp;
    QString _dir;
    int _count = 0;

    QString file(const char* name) const { return _dir + "/" + name; }
    // Returns a temporary: constData() on it is valid until the end of the full expression, which
    // is enough for passing it to bm_log_init but not for storing the pointer.
    QByteArray target(const char* name) const { return QFile::encodeName(file(name)); }

private Q_SLOTS:
    void init()
    {
        // The counter only grows, so a case cannot meet numbered files left by an earlier one;
        // such files would change where the writer starts.
        _dir = _temp.path() + "/case" + QString::number(++_count);
        QVERIFY(QDir().mkpath(_dir));
        // Settings are made before bm_log_init, as the size is already checked there. Several
        // tests count on these values: the rows with a refused size expect 10 MiB to stay in
        // force, and standardErrorOnly() runs with the echo off.
        bm_log_set_logfile_size(10);
        bm_log_set_echo(-1);
        bm_log_set(1);
        bm_dbg_set(0);
    }

    // The result is ignored because some tests have already stopped the writer, and stopping one
    // that is not running returns a nonzero code.
    void cleanup() { bm_log_cleanup(); }

    void firstFileAndItsFixedName()
    {
        QCOMPARE(bm_log_init(2, target("app.log").constData()), 0);
        QVERIFY(QFile::exists(file("app.0.log")));
        // Equal inodes mean that both names are hard links to one file, so a reader of app.log
        // sees the lines of the current numbered file.
        QCOMPARE(inode(file("app.log")), inode(file("app.0.log")));
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        QCOMPARE(bm_log("hello %d", 5), 0);
        QCOMPARE(bm_err("%s", "broken"), 0);
        // A suppressed debug line still returns 0; that it wrote nothing shows in the count of
        // three lines below.
        QCOMPARE(bm_dbg("%s", "hidden"), 0);
        bm_dbg_set(1);
        QCOMPARE(bm_dbg_get(), 1);
        bm_dbg("%s", "shown");
        const QList<QByteArray> lines = logLines(file("app.log"));
        QCOMPARE(lines.size(), 3);
        QCOMPARE(message(lines[0]), QByteArray("LOG hello 5"));
        QCOMPARE(message(lines[1]), QByteArray("ERR broken"));
        QCOMPARE(message(lines[2]), QByteArray("DBG shown"));
        // In a normal header the process id has no padding while the thread id is filled up to
        // eight digits: process 0x1a2b gives "[1a2b-00001a2b]".
        QVERIFY(lines[0].contains(" [" + pidHex() + "-" + QByteArray::number(getpid(), 16).rightJustified(8, '0') + "] "));
        const QDateTime stamp = QDateTime::fromString(QString::fromLatin1(lines[0].left(19)),
                                                      QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        // The stamp has whole seconds, so the lower bound is cut to a whole second too: for a
        // start at 12:00:05.700 the bound is 12:00:04.000, and the earliest possible stamp is
        // 12:00:05.
        QVERIFY(stamp >= before.addMSecs(-before.time().msec()));
        QVERIFY(stamp <= QDateTime::currentDateTime());
    }

    // A repeat is only counted; the count is written when a different message arrives. Five times
    // "same" gives one line, then "repeated 4 times" just before "next". The level takes part in
    // the comparison, so "ERR next" after "LOG next" is a new message and not a repeat.
    void repeatsAreFolded()
    {
        QCOMPARE(bm_log_init(2, target("app.log").constData()), 0);
        for (int i = 0; i < 5; ++i)
            bm_log("%s", "same");
        bm_log("%s", "next");
        bm_err("%s", "next");
        bm_err("%s", "next");
        bm_log("%s", "last");
        const QList<QByteArray> lines = logLines(file("app.log"));
        QCOMPARE(lines.size(), 6);
        QCOMPARE(message(lines[0]), QByteArray("LOG same"));
        // The whole line is compared, not its message(), because the repeat notice has no header.
        QCOMPARE(lines[1], QByteArray("Last message repeated 4 times"));
        // The repeat header writes the thread id without leading zeros.
        QVERIFY(lines[2].contains(" [" + pidHex() + "-" + pidHex() + "] LOG next"));
        QCOMPARE(message(lines[3]), QByteArray("ERR next"));
        QCOMPARE(lines[4], QByteArray("Last message repeated 1 times"));
        // This line follows a repeat notice, so only its end is checked and not the width of its
        // thread id.
        QVERIFY(lines[5].endsWith("] LOG last"));
    }

    // The ring digit goes before the last dot of the name, or after a name without one. A colon
    // with digits is taken out as the size, unless a path separator follows the digits; a colon
    // without digits stays part of the name.
    void targets_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("numbered");
        QTest::newRow("size suffix") << QByteArray("app.log:5") << QString() << QStringLiteral("app.0.log");
        // Only ":3" is removed, the rest is joined to "app.log", and then the digit is inserted.
        QTest::newRow("text behind the digits stays") << QByteArray("app:3.log") << QString() << QStringLiteral("app.0.log");
        QTest::newRow("colon in a folder name") << QByteArray("a:2024/x.log") << QStringLiteral("a:2024") << QStringLiteral("a:2024/x.0.log");
        QTest::newRow("colon without digits") << QByteArray("app.log:x") << QString() << QStringLiteral("app.0.log:x");
        QTest::newRow("backslashes") << QByteArray("sub\\app.log") << QStringLiteral("sub") << QStringLiteral("sub/app.0.log");
        QTest::newRow("no dot") << QByteArray("applog") << QString() << QStringLiteral("applog.0");
    }
    void targets()
    {
        QFETCH(QByteArray, target);
        QFETCH(QString, folder);
        QFETCH(QString, numbered);
        // The writer does not create folders; a missing one makes bm_log_init fail, as
        // aFolderThatCannotBeListed() shows.
        if (!folder.isEmpty())
            QVERIFY(QDir().mkpath(_dir + "/" + folder));
        // The path is made absolute because a bare name would be placed beside the program and not
        // in the case folder.
        const QByteArray full = QFile::encodeName(_dir) + "/" + target;
        QCOMPARE(bm_log_init(2, full.constData()), 0);
        bm_log("%s", "x");
        QCOMPARE(logLines(_dir + "/" + numbered).size(), 1);
    }

    void driveLettersAreNotSizes()
    {
        // A relative folder named like a drive: its colon must not be read as a size.
        QVERIFY(QDir().mkpath(_dir + "/C:5"));
        // The target has to begin with "C:", so it can only be relative, and the case folder must
        // be the current one before bm_log_init resolves it.
        QVERIFY(QDir::setCurrent(_dir));
        QCOMPARE(bm_log_init(2, "C:5/app.log"), 0);
        bm_log("%s", "x");
        QCOMPARE(logLines(file("C:5/app.0.log")).size(), 1);
    }

    // The 300 lines of the test come to about 1.2 million bytes: more than 1 MiB, so a limit of 1
    // rotates once, and far less than the 10 MiB from init(), so a refused suffix shows as no
    // rotation.
    void sizeSuffixSetsTheLimit_data()
    {
        QTest::addColumn<QByteArray>("suffix");
        QTest::addColumn<bool>("rotates");
        QTest::newRow("one megabyte") << QByteArray(":1") << true;
        QTest::newRow("zero keeps the default") << QByteArray(":0") << false;
        QTest::newRow("too large keeps the default") << QByteArray(":536870912") << false;
    }
    void sizeSuffixSetsTheLimit()
    {
        QFETCH(QByteArray, suffix);
        QFETCH(bool, rotates);
        QCOMPARE(bm_log_init(2, (target("app.log") + suffix).constData()), 0);
        // 4,000 bytes stay below the length at which a message is cut, so the lines reach the file
        // whole.
        const QByteArray filler(4000, 'f');
        // The running number makes each text different; equal texts would be folded into a single
        // line and the file would not grow.
        for (int i = 0; i < 300; ++i)
            bm_log("%d %s", i, filler.constData());
        QCOMPARE(QFile::exists(file("app.1.log")), rotates);
        if (rotates) {
            // The size is checked after a line is written, so the finished file is above the
            // limit, but by less than one line: about 4,050 bytes here, with 4,100 allowed.
            QVERIFY(QFileInfo(file("app.0.log")).size() > 1048576);
            QVERIFY(QFileInfo(file("app.0.log")).size() < 1048576 + 4100);
            QCOMPARE(inode(file("app.log")), inode(file("app.1.log")));
        }
    }

    // The size limit against a first file of a given (sparse) size: rotated only when above it.
    void limits_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<int>("megabytes");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("rotates");
        // Marks the rows that leave the limit from init() alone. It cannot be -1, as -1 is itself
        // a value under test.
        const int keep = INT_MIN;
        // The sizes sit on the limit or one byte above it: 5 MiB is 5 * 1048576 = 5242880 bytes,
        // which stays, and 5242881 rotates.
        QTest::newRow("drive and suffix, above") << QByteArray("C:/logs/app.log:5") << keep << qint64(5242881) << true;
        QTest::newRow("drive and suffix, at") << QByteArray("C:/logs/app.log:5") << keep << qint64(5242880) << false;
        QTest::newRow("drive alone keeps 10 MiB") << QByteArray("C:/logs/app.log") << keep << qint64(5242881) << false;
        QTest::newRow("suffix beyond 32 bits, at") << QByteArray("logs/app.log:4096") << keep << qint64(4294967296) << false;
        QTest::newRow("suffix beyond 32 bits, above") << QByteArray("logs/app.log:4096") << keep << qint64(4294967297) << true;
        // 3000 MiB is 3145728000 bytes, more than a signed 32-bit number can hold (2147483647). A
        // limit computed in int would not pass both this row and the next.
        QTest::newRow("3000 MiB, at") << QByteArray("logs/app.log") << 3000 << qint64(3145728000) << false;
        QTest::newRow("3000 MiB, above") << QByteArray("logs/app.log") << 3000 << qint64(3145728001) << true;
        QTest::newRow("4095 MiB, above") << QByteArray("logs/app.log") << 4095 << qint64(4293918721) << true;
        // A refused value leaves the 10 MiB from init() in force, so 10485761 bytes rotate here
        // and 10485760 in the next row do not.
        QTest::newRow("5000 is ignored") << QByteArray("logs/app.log") << 5000 << qint64(10485761) << true;
        QTest::newRow("-1 is ignored") << QByteArray("logs/app.log") << -1 << qint64(10485760) << false;
        QTest::newRow("zero") << QByteArray("logs/app.log") << 0 << qint64(1) << true;
    }
    void limits()
    {
        QFETCH(QByteArray, target);
        QFETCH(int, megabytes);
        QFETCH(qint64, size);
        QFETCH(bool, rotates);
        // The targets of all rows are relative, so they are resolved against the case folder.
        QVERIFY(QDir::setCurrent(_dir));
        const QString folder = _dir + (target.startsWith("C:") ? "/C:/logs" : "/logs");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(createFile(folder + "/app.0.log", size));
        if (megabytes != INT_MIN)
            bm_log_set_logfile_size(megabytes);
        // No line is logged in this test: bm_log_init itself compares the size of the file it
        // finds with the limit and rotates at once.
        QCOMPARE(bm_log_init(2, target.constData()), 0);
        QCOMPARE(QFile::exists(folder + "/app.1.log"), rotates);
        // Only a rotation renews the fixed name when numbered files exist.
        if (rotates)
            QCOMPARE(inode(folder + "/app.log"), inode(folder + "/app.1.log"));
        else
            QVERIFY(!QFile::exists(folder + "/app.log"));
    }

    // Files 0 to 3 form an unbroken run, so 3 is the current file. It is one byte above 1 MiB, so
    // the writer moves to 4 and deletes 5. The free digit behind the current file is what marks
    // the end of the run for the next start.
    void rotationMovesOnAndOpensAGap()
    {
        for (const char* name : {"app.0.log", "app.1.log", "app.2.log", "app.5.log"})
            QVERIFY(createFile(file(name), 10));
        QVERIFY(createFile(file("app.3.log"), 1048577));
        bm_log_set_logfile_size(1);
        QCOMPARE(bm_log_init(2, target("app.log").constData()), 0);
        QVERIFY(QFile::exists(file("app.4.log")));
        QVERIFY(!QFile::exists(file("app.5.log")));
        QCOMPARE(inode(file("app.log")), inode(file("app.4.log")));
        bm_log("%s", "after");
        QCOMPARE(logLines(file("app.4.log")).size(), 1);
        // The old file keeps its size: a rotation neither cuts it nor adds to it, and "after" went
        // to file 4.
        QCOMPARE(QFileInfo(file("app.3.log")).size(), qint64(1048577));
    }

    // With digit 2 absent, the run that starts at 0 ends at 1, and the files from 3 to 9 do not
    // count. Writing continues in 1, although higher digits exist.
    void continuesAtTheEndOfTheFirstRun()
    {
        for (int digit : {0, 1, 3, 4, 5, 6, 7, 8, 9})
            QVERIFY(createFile(file(qPrintable(QStringLiteral("app.%1.log").arg(digit))), 0));
        QCOMPARE(bm_log_init(2, target("app.log").constData()), 0);
        QVERIFY(!QFile::exists(file("app.log")));
        bm_log("%s", "one");
        QCOMPARE(logLines(file("app.1.log")).size(), 1);
        // A limit of 0 makes each written line exceed it. "two" still goes to file 1, because the
        // check follows the write; then the writer moves to 2 and deletes 3.
        bm_log_set_logfile_size(0);
        bm_log("%s", "two");
        QCOMPARE(logLines(file("app.1.log")).size(), 2);
        QVERIFY(QFile::exists(file("app.2.log")));
        QVERIFY(!QFile::exists(file("app.3.log")));
        QCOMPARE(inode(file("app.log")), inode(file("app.2.log")));
    }

    void theRingWraps()
    {
        // Digits 1 to 9 present: the current file is 9 and the gap is at 0.
        for (int digit = 1; digit <= 9; ++digit)
            QVERIFY(createFile(file(qPrintable(QStringLiteral("applog.%1").arg(digit))), 0));
        QCOMPARE(bm_log_init(2, target("applog").constData()), 0);
        QVERIFY(!QFile::exists(file("applog")));
        // From here each line is followed by a move: "nine" goes to 9, then the writer takes 0 and
        // deletes 1; "zero" goes to 0, then it takes 1 and deletes 2.
        bm_log_set_logfile_size(0);
        bm_log("%s", "nine");
        QCOMPARE(logLines(file("applog.9")).size(), 1);
        QCOMPARE(inode(file("applog")), inode(file("applog.0")));
        QVERIFY(!QFile::exists(file("applog.1")));
        bm_log("%s", "zero");
        QCOMPARE(logLines(file("applog.0")).size(), 1);
        QCOMPARE(inode(file("applog")), inode(file("applog.1")));
        QVERIFY(!QFile::exists(file("applog.2")));
        // 5000 is refused and the limit stays 0, so "one" still causes a move, to file 2. The 4095
        // set below is accepted, and "two" and "three" both stay there.
        bm_log_set_logfile_size(5000);
        bm_log("%s", "one");
        QCOMPARE(inode(file("applog")), inode(file("applog.2")));
        bm_log_set_logfile_size(4095);
        bm_log("%s", "two");
        bm_log("%s", "three");
        QCOMPARE(inode(file("applog")), inode(file("applog.2")));
        QCOMPARE(logLines(file("applog.2")).size(), 2);
    }

    // Another writer grows the file past the limit, or has already moved on to the next file.
    // The size is read at least every 64 lines, so the 64th line after that is in app.1.log, and
    // no file is skipped or deleted.
    void rotationFollowsASecondWriter_data()
    {
        QTest::addColumn<bool>("otherMovesOn");
        QTest::newRow("grown past the limit") << false;
        QTest::newRow("moved on by the other writer") << true;
    }
    void rotationFollowsASecondWriter()
    {
        QFETCH(bool, otherMovesOn);
        bm_log_set_logfile_size(1);
        QCOMPARE(bm_log_init(2, target("app.log").constData()), 0);
        bm_log("%s", "first");
        // 1048575 filler bytes and the line end make 1048577, which is above the 1 MiB limit even
        // without the line already in the file.
        QVERIFY(appendTo(file("app.log"), QByteArray(1048575, 'o') + "\r\n"));
        // Plays the rotation of the other process: create the next file, then point the fixed name
        // at it. The old name must be removed first, since link() fails when the new name exists.
        if (otherMovesOn) {
            QVERIFY(writeAll(file("app.1.log"), "other\r\n"));
            QVERIFY(QFile::remove(file("app.log")));
            QCOMPARE(::link(QFile::encodeName(file("app.1.log")).constData(), target("app.log").constData()), 0);
        }
        for (int i = 1; i <= 64; ++i)
            bm_log("line %d", i);

        QList<QByteArray> after = logLines(file("app.1.log"));
        QVERIFY2(!after.isEmpty() && message(after.last()) == "LOG line 64",
                 "no rotation within 64 lines");
        // Takes the other writer's line off, so that from here on "after" holds only lines of the
        // loop.
        if (otherMovesOn)
            QCOMPARE(after.takeFirst(), QByteArray("other"));
        // The lines before the rotation stayed behind the other writer's bytes, none was lost.
        const QList<QByteArray> before = logLines(file("app.0.log"));
        QCOMPARE(message(before.first()), QByteArray("LOG first"));
        QCOMPARE(before.size() - 2 + after.size(), 64);
        QCOMPARE(message(after.first()), "LOG line " + QByteArray::number(before.size() - 1));
        QCOMPARE(inode(file("app.log")), inode(file("app.1.log")));
        QVERIFY(!QFile::exists(file("app.2.log")));
    }

    // A second writer appends a chunk through the fixed name after each line of this one. A file
    // passes the limit by at most one own line plus what the other appended since the last size
    // read: at most 64 chunks, as the size is read at least every 64 lines, and one chunk when 64
    // of them fit in 64 KiB, as the size is then read on every line near the limit.
    void theLimitHoldsWithASecondWriter_data()
    {
        QTest::addColumn<int>("chunk");
        QTest::addColumn<int>("chunksAllowed");
        // 64 chunks of 256 bytes are 16 KiB and fit in 64 KiB, so one chunk is allowed; 64 chunks
        // of 4096 bytes are 256 KiB and do not, so the wider bound applies.
        QTest::newRow("slow second writer") << 256 << 1;
        QTest::newRow("fast second writer") << 4096 << 64;
    }
    void theLimitHoldsWithASecondWriter()
    {
        QFETCH(int, chunk);
        QFETCH(int, chunksAllowed);
        bm_log_set_logfile_size(1);
        QCOMPARE(bm_log_init(2, target("app.log").constData()), 0);
        const QByteArray other = QByteArray(chunk - 2, 'o') + "\r\n";
        bm_log("line %06d", 0);
        // Measured before the other writer appends anything. The six-digit number keeps the lines
        // equally long, so this one length serves for all of them.
        const qint64 line = QFileInfo(file("app.0.log")).size();
        // Stops once file 4 exists, which means that files 0 to 3 are finished. The upper bound
        // ends the loop if no rotation comes, and keeps the number within six digits.
        for (int i = 1; i < 100000 && !QFile::exists(file("app.4.log")); ++i) {
            QVERIFY(appendTo(file("app.log"), other));
            bm_log("line %06d", i);
        }
        QVERIFY(QFile::exists(file("app.4.log")));
        // For the fast writer this is 1048576 + 262144 bytes plus one own line.
        const qint64 allowed = 1048576 + line + qint64(chunksAllowed) * chunk;
        for (int digit = 0; digit < 4; ++digit) {
            const qint64 size = QFileInfo(file(qPrintable(QStringLiteral("app.%1.log").arg(digit)))).size();
            QVERIFY2(size > 1048576 && size <= allowed,
                     qPrintable(QStringLiteral("app.%1.log: %2 bytes, at most %3").arg(digit).arg(size).arg(allowed)));
        }
    }

    // At most 4,089 bytes of text are kept. 4,088 bytes and a two-byte character would make 4,090,
    // so the whole character is dropped; 4,087 and the same character make exactly 4,089 and stay.
    void longMessagesAreCut()
    {
        QCOMPARE(bm_log_init(2, target("app.log").constData()), 0);
        bm_log("%s", QByteArray(5000, 'x').constData());
        // A cut never splits a UTF-8 sequence: the two bytes of U+00E9 would end at 4,090.
        bm_log("%s%s", QByteArray(4088, 'y').constData(), "\xc3\xa9");
        bm_log("%s%s", QByteArray(4087, 'z').constData(), "\xc3\xa9");
        const QList<QByteArray> lines = logLines(file("app.log"));
        QCOMPARE(lines.size(), 3);
        QCOMPARE(message(lines[0]), "LOG " + QByteArray(4089, 'x'));
        QCOMPARE(message(lines[1]), "LOG " + QByteArray(4088, 'y'));
        QCOMPARE(message(lines[2]), "LOG " + QByteArray(4087, 'z') + "\xc3\xa9");
    }

    // The threshold is the highest level echoed: 0 for errors, 1 adds log lines, 2 adds debug
    // lines, and -1 echoes nothing. Echoed lines have no time or id header.
    void echo_data()
    {
        QTest::addColumn<int>("threshold");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("none") << -1 << QByteArray();
        QTest::newRow("errors") << 0 << QByteArray("ERR e\r\n");
        QTest::newRow("errors and log lines") << 1 << QByteArray("ERR e\r\nLOG l\r\n");
        QTest::newRow("all") << 2 << QByteArray("ERR e\r\nLOG l\r\nDBG d\r\n");
    }
    void echo()
    {
        QFETCH(int, threshold);
        QFETCH(QByteArray, expected);
        QCOMPARE(bm_log_init(2, target("app.log").constData()), 0);
        bm_log_set_echo(threshold);
        // Debug lines are on in all rows, so a missing "DBG d" comes from the threshold alone, and
        // the file gets three lines whatever is echoed.
        bm_dbg_set(1);
        OutputCapture capture(2, file("stderr"));
        bm_err("%s", "e");
        bm_log("%s", "l");
        bm_dbg("%s", "d");
        QCOMPARE(capture.text(), expected);
        QCOMPARE(logLines(file("app.log")).size(), 3);
    }

    // The target "-" sends lines to standard error although the echo is off, again without
    // headers. A repeat is dropped here without a notice, so the second "only" leaves no trace.
    void standardErrorOnly()
    {
        OutputCapture capture(2, file("stderr"));
        QCOMPARE(bm_log_init(2, "-"), 0);
        bm_log("%s", "only");
        bm_log("%s", "only");
        bm_err("%s", "there");
        QCOMPARE(capture.text(), QByteArray("LOG only\r\nERR there\r\n"));
        QCOMPARE(bm_log_cleanup(), 0);
    }

    void switchedOff()
    {
        QCOMPARE(bm_log_init(2, target("app.log").constData()), 0);
        bm_log_set(0);
        QCOMPARE(bm_log_get(), 0);
        bm_err("%s", "silent");
        bm_log_set(1);
        bm_log("%s", "heard");
        const QList<QByteArray> lines = logLines(file("app.log"));
        QCOMPARE(lines.size(), 1);
        QCOMPARE(message(lines[0]), QByteArray("LOG heard"));
    }

    // A refused call must leave the writer stopped: once it runs, a further bm_log_init returns 0
    // but keeps the first target, as the call with other.log shows. The accepted call for app.log
    // would otherwise have no effect.
    void refusedSpecsDoNotStartTheWriter()
    {
        QVERIFY(bm_log_cleanup() != 0);
        QCOMPARE(bm_log("%s", "nowhere"), 0);
        QCOMPARE(bm_log_init(2, nullptr), 22);
        QCOMPARE(bm_log_init(3, target("app.log").constData()), 22);
        QCOMPARE(bm_log_init(2, QByteArray(521, 'a').constData()), 206);
        QCOMPARE(bm_log_init(2, target("app.log").constData()), 0);
        QCOMPARE(bm_log_init(2, target("other.log").constData()), 0);
        QVERIFY(!QFile::exists(file("other.0.log")));
        bm_log("%s", "x");
        QCOMPARE(logLines(file("app.log")).size(), 1);
        QCOMPARE(bm_syslog_init(), 0);
    }

    // After this failure the writer counts as started but has no file: lines are dropped, a later
    // bm_log_init with a good target returns 0 without creating anything, and bm_log_cleanup
    // returns 0. A caller has to clean up before trying another target.
    void aFolderThatCannotBeListed()
    {
        OutputCapture capture(2, file("stderr"));
        const QByteArray missing = QFile::encodeName(_dir) + "/missing";
        QCOMPARE(bm_log_init(2, (missing + "/app.log").constData()), 2);
        bm_log("%s", "dropped");
        QCOMPARE(capture.text(), "Error opening log directory " + missing + "\n");
        QVERIFY(!QFileInfo::exists(QFile::decodeName(missing)));
        QCOMPARE(bm_log_init(2, target("app.log").constData()), 0);
        QVERIFY(!QFile::exists(file("app.0.log")));
        QCOMPARE(bm_log_cleanup(), 0);
    }

    void aFileThatCannotBeOpened()
    {
        // A folder in the place of the log file cannot be opened for writing even by root, whom
        // permission bits would not stop.
        QVERIFY(QDir().mkpath(file("app.0.log")));
        OutputCapture capture(2, file("stderr"));
        QCOMPARE(bm_log_init(2, target("app.log").constData()), 22);
        QCOMPARE(capture.text(), "Cannot open log file: " + target("app.0.log") + "\n");
    }

    void linesFromManyThreads()
    {
        QCOMPARE(bm_log_init(2, target("app.log").constData()), 0);
        constexpr int threads = 4;
        constexpr int perThread = 1000;
        std::vector<std::thread> writers;
        // Sized before the threads start, so each one writes its own element without a lock and
        // nothing is reallocated; the ids are read after join().
        std::vector<pid_t> ids(threads);
        for (int t = 0; t < threads; ++t)
            writers.emplace_back([t, &ids] {
                ids[size_t(t)] = gettid();
                for (int i = 0; i < perThread; ++i)
                    bm_log("thread %d line %d", t, i);
            });
        for (std::thread& writer : writers)
            writer.join();
        // 4,000 short lines stay far below 10 MiB, so all of them are in this one file.
        const QList<QByteArray> lines = logLines(file("app.log"));
        QCOMPARE(lines.size(), threads * perThread);
        // Lines of different threads may mix in any order, but those of one thread must keep
        // theirs. The next expected number is therefore tracked per thread, which also catches
        // lost and doubled lines.
        QList<int> next(threads, 0);
        static const QRegularExpression text(QStringLiteral("^LOG thread (\\d) line (\\d+)$"));
        for (const QByteArray& line : lines) {
            const QRegularExpressionMatch match = text.match(QString::fromLatin1(message(line)));
            QVERIFY2(match.hasMatch(), line.constData());
            const int t = match.captured(1).toInt();
            QCOMPARE(match.captured(2).toInt(), next[t]++);
            // Each line names the kernel id of the thread that wrote it.
            const QByteArray id = QByteArray::number(qulonglong(ids[size_t(t)]), 16).rightJustified(8, '0');
            QVERIFY2(line.contains("-" + id + "] "), line.constData());
        }
    }

    // Of the 80,000 equal messages one is written and 79,999 are counted. A count updated without
    // a lock could come out lower. "end" is needed to make the writer put the count into the file.
    void repeatsFromManyThreadsAreCountedExactly()
    {
        QCOMPARE(bm_log_init(2, target("app.log").constData()), 0);
        constexpr int threads = 4;
        constexpr int perThread = 20000;
        std::vector<std::thread> writers;
        for (int t = 0; t < threads; ++t)
            writers.emplace_back([] {
                for (int i = 0; i < perThread; ++i)
                    bm_log("%s", "same");
            });
        for (std::thread& writer : writers)
            writer.join();
        bm_log("%s", "end");
        const QList<QByteArray> lines = logLines(file("app.log"));
        QCOMPARE(lines.size(), 3);
        QCOMPARE(message(lines[0]), QByteArray("LOG same"));
        QCOMPARE(lines[1], "Last message repeated " + QByteArray::number(threads * perThread - 1) + " times");
        QVERIFY(lines[2].endsWith("] LOG end"));
    }

    void aBareNameGoesBesideTheProgram()
    {
        // The process id in the name keeps runs at the same time apart, as they share the
        // program's folder.
        const QString name = QStringLiteral("bm-log-test-%1").arg(getpid());
        const QString folder = QCoreApplication::applicationDirPath();
        QCOMPARE(bm_log_init(2, QFile::encodeName(name + ".log").constData()), 0);
        bm_log("%s", "beside");
        QCOMPARE(bm_log_cleanup(), 0);
        // The lines are read first, then both names are removed, and only then is the count
        // compared: a failing QCOMPARE returns at once and would leave the files beside the
        // program.
        const QList<QByteArray> lines = logLines(folder + "/" + name + ".0.log");
        QFile::remove(folder + "/" + name + ".0.log");
        QFile::remove(folder + "/" + name + ".log");
        QCOMPARE(lines.size(), 1);
    }
};

SKYLET_TEST_MAIN(TestBmLog)
#include "tst_bm_log.moc"
