/*
 * Exercises folder listing, creation, deletion and walking against real files under one temporary
 * folder, and compares plain result numbers, where 0 is success and 28678 the normal end of a
 * listing or walk. initTestCase() sets _root first, because the other tests build their paths from
 * it through path(). The callback record() and the helper walk() turn a series of library calls
 * into a list, so that order and content can be compared in one step. The tests share the folder
 * and leave their entries behind, so they use different names, apart from "outside", which two
 * link tests both create if needed.
 */
#include "TestMain.h"

#include <bm/bm_dir.h>

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// One call of the creation callback. The comparison operator lets QCOMPARE check whole lists of
// calls, order included.
struct Created {
    QByteArray path;
    int created;
    bool operator==(const Created& other) const
    {
        return path == other.path && created == other.created;
    }
};

// The context must point to a QList<Created>. The path is copied into a QByteArray, so the list
// does not depend on the library's buffer after the call. Returning 0 lets the creation go on.
int record(const char* path, int created, void* context)
{
    static_cast<QList<Created>*>(context)->append({QByteArray(path), created});
    return 0;
}

// Folders that exist already must pass, because an absolute target is reported from the top down
// and would otherwise stop above the temporary folder.
int refuseNewFolders(const char*, int created, void*)
{
    return created ? 5 : 0;
}

// A failed QVERIFY leaves this helper but not its caller; the test is still marked as failed.
void touch(const QByteArray& path)
{
    QFile file(QFile::decodeName(path));
    QVERIFY(file.open(QIODevice::WriteOnly));
}

// Every step of a walk until it reports an error or the end.
QList<QByteArray> walk(const QByteArray& start, int* last, const QByteArray& strip)
{
    QList<QByteArray> steps;
    // Starts as null, and the early return below skips the release, since a failed init leaves no
    // walk to release.
    bm_dir_walk_t* walker = nullptr;
    *last = bm_dir_walk_init(&walker, start.constData());
    if (*last != 0)
        return steps;
    char out[BM_MAX_PATH];
    int kind = 0;
    // *last takes the result of the iterate call that ended the loop, so a complete walk leaves
    // 28678 in it.
    while ((*last = bm_dir_walk_iterate(walker, out, sizeof out, &kind)) == 0) {
        QByteArray path(out);
        if (path.startsWith(strip))
            path = path.mid(strip.size());
        // A step becomes the kind and the shortened path, for example "2 w/A" for entering the
        // folder A inside w.
        steps.append(QByteArray::number(kind) + " " + path);
        // Bounds a walk that would follow a link in circles. Leaving here keeps *last at 0, so the
        // caller's check for 28678 fails too.
        if (steps.size() > 100)
            break;
    }
    bm_dir_walk_release(&walker);
    return steps;
}

} // namespace

// Lets the "calls" column of create_data() carry such a list through QVariant.
Q_DECLARE_METATYPE(QList<Created>)

