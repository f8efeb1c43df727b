/*
 * Checks how planTransfer turns a requested path into file jobs and folders, for downloads and
 * uploads, against a small tree in a temporary folder. initTestCase lays the tree out once and the
 * cases share it, so their expected paths depend on it. Each case builds its options, plans one
 * item and compares the plan, for the most part through describe, which turns jobs into readable
 * lines. A path that cannot be used still yields a job, with a non-zero code in place of 0.
 */
#include "TestMain.h"

#include <TransferPlan.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace Standin;

namespace {

// Makes the parent folders as well, so callers need no mkpath of their own. False means the file
// could not be opened or sized; a failed mkpath shows up the same way, since the open then fails.
bool touch(const QString& path, int size)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.resize(size);
}

} // namespace

class TestTransferPlan : public QObject {
    Q_OBJECT

private:
    QTemporaryDir _dir;

    QString remote() const { return _dir.path() + QStringLiteral("/remote"); }
    QString local() const { return _dir.path() + QStringLiteral("/local"); }

    // Leaves the other options, createPath among them, at their defaults; a case that needs one
    // sets it on the result.
    EngineOptions options(
        EngineMode mode, const QString& destinationRoot, const QString& sourcePrefix = QString()) const
    {
        EngineOptions result;
        result.mode = mode;
        result.destinationRoot = destinationRoot;
        result.sourcePrefix = sourcePrefix;
        return result;
    }

    // "source > destination (code)" of each file, with the temporary folder shown as "~".
    QStringList describe(const TransferPlan& plan) const
    {
        QStringList lines;
        for (const FileJob& file : plan.files) {
            QString line
                = file.source + " > " + file.destination + " (" + QString::number(file.errorCode) + ")";
            // The temporary path differs from run to run, so it is replaced to let the rows hold
            // fixed strings.
            lines.append(line.replace(_dir.path(), QStringLiteral("~")));
        }
        return lines;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The sizes matter later: b.txt and c.txt add up to the 9 bytes that
        // createPathMakesTheParents expects.
        QVERIFY(touch(remote() + "/a.txt", 3));
        QVERIFY(touch(remote() + "/dir/b.txt", 4));
        QVERIFY(touch(remote() + "/dir/sub/c.txt", 5));
        // Lies beside the remote root, not in it, and so serves as the target of the rows that
        // step out of the root.
        QVERIFY(touch(_dir.path() + "/secret.txt", 6));
        QVERIFY(touch(local() + "/up.txt", 7));
        QVERIFY(QDir().mkpath(local() + "/existing"));
        // A link inside the root that leads to the file outside it; a plan for dir must not list
        // it.
        QVERIFY(QFile::link(_dir.path() + "/secret.txt", remote() + "/dir/link.txt"));
    }

