/*
 * Checks the text-file registry behind bm_reg_get, bm_reg_set and bm_reg_del against real files,
 * and its parser and formatter in memory. Before a test or data row runs, init() wipes the user
 * folder and writes the same starting store, so a test may change or remove that file freely. The
 * folder hangs off XDG_CONFIG_HOME and is deleted recursively, so the variable must name a scratch
 * directory. Results are compared as plain numbers, with 0 for success. One test points the
 * library at a temporary folder to reach the system store.
 */
#include "TestMain.h"

#include <bm/bm.h>
#include <bm/bm_reg.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <thread>

// Holds plain, expand and escaped texts, which bm_reg_get returns, next to dword and hex values,
// which it refuses. The lone CRLF line has to be passed over. The last key has no values, so it
// serves both as an existing key without a match and as an empty start for the write tests.
static const char k_userStore[] =
    "[SOFTWARE\\Brenmar\\KEST]\n"
    "\"InstallDir\"=\"/opt/brenmar/kest\"\n"
    "\"Expand\"=expand:\"%HOME%/x\"\n"
    "\"Count\"=dword:0000000a\n"
    "\"Blob\"=hex:01,02,03\n"
    "\"Quoted\"=\"say \\\"hi\\\" \\\\ there\"\n"
    "\r\n"
    "[SOFTWARE\\Brenmar\\Empty]\n";

// Qt Test runs the private slots, and a slot ending in _data fills the table for the slot it is
// named after. The helpers stay outside the slots section so that they are not run as tests.
class TestBmReg : public QObject
{
    Q_OBJECT

private:
    // The library gets no path for the user store, so it has to arrive at this same folder from
    // the environment by itself.
    QString userFolder() const
    {
        return QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + QStringLiteral("/Brenmar/registry");
    }
    QString userFile() const { return userFolder() + QStringLiteral("/HKEY_CURRENT_USER.reg"); }

