/*
 * Builds small file trees on disk and checks which of them the envelope functions report as
 * holding an encrypted envelope. Data rows describe a tree as Entry values with relative paths;
 * make() creates them below a temporary folder that is new for each row, and the tests pass
 * absolute paths to the code under test. For the checks of a finished transfer, runFolder() also
 * writes a manifest, from which the transfer code takes the files to look at. The application and
 * the store are set up once, before the first test, and shared by all of them.
 */
#include <app/SkyletApplication.h>
#define SKYLET_TEST_APP_CLASS Skylet::SkyletApplication

#include "../SkyletTestSupport.h"
#include "LogRecorder.h"
#include "TestFiles.h"
#include "TestMain.h"

#include <services/TheCreator.h>
#include <transfers/EncryptedEnvelope.h>
#include <transfers/Transfer.h>

#include <kest/KestTransfer.h>
#include <transfer/KestFileTransfer.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>

using Skylet::Transfer;
using SkyletTest::readAll;
using SkyletTest::writeAll;

namespace {

// A file that ends in these four bytes counts as an envelope whatever its name.
const QByteArray Trailer("\xB1\x0B\xB1\x0B", 4);

// One entry of a fixture tree: "file", "fifo", "link" (to target), "dir" or "unreadable".
struct Entry
{
    // Compared as text in make(); a kind it does not know makes it return false, which fails the
    // test that asked for the entry.
    QString kind;
    QString path;
    // Written for "file" and "unreadable" entries; the other kinds ignore it.
    QByteArray content;
    // Relative to the temporary folder, like path, and not to the folder that holds the link.
    QString target;
};

} // namespace

// Lets data columns carry the list. The macro specialises a template in the global namespace, so
// it has to stand outside the anonymous one.
Q_DECLARE_METATYPE(QList<Entry>)

