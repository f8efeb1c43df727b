/*
 * Runs a probe program in a temporary install tree, once per table row, and compares what it
 * prints and what it logs with what the row expects. locales_data() gives the locale, the files to
 * lay out, the probe's arguments, the log lines and the texts; locales() builds the tree with
 * layOut(), starts the probe and reads both results back. Being a child process, the probe takes
 * the row's locale from its environment, and no catalogue stays loaded for the next row. Printed
 * lines are compared sorted, log lines in the order written.
 */
#include "IsolatedEnvironment.h"
#include "TestFiles.h"
#include "TestMain.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

using SkyletTest::readAll;
using SkyletTest::writeAll;

namespace {

const QString PROBE = QStringLiteral("translationprobe");

// Where the build stages the German catalogues, and what a test tree's localization/ gets
// from there: "<path in the tree>=<source>", the source a file of that folder, or "empty" or
// "corrupt".
QString stagedGerman()
{
    // Ends in a slash because layOut() appends the source's file name directly.
    return SkyletTest::IsolatedEnvironment::stageDir() + QStringLiteral("/localization/de_DE/");
}

QStringList allOfStagedGerman()
{
    QStringList files;
    // A staged qt_de.qm becomes "de_DE/qt_de.qm=qt_de.qm". A missing folder would give an empty
    // list, which initTestCase() rules out beforehand.
    for (const QString& name : QDir(stagedGerman()).entryList({"*.qm"}, QDir::Files))
        files << "de_DE/" + name + "=" + name;
    return files;
}

// Joins each name and its text with a tab, the form of the probe's output lines, so both sides
// compare as plain strings. A last name without a text is dropped.
QStringList texts(const QStringList& namesAndTexts)
{
    QStringList lines;
    for (int i = 0; i + 1 < namesAndTexts.size(); i += 2)
        lines << namesAndTexts.at(i) + '\t' + namesAndTexts.at(i + 1);
    return lines;
}

// The "&" marks are part of the comparison, so a moved mnemonic fails the test as a changed word
// does.
const QStringList GERMAN_TRAY = texts({
    "tray.transfers", "Über&tragungen",
    "tray.unlock", "Verschlüsselte Dateien ent&sperren",
    "tray.logFolder", "&Protokollordner öffnen...",
    "tray.preferences", "&Einstellungen...",
    "tray.about", "&Über...",
    "tray.quit", "&Beenden",
});
const QStringList ENGLISH_TRAY = texts({
    "tray.transfers", "&Transfers",
    "tray.unlock", "&Unlock encrypted files",
    "tray.logFolder", "&Open log folder...",
    "tray.preferences", "&Preferences...",
    "tray.about", "&About...",
    "tray.quit", "&Quit",
});
// The login dialog existed before the catalogues were loaded; the others come after. The tree
// has no release-version file.
const QStringList GERMAN_WINDOWS = texts({
    "login.title", "Anmelden - Brenmar Skylet",
    "login.user", "&Benutzername:",
    "login.cancel", "Abbrechen",
    "passphrase.message", "Geben Sie eine Passphrase ein, um geschützte Dateien beim "
                          "Herunterladen zu entschlüsseln. Eine Passphrase ist erforderlich.",
    "passphrase.skip", "Dateien verschlüsselt lassen",
    "host.message", "Es wird versucht, eine Verbindung herzustellen mit files.example "
                    "[EINGESCHRÄNKT].\\nMöchten Sie das zulassen?",
    "host.allow", "Zulassen",
    "about.title", "Über - Brenmar Skylet",
    "about.internal", "Intern (3.3.3.84169)",
    "about.release", "Ausgabe ()",
});
// The host message holds a backslash and an "n", not a line break: locales() splits the output at
// line breaks, and a real one would turn this entry into two.
const QStringList ENGLISH_WINDOWS = texts({
    "login.title", "Authenticate - Brenmar Skylet",
    "login.user", "&User Name:",
    "login.cancel", "Cancel",
    "passphrase.message", "Enter a passphrase to decrypt protected files as they are "
                          "downloaded. A passphrase is required.",
    "passphrase.skip", "Keep files encrypted",
    "host.message", "An attempt is being made to connect with files.example "
                    "[RESTRICTED].\\nDo you want to allow this?",
    "host.allow", "Allow",
    "about.title", "About - Brenmar Skylet",
    "about.internal", "Internal (3.3.3.84169)",
    "about.release", "Release ()",
});
// Kept apart from the agent's texts because some rows load only one of the two catalogues.
const QStringList GERMAN_QT = texts({"qt.cancel", "Abbrechen"});
const QStringList ENGLISH_QT = texts({"qt.cancel", "Cancel"});

QStringList loaded(const QString& file)
{
    // The %1 stays in the line until locales() puts in the localization folder, whose path is
    // known only once the temporary tree exists.
    return {"Info: Loaded language file: %1/" + file};
}
QStringList failed(const QString& file)
{
    return {"Warning: Failed to load language file: %1/" + file};
}

} // namespace

