/*
 * Runs the library's file, path, time and stream functions on real files and checks their result
 * codes, their effect on disk and the lines they log. initTestCase() installs the log callback for
 * the whole process, and init() empties libraryLogLines before each test, so a test sees the lines
 * it caused itself. Files live in one temporary folder under names chosen per test, with the small
 * helpers reading and writing them through Qt so that the library is not checked against itself.
 * Some expected codes are the system's own errno values and others are the library's, such as
 * 28677 for a buffer that is too small.
 */
#include "TestMain.h"

#include "LibraryLogLines.h"

#include <bm/bm_file.h>
#include <bm/bm_log.h>

#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using SkyletTest::collectLibraryLogLine;
using SkyletTest::libraryLogLines;

namespace {

// A second callback that drops its line, so a log line that still arrives proves that it did not
// replace the first one.
void ignore(const char*) {}

// "<missing>" keeps a file that cannot be opened apart from one that is empty, which openModes()
// relies on after truncation.
QByteArray readAll(const QByteArray& path)
{
    QFile file(QString::fromUtf8(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The QFile is closed on return, so the content is written out before the library opens the same
// path.
void writeFile(const QByteArray& path, const QByteArray& content)
{
    QFile file(QString::fromUtf8(path));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// Tells whether the descriptor is closed when the process starts another program, so that child
// programs do not inherit it.
bool closeOnExec(bm_file_t file)
{
    return (fcntl(bm_file_desc(&file), F_GETFD) & FD_CLOEXEC) != 0;
}

} // namespace

class TestBmFile : public QObject
{
    Q_OBJECT

private:
    // Deletes the folder and its content when the test object goes away.
    QTemporaryDir _dir;

    QByteArray path(const char* name) const { return QFile::encodeName(_dir.path()) + "/" + name; }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(_dir.isValid());
        // The first start of the writer wins; a null function does not count as one.
        QCOMPARE(bm_log_init_function(nullptr), 122);
        QCOMPARE(bm_log_init_function(collectLibraryLogLine), 0);
        // This start and the next one report success without taking effect: no log file appears,
        // and the line below still reaches the collector.
        QCOMPARE(bm_log_init_function(ignore), 0);
        QCOMPARE(bm_log_init(2, path("never.log").constData()), 0);
        QVERIFY(!QFile::exists(QString::fromUtf8(path("never.0.log"))));
        bm_log("%s", "through the callback");
        // value(0) yields an empty array if nothing was logged, so the comparison fails instead of
        // stopping the program.
        QCOMPARE(libraryLogLines.value(0), QByteArray("LOG through the callback"));
        // Cleanup answers non-zero here, and the callback has to keep working, because later tests
        // still read lines from it.
        QVERIFY(bm_log_cleanup() != 0);
    }

    // Qt Test calls this before each test function and each data row.
    void init() { libraryLogLines.clear(); }

    void openModes()
    {
        bm_file_t file;
        QCOMPARE(bm_file_init(&file), 0);
        QCOMPARE(bm_file_valid(&file), 0);
        // A failed open must leave the handle invalid, so that it is not mistaken for an open
        // file.
        QCOMPARE(bm_file_openread(path("missing").constData(), &file), 2);
        QCOMPARE(bm_file_valid(&file), 0);

        QCOMPARE(bm_file_openappend(path("log").constData(), &file, 0600), 0);
        QVERIFY(closeOnExec(file));
        bm_file_t second;
        // Two handles on one file show that append mode moves to the end at each write. The first
        // handle stands at offset 4 after "one "; without append mode, "three" would overwrite
        // "two " and leave "one three".
        QCOMPARE(bm_file_openappend(path("log").constData(), &second, 0600), 0);
        unsigned written = 0;
        QCOMPARE(bm_file_write(&file, "one ", 4, &written), 0);
        QCOMPARE(written, 4u);
        QCOMPARE(bm_file_write(&second, "two ", 4, &written), 0);
        QCOMPARE(bm_file_write(&file, "three", 5, &written), 0);
        QCOMPARE(bm_file_close(&file), 0);
        QCOMPARE(bm_file_valid(&file), 0);
        // Closing a handle that is already closed is a success, since the first close made it
        // invalid.
        QCOMPARE(bm_file_close(&file), 0);
        QCOMPARE(bm_file_close(&second), 0);
        QCOMPARE(readAll(path("log")), QByteArray("one two three"));

        // Opening for writing empties the existing file, even if nothing is written.
        QCOMPARE(bm_file_openwrite(path("log").constData(), &file, 0600), 0);
        QVERIFY(closeOnExec(file));
        QCOMPARE(bm_file_close(&file), 0);
        QCOMPARE(readAll(path("log")), QByteArray());

        // With 7 as the last argument the file must exist already, so this gives 2; with 0 it is
        // created. The same call with 7 succeeds afterwards.
        QCOMPARE(bm_file_openrw(path("rw").constData(), &file, 7), 2);
        QCOMPARE(bm_file_openrw(path("rw").constData(), &file, 0), 0);
        QVERIFY(closeOnExec(file));
        QCOMPARE(bm_file_close(&file), 0);
        QCOMPARE(bm_file_openrw(path("rw").constData(), &file, 7), 0);
        QCOMPARE(bm_file_close(&file), 0);
        QCOMPARE(bm_file_openread(path("rw").constData(), &file), 0);
        QVERIFY(closeOnExec(file));
        QCOMPARE(bm_file_close(&file), 0);

        QCOMPARE(bm_file_close(nullptr), 22);
        // The handle was closed above. Flushing it is an error, although closing it again is not.
        QCOMPARE(bm_file_flush(&file), 22);
    }

    void readWriteSeekTruncate()
    {
        bm_file_t file;
        QCOMPARE(bm_file_openrw(path("data").constData(), &file, 0), 0);
        unsigned count = 0;
        QCOMPARE(bm_file_write(&file, "hello world", 11, &count), 0);
        // The length comes before the offset: 5 bytes at offset 6 replace "world" in "hello
        // world".
        QCOMPARE(bm_file_pwrite(&file, "WORLD", 5, 6, &count), 0);
        QCOMPARE(count, 5u);
        QCOMPARE(bm_file_flush(&file), 0);
        // Back to the start explicitly, because the writes moved the position.
        QCOMPARE(bm_file_seek(&file, 0, 0), 0);
        char buffer[32] = {};
        QCOMPARE(bm_file_read(&file, buffer, sizeof buffer, &count), 0);
        QCOMPARE(QByteArray(buffer, int(count)), QByteArray("hello WORLD"));
        // Origin 2 counts from the end: 11 - 5 = 6, which reads "WO" and stops at 8. Origin 1 then
        // skips one byte from there to 9, the "L".
        QCOMPARE(bm_file_seek(&file, -5, 2), 0);
        QCOMPARE(bm_file_read(&file, buffer, 2, &count), 0);
        QCOMPARE(QByteArray(buffer, int(count)), QByteArray("WO"));
        QCOMPARE(bm_file_seek(&file, 1, 1), 0);
        QCOMPARE(bm_file_read(&file, buffer, 1, &count), 0);
        QCOMPARE(QByteArray(buffer, int(count)), QByteArray("L"));
        // This read returns the last byte, "D". The next one is at the end of the file, which is a
        // success with a count of 0.
        QCOMPARE(bm_file_read(&file, buffer, sizeof buffer, &count), 0);
        QCOMPARE(bm_file_read(&file, buffer, sizeof buffer, &count), 0);
        QCOMPARE(count, 0u);

        QCOMPARE(bm_file_truncate(&file, 5), 0);
        bm_stat_t record;
        QCOMPARE(bm_file_fstat(&file, &record), 0);
        QCOMPARE(record.size, quint64(5));
        // An unknown origin is refused without a log line, whereas the negative positions below
        // fail with the same number and are logged.
        QCOMPARE(bm_file_seek(&file, 0, 7), 22);
        QVERIFY(libraryLogLines.isEmpty());
        QCOMPARE(bm_file_seek(&file, -100, 0), EINVAL);
        QCOMPARE(bm_file_truncate(&file, -1), EINVAL);
        QCOMPARE(bm_file_pwrite(&file, "x", 1, -1, &count), EINVAL);
        // The order follows the three calls above. The negative offset of bm_file_pwrite() is
        // reported under the name bm_file_seek, so its line equals the first.
        QCOMPARE(libraryLogLines, (QList<QByteArray>{
                              "ERR bm_file_seek: SetFilePointerEx failed, error=22",
                              "ERR bm_filetruncate: SetFilePointerEx failed, error=22",
                              "ERR bm_file_seek: SetFilePointerEx failed, error=22"}));
        QCOMPARE(bm_file_close(&file), 0);
    }

    void readRetriesTransientErrors()
    {
        // An empty non-blocking pipe answers every read with EAGAIN.
        int ends[2];
        QCOMPARE(pipe2(ends, O_NONBLOCK), 0);
        // A descriptor can be assigned directly to a bm_file_t, which lets the test read from a
        // pipe.
        bm_file_t reader = ends[0];
        char buffer[8];
        // Starts at 99 to show that a failed read sets the count to 0.
        unsigned count = 99;
        QCOMPARE(bm_file_read(&reader, buffer, sizeof buffer, &count), EAGAIN);
        QCOMPARE(count, 0u);
        // Ten retry lines and one final failure. The first five retries wait 0 ms and the other
        // five 10 ms, about 50 ms in total.
        QCOMPARE(libraryLogLines.size(), 11);
        for (int i = 0; i < 10; ++i)
            QCOMPARE(libraryLogLines[i], QByteArray("ERR bm_fileread: resource error 11, retrying after ")
                                     + (i < 5 ? "0" : "10") + " ms");
        QCOMPARE(libraryLogLines[10], QByteArray("ERR bm_fileread: ReadFile failed. error=11"));

        // The lines of the failed read must go, because the check after the successful read
        // expects none.
        libraryLogLines.clear();
        QCOMPARE(write(ends[1], "abc", 3), ssize_t(3));
        QCOMPARE(bm_file_read(&reader, buffer, sizeof buffer, &count), 0);
        QCOMPARE(QByteArray(buffer, int(count)), QByteArray("abc"));
        QVERIFY(libraryLogLines.isEmpty());
        close(ends[0]);
        close(ends[1]);

        bm_file_t none = -1;
        QCOMPARE(bm_file_read(&none, buffer, sizeof buffer, &count), EBADF);
        // A bad descriptor is not a passing condition, so the very first line is already the
        // failure, with no retry before it.
        QCOMPARE(libraryLogLines.value(0), QByteArray("ERR bm_fileread: ReadFile failed. error=9"));
    }

    void copy()
    {
        // The content comes to 13890 bytes, shorter than the 20000 bytes in the target. A copy
        // that did not empty the target first would leave 6110 old bytes at its end.
        QByteArray content;
        for (int i = 0; i < 3000; ++i)
            content += QByteArray::number(i) + ",";
        writeFile(path("source"), content);
        writeFile(path("target"), QByteArray(20000, 'o'));
        QCOMPARE(bm_file_copy(path("source").constData(), path("target").constData(), 0600), 0);
        QCOMPARE(readAll(path("target")), content);
        // A missing source and a missing target folder both give 2.
        QCOMPARE(bm_file_copy(path("missing").constData(), path("target").constData(), 0600), 2);
        QCOMPARE(bm_file_copy(path("source").constData(), path("no/such/target").constData(), 0600), 2);
    }

    void copyNeverEmptiesItsSource()
    {
        writeFile(path("self"), "keep me");
        // Opening the target for writing would empty the source before it is read, so the copy
        // must notice that both are the same file and refuse.
        QCOMPARE(bm_file_copy(path("self").constData(), path("self").constData(), 0600), 22);
        QCOMPARE(readAll(path("self")), QByteArray("keep me"));
        // A hard link is another name for the same file, so comparing the two paths as text would
        // not be enough.
        QCOMPARE(bm_file_hardlink(path("self").constData(), path("alias").constData()), 0);
        QCOMPARE(bm_file_copy(path("self").constData(), path("alias").constData(), 0600), 22);
        QCOMPARE(readAll(path("self")), QByteArray("keep me"));
    }

    void copyOntoAFullDiskStops()
    {
        writeFile(path("big"), QByteArray(10000, 'b'));
        // Opening /dev/full works and writing to it fails with ENOSPC, so the error has to come
        // from the writing step.
        QCOMPARE(bm_file_copy(path("big").constData(), "/dev/full", 0600), ENOSPC);
    }

    void stat()
    {
        writeFile(path("st"), "12345");
        bm_stat_t record;
        // Filling the record with 0xff shows which fields are really written: the zeros expected
        // below cannot be left over from before the call.
        memset(&record, 0xff, sizeof record);
        // With 0 as the last argument, index and nlink are set to 0; with 2, further down, they
        // hold the inode number and the link count.
        QCOMPARE(bm_file_stat(path("st").constData(), &record, 0), 0);
        QCOMPARE(record.size, quint64(5));
        QCOMPARE(record.type, 1);
        QCOMPARE(bm_isreg(record.mode), 1);
        QCOMPARE(record.index, quint64(0));
        QCOMPARE(record.nlink, 0);
        QCOMPARE(record.reserved1, 0u);
        // The system's own answer serves as the reference. It is taken before the second link is
        // made, which changes the link count but not the inode.
        struct stat info;
        QCOMPARE(::stat(path("st").constData(), &info), 0);
        QCOMPARE(record.mtime, qint64(info.st_mtime));
        QCOMPARE(record.uid, int(info.st_uid));
        QCOMPARE(record.mode & 0777, int(info.st_mode & 0777));

        QCOMPARE(bm_file_hardlink(path("st").constData(), path("st2").constData()), 0);
        QCOMPARE(bm_file_stat(path("st").constData(), &record, 2), 0);
        QCOMPARE(record.index, quint64(info.st_ino));
        QCOMPARE(record.nlink, 2);

        bm_file_t file;
        QCOMPARE(bm_file_openread(path("st").constData(), &file), 0);
        bm_stat_t opened;
        memset(&opened, 0, sizeof opened);
        // bm_file_fstat() keeps this 7, while bm_file_stat() clears the field. It also fills index
        // and nlink without being asked.
        opened.reserved1 = 7;
        QCOMPARE(bm_file_fstat(&file, &opened), 0);
        QCOMPARE(opened.index, quint64(info.st_ino));
        QCOMPARE(opened.nlink, 2);
        QCOMPARE(opened.size, quint64(5));
        QCOMPARE(opened.reserved1, 7u);
        bm_file_close(&file);

        QCOMPARE(bm_file_stat(QFile::encodeName(_dir.path()).constData(), &record, 0), 0);
        // The type is 0 for a folder, 1 for a regular file and 2 for a character device.
        QCOMPARE(record.type, 0);
        QCOMPARE(bm_isdir(record.mode), 1);
        QCOMPARE(bm_file_stat("/dev/null", &record, 0), 0);
        QCOMPARE(record.type, 2);
        QCOMPARE(bm_ischr(record.mode), 1);
        QCOMPARE(bm_file_stat(path("missing").constData(), &record, 0), 2);
    }

    void modePredicates_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("reg");
        QTest::addColumn<int>("dir");
        QTest::addColumn<int>("chr");
        // The modes are Unix modes in hexadecimal: 0x81B6 is 0100666, 0x41FF is 040777 and 0x2190
        // is 020620.
        QTest::newRow("regular") << 0x81B6 << 1 << 0 << 0;
        QTest::newRow("directory") << 0x41FF << 0 << 1 << 0;
        QTest::newRow("device") << 0x2190 << 0 << 0 << 1;
        QTest::newRow("link") << 0xA1FF << 0 << 0 << 0;
        QTest::newRow("block") << 0x6000 << 0 << 0 << 0;
    }
    void modePredicates()
    {
        QFETCH(int, mode);
        QFETCH(int, reg);
        QFETCH(int, dir);
        QFETCH(int, chr);
        QCOMPARE(bm_isreg(mode), reg);
        QCOMPARE(bm_isdir(mode), dir);
        QCOMPARE(bm_ischr(mode), chr);
        // The sum stays 0 even in the "link" and "block" rows, whose modes carry exactly those
        // type bits.
        QCOMPARE(bm_isblk(mode) + bm_isfifo(mode) + bm_islnk(mode) + bm_issock(mode), 0);
    }

    void permissions_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("directory") << 0 << 0x41FF << QByteArray("drwxrwxrwx");
        QTest::newRow("regular") << 1 << 0x81B6 << QByteArray("-rw-rw-rw-");
        // The first letter comes from the type and the other nine from the low mode bits: 0620
        // gives "rw-", "-w-" and "---".
        QTest::newRow("device") << 2 << 0x2190 << QByteArray("crw--w----");
        QTest::newRow("owner execute only") << 1 << 0x8040 << QByteArray("---x------");
        // A type outside 0 to 2 gets "-" in front, like a regular file.
        QTest::newRow("other kind") << 65535 << 0x1 << QByteArray("---------x");
    }
    void permissions()
    {
        QFETCH(int, type);
        QFETCH(int, mode);
        QFETCH(QByteArray, expected);
        bm_stat_t record = {};
        record.type = type;
        record.mode = mode;
        char out[11];
        QCOMPARE(bm_file_permissions(&record, out, sizeof out), 0);
        QCOMPARE(QByteArray(out), expected);
        // Ten characters and the closing zero need 11 bytes, so 10 is one too few.
        QCOMPARE(bm_file_permissions(&record, out, 10), 28677);
    }

    void appendPath_data()
    {
        QTest::addColumn<QByteArray>("folder");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("result");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("folder with slash") << QByteArray("a/") << QByteArray("b") << 520 << 0 << QByteArray("a/b");
        QTest::newRow("empty folder") << QByteArray("") << QByteArray("b") << 520 << 0 << QByteArray("b");
        // "a/b" takes 4 bytes with its closing zero. With 3 the call fails and leaves the buffer
        // as it was.
        QTest::newRow("exactly fits") << QByteArray("a") << QByteArray("b") << 4 << 0 << QByteArray("a/b");
        QTest::newRow("no room") << QByteArray("a") << QByteArray("b") << 3 << 28677 << QByteArray("untouched");
        // A size of 0 returns success without writing, so success alone does not mean that the
        // buffer holds a path.
        QTest::newRow("size zero") << QByteArray("a") << QByteArray("b") << 0 << 0 << QByteArray("untouched");
    }
    void appendPath()
    {
        QFETCH(QByteArray, folder);
        QFETCH(QByteArray, name);
        QFETCH(int, size);
        QFETCH(int, result);
        QFETCH(QByteArray, expected);
        char out[520] = "untouched";
        QCOMPARE(bm_file_append_path(folder.constData(), name.constData(), out, unsigned(size)), result);
        QCOMPARE(QByteArray(out), expected);
    }

    void appendPathInPlace()
    {
        char folder[520] = "/var";
        // The output may be the folder buffer itself, so the folder's text must not be overwritten
        // before it has been used.
        QCOMPARE(bm_file_append_path(folder, "log", folder, sizeof folder), 0);
        QCOMPARE(QByteArray(folder), QByteArray("/var/log"));
    }

    void basename_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<int>("result");
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("nested") << QByteArray("a/b") << 0 << QByteArray("b");
        QTest::newRow("bare") << QByteArray("b") << 0 << QByteArray("b");
        // Nothing follows the last slash, so there is no name: the result is 28674 and the pointer
        // becomes null. The "unset" start value in the test shows that it is really written.
        QTest::newRow("trailing slash") << QByteArray("a/b/") << 28674 << QByteArray("<null>");
        QTest::newRow("empty") << QByteArray("") << 28674 << QByteArray("<null>");
    }
    void basename()
    {
        QFETCH(QByteArray, path);
        QFETCH(int, result);
        QFETCH(QByteArray, name);
        const char* found = "unset";
        QCOMPARE(bm_file_basename(path.constData(), &found), result);
        QCOMPARE(found ? QByteArray(found) : QByteArray("<null>"), name);
    }

