/*
 * Checks the path library through its C interface, mostly with tables that pair an input path with
 * the exact text and return code expected. Pure text cases run on local buffers, while the cases
 * on installed folders, file searches and existence build small trees in a temporary directory.
 * Most calls write into a caller's buffer and report room problems by return code, so a test looks
 * at the code first and at the text after it. No state is carried from one test to the next;
 * within a test, however, the order of calls often matters because buffers, sizes and files are
 * reused.
 */
#include "TestMain.h"

#include <bm/bm_path.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

// Folds the return code and the output text into one value, so a table row can state a refusal as
// "<failed>" beside ordinary results. The size must not exceed BM_MAX_PATH, since it is passed on
// as the room in the local array.
QByteArray canonical(const char* path, int size = BM_MAX_PATH, int* result = nullptr)
{
    // The preset text exposes a call that returns 0 without writing anything: the comparison would
    // then show "untouched" instead of passing on stack leftovers.
    char out[BM_MAX_PATH] = "untouched";
    int r = bm_path_canonical_path(path, out, size);
    if (result)
        *result = r;
    return r == 0 ? QByteArray(out) : QByteArray("<failed>");
}

// Creates an empty file together with its missing parent folders; only its existence matters to
// the callers. QVERIFY returns from this helper alone, so after a failed open the calling test is
// marked as failed but still runs on.
void touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
}

