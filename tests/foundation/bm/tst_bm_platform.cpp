/*
 * Tests the bm platform helpers by comparing their results with fixed values or with what Qt and
 * the C library report about the same machine. Log output passes through one shared list,
 * libraryLogLines, which a library callback fills and which is emptied before each test row.
 * Registry lookups are steered to a temporary folder, where a test writes its own store before it
 * calls the library. Both redirections are set up once in initTestCase, so the other tests depend
 * on it having run. Tests that alter the environment, the locale or folder modes put them back
 * before they compare the outcome.
 */
#include "TestMain.h"

#include "LibraryLogLines.h"

#include <bm/bm.h>
#include <bm/bm_platform.h>
#include <bm/bm_reg.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <thread>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

// The buffer starts as zeros and one byte is withheld from the call, so the text stays terminated
// when the name is cut, and a failed call yields an empty name.
static QByteArray hostName()
{
    char name[600] = {};
    gethostname(name, sizeof name - 1);
    return QByteArray(name);
}

// Looks up the effective user id, not the real one or %USER%, because that is the identity
// bm_platform_usr and bm_platform_uid are compared with. A user without a passwd entry gives an
// empty name.
static QByteArray ownerName()
{
    const passwd* entry = getpwuid(geteuid());
    return entry ? QByteArray(entry->pw_name) : QByteArray();
}

// Turns a plain argument list into a va_list, so that snprintf() can test _bm_vsnprintf with the
// same sizes it uses for _bm_snprintf.
static int formatV(char* out, unsigned size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int n = _bm_vsnprintf(out, size, format, args);
    va_end(args);
    return n;
}

using SkyletTest::collectLibraryLogLine;
using SkyletTest::libraryLogLines;

