/*
 * Runs the staged brenmarsealix program as a child process and checks its exit code, the files it
 * leaves and the record it writes. SealixRun gives each case a temporary folder and an environment
 * that names the record file; variables must be set before start, which passes them on. The
 * program appends one JSON object per run to that file, and the cases read it back through records
 * and texts to see the arguments, listed paths and streams the child saw.
 */
#include "TestFiles.h"
#include "TestMain.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// Stands for the run's folder in the rows, which are built before that folder exists; resolved
// puts the real path in.
const QString DirMark = QStringLiteral("%DIR%");

QStringList resolved(QStringList texts, const QString& dir)
{
    texts.replaceInStrings(DirMark, dir);
    return texts;
}

// Every file under dir, relative to it, sorted.
QStringList filesUnder(const QString& dir)
{
    // Hidden files are included so that a stray dot file fails the comparison, and the sort is
    // needed because QDirIterator promises no order.
    QStringList files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(dir).relativeFilePath(it.next()));
    files.sort();
    return files;
}

// The piece after the last line end is empty and skipped. A line that is not valid JSON still
// counts, as an empty object, so a size check alone does not prove a readable record.
QList<QJsonObject> records(const QString& file)
{
    QList<QJsonObject> lines;
    for (const QByteArray& line : SkyletTest::readAll(file).split('\n')) {
        if (!line.isEmpty())
            lines.append(QJsonDocument::fromJson(line).object());
    }
    return lines;
}

QStringList texts(const QJsonValue& value)
{
    QStringList list;
    for (const QJsonValue& item : value.toArray())
        list.append(item.toString());
    return list;
}

} // namespace

// One run of the stand-in in a temporary folder: the files it starts with, its variables.
class SealixRun
{
public:
    // The record file lies beside the files folder, not in it, so filesUnder(dir()) does not list
    // it.
    SealixRun()
    {
        _process.setProgram(SkyletTest::IsolatedEnvironment::stageDir()
                            + QStringLiteral("/bin/brenmarsealix"));
        _environment.insert(QStringLiteral("SEALIX_STANDIN_RECORD"), recordFile());
    }

    QString dir() const { return _dir.path() + QStringLiteral("/files"); }
    QString recordFile() const { return _dir.path() + QStringLiteral("/record.jsonl"); }
    QList<QJsonObject> records() const { return ::records(recordFile()); }

    void set(const QString& name, const QString& value) { _environment.insert(name, value); }

    // Arguments and environment are handed over at each start, so one object can run the program
    // several times, and a later set affects only the runs after it.
    void start(const QStringList& arguments)
    {
        _process.setArguments(arguments);
        _process.setProcessEnvironment(_environment);
        _process.setStandardInputFile(QProcess::nullDevice());
        _process.start();
    }
    QProcess& process() { return _process; }

private:
    // Declared before the process, so it is destroyed after it: QProcess ends a child that is
    // still running before the folder is removed.
    QTemporaryDir _dir;
    QProcessEnvironment _environment = QProcessEnvironment::systemEnvironment();
    QProcess _process;
};