// The agent's translations in an install tree of the test's own (bin/, localization/), with
// the locale taken from LC_ALL as the agent takes it from the environment at start.
class TestTranslations : public QObject
{
    Q_OBJECT

    // Lays out the tree: the probe in bin/, the files under localization/.
    static bool layOut(const QString& root, const QStringList& files)
    {
        if (!QDir().mkpath(root + "/bin") || !QDir().mkpath(root + "/localization"))
            return false;
        const QString probe = root + "/bin/" + PROBE;
        // The probe is copied, not run from the build folder, because the catalogues are expected
        // relative to its own bin/.
        if (!QFile::copy(QCoreApplication::applicationDirPath() + "/" + PROBE, probe))
            return false;
        for (const QString& file : files) {
            // "de_DE/brenmarskylet_de.qm=empty" splits at the first "=" into the target below
            // localization/ and the source "empty".
            const QString target = root + "/localization/" + file.section('=', 0, 0);
            const QString source = file.section('=', 1);
            QByteArray bytes;
            if (source == "corrupt")
                bytes = SkyletTest::randomBytes(4096);
            else if (source != "empty")
                bytes = readAll(stagedGerman() + source);
            // Only "empty" may yield no bytes. A staged file that gave none would otherwise pass
            // for the empty catalogue and test the wrong case.
            if (source != "empty" && bytes.isEmpty())
                return false;
            if (!writeAll(target, bytes))
                return false;
        }
        return true;
    }

    // The lines of the log file that the translations wrote, without their time stamps.
    static QStringList translationLines(const QString& dataHome)
    {
        const QString log = dataHome + "/Brenmar/Brenmar Skylet/var/log/brenmar-skylet.log";
        QStringList lines;
        for (const QString& line : QString::fromUtf8(readAll(log)).split('\n')) {
            // Takes what follows the first "] LOG ". A line without that mark gives an empty text,
            // which the filter below drops.
            const QString text = line.section("] LOG ", 1).trimmed();
            if (text.contains("retranslate()") || text.contains("language file"))
                lines << text;
        }
        return lines;
    }

private Q_SLOTS:
    // Runs before the rows, so a catalogue missing from the stage is reported by name and not as a
    // puzzling difference in texts.
    void initTestCase()
    {
        // The German folder holds Qt's catalogue together with every one it names.
        const QStringList staged = QDir(stagedGerman()).entryList({"*.qm"}, QDir::Files);
        for (const char* name : {"brenmarskylet_de.qm", "qt_de.qm", "qtbase_de.qm"})
            QVERIFY2(staged.contains(name), name);
    }

    // QtTest runs locales() once for each row built here. The values of a row must follow the
    // order of the columns, and the names and types must match the QFETCH lines.
    void locales_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("logLines");
        QTest::addColumn<QStringList>("shown");

        const QStringList none;
        const QStringList german = GERMAN_TRAY + GERMAN_WINDOWS + GERMAN_QT;
        const QStringList english = ENGLISH_TRAY + ENGLISH_WINDOWS + ENGLISH_QT;
        // The log names the file asked for, brenmarskylet_de_DE, although the one staged is
        // brenmarskylet_de.qm: the lookup falls back to the name without the country.
        QTest::newRow("de_DE") << "de_DE" << allOfStagedGerman() << none
                               << loaded("de_DE/brenmarskylet_de_DE") + loaded("de_DE/qt_de")
                               << german;
        // Expects the same log as the row above, so the extra event must not load either catalogue
        // a second time.
        QTest::newRow("de_DE through a locale change")
            << "de_DE" << allOfStagedGerman() << QStringList{"--event"}
            << loaded("de_DE/brenmarskylet_de_DE") + loaded("de_DE/qt_de") << german;
        QTest::newRow("de_DE before the tray exists")
            << "de_DE" << allOfStagedGerman() << QStringList{"--no-tray"}
            << loaded("de_DE/brenmarskylet_de_DE") + loaded("de_DE/qt_de")
            << GERMAN_WINDOWS + GERMAN_QT;
        QTest::newRow("en_US without its folder")
            << "en_US" << none << none
            << failed("en_US/brenmarskylet_en_US") + failed("en_US/qt_en") << english;
        // Qt's catalogue is asked for as qt_zh_TW here, whereas en_US and fr_CA shorten it to
        // qt_en and qt_fr.
        QTest::newRow("zh_TW keeps the whole locale for Qt")
            << "zh_TW" << none << none
            << failed("zh_TW/brenmarskylet_zh_TW") + failed("zh_TW/qt_zh_TW") << english;
        // The French name carries the German catalogue, so German texts prove that this very file
        // was loaded.
        QTest::newRow("fr_CA finds the language's file in its own folder")
            << "fr_CA" << QStringList{"fr_CA/brenmarskylet_fr.qm=brenmarskylet_de.qm"} << none
            << loaded("fr_CA/brenmarskylet_fr_CA") + failed("fr_CA/qt_fr")
            << GERMAN_TRAY + GERMAN_WINDOWS + ENGLISH_QT;
        QTest::newRow("fr_CA does not look into fr")
            << "fr_CA"
            << QStringList{"fr/brenmarskylet_fr.qm=brenmarskylet_de.qm",
                           "fr/brenmarskylet_fr_CA.qm=brenmarskylet_de.qm"}
            << none << failed("fr_CA/brenmarskylet_fr_CA") + failed("fr_CA/qt_fr") << english;