// The envelope test of one file, the search over files and folders, and the check of a finished
// transfer, on the GUI thread and on a pool thread.
class TestEncryptedEnvelope : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> _dir;
    // Lives as long as the test object because the store in it stays open across all tests,
    // whereas _dir is replaced for each row.
    QTemporaryDir _storeDir;
    SkyletTest::StoreFixture _store;

    // Valid just between init() and cleanup(). Data slots run before init(), while _dir is null,
    // so their rows must keep relative paths and leave this call to the test itself.
    QString at(const QString& path) const { return _dir->filePath(path); }

    bool make(const Entry& entry) const
    {
        const QString path = at(entry.path);
        // Parent folders are created here for every kind, so rows can name deep paths without
        // listing each folder.
        QDir().mkpath(QFileInfo(path).absolutePath());
        if (entry.kind == "file")
            return writeAll(path, entry.content);
        // The content goes in first, since the file could no longer be opened for writing once its
        // permissions are gone.
        if (entry.kind == "unreadable")
            return writeAll(path, entry.content) && QFile::setPermissions(path, {});
        if (entry.kind == "dir")
            return QDir().mkpath(path);
        if (entry.kind == "fifo")
            return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
        // The link stores an absolute target, so it resolves from whatever depth it is placed at.
        if (entry.kind == "link")
            return QFile::link(at(entry.target), path);
        return false;
    }

    // A work folder with a manifest that lists the given local files as completed.
    Transfer::EncryptedFilesSnapshot runFolder(const QStringList& completed) const
    {
        const QString work = at("work");
        QByteArray manifest;
        for (const QString& file : completed)
            manifest += "\"" + at(file).toUtf8() + "\" 4 completed\n";
        // A failed file that is never created. The pool test compares the whole destinations file,
        // so it would notice if this entry were taken over along with the completed ones.
        manifest += "\"" + at("failed.bin").toUtf8() + "\" 0 failed\n";
        writeAll(work + "/kestxfer-manifest.txt", manifest);
        // The destinations file is only named here, not written; creating it is left to the check
        // under test.
        return {work, work + "/kestxfer-manifest.txt", work + "/destinations.utf8"};
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The cast is unchecked and relies on qApp being the class named in SKYLET_TEST_APP_CLASS.
        Skylet::TheCreator::setApplication(static_cast<Skylet::SkyletApplication*>(qApp));
        QVERIFY(_store.open(_storeDir.path()));
    }
    void cleanupTestCase() { SkyletTest::StoreFixture::close(); }

    void init()
    {
        _dir = std::make_unique<QTemporaryDir>();
        QVERIFY(_dir->isValid());
    }
    void cleanup() { _dir.reset(); }

    void isEncryptedEnvelope_data()
    {
        QTest::addColumn<Entry>("entry");
        QTest::addColumn<bool>("envelope");
        // The file has no bytes at all, so the suffix alone must be enough.
        QTest::newRow("suffix, empty") << Entry{"file", "report.pdf.brenmar-env", {}, {}} << true;
        // The suffix is matched with its case, so this name proves nothing and the content
        // decides; the next row has the same name with a trailer and is accepted.
        QTest::newRow("suffix in capitals")
            << Entry{"file", "report.pdf.BRENMAR-ENV", "plain text", {}} << false;
        QTest::newRow("capitals with a trailer")
            << Entry{"file", "report.pdf.BRENMAR-ENV", "data" + Trailer, {}} << true;
        // One byte shorter than the trailer, which must give false rather than a partial match;
        // the next row is the shortest file that can match.
        QTest::newRow("3 bytes") << Entry{"file", "three", Trailer.left(3), {}} << false;
        QTest::newRow("4 bytes") << Entry{"file", "four", Trailer, {}} << true;
        QTest::newRow("trailer at the end")
            << Entry{"file", "long.bin", QByteArray(5000, 'x') + Trailer, {}} << true;
        // The extra byte shifts the end of the file: its last four bytes are 0B B1 0B 78, not the
        // trailer.
        QTest::newRow("trailer inside") << Entry{"file", "inside.bin", Trailer + "x", {}}
                                        << false;
        QTest::newRow("folder with the suffix") << Entry{"dir", "d.brenmar-env", {}, {}} << false;
        // Opening a FIFO without a writer would block.
        QTest::newRow("fifo with the suffix") << Entry{"fifo", "f.brenmar-env", {}, {}} << false;
        QTest::newRow("fifo") << Entry{"fifo", "f", {}, {}} << false;
        // The content would match if it could be read, so a file that fails to open counts as no
        // envelope.
        QTest::newRow("unreadable") << Entry{"unreadable", "u.bin", Trailer, {}} << false;
    }
    void isEncryptedEnvelope()
    {
        QFETCH(Entry, entry);
        QFETCH(bool, envelope);
        // Root opens the file despite its permissions, so the trailer would be found and the
        // expected false would not hold.
        if (entry.kind == "unreadable" && ::geteuid() == 0)
            QSKIP("every file is readable to root");
        QVERIFY(make(entry));
        QCOMPARE(Skylet::isEncryptedEnvelope(at(entry.path)), envelope);
        // The name carries the suffix, so this shows that the suffix counts only for a file that
        // exists.
        QVERIFY(!Skylet::isEncryptedEnvelope(at("missing.brenmar-env")));
    }

    void containsEncryptedEnvelopes_data()
    {
        QTest::addColumn<QList<Entry>>("tree");
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<bool>("found");
        const QList<Entry> plain{{"file", "top/a.txt", "a", {}}, {"file", "top/b/c.txt", "c", {}}};

        QTest::newRow("empty list") << QList<Entry>() << QStringList() << false;
        // A missing path must not end the search; the envelope comes second to prove that later
        // paths are still looked at.
        QTest::newRow("missing first")
            << QList<Entry>{{"file", "e.brenmar-env", {}, {}}}
            << QStringList{"missing", "e.brenmar-env"} << true;
        QTest::newRow("plain files") << plain << QStringList{"top"} << false;
        QTest::newRow("three levels down")
            << plain + QList<Entry>{{"file", "top/1/2/3/x.brenmar-env", {}, {}}}
            << QStringList{"top"} << true;
        QTest::newRow("trailer three levels down")
            << plain + QList<Entry>{{"file", "top/1/2/3/x.bin", "x" + Trailer, {}}}
            << QStringList{"top"} << true;
        // Hidden entries are passed over, whether the file itself is hidden, as here, or a folder
        // above it, as in the next row.
        QTest::newRow("hidden file")
            << plain + QList<Entry>{{"file", "top/b/.x.brenmar-env", {}, {}}}
            << QStringList{"top"} << false;
        QTest::newRow("hidden folder")
            << plain + QList<Entry>{{"file", "top/.cache/x.brenmar-env", {}, {}}}
            << QStringList{"top"} << false;
        // The envelope lies outside "top", the only path searched, so it could be found just by
        // following the link. The next row does the same with a linked folder.
        QTest::newRow("link to an envelope")
            << plain + QList<Entry>{{"file", "elsewhere/x.brenmar-env", {}, {}},
                                    {"link", "top/x.brenmar-env", {}, "elsewhere/x.brenmar-env"}}
            << QStringList{"top"} << false;
        QTest::newRow("link to a folder with one")
            << plain + QList<Entry>{{"file", "elsewhere/x.brenmar-env", {}, {}},
                                    {"link", "top/b/link", {}, "elsewhere"}}
            << QStringList{"top"} << false;
        QTest::newRow("fifo") << plain + QList<Entry>{{"fifo", "top/b/x.brenmar-env", {}, {}}}
                              << QStringList{"top"} << false;
        // A path may name a file directly, and that file gets the trailer test as well as those
        // found inside folders.
        QTest::newRow("a file among the paths")
            << plain + QList<Entry>{{"file", "e.bin", Trailer, {}}}
            << QStringList{"top", "e.bin"} << true;
    }
    void containsEncryptedEnvelopes()
    {
        QFETCH(QList<Entry>, tree);
        QFETCH(QStringList, paths);
        QFETCH(bool, found);
        for (const Entry& entry : tree)
            QVERIFY2(make(entry), qPrintable(entry.path));
        QStringList absolute;
        for (const QString& path : paths)
            absolute << at(path);

        QCOMPARE(Skylet::containsEncryptedEnvelopes(absolute), found);
    }

    // The pool form works on the snapshot alone: the transfer may be gone by then.
    void thePoolCheckNeedsNoTransfer_data()
    {
        QTest::addColumn<QList<Entry>>("files");
        QTest::addColumn<bool>("found");
        QTest::newRow("by suffix") << QList<Entry>{{"file", "in/a.txt", "a", {}},
                                                   {"file", "in/b.brenmar-env", "b", {}}}
                                   << true;
        QTest::newRow("by trailer") << QList<Entry>{{"file", "in/a.txt", "a", {}},
                                                    {"file", "in/b.bin", "b" + Trailer, {}}}
                                    << true;
        QTest::newRow("plain") << QList<Entry>{{"file", "in/a.txt", "a", {}},
                                               {"file", "in/b.bin", "b", {}}}
                               << false;
    }
    void thePoolCheckNeedsNoTransfer()
    {
        QFETCH(QList<Entry>, files);
        QFETCH(bool, found);
        QStringList completed;
        for (const Entry& entry : files) {
            QVERIFY(make(entry));
            completed << entry.path;
        }
        auto transfer = std::make_unique<Transfer>();
        Bren::Kest::KestTransfer* kest = transfer->fileTransfer()->kesttransfer();
        const Transfer::EncryptedFilesSnapshot run = runFolder(completed);
        // Both paths must be set before the snapshot is taken, as it copies what the check needs
        // from the transfer. The destinations file is not set, so the comparison below shows that
        // the transfer derives its path by itself.
        kest->setWorkFolder(run.workFolder);
        kest->setManifestFile(run.manifestFile);
        const Transfer::EncryptedFilesSnapshot snapshot = transfer->encryptedFilesSnapshot();
        QCOMPARE(snapshot.destinationsFile, run.destinationsFile);
        transfer.reset();

        // result() blocks until the pool thread is done, so the destinations file is complete when
        // it is read below.
        QCOMPARE(QtConcurrent::run(&Transfer::checkEncryptedFiles, snapshot).result(), found);

        // Completed files are listed one per line in manifest order, even in the "plain" row where
        // no envelope is found. The comparison needs each row to have exactly two files.
        QCOMPARE(readAll(run.destinationsFile),
                 (at(completed.at(0)) + "\n" + at(completed.at(1)) + "\n").toUtf8());
    }

    void theGuiThreadForm()
    {
        QVERIFY(make({"file", "in/x.brenmar-env", {}, {}}));
        const Transfer::EncryptedFilesSnapshot run = runFolder({"in/x.brenmar-env"});
        // Written before the check, so that an overwrite or an append would show in the
        // comparison.
        QVERIFY(writeAll(run.destinationsFile, "kept\n"));
        Transfer transfer;
        transfer.fileTransfer()->kesttransfer()->setWorkFolder(run.workFolder);
        transfer.fileTransfer()->kesttransfer()->setManifestFile(run.manifestFile);

        QVERIFY(Transfer::hasEncryptedFiles(&transfer));
        // An existing destinations file stays as it is.
        QCOMPARE(readAll(run.destinationsFile), QByteArray("kept\n"));
        QVERIFY(!Transfer::hasEncryptedFiles(nullptr));
    }

    void anUnreadableManifestFindsNothing()
    {
        Transfer transfer;
        transfer.fileTransfer()->kesttransfer()->setWorkFolder(at("work"));
        transfer.fileTransfer()->kesttransfer()->setManifestFile(at("work/none.txt"));
        // Created before the check so that it is listening when the error is logged.
        SkyletTest::LogRecorder log;

        QVERIFY(!Transfer::hasEncryptedFiles(&transfer));

        QCOMPARE(log.countContaining("Error: Error opening file: " + at("work/none.txt")), 1);
        // A manifest that cannot be opened must not leave an empty destinations file behind,
        // because an existing one is kept as it is by a later check.
        QVERIFY(!QFileInfo::exists(at("work/destinations.utf8")));
        // A snapshot with all paths empty is accepted too and finds nothing.
        QVERIFY(!Transfer::checkEncryptedFiles({}));
    }
};

SKYLET_TEST_MAIN(TestEncryptedEnvelope)
#include "tst_encryptedenvelope.moc"