class TestBmDir : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir _dir;
    // The folder's path as file-system bytes, without a slash at the end; path() adds the slash.
    QByteArray _root;

    QByteArray path(const char* name) const { return _root + "/" + name; }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(_dir.isValid());
        _root = QFile::encodeName(_dir.path());
    }

    void listing()
    {
        QVERIFY(QDir().mkpath(QFile::decodeName(path("list/sub"))));
        touch(path("list/a"));
        touch(path("list/.hidden"));
        bm_dir_t dir;
        QCOMPARE(bm_dir_init(&dir), 0);
        QCOMPARE(bm_dir_valid(&dir), 0);
        QCOMPARE(bm_dir_open(path("list").constData(), &dir), 0);
        QCOMPARE(bm_dir_valid(&dir), 1);
        // A set, because the order in which a folder yields its entries is not defined. Equality
        // also proves that "." and ".." are left out while ".hidden" is kept.
        QSet<QByteArray> names;
        char name[BM_MAX_PATH];
        int result;
        while ((result = bm_dir_next(&dir, name)) == 0)
            names.insert(QByteArray(name));
        QCOMPARE(result, 28678);
        QCOMPARE(names, (QSet<QByteArray>{"a", ".hidden", "sub"}));
        QCOMPARE(bm_dir_close(&dir), 0);
        QCOMPARE(bm_dir_valid(&dir), 0);
        // A closed listing reports the end, not an invalid handle.
        QCOMPARE(bm_dir_next(&dir, name), 28678);
    }

    void listingAnEmptyFolder()
    {
        QVERIFY(QDir().mkpath(QFile::decodeName(path("empty"))));
        bm_dir_t dir;
        // No bm_dir_init() comes first: opening sets the handle up by itself, and a failed open
        // leaves it invalid.
        QCOMPARE(bm_dir_open(path("empty").constData(), &dir), 0);
        char name[BM_MAX_PATH];
        QCOMPARE(bm_dir_next(&dir, name), 28678);
        QCOMPARE(bm_dir_close(&dir), 0);
        QCOMPARE(bm_dir_open(path("missing").constData(), &dir), 2);
        QCOMPARE(bm_dir_valid(&dir), 0);
        // The overlong name gets its own code, 122, and not the 2 of a missing folder.
        QCOMPARE(bm_dir_open(QByteArray(600, 'x').constData(), &dir), 122);
    }

    // "calls" lists the expected callbacks from the outermost folder inwards, with 1 for a folder
    // just made and 0 for one found. With c2/a present, creating c2/a/b gives 0, 0, 1.
    void create_data()
    {
        QTest::addColumn<QByteArray>("existing");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<int>("recursive");
        QTest::addColumn<int>("result");
        QTest::addColumn<QList<Created>>("calls");
        QTest::newRow("all new") << QByteArray() << QByteArray("c1/a/b/c") << 1 << 0
                                 << QList<Created>{{"c1", 1}, {"c1/a", 1}, {"c1/a/b", 1}, {"c1/a/b/c", 1}};
        QTest::newRow("some exist") << QByteArray("c2/a") << QByteArray("c2/a/b") << 1 << 0
                                    << QList<Created>{{"c2", 0}, {"c2/a", 0}, {"c2/a/b", 1}};
        // The slashes at the end name no further folder, so they cause no third call.
        QTest::newRow("trailing slashes") << QByteArray() << QByteArray("c3/x//") << 1 << 0
                                          << QList<Created>{{"c3", 1}, {"c3/x", 1}};
        QTest::newRow("existing folder") << QByteArray("c4") << QByteArray("c4") << 0 << 0
                                         << QList<Created>{{"c4", 0}};
        // Without recursion the missing c5 ends the attempt with 2 (ENOENT) before any callback.
        QTest::newRow("missing parent") << QByteArray() << QByteArray("c5/a") << 0 << 2
                                        << QList<Created>{};
    }
    void create()
    {
        QFETCH(QByteArray, existing);
        QFETCH(QByteArray, target);
        QFETCH(int, recursive);
        QFETCH(int, result);
        QFETCH(QList<Created>, calls);
        if (!existing.isEmpty())
            QVERIFY(QDir().mkpath(QFile::decodeName(path(existing.constData()))));
        // Relative to the temporary folder, so no folder above it is met.
        QVERIFY(QDir::setCurrent(_dir.path()));
        QList<Created> seen;
        QCOMPARE(bm_dir_create_callback(target.constData(), 0700, recursive, record, &seen), result);
        QCOMPARE(seen, calls);
        for (const Created& call : calls)
            QVERIFY(QFileInfo(QFile::decodeName(path(call.path.constData()))).isDir());
    }

    void createRefusals()
    {
        touch(path("plain"));
        // A plain file as the target gives 267 with or without recursion, while a plain file in
        // the place of a parent gives the system's ENOTDIR.
        QCOMPARE(bm_dir_create(path("plain").constData(), 0700, 0), 267);
        QCOMPARE(bm_dir_create(path("plain").constData(), 0700, 1), 267);
        QCOMPARE(bm_dir_create(path("plain/below").constData(), 0700, 1), ENOTDIR);
        // The callback's own value, 5, becomes the result. It is called after the folder is made,
        // so "refused" stays on disk and "refused/x" is not attempted.
        QCOMPARE(bm_dir_create_callback(path("refused/x").constData(), 0700, 1, refuseNewFolders, nullptr), 5);
        QVERIFY(QFileInfo(QFile::decodeName(path("refused"))).isDir());
        QVERIFY(!QFileInfo::exists(QFile::decodeName(path("refused/x"))));
        QCOMPARE(bm_dir_create("", 0700, 1), 22);
    }

    void createPassesTheMode()
    {
        QCOMPARE(bm_dir_create(path("moded").constData(), 0700, 0), 0);
        struct stat info;
        QCOMPARE(::stat(path("moded").constData(), &info), 0);
        // 0700 has no group or other bits, so the usual process masks such as 022 do not change
        // it.
        QCOMPARE(int(info.st_mode & 0777), 0700);
    }

    void deleteTrees()
    {
        QVERIFY(QDir().mkpath(QFile::decodeName(path("tree/a/b"))));
        touch(path("tree/a/b/f"));
        touch(path("tree/g"));
        // The refusal must leave the tree in place, since the recursive call after it expects to
        // find it.
        QCOMPARE(bm_dir_delete(path("tree").constData(), 0), ENOTEMPTY);
        QCOMPARE(bm_dir_delete(path("tree").constData(), 1), 0);
        QVERIFY(!QFileInfo::exists(QFile::decodeName(path("tree"))));
        QCOMPARE(bm_dir_delete(path("tree").constData(), 1), 2);
    }

    void deleteNeverFollowsLinks()
    {
        QVERIFY(QDir().mkpath(QFile::decodeName(path("outside"))));
        touch(path("outside/precious"));
        QVERIFY(QDir().mkpath(QFile::decodeName(path("doomed"))));
        // Deleting doomed has to remove the link itself; descending through it would delete
        // "precious".
        QCOMPARE(symlink(path("outside").constData(), path("doomed/link").constData()), 0);
        QCOMPARE(bm_dir_delete(path("doomed").constData(), 1), 0);
        QVERIFY(!QFileInfo::exists(QFile::decodeName(path("doomed"))));
        QVERIFY(QFileInfo::exists(QFile::decodeName(path("outside/precious"))));
    }

    void linkAsTheStartIsNeitherDeletedThroughNorWalked()
    {
        QVERIFY(QDir().mkpath(QFile::decodeName(path("outside/sub"))));
        touch(path("outside/precious"));
        QCOMPARE(symlink(path("outside").constData(), path("link").constData()), 0);
        QCOMPARE(bm_dir_delete(path("link").constData(), 1), 20);
        QVERIFY(QFileInfo::exists(QFile::decodeName(path("outside/precious"))));
        QVERIFY(QFileInfo::exists(QFile::decodeName(path("outside/sub"))));
        // A non-null start value shows that a failed init writes null to the pointer.
        bm_dir_walk_t* walker = reinterpret_cast<bm_dir_walk_t*>(1);
        QCOMPARE(bm_dir_walk_init(&walker, path("link").constData()), 267);
        QVERIFY(!walker);
    }

    void walkATree()
    {
        QVERIFY(QDir().mkpath(QFile::decodeName(path("w/A"))));
        touch(path("w/A/f"));
        int last = -1;
        // Kind 2 is entering a folder, 1 a file and 3 leaving a folder. The first ".." leaves w/A
        // and the second leaves w, whose own entry is not reported.
        QCOMPARE(walk(path("w"), &last, _root + "/"),
                 (QList<QByteArray>{"2 w/A", "1 w/A/f", "3 ..", "3 .."}));
        QCOMPARE(last, 28678);
    }

    void walkASingleFile()
    {
        touch(path("single"));
        int last = -1;
        // A file as the start is its own single step, with no leaving step after it.
        QCOMPARE(walk(path("single"), &last, _root + "/"), (QList<QByteArray>{"1 single"}));
        QCOMPARE(last, 28678);
    }

    void walkReportsLinksWithoutEnteringThem()
    {
        QVERIFY(QDir().mkpath(QFile::decodeName(path("cycle"))));
        QCOMPARE(symlink(path("cycle").constData(), path("cycle/loop").constData()), 0);
        int last = -1;
        // The link to its own parent is reported once as kind 6, and the one ".." belongs to cycle
        // itself.
        QCOMPARE(walk(path("cycle"), &last, _root + "/"), (QList<QByteArray>{"6 cycle/loop", "3 .."}));
        QCOMPARE(last, 28678);
    }

    void walkRefusals()
    {
        bm_dir_walk_t* walker = reinterpret_cast<bm_dir_walk_t*>(1);
        QCOMPARE(bm_dir_walk_init(&walker, path("missing").constData()), 2);
        QVERIFY(!walker);
        walker = reinterpret_cast<bm_dir_walk_t*>(1);
        // A device is neither a folder nor a regular file, so it cannot start a walk.
        QCOMPARE(bm_dir_walk_init(&walker, "/dev/null"), 267);
        QVERIFY(!walker);
    }

    void releaseInTheMiddle()
    {
        QVERIFY(QDir().mkpath(QFile::decodeName(path("deep/a/b/c"))));
        bm_dir_walk_t* walker = nullptr;
        QCOMPARE(bm_dir_walk_init(&walker, path("deep").constData()), 0);
        char out[BM_MAX_PATH];
        int kind = 0;
        QCOMPARE(bm_dir_walk_iterate(walker, out, sizeof out, &kind), 0);
        // The kind pointer may be null. The first step entered deep/a, so this one enters
        // deep/a/b.
        QCOMPARE(bm_dir_walk_iterate(walker, out, sizeof out, nullptr), 0);
        QCOMPARE(QByteArray(out), path("deep/a/b"));
        // Four bytes cannot hold the next path, which gives 28677. The walk can still be released
        // afterwards, and the release clears the caller's pointer.
        QCOMPARE(bm_dir_walk_iterate(walker, out, 4, &kind), 28677);
        QCOMPARE(bm_dir_walk_release(&walker), 0);
        QVERIFY(!walker);
    }
};

SKYLET_TEST_MAIN(TestBmDir)
#include "tst_bm_dir.moc"