    void dirname_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("drive folder") << QByteArray("C:/a/b") << QByteArray("C:/a");
        // The slash after a drive stays, since "C:" alone does not name the top folder. "/a"
        // likewise becomes "/", not an empty path.
        QTest::newRow("drive top") << QByteArray("C:/a") << QByteArray("C:/");
        // Slashes at the end are removed and nothing else, so "a/b/" gives "a/b" and not "a".
        QTest::newRow("trailing slash") << QByteArray("a/b/") << QByteArray("a/b");
        QTest::newRow("trailing slashes") << QByteArray("a/b//") << QByteArray("a/b");
        QTest::newRow("bare") << QByteArray("b") << QByteArray(".");
        QTest::newRow("top-level entry") << QByteArray("/a") << QByteArray("/");
        QTest::newRow("root") << QByteArray("/") << QByteArray("/");
        QTest::newRow("rooted") << QByteArray("/a/b") << QByteArray("/a");
        QTest::newRow("doubled inner slash") << QByteArray("a//b") << QByteArray("a");
        QTest::newRow("dot prefix") << QByteArray("./a") << QByteArray("./");
        QTest::newRow("empty") << QByteArray("") << QByteArray("");
    }
    void dirname()
    {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, expected);
        // The function shortens the path in place, so it needs a writable buffer. The zeros also
        // end the copied text, because memcpy() does not copy a closing zero.
        char buffer[520] = {};
        memcpy(buffer, path.constData(), size_t(path.size()));
        QCOMPARE(bm_file_dirname(buffer), 0);
        QCOMPARE(QByteArray(buffer), expected);
    }

    void pathCompare_data()
    {
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("second");
        QTest::addColumn<int>("result");
        QTest::newRow("inside") << QByteArray("/x") << QByteArray("/x/y") << 0;
        // "/x" is a prefix of "/xy" as text, but the next character is not a slash, so the second
        // path is not inside the first.
        QTest::newRow("sibling prefix") << QByteArray("/x") << QByteArray("/xy") << 28675;
        QTest::newRow("folder with slash") << QByteArray("/x/") << QByteArray("/x/y") << 0;
        QTest::newRow("equal") << QByteArray("/x") << QByteArray("/x") << 0;
        // The order matters: the first argument is the folder and the second the path that should
        // lie in it.
        QTest::newRow("outside") << QByteArray("/x/y") << QByteArray("/x") << 28675;
    }
    void pathCompare()
    {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, second);
        QFETCH(int, result);
        QCOMPARE(bm_file_path_compare(first.constData(), second.constData()), result);
    }

    void namesAndLinks()
    {
        // An array and not a literal pointer, because the slashes are changed in place.
        char unixPath[] = "a\\b\\c";
        bm_file_tounixpath(unixPath);
        QCOMPARE(QByteArray(unixPath), QByteArray("a/b/c"));

        writeFile(path("real"), "r");
        // The link is made with the system call, since bm_file_symlink() is expected to refuse
        // below.
        QCOMPARE(symlink(path("real").constData(), path("link").constData()), 0);
        char out[520];
        QCOMPARE(bm_file_realpath(path("link").constData(), out, sizeof out), 0);
        char expected[PATH_MAX];
        // The expected path is resolved as well, because the temporary folder may itself lie
        // behind a link.
        QVERIFY(realpath(path("real").constData(), expected));
        QCOMPARE(QByteArray(out), QByteArray(expected));
        // A buffer that is too small gives 122 here, unlike the 28677 of bm_file_append_path().
        QCOMPARE(bm_file_realpath(path("link").constData(), out, 3), 122);
        QCOMPARE(bm_file_realpath(path("missing").constData(), out, sizeof out), 2);

        writeFile(path("from"), "from");
        writeFile(path("to"), "old");
        // Renaming replaces an existing target. The old name is then gone, so the same call gives
        // 2 the second time.
        QCOMPARE(bm_file_rename(path("from").constData(), path("to").constData()), 0);
        QCOMPARE(readAll(path("to")), QByteArray("from"));
        QCOMPARE(bm_file_rename(path("from").constData(), path("to").constData()), 2);
        QCOMPARE(bm_file_hardlink(path("to").constData(), path("to").constData()), EEXIST);
        QCOMPARE(bm_file_delete(path("to").constData()), 0);
        QCOMPARE(bm_file_delete(path("to").constData()), 2);

        QCOMPARE(bm_file_symlink(path("real").constData(), path("link2").constData()), 22);
        // Even a real link is answered with 22, which matches the 0 from
        // bm_file_support_symlinks(). A size of 0 is tested first and gives 28677.
        QCOMPARE(bm_file_readlink(path("link").constData(), out, sizeof out), 22);
        QCOMPARE(bm_file_readlink(path("link").constData(), out, 0), 28677);
        QCOMPARE(bm_file_readlink_source(), 22);
        QCOMPARE(bm_file_support_symlinks(), 0);
    }

    void utime()
    {
        writeFile(path("times"), "t");
        const QByteArray file = path("times");
        // A failed check in here returns from the lambda alone; the test goes on with the old
        // values.
        auto times = [&](qint64* modification, qint64* access) {
            struct stat info;
            QCOMPARE(::stat(file.constData(), &info), 0);
            *modification = info.st_mtime;
            *access = info.st_atime;
        };
        qint64 m = 0, a = 0;
        QCOMPARE(bm_file_utime(file.constData(), 1000000000), 0);
        times(&m, &a);
        QCOMPARE(m, qint64(1000000000));
        QCOMPARE(a, qint64(1000000000));
        // -2 and other negative values such as -7 leave the times as they are, while -1 sets both
        // to the present.
        QCOMPARE(bm_file_utime(file.constData(), -2), 0);
        QCOMPARE(bm_file_utime(file.constData(), -7), 0);
        times(&m, &a);
        QCOMPARE(m, qint64(1000000000));
        // Taken before the call as a lower bound, because the exact second of the update is not
        // known.
        const qint64 before = time(nullptr);
        QCOMPARE(bm_file_utime(file.constData(), -1), 0);
        times(&m, &a);
        QVERIFY(m >= before);
        QVERIFY(a >= before);

        // The arguments after the path are modification time, access time and a value that shows
        // up in neither. The access time keeps its earlier value because of the -3.
        QCOMPARE(bm_file_utime3(file.constData(), 1100000000, -3, 5), 0);
        qint64 m2 = 0, a2 = 0;
        times(&m2, &a2);
        QCOMPARE(m2, qint64(1100000000));
        QCOMPARE(a2, a);
        QCOMPARE(bm_file_utime3(file.constData(), -2, 1200000000, -2), 0);
        times(&m2, &a2);
        QCOMPARE(m2, qint64(1100000000));
        QCOMPARE(a2, qint64(1200000000));
        // With -1 for the modification time the access time becomes the present too, although 5
        // was passed for it.
        QCOMPARE(bm_file_utime3(file.constData(), -1, 5, -1), 0);
        times(&m2, &a2);
        QVERIFY(m2 >= before);
        QVERIFY(a2 >= before);

        QCOMPARE(bm_file_utime(path("missing").constData(), 5), 2);
        QCOMPARE(bm_file_utime3(path("missing").constData(), 5, 5, 5), 2);
        // Changing nothing still needs the file, unless nothing at all was asked.
        QCOMPARE(bm_file_utime(path("missing").constData(), -7), 2);
        QCOMPARE(bm_file_utime3(path("missing").constData(), -3, -3, 5), 2);
        QCOMPARE(bm_file_utime(path("missing").constData(), -2), 0);
    }

    void chownIsDisabled()
    {
        // A non-null start value proves that the call clears the pointer.
        void* context = reinterpret_cast<void*>(1);
        QCOMPARE(bm_file_chown_create_context(1, 1, &context), 0);
        QVERIFY(!context);
        QCOMPARE(bm_file_chown_context(nullptr, "/x"), 22);
        QCOMPARE(bm_file_chown_release_context(nullptr), 0);

        bm_dbg_set(1);
        // bm_dbg_set() alone yields no line for this call; the lines appear once bm_dbg_set_all()
        // is on.
        QCOMPARE(bm_file_chown("/x", "u", "g"), 0);
        QVERIFY(libraryLogLines.isEmpty());
        bm_dbg_set_all(1);
        // A null user is accepted and printed as "(no change)".
        QCOMPARE(bm_file_chown("/x", nullptr, "g"), 0);
        QCOMPARE(bm_file_chown_context(&context, "/y"), 0);
        // Both switches go off before the comparison, which would leave the test early on a
        // failure and keep debug lines on for later tests.
        bm_dbg_set_all(0);
        bm_dbg_set(0);
        QCOMPARE(libraryLogLines, (QList<QByteArray>{
                              "DBG chown of /x to (no change)/g ignored.  Disabled on this platform.",
                              "DBG chown of /y ignored.  Disabled on this platform."}));
    }

    void maskAndStreams()
    {
        int old = -1;
        // The mask belongs to the whole process, so the old one is put back at once; otherwise
        // files made later would lose permissions. The second call returns the mask it replaces,
        // which proves that 077 was in force.
        QCOMPARE(bm_file_default_mask(077, &old), 0);
        int mine = -1;
        QCOMPARE(bm_file_default_mask(old, &mine), 0);
        QCOMPARE(mine, 077);

        FILE* stream = nullptr;
        QCOMPARE(bm_filestream_openread(path("missing").constData(), &stream), 2);
        writeFile(path("stream"), "s");
        QCOMPARE(bm_filestream_openread(path("stream").constData(), &stream), 0);
        QVERIFY(fcntl(fileno(stream), F_GETFD) & FD_CLOEXEC);
        QCOMPARE(fgetc(stream), int('s'));
        // Closing clears the caller's pointer. A second close then finds a null stream and gives
        // 6, whereas a null argument gives 22.
        QCOMPARE(bm_filestream_close(&stream), 0);
        QVERIFY(!stream);
        QCOMPARE(bm_filestream_close(&stream), 6);
        QCOMPARE(bm_filestream_close(nullptr), 22);
    }
};

SKYLET_TEST_MAIN(TestBmFile)
#include "tst_bm_file.moc"