class TestSealix : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void run_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("list");
        QTest::addColumn<QStringList>("variables");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("filesAfter");

        const QStringList listArguments = {"-file-list", DirMark + "/list.utf8"};
        const QStringList envelopes = {"a/report.pdf.brenmar-env", "a/notes.txt", "b.brenmar-env"};
        // The last path is listed but never created, so the runs must get past a missing file and
        // still exit with 0.
        const QStringList listed = {DirMark + "/a/report.pdf.brenmar-env", DirMark + "/a/notes.txt",
                                    DirMark + "/b.brenmar-env", DirMark + "/missing.brenmar-env"};

        QTest::newRow("no arguments") << QStringList() << QStringList() << QStringList()
                                      << QStringList() << 0 << QStringList();
        // Quotes, letters beyond ASCII and blanks at the end of a name must come back from the
        // record unchanged. These paths need not exist for the run to succeed.
        QTest::newRow("file list")
                << QStringList() << listArguments
                << QStringList{"/x/plain", "/x/with \"quote\"", "/x/gr\u00fc\u00dfe", "/x/ blank "}
                << QStringList() << 0 << QStringList{"list.utf8"};
        QTest::newRow("exit code") << QStringList() << QStringList() << QStringList()
                                   << QStringList{"SEALIX_STANDIN_EXIT=2"} << 2 << QStringList();
        const QStringList kept = {"a/notes.txt", "a/report.pdf.brenmar-env", "b.brenmar-env",
                                  "list.utf8"};
        QTest::newRow("envelopes kept")
                << envelopes << listArguments << listed << QStringList() << 0 << kept;
        // Renaming drops the .brenmar-env ending: a/report.pdf.brenmar-env becomes a/report.pdf.
        // The listed a/notes.txt has no such ending and keeps its name.
        QTest::newRow("envelopes renamed")
                << envelopes << listArguments << listed
                << QStringList{"SEALIX_STANDIN_DECRYPT=1"} << 0
                << QStringList{"a/notes.txt", "a/report.pdf", "b", "list.utf8"};
        QTest::newRow("decrypt only at 1")
                << envelopes << listArguments << listed
                << QStringList{"SEALIX_STANDIN_DECRYPT=yes"} << 0 << kept;
    }
    void run()
    {
        QFETCH(QStringList, files);
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, list);
        QFETCH(QStringList, variables);
        QFETCH(int, exitCode);
        QFETCH(QStringList, filesAfter);
        SealixRun run;
        QVERIFY(QDir().mkpath(run.dir()));
        for (const QString& file : files)
            QVERIFY(SkyletTest::writeAll(run.dir() + "/" + file, "envelope"));
        list = resolved(list, run.dir());
        // An empty list writes no file at all, so filesAfter stays empty in the rows that pass no
        // arguments.
        if (!list.isEmpty()) {
            const QByteArray text = (list.join('\n') + '\n').toUtf8();
            QVERIFY(SkyletTest::writeAll(run.dir() + "/list.utf8", text));
        }
        // The name is the part before the first equals sign and the value is all the rest, so a
        // value may hold further equals signs.
        for (const QString& variable : variables)
            run.set(variable.section('=', 0, 0), variable.section('=', 1));
        // The resolved texts replace the row's own, because the record is later compared with what
        // the child really received.
        arguments = resolved(arguments, run.dir());

        run.start(arguments);
        QVERIFY(run.process().waitForFinished());

        QCOMPARE(run.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.process().exitCode(), exitCode);
        const QList<QJsonObject> records = run.records();
        QCOMPARE(records.size(), 1);
        // The recorded argv starts with the first argument; the program's own name is not in it.
        QCOMPARE(texts(records.first().value("argv")), arguments);
        QCOMPARE(texts(records.first().value("list")), list);
        QCOMPARE(filesUnder(run.dir()), filesAfter);
        // With QProcess's default separate channels this reads standard output only, which must
        // stay empty.
        QCOMPARE(run.process().readAll(), QByteArray());
    }

    // The record tells where the streams led, so the agent's null devices can be checked.
    void recordsItsStreams()
    {
        // Input is the null device through start, output is set to it here, and the error stream
        // stays a pipe to the test, which is why the third entry must differ.
        SealixRun run;
        run.process().setStandardOutputFile(QProcess::nullDevice());
        run.start({});
        QVERIFY(run.process().waitForFinished());
        // value(0) gives an empty object when there is no record, so the case fails at the size
        // check instead of reading past the list.
        const QStringList streams = texts(run.records().value(0).value("stdio"));
        QCOMPARE(streams.size(), 3);
        QCOMPARE(streams.at(0), QString("/dev/null"));
        QCOMPARE(streams.at(1), QString("/dev/null"));
        QVERIFY(streams.at(2) != "/dev/null");
    }

    // The envelope is renamed only once the delay is over, and a killed run leaves it.
    void waitsForItsDelay()
    {
        SealixRun run;
        const QString envelope = run.dir() + "/x.brenmar-env";
        QVERIFY(SkyletTest::writeAll(envelope, "envelope"));
        QVERIFY(SkyletTest::writeAll(run.dir() + "/list.utf8", envelope.toUtf8() + '\n'));
        // Ten minutes, far longer than the case takes, so the child is still waiting when it is
        // killed.
        run.set("SEALIX_STANDIN_DELAY_MS", "600000");
        run.set("SEALIX_STANDIN_DECRYPT", "1");
        run.start({"-file-list", run.dir() + "/list.utf8"});
        // The record is written before the delay starts, so its arrival shows that the child got
        // that far; polling is needed because start does not wait for it.
        QTRY_COMPARE(run.records().size(), 1);
        QCOMPARE(run.process().state(), QProcess::Running);
        run.process().kill();
        // Waiting for the end rules out a rename that comes after the check below.
        QVERIFY(run.process().waitForFinished());
        QVERIFY(QFile::exists(envelope));
    }

    void twoRunsAppendTwoRecords()
    {
        // Both runs share one object and so one record file; the second must add its line after
        // the first, not replace it.
        SealixRun run;
        run.start({"first"});
        QVERIFY(run.process().waitForFinished());
        run.start({"second"});
        QVERIFY(run.process().waitForFinished());
        const QList<QJsonObject> records = run.records();
        QCOMPARE(records.size(), 2);
        QCOMPARE(texts(records.at(0).value("argv")), QStringList{"first"});
        QCOMPARE(texts(records.at(1).value("argv")), QStringList{"second"});
    }
};

SKYLET_TEST_MAIN(TestSealix)
#include "tst_sealix.moc"