class TestBmPlatform : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object, because the library keeps looking here after initTestCase;
    // the folder is removed with the object.
    QTemporaryDir _system;

    // Replaces the whole store, so no key of an earlier row survives into the next one. A failing
    // check in here leaves only this helper, and the calling test continues.
    void writeSystemStore(const QByteArray& content)
    {
        QFile file(_system.path() + QStringLiteral("/HKEY_LOCAL_MACHINE.reg"));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        file.close();
        // Sets the mode explicitly so that the file's permissions don't depend on the umask of
        // whoever runs the tests: the owner may write, the others only read.
        QCOMPARE(chmod(QFile::encodeName(file.fileName()).constData(), 0644), 0);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(_system.isValid());
        QCOMPARE(bm_log_init_function(collectLibraryLogLine), 0);
        bm_reg_set_system_folder(QFile::encodeName(_system.path()).constData());
    }

    // The two result columns differ only when the text doesn't fit. With size 4 both functions
    // write "012", but _bm_snprintf returns the 3 characters kept and _bm_vsnprintf returns 4, the
    // size. Size 11 is the smallest that holds the ten digits and their terminator.
    void snprintf_data()
    {
        QTest::addColumn<unsigned>("size");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("vresult");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("fits") << 16u << 10 << 10 << QByteArray("0123456789");
        QTest::newRow("exactly") << 11u << 10 << 10 << QByteArray("0123456789");
        QTest::newRow("cut") << 4u << 3 << 4 << QByteArray("012");
        QTest::newRow("one byte") << 1u << 0 << 1 << QByteArray("");
    }
    void snprintf()
    {
        QFETCH(unsigned, size);
        QFETCH(int, result);
        QFETCH(int, vresult);
        QFETCH(QByteArray, written);
        // The filler reveals writes past the given size: with size 4, bytes 0 to 3 belong to the
        // call and byte 4 must still be '#'. 32 bytes leave room for that check at the largest
        // size, 16.
        QByteArray out(32, '#');
        QCOMPARE(_bm_snprintf(out.data(), size, "%s", "0123456789"), result);
        QCOMPARE(QByteArray(out.constData()), written);
        QCOMPARE(out.at(int(size)), '#');
        out.fill('#');
        // The number 0 followed by nine digits forms the same ten characters as above, so one
        // expected text serves both functions while this call also passes arguments of two types.
        QCOMPARE(formatV(out.data(), size, "%d%s", 0, "123456789"), vresult);
        QCOMPARE(QByteArray(out.constData()), written);
        QCOMPARE(out.at(int(size)), '#');
    }

    // Qt Test calls this before each test function and each data row, so a test that compares the
    // list sees its own lines only.
    void init() { libraryLogLines.clear(); }

    void truncationNoteAtDebugLevelTwo()
    {
        char out[4];
        // At level 1 a cut text must stay silent. At level 2 the first call is cut and logs one
        // line, while "012" fills the four bytes exactly with its terminator and logs nothing.
        // Both globals return to 0 before the last comparison, since a failing one would leave the
        // function at once.
        g_debug_enabled = 1;
        g_dbg_level = 1;
        _bm_snprintf(out, sizeof out, "%s", "0123456789");
        QCOMPARE(libraryLogLines, QList<QByteArray>());
        g_dbg_level = 2;
        _bm_snprintf(out, sizeof out, "%s", "0123456789");
        _bm_snprintf(out, sizeof out, "%s", "012");
        g_dbg_level = 0;
        g_debug_enabled = 0;
        QCOMPARE(libraryLogLines, QList<QByteArray>{ "DBG Call to snprintf() lead to a truncation" });
    }

    // A null buffer is accepted only with size 0, and the call then returns the length without the
    // terminator: "abc-42" gives 6. A null buffer with a nonzero size is refused with -1.
    void snprintfMeasures()
    {
        QCOMPARE(_bm_snprintf(nullptr, 0, "%s-%d", "abc", 42), 6);
        QCOMPARE(_bm_snprintf(nullptr, 8, "%s", "abc"), -1);
    }

    // The expected values are those of a little-endian machine, where the eight bytes are
    // reversed: 01 to 08 becomes 08 to 01, and the second call turns them back.
    void byteOrder()
    {
        QCOMPARE(bm_htonll(0x0102030405060708ull), 0x0807060504030201ull);
        QCOMPARE(bm_ntohll(0x0807060504030201ull), 0x0102030405060708ull);
    }

    // Ties each code to its table position: BM_ERR_BASE plus the row must give that row's text.
    // Because 0 is required as result, a table text too long for 128 bytes would fail here as
    // well.
    void errstrTable()
    {
        char out[128];
        for (int row = 0; row < g_bm_err_count; ++row) {
            QCOMPARE(bm_platform_errstr(unsigned(BM_ERR_BASE + row), out, sizeof out), 0);
            QCOMPARE(QByteArray(out), QByteArray(g_bm_err_table[row]));
        }
    }

    // Codes 2 and 22 take the system's own text. Code 5 doesn't, although it is also an errno
    // value: it must read "Access is denied", so it can't simply be passed to strerror. A text of
    // "#" stands for a buffer that the call must leave untouched.
    void errstr_data()
    {
        QTest::addColumn<unsigned>("code");
        QTest::addColumn<unsigned>("size");
        QTest::addColumn<int>("result");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("no space") << 28677u << 64u << 0 << QByteArray("Insufficient buffer space");
        QTest::newRow("missing file") << 2u << 64u << 0 << QByteArray(strerror(ENOENT));
        QTest::newRow("bad argument") << 22u << 64u << 0 << QByteArray(strerror(EINVAL));
        QTest::newRow("held lock") << 258u << 64u << 0 << QByteArray("The wait timed out");
        QTest::newRow("not owner") << 5u << 64u << 0 << QByteArray("Access is denied");
        QTest::newRow("timed out") << 10060u << 64u << 0 << QByteArray("The operation timed out");
        QTest::newRow("unknown code") << 99999u << 64u << 22 << QByteArray("#");
        QTest::newRow("beyond the table") << 28694u << 64u << 22 << QByteArray("#");
        // Six bytes hold "Insuf" and the terminator. The code asked about and the result are both
        // 28677 here, but they are independent: the result reports that this text was cut.
        QTest::newRow("cut") << 28677u << 6u << 28677 << QByteArray("Insuf");
        QTest::newRow("no size") << 28677u << 0u << 22 << QByteArray("#");
    }
    void errstr()
    {
        QFETCH(unsigned, code);
        QFETCH(unsigned, size);
        QFETCH(int, result);
        QFETCH(QByteArray, text);
        QByteArray out(80, '#');
        QCOMPARE(bm_platform_errstr(code, out.data(), size), result);
        // Results 0 and 28677 both leave a terminated text, whole or cut. With the other results
        // nothing may be written, so the first filler byte has to survive.
        if (result == 0 || result == 28677)
            QCOMPARE(QByteArray(out.constData()), text);
        else
            QCOMPARE(out.at(0), '#');
    }

    void errstrInline()
    {
        char out[64];
        QCOMPARE(QByteArray(bm_platform_errstr_inline(28673, out, sizeof out)),
                 QByteArray("Invalid command or token separator mismatch"));
        // A cut text isn't handed out: with 4 bytes the caller gets the same fallback sentence as
        // for an unknown code, so it can print the returned pointer without checking a result.
        QCOMPARE(QByteArray(bm_platform_errstr_inline(28673, out, 4)), QByteArray("Could not retrieve error message"));
        QCOMPARE(QByteArray(bm_platform_errstr_inline(99999, out, sizeof out)), QByteArray("Could not retrieve error message"));
    }

    void names()
    {
        char out[600];
        QCOMPARE(bm_platform_hostname(out, sizeof out), 0);
        QCOMPARE(QByteArray(out), hostName());
        // One byte has room for the terminator alone, so this succeeds only on a machine whose
        // name is empty.
        QCOMPARE(bm_platform_hostname(out, 1), hostName().isEmpty() ? 0 : 28677);

        utsname u;
        QCOMPARE(uname(&u), 0);
        QCOMPARE(bm_platform_os(out, sizeof out), 0);
        QCOMPARE(QByteArray(out), QByteArray("Linux ") + u.release + ' ' + u.machine);

        char build[BM_PLATFORM_BUILD_TEXT];
        QCOMPARE(QByteArray(bm_platform_build_os(build)), QByteArray("Linux"));
        QCOMPARE(QByteArray(bm_platform_build_ver(build)), QByteArray("UNSET"));
        QCOMPARE(bm_platform_build_os(nullptr), nullptr);

        // The old content "x" proves that the calls write a terminator. Id 0 counts as success
        // with an empty name, not with the name of the system's user or group 0.
        strcpy(out, "x");
        QCOMPARE(bm_platform_uname(0, out, sizeof out), 0);
        QCOMPARE(QByteArray(out), QByteArray());
        strcpy(out, "x");
        QCOMPARE(bm_platform_gname(0, out, sizeof out), 0);
        QCOMPARE(QByteArray(out), QByteArray());
    }

    // A name needs a language, a territory and a code set, as in en_US.UTF-8; a part after '@' is
    // dropped. If the territory or the code set is absent, the result is 28683.
    void locale_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<int>("result");
        QTest::addColumn<QByteArray>("parts");
        QTest::newRow("full") << QByteArray("en_US.UTF-8") << 0 << QByteArray("en|US|UTF-8");
        QTest::newRow("modifier") << QByteArray("de_DE.ISO-8859-15@euro") << 0 << QByteArray("de|DE|ISO-8859-15");
        QTest::newRow("no territory") << QByteArray("C.UTF-8") << 28683 << QByteArray();
        QTest::newRow("no code set") << QByteArray("en_US") << 28683 << QByteArray();
        QTest::newRow("POSIX") << QByteArray("POSIX") << 28683 << QByteArray();
    }
    void locale()
    {
        QFETCH(QByteArray, name);
        QFETCH(int, result);
        QFETCH(QByteArray, parts);
        // With the process in the "C" locale the environment names the user's locale.
        const QByteArray saved = setlocale(LC_CTYPE, nullptr);
        // The current locale was copied into a QByteArray first, because the text setlocale
        // returns may be overwritten by the next call to it.
        setlocale(LC_CTYPE, "C");
        const QByteArray previous = qgetenv("LC_ALL");
        qputenv("LC_ALL", name);
        bm_locale_t record;
        memset(&record, 0, sizeof record);
        const int got = bm_platform_locale(&record);
        // Environment and locale are put back before the first comparison, so a failing row can't
        // pass its locale on to the next test.
        qputenv("LC_ALL", previous);
        setlocale(LC_CTYPE, saved.constData());
        QCOMPARE(got, result);
        if (result == 0)
            QCOMPARE(QByteArray(record.language) + '|' + record.territory + '|' + record.codeset, parts);
    }

    // Linux keeps a nice value per thread, so the thread id is what gets measured. Lowering that
    // value needs a privilege: with it the value must drop by exactly one, without it EACCES or
    // EPERM is an accepted answer. After a success the test's main thread stays raised.
    void threadInit()
    {
        errno = 0;
        const int before = getpriority(PRIO_PROCESS, id_t(gettid()));
        const int result = bm_platform_thread_init();
        if (result == 0)
            QCOMPARE(getpriority(PRIO_PROCESS, id_t(gettid())), before - 1);
        else
            QVERIFY2(result == EACCES || result == EPERM, QByteArray::number(result).constData());
    }

    void threadInitRaisesOneStepOnly()
    {
        // A fresh thread, so that the raise of threadInit does not count as its normal level.
        int before = 0, first = -1, second = -1, after = 0;
        // join() comes before the values are read, as the thread writes them by reference. The
        // second call has to succeed without a further step: starting from 0, the nice value ends
        // at -1 and not at -2.
        std::thread([&] {
            before = getpriority(PRIO_PROCESS, id_t(gettid()));
            first = bm_platform_thread_init();
            second = bm_platform_thread_init();
            after = getpriority(PRIO_PROCESS, id_t(gettid()));
        }).join();
        if (first != 0)
            QSKIP("raising a thread's priority needs the privilege to lower its nice value");
        QCOMPARE(second, 0);
        QCOMPARE(after, before - 1);
    }

    // The rows fix the search order KEST, Tesselhub, Duomesh: when two keys hold a folder, KEST
    // wins. With a number in KEST the search goes on and ends with the 2 of the absent Duomesh
    // key, whereas a number in Duomesh itself gives 22.
    void root_data()
    {
        QTest::addColumn<QByteArray>("store");
        QTest::addColumn<int>("result");
        QTest::addColumn<QByteArray>("root");
        QTest::newRow("none") << QByteArray("[SOFTWARE\\Brenmar\\Other]\n\"InstallDir\"=\"/x\"\n") << 2 << QByteArray();
        QTest::newRow("third key") << QByteArray("[SOFTWARE\\Brenmar\\Duomesh]\n\"InstallDir\"=\"/opt/duo\"\n") << 0
                                   << QByteArray("/opt/duo");
        QTest::newRow("first wins") << QByteArray("[SOFTWARE\\Brenmar\\Duomesh]\n\"InstallDir\"=\"/opt/duo\"\n"
                                                  "[SOFTWARE\\Brenmar\\KEST]\n\"InstallDir\"=\"/opt/kest\"\n")
                                    << 0 << QByteArray("/opt/kest");
        QTest::newRow("second key") << QByteArray("[SOFTWARE\\Brenmar\\Tesselhub]\n\"InstallDir\"=\"/opt/hub\"\n") << 0
                                    << QByteArray("/opt/hub");
        // The last key's error is the answer.
        QTest::newRow("wrong type first") << QByteArray("[SOFTWARE\\Brenmar\\KEST]\n\"InstallDir\"=dword:1\n") << 2
                                    << QByteArray();
        QTest::newRow("wrong type last") << QByteArray("[SOFTWARE\\Brenmar\\Duomesh]\n\"InstallDir\"=dword:1\n") << 22
                                         << QByteArray();
    }
    void root()
    {
        QFETCH(QByteArray, store);
        QFETCH(int, result);
        QFETCH(QByteArray, root);
        writeSystemStore(store);
        char out[64];
        // Passes the buffer's capacity in and brings the used bytes out, terminator included:
        // "/opt/kest" has 9 characters and gives 10.
        unsigned size = sizeof out;
        QCOMPARE(bm_platform_root(out, &size), result);
        // This comparison also guards the next one: it fails on an empty list, on which last()
        // must not be called.
        QCOMPARE(libraryLogLines.value(0).startsWith("LOG Key \"SOFTWARE\\Brenmar\\KEST\" "), true);
        QCOMPARE(libraryLogLines.last().endsWith(result ? " not found in registry" : "\" found in registry"), true);
        if (result == 0) {
            QCOMPARE(QByteArray(out), root);
            QCOMPARE(size, unsigned(root.size() + 1));
        }
    }

    void winpath()
    {
        // The backslashes are escaped twice, for C++ and for the store, so the value read is
        // C:\Program Files\Kest. The call returns it with forward slashes.
        writeSystemStore("[SOFTWARE\\Brenmar\\KEST]\n\"InstallDir\"=\"C:\\\\Program Files\\\\Kest\"\n");
        char out[64];
        unsigned size = sizeof out;
        QCOMPARE(bm_platform_winpath(out, &size), 0);
        QCOMPARE(QByteArray(out), QByteArray("C:/Program Files/Kest"));
        // The folder is now present only under Duomesh, where bm_platform_root would find it.
        // bm_platform_winpath must answer 2, so it doesn't fall back to that key.
        writeSystemStore("[SOFTWARE\\Brenmar\\Duomesh]\n\"InstallDir\"=\"/opt/duo\"\n");
        size = sizeof out;
        QCOMPARE(bm_platform_winpath(out, &size), 2);
    }

    // USER is set to a wrong name to show that the process owner takes precedence and that the
    // mismatch is logged. The variable is restored before the checks, which may leave the function
    // early.
    void userIsTheProcessOwner()
    {
        const QByteArray previous = qgetenv("USER");
        qputenv("USER", "somebody-else");
        char out[256];
        const int result = bm_platform_usr(out, sizeof out);
        qputenv("USER", previous);
        QCOMPARE(result, 0);
        QCOMPARE(QByteArray(out), ownerName());
        QCOMPARE(libraryLogLines, QList<QByteArray>{ "LOG Process owner and %USER% name mismatch, using process owner name" });
        QCOMPARE(bm_platform_usr(out, 1), 28677);
        QVERIFY2(libraryLogLines.last().startsWith("ERR Failed to resolve user name, errno:28677, err desc:Insufficient buffer space"),
                 libraryLogLines.last().constData());
        libraryLogLines.clear();

        // The odd start value makes a call that reports success without storing an id stand out.
        int uid = 12345;
        QCOMPARE(bm_platform_uid(&uid), 0);
        QCOMPARE(uid, int(geteuid()));
        QCOMPARE(libraryLogLines.last(), "ERR uid for user " + ownerName() + " = " + QByteArray::number(geteuid()));
    }

    void normalize_data()
    {
        const QByteArray host = hostName();
        const QByteArray label = host.left(host.indexOf('.') < 0 ? host.size() : host.indexOf('.'));
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<unsigned>("size");
        QTest::addColumn<int>("result");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("at sign") << QByteArray("Bob@corp") << 64u << 0 << QByteArray("CORP\\bob");
        QTest::newRow("backslash") << QByteArray("corp\\BOB") << 64u << 0 << QByteArray("CORP\\bob");
        QTest::newRow("slash") << QByteArray("Corp/Bob") << 64u << 0 << QByteArray("CORP\\bob");
        QTest::newRow("user alone") << QByteArray("Bob") << 64u << 0 << QByteArray("bob");
        QTest::newRow("this machine") << label.toUpper() + "\\Bob" << 64u << 0 << QByteArray("bob");
        QTest::newRow("this machine at") << "Bob@" + label.toLower() << 64u << 0 << QByteArray("bob");
        QTest::newRow("dot") << QByteArray(".\\Bob") << 64u << 0 << QByteArray("bob");
        // "CORP\bob" takes 8 characters and a terminator, so 9 bytes are just enough. With 6 the
        // given name is already longer than its stated size, and it must come back unchanged.
        QTest::newRow("exact room") << QByteArray("Bob@corp") << 9u << 0 << QByteArray("CORP\\bob");
        QTest::newRow("name beyond its size") << QByteArray("Bob@corp") << 6u << 28677 << QByteArray("Bob@corp");
        QTest::newRow("no size") << QByteArray("Bob") << 0u << 22 << QByteArray("Bob");
        // The buffer of 600 bytes would hold the whole name, so 206 is about the length of the
        // user part alone, not about room.
        QTest::newRow("part too long") << QByteArray(512, 'a') + "@corp" << 600u << 206 << QByteArray(512, 'a') + "@corp";
    }
    void normalize()
    {
        QFETCH(QByteArray, name);
        QFETCH(unsigned, size);
        QFETCH(int, result);
        QFETCH(QByteArray, expected);
        // The level must not influence the result or the text. Each round starts from a new copy,
        // because the name is rewritten in place.
        for (int level = 0; level <= 3; ++level) {
            QByteArray buffer = name;
            // The real buffer is never smaller than the name with its terminator, even when the
            // stated size is: "Bob" with size 0 still gets 4 bytes.
            buffer.resize(qMax(int(size), name.size() + 1));
            QCOMPARE(bm_platform_normalize_user_name_ex(buffer.data(), size, level), result);
            QCOMPARE(QByteArray(buffer.constData()), expected);
        }
        QByteArray buffer = name;
        buffer.resize(qMax(int(size), name.size() + 1));
        QCOMPARE(bm_platform_normalize_user_name(buffer.data(), size), result);
    }

    void normalizeLevel()
    {
        QCOMPARE(bm_platform_normalize_set_level(0), 0);
        QCOMPARE(bm_platform_normalize_set_level(3), 0);
        QCOMPARE(bm_platform_normalize_set_level(4), 22);
        QCOMPARE(bm_platform_normalize_set_level(-1), 22);
    }

    // The root folder has to come first and no path may occur twice. bm_platform_mnt without a
    // path must then give as many entries as the drive list, which assumes that nothing is mounted
    // or unmounted between the two calls.
    void drives()
    {
        bm_drive_t* list = nullptr;
        QCOMPARE(bm_platform_drives(&list), 0);
        QVERIFY(list);
        QCOMPARE(QByteArray(list->path), QByteArray("/"));
        QSet<QByteArray> seen;
        int count = 0;
        for (bm_drive_t* d = list; d; d = d->next, ++count) {
            QVERIFY2(!seen.contains(d->path), d->path);
            seen.insert(d->path);
            QVERIFY2(QFileInfo(QString::fromUtf8(d->path)).isDir(), d->path);
        }

        bm_mnt_t* mounts = nullptr;
        QCOMPARE(bm_platform_mnt(&mounts, nullptr), 0);
        int mountCount = 0;
        for (bm_mnt_t* m = mounts; m; m = m->next)
            ++mountCount;
        QCOMPARE(mountCount, count);
        // Reading the head is possible because the equal counts prove the list isn't empty: the
        // drive list had at least one entry.
        QCOMPARE(QByteArray(mounts->path), QByteArray("/"));
        // The free functions take the address of the list pointer and set it to null, so no
        // pointer to released entries remains.
        QCOMPARE(bm_platform_free_mnt(&mounts), 0);
        QCOMPARE(mounts, nullptr);
        QCOMPARE(bm_platform_free_drives(&list), 0);
        QCOMPARE(list, nullptr);
    }

    // A path may be given with backslashes. The single entry names that folder itself, with
    // forward slashes, and not the mount point it lies on.
    void mountOfPath()
    {
        QTemporaryDir folder;
        bm_mnt_t* list = nullptr;
        QByteArray path = QFile::encodeName(folder.path());
        path.replace('/', '\\');
        QCOMPARE(bm_platform_mnt(&list, path.constData()), 0);
        QVERIFY(list);
        QCOMPARE(QByteArray(list->path), QFile::encodeName(folder.path()));
        QCOMPARE(list->error, 0);
        QVERIFY(list->total_bytes > 0);
        QVERIFY(list->avail_bytes <= list->total_bytes);
        QCOMPARE(list->used_bytes, list->total_bytes - list->avail_bytes);
        QCOMPARE(list->next, nullptr);
        bm_platform_free_mnt(&list);

        // Reuses the pointer that was just freed: a path that doesn't exist gives 2 and leaves no
        // list to release.
        QCOMPARE(bm_platform_mnt(&list, (path + "\\missing").constData()), 2);
        QCOMPARE(list, nullptr);
    }

    void unreadableMountIsNotReady()
    {
        if (geteuid() == 0)
            QSKIP("root reads every folder");
        QTemporaryDir folder;
        const QByteArray locked = QFile::encodeName(folder.path() + QStringLiteral("/locked"));
        // The inner folder is made while its parent is still open. With mode 0 on the parent it
        // exists but can't be reached, which differs from the missing path in mountOfPath.
        QVERIFY(QDir().mkpath(folder.path() + QStringLiteral("/locked/inner")));
        QCOMPARE(chmod(locked.constData(), 0), 0);
        bm_mnt_t* list = nullptr;
        const int result = bm_platform_mnt(&list, (locked + "/inner").constData());
        // The mode is restored before any comparison can leave the function, because the temporary
        // folder couldn't be removed otherwise.
        chmod(locked.constData(), 0700);
        QCOMPARE(result, 0);
        // The call as a whole succeeds and the trouble is recorded in the entry: error 21 with a
        // size of 0. A caller therefore has to look at error before it uses the sizes.
        QCOMPARE(list->error, 21);
        QCOMPARE(list->total_bytes, 0ull);
        bm_platform_free_mnt(&list);
    }
};

// The include that follows brings in the generated meta-object code, which a Q_OBJECT class
// declared in a .cpp file needs in order to link.
SKYLET_TEST_MAIN(TestBmPlatform)
#include "tst_bm_platform.moc"