    void download_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("destination");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QStringList>("files");
        QTest::newRow("file")
            << "a.txt" << "" << ""
            << QStringList{"~/remote/a.txt > ~/local/a.txt (0)"};
        QTest::newRow("absolute remote path")
            << "/a.txt" << "" << ""
            << QStringList{"~/remote/a.txt > ~/local/a.txt (0)"};
        // The prefix goes before the source, and the result is taken from the remote root: /dir/
        // and b.txt give remote/dir/b.txt. The local path gets only b.txt, without the prefix.
        QTest::newRow("prefix")
            << "b.txt" << "" << "/dir/"
            << QStringList{"~/remote/dir/b.txt > ~/local/b.txt (0)"};
        QTest::newRow("pair")
            << "a.txt" << "renamed.txt" << ""
            << QStringList{"~/remote/a.txt > ~/local/renamed.txt (0)"};
        // The folder was made in initTestCase, so the file goes into it under its own name;
        // renamed.txt above does not exist and becomes the file's new name.
        QTest::newRow("into an existing folder")
            << "a.txt" << "existing" << ""
            << QStringList{"~/remote/a.txt > ~/local/existing/a.txt (0)"};
        QTest::newRow("folder, links left out")
            << "dir" << "" << ""
            << QStringList{"~/remote/dir/b.txt > ~/local/dir/b.txt (0)",
                           "~/remote/dir/sub/c.txt > ~/local/dir/sub/c.txt (0)"};
        QTest::newRow("parent step")
            << "../secret.txt" << "" << ""
            << QStringList{"~/secret.txt > ~/local/secret.txt (41)"};
        // A check of the path's start alone would miss this: dir and the first step up cancel out,
        // and the second step leaves remote.
        QTest::newRow("parent steps inside")
            << "dir/../../secret.txt" << "" << ""
            << QStringList{"~/secret.txt > ~/local/secret.txt (41)"};
        QTest::newRow("prefix leaving the root")
            << "secret.txt" << "" << "/../"
            << QStringList{"~/secret.txt > ~/local/secret.txt (41)"};
        // Steps up are not refused as such; this path resolves to remote/a.txt, which is inside,
        // so the code is 0.
        QTest::newRow("steps that stay inside")
            << "dir/../a.txt" << "" << ""
            << QStringList{"~/remote/a.txt > ~/local/a.txt (0)"};
        QTest::newRow("missing")
            << "none.txt" << "" << ""
            << QStringList{"~/remote/none.txt > ~/local/none.txt (4)"};
        // The source exists here; code 4 comes from the missing local folder no/such, as these
        // options do not set createPath.
        QTest::newRow("missing parent")
            << "a.txt" << "no/such/x.txt" << ""
            << QStringList{"~/remote/a.txt > ~/local/no/such/x.txt (4)"};
    }

    void download()
    {
        QFETCH(QString, source);
        QFETCH(QString, destination);
        QFETCH(QString, prefix);
        QFETCH(QStringList, files);
        const TransferPlan plan
            = planTransfer({{source, destination}}, options(EngineMode::Receive, local(), prefix), remote());
        QCOMPARE(describe(plan), files);
    }

    void uploadStaysInsideTheRoot_data()
    {
        QTest::addColumn<QString>("destinationRoot");
        QTest::addColumn<QString>("destination");
        QTest::addColumn<QStringList>("files");
        QTest::newRow("root") << "/"
                              << "" << QStringList {"~/local/up.txt > ~/remote/up.txt (0)"};
        QTest::newRow("folder") << "/dir"
                                << "" << QStringList {"~/local/up.txt > ~/remote/dir/up.txt (0)"};
        QTest::newRow("pair") << "/"
                              << "dir/sub/new.txt"
                              << QStringList {"~/local/up.txt > ~/remote/dir/sub/new.txt (0)"};
        QTest::newRow("root leaving") << "/.."
                                      << "" << QStringList {"~/local/up.txt > ~/up.txt (41)"};
        // The first step up only undoes /dir and the second leaves remote, so root and destination
        // must be judged once joined.
        QTest::newRow("pair leaving") << "/dir"
                                      << "../../up.txt" << QStringList {"~/local/up.txt > ~/up.txt (41)"};
    }

    void uploadStaysInsideTheRoot()
    {
        QFETCH(QString, destinationRoot);
        QFETCH(QString, destination);
        QFETCH(QStringList, files);
        const TransferPlan plan = planTransfer(
            {{"up.txt", destination}}, options(EngineMode::Send, destinationRoot, local() + "/"), remote());
        QCOMPARE(describe(plan), files);
    }

    void createPathMakesTheParents()
    {
        EngineOptions withCreate = options(EngineMode::Receive, local() + "/made/here");
        withCreate.createPath = true;
        const TransferPlan plan = planTransfer({{"dir", ""}}, withCreate, remote());
        // The destination root is expected ahead of the folders below it.
        QCOMPARE(plan.folders.first(), local() + "/made/here");
        QVERIFY(plan.folders.contains(local() + "/made/here/dir/sub"));
        // b.txt with 4 bytes and c.txt with 5 make two files and 9 bytes; following link.txt would
        // give three files and 15 bytes.
        QCOMPARE(plan.goodFiles(), 2);
        QCOMPARE(plan.totalBytes(), quint64(9));
    }
};

SKYLET_TEST_MAIN(TestTransferPlan)
#include "tst_transferplan.moc"
