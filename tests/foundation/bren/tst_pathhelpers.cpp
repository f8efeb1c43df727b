/*
 * Checks the path, quoting and folder-removal helpers of Bren::Core, mostly through pairs of slots
 * in which Qt Test runs a test once for each row of its _data partner. The string tests compare
 * results with literal text and touch no files. The removal tests build a small tree in a
 * QTemporaryDir, call removeDirRecursive, then look at both its result and what is left on disk.
 * Tests share no fields, so they need no order.
 */
#include "TestFiles.h"
#include "TestMain.h"

#include <bren/PathHelpers.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <unistd.h>

using namespace Bren::Core;

class TestPathHelpers : public QObject
{
    Q_OBJECT

private:
    // Creates a one-byte file so that a folder is not empty. A failing QVERIFY returns from this
    // helper only: the test is marked failed, but its caller goes on.
    static void touch(const QString& path)
    {
        QVERIFY(SkyletTest::writeAll(path, "x"));
    }

private Q_SLOTS:
    void joinPath_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty first") << "" << "b" << "b";
        QTest::newRow("plain") << "a" << "b" << "a/b";
        QTest::newRow("both slashes") << "a/" << "/b" << "a/b";
        QTest::newRow("backslashes") << "a\\" << "\\b" << "a\\b";
        // One leading slash is dropped from the second part and one is put between: a + / + /b
        // gives a//b.
        QTest::newRow("one slash removed") << "a" << "//b" << "a//b";
        QTest::newRow("empty second") << "a" << "" << "a/";
        QTest::newRow("inner backslash kept") << "a\\x" << "b\\y" << "a\\x/b\\y";
    }
    void joinPath()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QString, expected);
        // The qualification is needed: inside this class the plain name means the test slot
        // joinPath(), which hides the namespace function.
        QCOMPARE(Bren::Core::joinPath(first, second), expected);
    }

    void baseAndDirName_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("dir");
        QTest::newRow("blank") << " " << "" << "";
        QTest::newRow("empty") << "" << "" << "";
        // The folder part comes back with forward slashes and keeps its final slash, while a path
        // without any folder gives an empty one.
        QTest::newRow("windows path") << "C:\\x\\y.txt" << "y.txt" << "C:/x/";
        QTest::newRow("trailing slash") << "/x/y/" << "y" << "/x/";
        QTest::newRow("bare name") << "y" << "y" << "";
        QTest::newRow("bare file") << "y.txt" << "y.txt" << "";
        QTest::newRow("forward") << "C:/data/file.txt" << "file.txt" << "C:/data/";
        QTest::newRow("root file") << "/a" << "a" << "/";
    }
    void baseAndDirName()
    {
        QFETCH(QString, path);
        QFETCH(QString, base);
        QFETCH(QString, dir);
        QCOMPARE(baseName(path), base);
        QCOMPARE(dirName(path), dir);
    }

    void baseNameKeepsInnerWhiteSpace()
    {
        // Blanks count as part of a name once there is one; just a wholly blank path gives an
        // empty name.
        QCOMPARE(baseName(" /x/ y "), QString(" y "));
    }

    void nulAndQuoting_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("truncated");
        QTest::addColumn<QString>("quoted");
        QTest::addColumn<QString>("logged");
        QTest::newRow("plain") << "abc" << "abc" << "abc" << "abc";
        // The NUL is appended as a QChar because a plain literal would already end there. Quoting
        // cuts at the NUL too, so the quoted and logged texts also stop after "ab".
        QTest::newRow("nul") << QString("ab") + QChar(0) + "cd" << "ab" << "ab" << "ab";
        // A quote is tripled for the command line, a"""b, and the log form turns that triple into
        // \", giving a\"b.
        QTest::newRow("quote") << "a\"b" << "a\"b" << "a\"\"\"b" << "a\\\"b";
        QTest::newRow("quote after nul") << QString("a") + QChar(0) + "\"" << "a" << "a" << "a";
        QTest::newRow("backslash") << "C:\\x" << "C:\\x" << "C:\\x" << "C:\\\\x";
        QTest::newRow("line break") << "a\r\nb" << "a\r\nb" << "a\r\nb" << "a\\r\\nb";
        // The log form doubles the backslash and then writes the line break as \n, so three
        // backslashes and an n follow the a. Escaping the break first would double its new
        // backslash as well.
        QTest::newRow("backslash before a line break")
            << "a\\\n" << "a\\\n" << "a\\\n" << "a\\\\\\n";
    }
    void nulAndQuoting()
    {
        QFETCH(QString, text);
        QFETCH(QString, truncated);
        QFETCH(QString, quoted);
        QFETCH(QString, logged);
        QCOMPARE(truncateAtNul(text), truncated);
        QCOMPARE(quoteForCommandLine(text), quoted);
        QCOMPARE(commandForLog(quoteForCommandLine(text)), logged);
    }

    void commandForLogDoublesBackslashesFirst()
    {
        // The input is -p "C:\a"""b" and the result -p "C:\\a\"b". Single quotes stay as they are.
        // Were the triple quote replaced first, the backslash of its \" would be doubled too.
        QCOMPARE(commandForLog("-p \"C:\\a\"\"\"b\""), QString("-p \"C:\\\\a\\\"b\""));
    }

    void applicationDataFolderUsesXdgDataHome()
    {
        // The expected path is built from both names, so they must be set before the folder is
        // asked for.
        QCoreApplication::setOrganizationName("Brenmar");
        QCoreApplication::setApplicationName("Brenmar Skylet");
        QCOMPARE(applicationDataFolder(),
                 qEnvironmentVariable("XDG_DATA_HOME") + "/Brenmar/Brenmar Skylet");
        // Asking for the path must not create the folder.
        QVERIFY(!QDir(applicationDataFolder()).exists());
    }

    void desktopFolderIsUnderHome()
    {
        QVERIFY(desktopFolder().startsWith(QDir::homePath()));
        QVERIFY(!desktopFolder().contains('\\'));
    }

    void removeMissingFolder()
    {
        // A folder that is already gone counts as removed.
        QVERIFY(removeDirRecursive(QDir::tempPath() + "/does-not-exist"));
    }

    void removeTree()
    {
        QTemporaryDir tmp;
        const QString root = tmp.path() + "/tree";
        QVERIFY(QDir().mkpath(root + "/a/b"));
        touch(root + "/a/b/f");
        // A hidden file must be found as well, or the root would not be empty and could not be
        // removed.
        touch(root + "/.hidden");
        touch(root + "/g");
        QVERIFY(removeDirRecursive(root));
        QVERIFY(!QFileInfo::exists(root));
    }

    void removeNeverFollowsLinks()
    {
        QTemporaryDir tmp;
        const QString outside = tmp.path() + "/outside";
        QVERIFY(QDir().mkpath(outside));
        touch(outside + "/keep");
        const QString root = tmp.path() + "/tree";
        QVERIFY(QDir().mkpath(root));
        QVERIFY(QFile::link(outside, root + "/dirlink"));
        QVERIFY(QFile::link(outside + "/keep", root + "/filelink"));
        // QFileInfo::exists follows links and is false for a broken one, so a removal that relied
        // on it would leave this entry behind and fail on the root.
        QVERIFY(QFile::link(tmp.path() + "/nowhere", root + "/broken"));
        QVERIFY(removeDirRecursive(root));
        QVERIFY(!QFileInfo::exists(root));
        QVERIFY(QFileInfo::exists(outside + "/keep"));
    }

    void removeStopsAtFirstFailure()
    {
        if (::geteuid() == 0)
            QSKIP("root may delete in a read-only folder");
        QTemporaryDir tmp;
        const QString root = tmp.path() + "/tree";
        QVERIFY(QDir().mkpath(root + "/locked"));
        touch(root + "/locked/f");
        // Read and execute still let the folder be listed and entered, but deleting an entry needs
        // write permission on the folder that holds it.
        QFile::setPermissions(root + "/locked", QFile::ReadOwner | QFile::ExeOwner);
        QVERIFY(!removeDirRecursive(root));
        QVERIFY(QFileInfo::exists(root + "/locked/f"));
        // Write permission is given back so that QTemporaryDir can delete the tree when it goes
        // out of scope.
        QFile::setPermissions(root + "/locked",
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void removeReportsAnEntryNobodyCanDelete()
    {
        // The kernel refuses to unlink its own entries, also for root, so this failure path
        // runs wherever the read-only folder above is skipped.
        const QString kernelFolder = QString("/proc/%1/fdinfo").arg(::getpid());
        // Without this check a missing folder would go unnoticed, as removing one reports success.
        QVERIFY(QFileInfo(kernelFolder).isDir());
        QVERIFY(!removeDirRecursive(kernelFolder));
        QVERIFY(QFileInfo(kernelFolder).isDir());
    }
};

SKYLET_TEST_MAIN(TestPathHelpers)
#include "tst_pathhelpers.moc"