        // A broken catalogue of the agent leaves its texts English; Qt's loads regardless.
        QStringList qtOnly = allOfStagedGerman().filter("/qt");
        // qtOnly has no agent catalogue, so the broken one added here is the only candidate.
        QTest::newRow("de_DE with an empty catalogue")
            << "de_DE" << qtOnly + QStringList{"de_DE/brenmarskylet_de.qm=empty"} << none
            << failed("de_DE/brenmarskylet_de_DE") + loaded("de_DE/qt_de")
            << ENGLISH_TRAY + ENGLISH_WINDOWS + GERMAN_QT;
        QTest::newRow("de_DE with a corrupt catalogue")
            << "de_DE" << qtOnly + QStringList{"de_DE/brenmarskylet_de.qm=corrupt"} << none
            << failed("de_DE/brenmarskylet_de_DE") + loaded("de_DE/qt_de")
            << ENGLISH_TRAY + ENGLISH_WINDOWS + GERMAN_QT;
        // Qt 6's qt_de.qm holds no text of its own, only the names of the catalogues that do.
        QTest::newRow("de_DE with Qt's catalogue alone")
            << "de_DE"
            << QStringList{"de_DE/brenmarskylet_de.qm=brenmarskylet_de.qm",
                           "de_DE/qt_de.qm=qt_de.qm"}
            << none << loaded("de_DE/brenmarskylet_de_DE") + failed("de_DE/qt_de")
            << GERMAN_TRAY + GERMAN_WINDOWS + ENGLISH_QT;
    }
    void locales()
    {
        QFETCH(QString, locale);
        QFETCH(QStringList, files);
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, logLines);
        QFETCH(QStringList, shown);
        // Declared before the process, so it is destroyed after it and the folder is not removed
        // under a running probe.
        QTemporaryDir tree;
        QVERIFY(layOut(tree.path(), files));
        const QString dataHome = tree.path() + "/data";

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // LC_ALL overrides LANG and the other LC_ variables, but LANGUAGE is a separate list that
        // Qt also reads. Clearing them keeps the tester's own settings out of the result.
        for (const char* variable : {"LC_MESSAGES", "LC_NUMERIC", "LANG", "LANGUAGE"})
            environment.remove(variable);
        environment.insert("LC_ALL", locale + ".UTF-8");
        // Puts the log inside the tree, so each row reads a log that only its own probe wrote.
        environment.insert("XDG_DATA_HOME", dataHome);
        QProcess probe;
        probe.setProcessEnvironment(environment);
        probe.start(tree.path() + "/bin/" + PROBE, arguments);
        // Also false when the probe could not be started, not only after 30 seconds.
        QVERIFY(probe.waitForFinished(30000));
        QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
        QCOMPARE(probe.exitCode(), 0);

        QStringList printed = QString::fromUtf8(probe.readAllStandardOutput()).split('\n');
        printed.removeAll(QString());
        // Sorting both sides leaves the order of printing free, while a missing, extra or repeated
        // line still fails.
        printed.sort();
        shown.sort();
        QCOMPARE(printed, shown);

        // Only the tree's path is resolved, as the temporary folder may lie behind a symbolic
        // link. The "bin/.." stays because the log is expected to show it unresolved.
        const QString folder = QFileInfo(tree.path()).canonicalFilePath() + "/bin/../localization";
        QStringList expected{"Info: SkyletApplication::retranslate() locale: " + locale};
        for (const QString& line : logLines)
            expected << line.arg(folder);
        // The order counts: the locale line first, then the agent's catalogue, then Qt's.
        QCOMPARE(translationLines(dataHome), expected);
    }
};

SKYLET_TEST_MAIN(TestTranslations)
#include "tst_translations.moc"