// The text must end in a zero unit, because fromUtf16 is given no length and reads up to it.
// Converting back to UTF-8 lets the wide results be compared with plain byte literals.
QByteArray fromWide(const bm_wchar_t* text)
{
    return QString::fromUtf16(text).toUtf8();
}

} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data fills the table for
// the slot of the same name, which then runs once per row. Renaming one of a pair without the
// other breaks that link.
class TestBmPath : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A parent step removes the component before it if there is one. Without one, it is dropped
    // below a root and kept in a relative path: in "a/../../b" the first ".." removes "a", the
    // second finds nothing and stays, giving "../b".
    void canonicalForms_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("dots and doubled slashes") << QByteArray("a/./b//c/") << QByteArray("a/b/c");
        QTest::newRow("single dot") << QByteArray(".") << QByteArray(".");
        // Empty input stays empty here, whereas the component record further down turns an empty
        // path into ".".
        QTest::newRow("empty") << QByteArray("") << QByteArray("");
        QTest::newRow("above the root") << QByteArray("/..") << QByteArray("/");
        QTest::newRow("above a relative start") << QByteArray("x/../..") << QByteArray("..");
        QTest::newRow("kept parent cannot be removed") << QByteArray("../x/../y") << QByteArray("../y");
        QTest::newRow("rooted parent dropped") << QByteArray("/../x") << QByteArray("/x");
        QTest::newRow("drive with backslashes") << QByteArray("C:\\a\\..\\b\\.\\c\\") << QByteArray("C:/b/c");
        QTest::newRow("drive without slash") << QByteArray("C:x") << QByteArray("C:/x");
        QTest::newRow("drive parent stays") << QByteArray("C:/..") << QByteArray("C:/");
        // Host and share together act as the root of such a path, so a parent step removes "a" but
        // could not remove "share".
        QTest::newRow("unc share") << QByteArray("//host/share/a/../b") << QByteArray("//host/share/b");
        QTest::newRow("relative climbs twice") << QByteArray("a/../../b") << QByteArray("../b");
        QTest::newRow("root") << QByteArray("/") << QByteArray("/");
        QTest::newRow("triple slash is the root") << QByteArray("///a") << QByteArray("/a");
        // Text with this scheme is passed through as it is, so even the ".." inside it survives.
        QTest::newRow("kest uri unchanged") << QByteArray("kest://h/a/../b") << QByteArray("kest://h/a/../b");
        QTest::newRow("line feed refused") << QByteArray("a\nb") << QByteArray("<failed>");
    }
    void canonicalForms()
    {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, expected);
        QCOMPARE(canonical(path.constData()), expected);
    }

    void canonicalRespectsTheBufferAndWorksInPlace()
    {
        int result = 0;
        // The size counts the terminator: "abcdef" needs 7 bytes and fails with 6, while "abcde"
        // fills 6 exactly.
        QCOMPARE(canonical("abcdef", 6, &result), QByteArray("<failed>"));
        QCOMPARE(result, -1);
        QCOMPARE(canonical("abcde", 6), QByteArray("abcde"));
        // Input and output may be the same buffer. A change that clears or writes the output
        // before the input has been read would break this case.
        char buffer[BM_MAX_PATH] = "/a/./b/../c";
        QCOMPARE(bm_path_canonical_path(buffer, buffer, sizeof buffer), 0);
        QCOMPARE(QByteArray(buffer), QByteArray("/a/c"));
    }

    // The text is formatted first and made canonical afterwards, so "%s/../%s" with "a" and "b"
    // becomes "a/../b" and then "b". Failure is a null result with the reason in the error
    // argument: 22 for a null buffer or a line feed, 122 for text that outgrows the buffer.
    void buildCanonicalPath()
    {
        char out[BM_MAX_PATH];
        // Starts at a value other than 0 so that the check after the successful call proves that
        // success writes the error too.
        int error = -1;
        QCOMPARE(bm_path_build_canonical_path(out, sizeof out, &error, "%s/../%s", "a", "b"), out);
        QCOMPARE(error, 0);
        QCOMPARE(QByteArray(out), QByteArray("b"));
        QVERIFY(!bm_path_build_canonical_path(nullptr, 10, &error, "%s", "a"));
        QCOMPARE(error, 22);
        const QByteArray longText(600, 'x');
        QVERIFY(!bm_path_build_canonical_path(out, sizeof out, &error, "%s", longText.constData()));
        QCOMPARE(error, 122);
        QVERIFY(!bm_path_build_canonical_path(out, sizeof out, &error, "a\n%s", "b"));
        QCOMPARE(error, 22);
    }

    void append_data()
    {
        QTest::addColumn<QByteArray>("base");
        QTest::addColumn<QByteArray>("relative");
        QTest::addColumn<QByteArray>("expected");
        // A leading slash on the second part does not restart the path; it is joined below the
        // base like any other relative part.
        QTest::newRow("absolute second part stays inside") << QByteArray("C:/base") << QByteArray("/x/../y") << QByteArray("C:/base/y");
        QTest::newRow("empty base") << QByteArray("") << QByteArray("a/./b") << QByteArray("a/b");
        QTest::newRow("dot base") << QByteArray(".") << QByteArray("x") << QByteArray("x");
        QTest::newRow("root base and absolute") << QByteArray("/") << QByteArray("/etc") << QByteArray("/etc");
        QTest::newRow("plain") << QByteArray("/a") << QByteArray("b") << QByteArray("/a/b");
        QTest::newRow("slashes collapse") << QByteArray("/a/") << QByteArray("//b") << QByteArray("/a/b");
        // Appending does not hold the result inside the base. The joined "/a/../../b" loses "a" to
        // the first parent and drops the second at the root, leaving "/b". The separate
        // leaves-home check is what reports such climbs.
        QTest::newRow("climbs out of base") << QByteArray("/a") << QByteArray("../../b") << QByteArray("/b");
    }
    void append()
    {
        QFETCH(QByteArray, base);
        QFETCH(QByteArray, relative);
        QFETCH(QByteArray, expected);
        char out[BM_MAX_PATH];
        QCOMPARE(bm_path_append(base.constData(), relative.constData(), out, sizeof out), 0);
        QCOMPARE(QByteArray(out), expected);
    }

    // With 8 bytes there is room for 7 characters. The first base is too long by itself,
    // "/abc/defgh" needs 11 bytes, and "/abcdef" fits alone but not with "/x" added. "/ab/cd"
    // takes 7 bytes and succeeds; a size of 0 is an ordinary failure.
    void appendReportsMissingRoom()
    {
        char out[8];
        QCOMPARE(bm_path_append("/abcdefgh", "x", out, sizeof out), -1);
        QCOMPARE(bm_path_append("/abc", "defgh", out, sizeof out), -1);
        QCOMPARE(bm_path_append("/abcdef", "x", out, sizeof out), -1);
        QCOMPARE(bm_path_append("/a", "b", out, 0), -1);
        QCOMPARE(bm_path_append("/ab", "cd", out, sizeof out), 0);
        QCOMPARE(QByteArray(out), QByteArray("/ab/cd"));
    }

    // The output may share storage with either argument. The second case is the harder one:
    // "/base" has to go in front of text that sits at the start of the same buffer, so the
    // relative part must be preserved before the base is written over it.
    void appendInPlace()
    {
        char buffer[BM_MAX_PATH] = "/var/log";
        QCOMPARE(bm_path_append(buffer, "app.log", buffer, sizeof buffer), 0);
        QCOMPARE(QByteArray(buffer), QByteArray("/var/log/app.log"));
        char overlap[BM_MAX_PATH] = "/a";
        QCOMPARE(bm_path_append("/base", overlap, overlap, sizeof overlap), 0);
        QCOMPARE(QByteArray(overlap), QByteArray("/base/a"));
    }

    // The return value is the length of the parent, so "C:/a/b" gives 4 for "C:/a". A root is its
    // own parent, a trailing slash does not count as a level, and a bare name has "." as its
    // parent. Empty and overlong input give -1.
    void parentDir_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<int>("length");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("drive folder") << QByteArray("C:/a/b") << 4 << QByteArray("C:/a");
        QTest::newRow("drive root stays") << QByteArray("C:/") << 3 << QByteArray("C:/");
        QTest::newRow("top-level entry") << QByteArray("/a") << 1 << QByteArray("/");
        QTest::newRow("trailing slash") << QByteArray("/a/b/") << 2 << QByteArray("/a");
        QTest::newRow("bare name") << QByteArray("a") << 1 << QByteArray(".");
        QTest::newRow("empty") << QByteArray("") << -1 << QByteArray();
        QTest::newRow("too long") << QByteArray(524, 'a') << -1 << QByteArray();
    }
    void parentDir()
    {
        QFETCH(QByteArray, path);
        QFETCH(int, length);
        QFETCH(QByteArray, expected);
        char out[BM_MAX_PATH];
        QCOMPARE(bm_path_parent_dir(path.constData(), out, sizeof out), length);
        // After a failure the buffer content is not part of the contract, so the text is compared
        // only for rows that succeed.
        if (length >= 0)
            QCOMPARE(QByteArray(out), expected);
    }

    // The answer depends on whether the path climbs above its start, not on whether it contains
    // "..". "a/../b" goes one down and one up and stays inside; "a/../../b" goes up once more than
    // it went down and leaves.
    void leavesHomeDir_data()
    {
        QTest::addColumn<QByteArray>("relative");
        QTest::addColumn<int>("leaves");
        QTest::newRow("parent first") << QByteArray("../x") << 1;
        QTest::newRow("down and up") << QByteArray("a/../b") << 0;
        QTest::newRow("up twice") << QByteArray("a/../../b") << 1;
        QTest::newRow("plain") << QByteArray("a/b") << 0;
        QTest::newRow("just the parent") << QByteArray("..") << 1;
        // Agrees with appending, where a leading slash still lands below the base.
        QTest::newRow("absolute stays inside") << QByteArray("/x") << 0;
        // A line feed counts as leaving, so text that the canonical form refuses is not reported
        // as staying inside.
        QTest::newRow("line feed") << QByteArray("a\nb") << 1;
    }
    void leavesHomeDir()
    {
        QFETCH(QByteArray, relative);
        QFETCH(int, leaves);
        QCOMPARE(bm_path_leaves_home_dir(relative.constData()), leaves);
    }

    // Removing trailing slashes returns the remaining length, which makes 0 a valid result for "/"
    // and -1 the failure. "abcd" has nothing to strip but still needs 5 bytes, so 4 are refused.
    void slashHelpers()
    {
        char out[BM_MAX_PATH];
        QCOMPARE(bm_path_remove_trailing_slashes("a//", out, sizeof out), 1);
        QCOMPARE(QByteArray(out), QByteArray("a"));
        QCOMPARE(bm_path_remove_trailing_slashes("/", out, sizeof out), 0);
        QCOMPARE(bm_path_remove_trailing_slashes("abcd", out, 4), -1);

        // A doubled slash at the very start is kept because it can introduce a host name; later
        // runs shrink to one slash, and a single trailing slash remains.
        char redundant[BM_MAX_PATH] = "//a//b///c";
        bm_path_remove_redundant_slashes(redundant, sizeof redundant);
        QCOMPARE(QByteArray(redundant), QByteArray("//a/b/c"));
        char single[BM_MAX_PATH] = "a//b/";
        bm_path_remove_redundant_slashes(single, sizeof single);
        QCOMPARE(QByteArray(single), QByteArray("a/b/"));

        // The length limits the conversion: only the first 3 characters are looked at, so the
        // backslash at index 3 is left alone.
        char backslashes[] = "a\\b\\c";
        bm_path_convert_path_to_forward_slashes(backslashes, 3);
        QCOMPARE(QByteArray(backslashes), QByteArray("a/b\\c"));
    }

    // The path is changed in place. Leading blanks go, backslashes turn round, and a missing root
    // slash is added. "C:x" is refused with 22 and keeps its text. "abc" with 4 bytes is full
    // already, so the extra slash gives 206 and also leaves the text unchanged.
    void enforceRootedness_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("result");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("blanks and backslashes") << QByteArray(" \\a\\b") << 520 << 0 << QByteArray("/a/b");
        QTest::newRow("drive without slash") << QByteArray("C:x") << 520 << 22 << QByteArray("C:x");
        QTest::newRow("drive") << QByteArray("C:\\x") << 520 << 0 << QByteArray("C:/x");
        QTest::newRow("relative") << QByteArray("rel") << 520 << 0 << QByteArray("/rel");
        QTest::newRow("unc kept") << QByteArray("//h/s") << 520 << 0 << QByteArray("//h/s");
        QTest::newRow("no room") << QByteArray("abc") << 4 << 206 << QByteArray("abc");
    }
    void enforceRootedness()
    {
        QFETCH(QByteArray, path);
        QFETCH(int, size);
        QFETCH(int, result);
        QFETCH(QByteArray, expected);
        // The copy below brings no terminator with it; the zero filling supplies one. The size
        // from the table is the room the function is told about, not the real size of this array.
        char buffer[BM_MAX_PATH] = {};
        memcpy(buffer, path.constData(), size_t(path.size()));
        QCOMPARE(bm_path_enforce_rootedness(buffer, unsigned(size)), result);
        QCOMPARE(QByteArray(buffer), expected);
    }

    // The prefix comes out in a normal form even where the input lacks it: "C:x" gives "C:/" and
    // "x". Surplus slashes belong to neither part. "//a" has a host-like start but no share, so it
    // counts as a plain root.
    void extractPrefix_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("prefix");
        QTest::addColumn<QByteArray>("rest");
        QTest::newRow("drive without slash") << QByteArray("C:x") << QByteArray("C:/") << QByteArray("x");
        QTest::newRow("drive slashes skipped") << QByteArray("d:///x") << QByteArray("d:/") << QByteArray("x");
        QTest::newRow("unc") << QByteArray("//host/share/a") << QByteArray("//host/share/") << QByteArray("a");
        QTest::newRow("root") << QByteArray("/a") << QByteArray("/") << QByteArray("a");
        QTest::newRow("doubled root") << QByteArray("//a") << QByteArray("/") << QByteArray("a");
        QTest::newRow("relative") << QByteArray("rel/x") << QByteArray("") << QByteArray("rel/x");
    }
    void extractPrefix()
    {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, prefix);
        QFETCH(QByteArray, rest);
        // The function takes no size for this buffer, so the caller has to supply one large enough
        // for the longest prefix.
        char out[BM_MAX_PATH];
        const char* after = nullptr;
        QCOMPARE(bm_path_extract_prefix(path.constData(), out, &after), 0);
        QCOMPARE(QByteArray(out), prefix);
        QCOMPARE(QByteArray(after), rest);
    }

    // Both a host and a share are needed; "//host/" alone fails. The prefix always ends in a
    // slash, added when the input stops after the share, and an empty rest is reported as a null
    // pointer, written "<null>" in the table.
    void uncParts_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<int>("result");
        QTest::addColumn<QByteArray>("prefix");
        QTest::addColumn<QByteArray>("rest");
        QTest::newRow("extra slashes") << QByteArray("//host//share/x") << 0 << QByteArray("//host/share/") << QByteArray("x");
        QTest::newRow("share only") << QByteArray("//host/share") << 0 << QByteArray("//host/share/") << QByteArray("<null>");
        QTest::newRow("share with slash") << QByteArray("//host/share/") << 0 << QByteArray("//host/share/") << QByteArray("<null>");
        QTest::newRow("no share") << QByteArray("//host/") << -1 << QByteArray() << QByteArray();
    }
    void uncParts()
    {
        QFETCH(QByteArray, path);
        QFETCH(int, result);
        QFETCH(QByteArray, prefix);
        QFETCH(QByteArray, rest);
        char out[BM_MAX_PATH];
        // A non-null start value shows that the null for an empty rest is really stored by the
        // call and not just left over.
        const char* after = "unset";
        QCOMPARE(bm_path_unc_parts(path.constData(), out, &after), result);
        if (result == 0) {
            QCOMPARE(QByteArray(out), prefix);
            QCOMPARE(after ? QByteArray(after) : QByteArray("<null>"), rest);
        }
    }

    // The answers are compared with exactly 1 or 0, so returning some other nonzero value for true
    // would fail. "//ab" shows that the categories do not cover everything: without a slash after
    // the host it is no share path, yet its leading slash keeps it from being relative.
    void classification_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<int>("unc");
        QTest::addColumn<int>("drive");
        QTest::addColumn<int>("relative");
        QTest::addColumn<int>("kest");
        QTest::newRow("unc") << QByteArray("//ab/c") << 1 << 0 << 0 << 0;
        QTest::newRow("short unc") << QByteArray("//a/b") << 1 << 0 << 0 << 0;
        QTest::newRow("no share slash") << QByteArray("//ab") << 0 << 0 << 0 << 0;
        QTest::newRow("rooted") << QByteArray("/a/b") << 0 << 0 << 0 << 0;
        // Leading blanks are skipped before the drive letter is looked for. Only a letter
        // qualifies, which is why "1:x" is relative.
        QTest::newRow("drive after blanks") << QByteArray("  c:x") << 0 << 1 << 0 << 0;
        QTest::newRow("digit colon") << QByteArray("1:x") << 0 << 0 << 1 << 0;
        QTest::newRow("backslash") << QByteArray("\\a") << 0 << 0 << 0 << 0;
        QTest::newRow("empty") << QByteArray("") << 0 << 0 << 1 << 0;
        QTest::newRow("blank") << QByteArray("  ") << 0 << 0 << 1 << 0;
        // Such an address still counts as relative, so code that treats the two differently has to
        // test for the scheme first. The scheme is matched in lower case only.
        QTest::newRow("kest") << QByteArray("kest://h") << 0 << 0 << 1 << 1;
        QTest::newRow("kest capital") << QByteArray("KEST://h") << 0 << 0 << 1 << 0;
    }
    void classification()
    {
        QFETCH(QByteArray, path);
        QFETCH(int, unc);
        QFETCH(int, drive);
        QFETCH(int, relative);
        QFETCH(int, kest);
        QCOMPARE(bm_path_is_unc_path(path.constData()), unc);
        QCOMPARE(bm_path_has_windows_drive_letter(path.constData()), drive);
        QCOMPARE(bm_path_is_relative(path.constData()), relative);
        QCOMPARE(bm_path_is_kest_uri(path.constData()), kest);
    }

    // Slashes that belong to the prefix are not reported. "//host/share/x" has slashes at 0, 1, 6
    // and 12, and only the one at 12, after the share, is returned. A trailing slash is reported
    // like the others.
    void nextDirsep_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QList<int>>("offsets");
        QTest::newRow("rooted") << QByteArray("/a/b/c") << QList<int>{2, 4};
        QTest::newRow("drive") << QByteArray("C:/a/b") << QList<int>{4};
        QTest::newRow("unc host skipped") << QByteArray("//host/share/x") << QList<int>{12};
        QTest::newRow("relative") << QByteArray("a/b/") << QList<int>{1, 3};
        QTest::newRow("none") << QByteArray("/a") << QList<int>{};
    }
    void nextDirsep()
    {
        QFETCH(QByteArray, path);
        QFETCH(QList<int>, offsets);
        QList<int> found;
        // Each result is fed back in as the next start, so the function has to move past a slash
        // it is pointed at; returning the same position would make this loop endless.
        for (const char* p = bm_path_next_dirsep(path.constData()); p; p = bm_path_next_dirsep(p))
            found.append(int(p - path.constData()));
        QCOMPARE(found, offsets);
    }

    // Exercises the component record that sits between text and path, with the prefix held apart
    // from the components. A prefix makes surplus parents vanish, so "../a" becomes "/a" under "/"
    // but stays "../a" without one.
    void componentRecord_data()
    {
        QTest::addColumn<QByteArray>("prefix");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("parent removes") << QByteArray("") << QByteArray("a/b/../c") << QByteArray("a/c");
        QTest::newRow("relative parent kept") << QByteArray("") << QByteArray("../a") << QByteArray("../a");
        QTest::newRow("prefix stops parents") << QByteArray("/") << QByteArray("../a") << QByteArray("/a");
        QTest::newRow("empty is dot") << QByteArray("") << QByteArray("") << QByteArray(".");
        QTest::newRow("drive prefix") << QByteArray("C:/") << QByteArray("x//y/.") << QByteArray("C:/x/y");
        QTest::newRow("climbing past the start") << QByteArray("") << QByteArray("a/../..") << QByteArray("..");
    }
    void componentRecord()
    {
        QFETCH(QByteArray, prefix);
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, expected);
        bm_path_t path;
        QCOMPARE(bm_path_init(&path), &path);
        // Set after the initialisation and before the text is parsed, so that the prefix is known
        // when parent steps are resolved.
        strcpy(path.prefix, prefix.constData());
        QCOMPARE(bm_path_string_to_path(&path, text.constData()), 0);
        char out[BM_MAX_PATH];
        QCOMPARE(bm_path_path_to_string(&path, out, sizeof out), 0);
        QCOMPARE(QByteArray(out), expected);
    }

    // Going up is possible only if the last component is a real name. An empty record and one
    // ending in ".." both answer 0; adding "x" makes it 1. The record then reads "../x", which
    // needs 5 bytes and so fails with 4.
    void componentRecordLimits()
    {
        bm_path_t path;
        bm_path_init(&path);
        QCOMPARE(bm_path_can_go_up_a_directory(&path), 0);
        QCOMPARE(bm_path_change_directory(&path, "..", 2), 0);
        QCOMPARE(bm_path_can_go_up_a_directory(&path), 0);
        QCOMPARE(bm_path_change_directory(&path, "x", 1), 0);
        QCOMPARE(bm_path_can_go_up_a_directory(&path), 1);
        char tiny[4];
        QCOMPARE(bm_path_path_to_string(&path, tiny, sizeof tiny), -1);

        // The component array is full at its capacity; more components are refused.
        QByteArray many;
        // Goes five components past the capacity. The expected outcome is an error with the count
        // stopped at the limit, not a silent cut.
        for (int i = 0; i < BM_PATH_MAX_COMPONENTS + 5; ++i)
            many += "a/";
        bm_path_init(&path);
        QCOMPARE(bm_path_string_to_path(&path, many.constData()), 206);
        QCOMPARE(path.count, unsigned(BM_PATH_MAX_COMPONENTS));
        // The array has one entry beyond its capacity, which keeps a null text as an end mark even
        // when the record is full. Dropping that entry would make this read go out of bounds.
        QVERIFY(!path.components[path.count].text);
    }

    // Qt's own idea of the program's location serves as the reference. Both calls return the
    // length without the terminator, and a null third argument is accepted when asking for the
    // folder.
    void executableFolders()
    {
        char out[BM_MAX_PATH];
        const QByteArray executable = QCoreApplication::applicationFilePath().toUtf8();
        QCOMPARE(bm_path_executable_path(out, sizeof out), executable.size());
        QCOMPARE(QByteArray(out), executable);
        QCOMPARE(bm_path_executable_path(out, 5), -1);
        const QByteArray folder = QCoreApplication::applicationDirPath().toUtf8();
        QCOMPARE(bm_path_executable_dir(out, sizeof out, nullptr), folder.size());
        QCOMPARE(QByteArray(out), folder);
        QCOMPARE(bm_path_executable_path_from_arg(), -1);
        QCOMPARE(QByteArray(bm_path_product_info_file_name()), QByteArray("product-info.mf"));
    }

    // Files are added step by step, and each one changes which folder wins, so the blocks cannot
    // be reordered.
    void installLayout()
    {
        QTemporaryDir dir;
        const QByteArray root = dir.path().toUtf8();
        const QByteArray executable = root + "/inst/bin/agent";
        touch(dir.path() + "/inst/bin/agent");
        char out[BM_MAX_PATH];

        // Without markers the root is the parent of the program's folder.
        QCOMPARE(bm_path_root_dir(executable.constData(), out, sizeof out), 0);
        // Falling back to the parent returns 0 with the buffer filled, while a root found through
        // a marker returns its length. A result of 0 is therefore a usable answer here, not a
        // failure.
        QCOMPARE(QByteArray(out), root + "/inst");
        // Neither etc nor lib exists at this point: these paths are worked out from the root
        // without looking for the folder. Looking up a file in etc does need the file, hence the
        // -1 below.
        QCOMPARE(bm_path_etc_dir(executable.constData(), out, sizeof out), (root + "/inst/etc").size());
        QCOMPARE(QByteArray(out), root + "/inst/etc");
        QCOMPARE(bm_path_lib_dir(executable.constData(), out, sizeof out), (root + "/inst/lib").size());
        QCOMPARE(QByteArray(out), root + "/inst/lib");
        QCOMPARE(bm_path_etc_file("brenmar.conf", executable.constData(), out, sizeof out), -1);

        // The marker two levels up wins over the plain parent.
        touch(dir.path() + "/product-info.mf");
        QCOMPARE(bm_path_root_dir(executable.constData(), out, sizeof out), root.size());
        QCOMPARE(QByteArray(out), root);
        // Both markers exist now, and the one nearer to the program decides the root.
        touch(dir.path() + "/inst/product-info.mf");
        QCOMPARE(bm_path_root_dir(executable.constData(), out, sizeof out), (root + "/inst").size());
        QCOMPARE(QByteArray(out), root + "/inst");

        touch(dir.path() + "/inst/etc/brenmar.conf");
        const QByteArray conf = root + "/inst/etc/brenmar.conf";
        QCOMPARE(bm_path_etc_file("brenmar.conf", executable.constData(), out, sizeof out), conf.size());
        QCOMPARE(QByteArray(out), conf);
        QCOMPARE(bm_path_etc_dir(executable.constData(), out, sizeof out), (root + "/inst/etc").size());
        QCOMPARE(QByteArray(out), root + "/inst/etc");
        QCOMPARE(bm_path_lib_dir(executable.constData(), out, sizeof out), (root + "/inst/lib").size());
        QCOMPARE(bm_path_lib_dir(executable.constData(), out, 8), -1);

        // The program's own folder is searched first.
        touch(dir.path() + "/inst/bin/brenmar.conf");
        QCOMPARE(bm_path_etc_file("brenmar.conf", executable.constData(), out, sizeof out),
                 (root + "/inst/bin/brenmar.conf").size());
        // The settings file beside the program affects only the lookup of that file; the lib
        // folder still follows from the root.
        QCOMPARE(bm_path_lib_dir(executable.constData(), out, sizeof out), (root + "/inst/lib").size());
        QCOMPARE(QByteArray(out), root + "/inst/lib");
    }

    // The folders are tried in order up to the closing null pointer, and one that does not exist,
    // like "a" here, is passed over. An empty name fails even though the folder itself exists, and
    // a match that does not fit the buffer is reported as -1.
    void findFileInPaths()
    {
        QTemporaryDir dir;
        const QByteArray root = dir.path().toUtf8();
        touch(dir.path() + "/b/x.txt");
        char out[BM_MAX_PATH];
        const QByteArray a = root + "/a", b = root + "/b";
        const char* folders[] = {a.constData(), b.constData(), nullptr};
        QCOMPARE(bm_path_find_file_in_paths("x.txt", folders, out, sizeof out), 0);
        QCOMPARE(QByteArray(out), b + "/x.txt");
        QCOMPARE(bm_path_find_file_in_paths("y.txt", folders, out, sizeof out), -1);
        QCOMPARE(bm_path_find_file_in_paths("", folders, out, sizeof out), -1);
        QCOMPARE(bm_path_find_file_in_paths("x.txt", folders, out, 8), -1);
        // The text form of the list separates its folders with colons; a single folder needs no
        // separator.
        const QByteArray list = a + ":" + b;
        QCOMPARE(bm_path_find_file_in_string_of_paths("x.txt", list.constData(), out, sizeof out), 0);
        QCOMPARE(QByteArray(out), b + "/x.txt");
        QCOMPARE(bm_path_find_file_in_string_of_paths("x.txt", a.constData(), out, sizeof out), -1);
    }

    // Existence holds for files and folders alike, so only the folder check tells them apart.
    // Names go through encodeName because the calls take the bytes the file system uses. One byte
    // cannot hold any directory, so the last call returns null.
    void existence()
    {
        QTemporaryDir dir;
        touch(dir.path() + "/f");
        QCOMPARE(bm_path_exists(QFile::encodeName(dir.path() + "/f").constData()), 1);
        QCOMPARE(bm_path_is_dir(QFile::encodeName(dir.path() + "/f").constData()), 0);
        QCOMPARE(bm_path_is_dir(QFile::encodeName(dir.path()).constData()), 1);
        QCOMPARE(bm_path_exists(QFile::encodeName(dir.path() + "/missing").constData()), 0);
        char out[BM_MAX_PATH];
        QCOMPARE(bm_path_getcwd(out, sizeof out), out);
        QCOMPARE(QByteArray(out), QFile::encodeName(QDir::currentPath()));
        QVERIFY(!bm_path_getcwd(out, 1));
    }

    // Relies on its surroundings: HOME has to be set, and the root account has to live in /root.
    void homeFolders()
    {
        char out[BM_MAX_PATH];
        const QByteArray home = qgetenv("HOME");
        QCOMPARE(bm_path_home_dir(out, sizeof out), home.size());
        QCOMPARE(QByteArray(out), home);

        unsigned size = sizeof out;
        QCOMPARE(bm_path_user_home_dir("root", out, &size), 0);
        QCOMPARE(QByteArray(out), QByteArray("/root"));
        // A domain in front of the backslash is dropped before the account is looked up, so the
        // answer matches the plain name.
        QCOMPARE(bm_path_user_home_dir("SOMEDOMAIN\\root", out, &size), 0);
        QCOMPARE(QByteArray(out), QByteArray("/root"));
        QCOMPARE(bm_path_user_home_dir("no-such-user-here", out, &size), 2);
        // "/root" needs 6 bytes with its terminator. The code for missing room, 122, differs from
        // 2 for an unknown user, so a caller can tell when a larger buffer would help.
        unsigned small = 3;
        QCOMPARE(bm_path_user_home_dir("root", out, &small), 122);
        QCOMPARE(bm_path_user_home_dir(nullptr, out, &size), 22);
    }

    // Only long absolute paths take the Windows long-path form; short ones keep their forward
    // slashes. The same size variable goes from call to call, so a success must not shrink it, or
    // the 300-character cases would run out of room.
    void widenPath()
    {
        bm_wchar_t wide[600];
        unsigned size = 600;
        QCOMPARE(bm_path_widen_path("a/b/\xc3\xa9", wide, &size), 0);
        QCOMPARE(fromWide(wide), QByteArray("a/b/\xc3\xa9"));

        const QByteArray absolute = "/" + QByteArray(299, 'x');
        QCOMPARE(bm_path_widen_path(absolute.constData(), wide, &size), 0);
        QByteArray expected = "\\\\?\\" + absolute;
        expected.replace('/', '\\');
        QCOMPARE(fromWide(wide), expected);

        // A share path gets its own marker: the two leading slashes are replaced by "\\?\UNC\"
        // rather than kept behind the prefix.
        const QByteArray unc = "//host/share/" + QByteArray(290, 'y');
        QCOMPARE(bm_path_widen_path(unc.constData(), wide, &size), 0);
        QCOMPARE(fromWide(wide), QByteArray("\\\\?\\UNC\\host\\share\\" + QByteArray(290, 'y')));

        // At 300 characters this is as long as the absolute case, but Windows accepts the prefix
        // only on absolute paths, so a relative one is converted without it.
        const QByteArray relative = "r/" + QByteArray(298, 'z');
        QCOMPARE(bm_path_widen_path(relative.constData(), wide, &size), 0);
        QCOMPARE(fromWide(wide), relative);

        // On 122 the size is set to what is needed, counted in wide units with the terminator: 3
        // for "abc" plus 1. A caller can allocate that much and try again.
        unsigned tiny = 2;
        QCOMPARE(bm_path_widen_path("abc", wide, &tiny), 122);
        QCOMPARE(tiny, 4u);
        // 601 characters are beyond what the function accepts at all, which is reported as 206 and
        // not as the 122 that invites a retry.
        QCOMPARE(bm_path_widen_path(("/" + QByteArray(600, 'x')).constData(), wide, &size), 206);
    }
};

// The generated moc code is included after the class because it needs the complete definition, and
// a Q_OBJECT class in a source file has no header through which it could be built separately.
SKYLET_TEST_MAIN(TestBmPath)
#include "tst_bm_path.moc"