    static void writeFile(const QString& path, const QByteArray& content, int mode)
    {
        // QFile does not create parent folders, and init() has just removed this one.
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        file.close();
        // The mode is set explicitly because the umask would otherwise decide the bits of a newly
        // created file.
        QCOMPARE(chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
    }

    // Returns the text on success and otherwise the size left in n, written as a decimal number,
    // so one comparison covers both outcomes. A returned "256" therefore means that the call
    // failed and left the default size as it was.
    static QByteArray get(bm_hkey_t root, const char* key, const char* name, int* result,
                          unsigned size = 256)
    {
        // The filler makes a missing terminator visible: the text would then run on into '#'
        // characters.
        QByteArray data(int(size) + 1, '#');
        unsigned n = size;
        *result = bm_reg_get(root, key, name, data.data(), &n);
        return *result == 0 ? QByteArray(data.constData()) : QByteArray::number(n);
    }

private Q_SLOTS:
    void init()
    {
        // Removing the whole folder also clears stray files, which the tests that list its content
        // depend on.
        QDir(userFolder()).removeRecursively();
        writeFile(userFile(), k_userStore, 0600);
    }

    // These names are looked up in stored files, so a changed spelling would miss values already
    // written. Lookup ignores case, but this comparison does not.
    void keyNames()
    {
        QCOMPARE(QByteArray(BM_WINREG_KEST), QByteArray("SOFTWARE\\Brenmar\\KEST"));
        QCOMPARE(QByteArray(BM_WINREG_TSLHUB), QByteArray("SOFTWARE\\Brenmar\\Tesselhub"));
        QCOMPARE(QByteArray(BM_WINREG_DUO), QByteArray("SOFTWARE\\Brenmar\\Duomesh"));
        QCOMPARE(QByteArray(BM_WINREG_DIR), QByteArray("InstallDir"));
        QCOMPARE(QByteArray(BM_WINREG_LOG), QByteArray("LogDir"));
    }

    // A size of 256 is ample, so the failures with that size come from the type or from a missing
    // entry and leave the size alone. A missing key, a missing value and a key without values all
    // give 2, so a caller cannot tell them apart.
    void get_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<unsigned>("size");
        QTest::addColumn<int>("result");
        QTest::addColumn<QByteArray>("value"); // the text, or the size on failure
        QTest::newRow("string") << QByteArray("SOFTWARE\\Brenmar\\KEST") << QByteArray("InstallDir") << 256u
                                << 0 << QByteArray("/opt/brenmar/kest");
        QTest::newRow("names ignore case") << QByteArray("software\\brenmar\\kest") << QByteArray("installdir")
                                           << 256u << 0 << QByteArray("/opt/brenmar/kest");
        QTest::newRow("expand not expanded") << QByteArray("SOFTWARE\\Brenmar\\KEST") << QByteArray("Expand")
                                             << 256u << 0 << QByteArray("%HOME%/x");
        QTest::newRow("escapes") << QByteArray("SOFTWARE\\Brenmar\\KEST") << QByteArray("Quoted") << 256u << 0
                                 << QByteArray("say \"hi\" \\ there");
        QTest::newRow("dword") << QByteArray("SOFTWARE\\Brenmar\\KEST") << QByteArray("Count") << 256u << 22
                               << QByteArray("256");
        QTest::newRow("binary") << QByteArray("SOFTWARE\\Brenmar\\KEST") << QByteArray("Blob") << 256u << 22
                                << QByteArray("256");
        // 17 characters and a NUL: 36 bytes of UTF-16, reported four times over.
        QTest::newRow("too small") << QByteArray("SOFTWARE\\Brenmar\\KEST") << QByteArray("InstallDir") << 35u
                                   << 28677 << QByteArray("144");
        QTest::newRow("missing value") << QByteArray("SOFTWARE\\Brenmar\\KEST") << QByteArray("Nope") << 256u
                                       << 2 << QByteArray("256");
        QTest::newRow("missing key") << QByteArray("SOFTWARE\\Brenmar\\Nope") << QByteArray("InstallDir")
                                     << 256u << 2 << QByteArray("256");
        QTest::newRow("key without values") << QByteArray("SOFTWARE\\Brenmar\\Empty")
                                            << QByteArray("InstallDir") << 256u << 2 << QByteArray("256");
    }
    void get()
    {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, name);
        QFETCH(unsigned, size);
        QFETCH(int, result);
        QFETCH(QByteArray, value);
        // Starts at a number that no row expects, so a result that was never stored cannot pass
        // for success.
        int got = -1;
        QCOMPARE(get(BM_HKEY_CURRENT_USER, key.constData(), name.constData(), &got, size), value);
        QCOMPARE(got, result);
    }

    // On success the size is that of the delivered text with its NUL: 17 characters and 1 make 18,
    // not the 36 bytes of the UTF-16 form.
    void getReportsTheTextSize()
    {
        char data[64];
        unsigned size = sizeof data;
        QCOMPARE(bm_reg_get(BM_HKEY_CURRENT_USER, BM_WINREG_KEST, BM_WINREG_DIR, data, &size), 0);
        QCOMPARE(size, 18u);
    }

    // Five euro signs: 12 bytes of UTF-16 fit in 14, their 16 bytes of UTF-8 do not. A cut text
    // is never handed over as the whole value.
    void getRefusesATextThatFitsOnlyAsUtf16()
    {
        writeFile(userFile(), "[K]\n\"Euro\"=\"\u20ac\u20ac\u20ac\u20ac\u20ac\"\n", 0600);
        int result = -1;
        // Here the reported size is the exact need, 5 * 3 + 1 = 16, without the factor of four
        // seen in the "too small" row.
        QCOMPARE(get(BM_HKEY_CURRENT_USER, "K", "Euro", &result, 14), QByteArray("16"));
        QCOMPARE(result, 28677);
    }

    void getRefusesTextsAboveTheTextBuffer()
    {
        const QByteArray longText(600, 'a');
        writeFile(userFile(), "[K]\n\"Long\"=\"" + longText + "\"\n", 0600);
        int result = -1;
        get(BM_HKEY_CURRENT_USER, "K", "Long", &result, 4096);
        // The caller's 4096 bytes would hold the text, so the limit is the library's own. Reading
        // is stricter than writing: setRefuses_data stores 4095 characters with success.
        QCOMPARE(result, 122);
    }

    void missingStoreIsAMissingKey()
    {
        QVERIFY(QFile::remove(userFile()));
        int result = -1;
        get(BM_HKEY_CURRENT_USER, "SOFTWARE\\Brenmar\\KEST", "InstallDir", &result);
        QCOMPARE(result, 2);
        QCOMPARE(bm_reg_set(BM_HKEY_CURRENT_USER, "SOFTWARE\\Brenmar\\KEST", "X", "y"), 2);
        // Names with a leading dot are listed only with QDir::Hidden, so this also rules out a
        // leftover temporary file.
        QVERIFY(QDir(userFolder()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }

    void setAndDelete()
    {
        // The quote and the line break would end the value early in a line-based file, so they
        // must be encoded on writing and restored on reading.
        QCOMPARE(bm_reg_set(BM_HKEY_CURRENT_USER, "SOFTWARE\\Brenmar\\Empty", "New", "v\"1\n2"), 0);
        // The lower-case name must replace the existing InstallDir and not add a second value
        // beside it. The deletion below confirms this, since no InstallDir is found afterwards.
        QCOMPARE(bm_reg_set(BM_HKEY_CURRENT_USER, "SOFTWARE\\Brenmar\\KEST", "installdir", "/srv/x"), 0);
        int result = -1;
        QCOMPARE(get(BM_HKEY_CURRENT_USER, "SOFTWARE\\Brenmar\\Empty", "New", &result), QByteArray("v\"1\n2"));
        QCOMPARE(get(BM_HKEY_CURRENT_USER, "SOFTWARE\\Brenmar\\KEST", "InstallDir", &result), QByteArray("/srv/x"));
        // The other values survive a rewrite, types included.
        get(BM_HKEY_CURRENT_USER, "SOFTWARE\\Brenmar\\KEST", "Count", &result);
        // A lost value would give 2 and one turned into text would give 0, so 22 shows that the
        // dword is still a dword.
        QCOMPARE(result, 22);
        QCOMPARE(get(BM_HKEY_CURRENT_USER, "SOFTWARE\\Brenmar\\KEST", "Expand", &result), QByteArray("%HOME%/x"));

        // Qt reports the rights of the owner and of the current user as separate bits, so both
        // pairs are masked out. Whatever remains would be an execute right or access for group or
        // others.
        QCOMPARE(QFileInfo(userFile()).permissions() & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
                 QFileDevice::Permissions());

        QCOMPARE(bm_reg_del(BM_HKEY_CURRENT_USER, "SOFTWARE\\Brenmar\\KEST", "InstallDir"), 0);
        get(BM_HKEY_CURRENT_USER, "SOFTWARE\\Brenmar\\KEST", "InstallDir", &result);
        QCOMPARE(result, 2);
        QCOMPARE(bm_reg_del(BM_HKEY_CURRENT_USER, "SOFTWARE\\Brenmar\\KEST", "InstallDir"), 2);
        QCOMPARE(get(BM_HKEY_CURRENT_USER, "SOFTWARE\\Brenmar\\KEST", "Quoted", &result),
                 QByteArray("say \"hi\" \\ there"));
        // No temporary file stays behind.
        QCOMPARE(QDir(userFolder()).entryList(QStringList() << QStringLiteral(".*.reg.*"), QDir::Files | QDir::Hidden),
                 QStringList());
    }

    void concurrentWritersKeepEachOthersValues()
    {
        // Each set reads, changes and rewrites the whole file; the lock keeps two writers from
        // overwriting each other's change.
        auto writer = [](char prefix) {
            for (int i = 0; i < 40; ++i) {
                const QByteArray name = prefix + QByteArray::number(i);
                // A failed set just ends the thread. The names it did not write are then missed by
                // the reads on the main thread, which is where the comparisons are made.
                if (bm_reg_set(BM_HKEY_CURRENT_USER, "SOFTWARE\\Brenmar\\Empty", name.constData(), name.constData()))
                    return;
            }
        };
        std::thread a(writer, 'a'), b(writer, 'b');
        // Both writers must be done before the reads, or values still to come would count as lost.
        a.join();
        b.join();
        for (char prefix : { 'a', 'b' })
            for (int i = 0; i < 40; ++i) {
                const QByteArray name = prefix + QByteArray::number(i);
                int result = -1;
                QCOMPARE(get(BM_HKEY_CURRENT_USER, "SOFTWARE\\Brenmar\\Empty", name.constData(), &result), name);
            }
    }

    void setRefuses_data()
    {
        QTest::addColumn<int>("root");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("result");
        QTest::newRow("missing key not created") << int(BM_HKEY_CURRENT_USER) << QByteArray("SOFTWARE\\New")
                                                 << QByteArray("x") << 2;
        QTest::newRow("system store read-only") << int(BM_HKEY_LOCAL_MACHINE) << QByteArray("SOFTWARE\\Brenmar\\KEST")
                                                << QByteArray("x") << 5;
        // The limit counts UTF-16 with the NUL: (4096 + 1) * 2 = 8194 is too much, while (4095 +
        // 1) * 2 = 8192 just passes in the next row.
        QTest::newRow("text above 8192 bytes") << int(BM_HKEY_CURRENT_USER) << QByteArray("SOFTWARE\\Brenmar\\KEST")
                                               << QByteArray(4096, 'a') << 14;
        QTest::newRow("text at 8192 bytes") << int(BM_HKEY_CURRENT_USER) << QByteArray("SOFTWARE\\Brenmar\\KEST")
                                            << QByteArray(4095, 'a') << 0;
        // The byte 0xFF cannot occur in UTF-8.
        QTest::newRow("not UTF-8") << int(BM_HKEY_CURRENT_USER) << QByteArray("SOFTWARE\\Brenmar\\KEST")
                                   << QByteArray("\xFF") << 22;
        QTest::newRow("unknown root") << 99 << QByteArray("SOFTWARE\\Brenmar\\KEST") << QByteArray("x") << 6;
    }
    void setRefuses()
    {
        QFETCH(int, root);
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, text);
        QFETCH(int, result);
        QFile before(userFile());
        QVERIFY(before.open(QIODevice::ReadOnly));
        const QByteArray content = before.readAll();
        before.close();
        QCOMPARE(bm_reg_set(bm_hkey_t(root), key.constData(), "Value", text.constData()), result);
        // An accepted text changes the file, so the comparison is for refusals. In the system
        // store row it also shows that the text did not land in the user store instead.
        if (result != 0) {
            QFile after(userFile());
            QVERIFY(after.open(QIODevice::ReadOnly));
            QCOMPARE(after.readAll(), content);
        }
    }

    void systemStore()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        bm_reg_set_system_folder(QFile::encodeName(folder.path()).constData());
        const QString file = folder.path() + QStringLiteral("/HKEY_LOCAL_MACHINE.reg");
        int result = -1;
        get(BM_HKEY_LOCAL_MACHINE, "SOFTWARE\\Brenmar\\KEST", "InstallDir", &result);
        QCOMPARE(result, 2);

        writeFile(file, "[SOFTWARE\\Brenmar\\KEST]\n\"InstallDir\"=\"/opt/sys\"\n", 0644);
        QCOMPARE(get(BM_HKEY_LOCAL_MACHINE, "SOFTWARE\\Brenmar\\KEST", "InstallDir", &result), QByteArray("/opt/sys"));
        // The refusal does not depend on a missing value or on file rights: the value was read
        // just above and the test owns the file.
        QCOMPARE(bm_reg_del(BM_HKEY_LOCAL_MACHINE, "SOFTWARE\\Brenmar\\KEST", "InstallDir"), 5);

        // A system file others may write is not trusted.
        QCOMPARE(chmod(QFile::encodeName(file).constData(), 0666), 0);
        get(BM_HKEY_LOCAL_MACHINE, "SOFTWARE\\Brenmar\\KEST", "InstallDir", &result);
        // The content is the one read with success before, so the mode alone turns the result into
        // 13.
        QCOMPARE(result, 13);
        // The folder setting outlives this function but the temporary folder does not, so the
        // setting is withdrawn here.
        bm_reg_set_system_folder(nullptr);
    }

    void parseAndFormat_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("formatted");
        QTest::newRow("empty") << QByteArray() << QByteArray();
        QTest::newRow("value before any key dropped") << QByteArray("\"a\"=\"b\"\n[K]\n") << QByteArray("[K]\n");
        QTest::newRow("crlf") << QByteArray("[K]\r\n\"a\"=\"b\"\r\n") << QByteArray("[K]\n\"a\"=\"b\"\n");
        // A value ends with its line, so the open quote costs just that line. The next value is
        // kept although the text has no final line break, and formatting adds one.
        QTest::newRow("unclosed quote dropped") << QByteArray("[K]\n\"a\"=\"b\n\"c\"=\"d\"") << QByteArray("[K]\n\"c\"=\"d\"\n");
        // The dword keeps its digits as written and is not padded to eight.
        QTest::newRow("junk lines") << QByteArray("; note\n[K]\nx=y\n\"a\"\n\"b\"=dword:1") << QByteArray("[K]\n\"b\"=dword:1\n");
        QTest::newRow("typed data trimmed") << QByteArray("[K]\n\"b\"=hex:01,02\r\r\n\"c\"=dword:2 \n")
                                            << QByteArray("[K]\n\"b\"=hex:01,02\n\"c\"=dword:2\n");
        // The length is passed because the text contains a NUL: 4 bytes for the key line, 10 up to
        // the NUL, then the NUL, two letters and a line break make 18.
        QTest::newRow("typed data ends at NUL") << QByteArray("[K]\n\"b\"=hex:01\0zz\n", 18)
                                                << QByteArray("[K]\n\"b\"=hex:01\n");
        // Formatting puts a blank line between keys, and the escaped backslash comes out escaped
        // again.
        QTest::newRow("two keys") << QByteArray("[A]\n[B]\n\"n\"=expand:\"\\\\\"") << QByteArray("[A]\n\n[B]\n\"n\"=expand:\"\\\\\"\n");
    }
    void parseAndFormat()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, formatted);
        bm_reg_store_t store;
        QCOMPARE(bm_reg_parse(text.constData(), size_t(text.size()), &store), 0);
        char* out = bm_reg_format(&store);
        // A null pointer would become an empty QByteArray and pass the "empty" row, so it is
        // checked on its own.
        QVERIFY(out);
        QCOMPARE(QByteArray(out), formatted);
        // The formatted text is a separate allocation released with free(), while the store has
        // its own release call.
        free(out);
        bm_reg_free(&store);
    }
};

// Q_OBJECT in a source file needs the generated .moc file included after the class.
SKYLET_TEST_MAIN(TestBmReg)
#include "tst_bm_reg.moc"
