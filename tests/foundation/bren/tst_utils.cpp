/*
 * Tests Utils for number rounding, UUIDs, log-ready printing of variants, path checks, window
 * activation, autostart entries and the locale name. Qt Test calls init and cleanup around each
 * test row, so each starts with an empty log recorder at Debug level. That log is part of the
 * evidence: the activation tests read from it whether a request was let through or held back,
 * since a held request otherwise shows no effect. Autostart is checked through the entry file on
 * disk, and the locale in a child process with its own environment.
 */
#include "LogRecorder.h"
#include "TestFiles.h"
#include "TestMain.h"

#include <bren/Autostart.h>
#include <bren/Utils.h>
#include <ux/Logger.h>

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QWidget>

#include <limits>
#include <optional>

using Bren::Core::Utils;
using namespace Ux::Core;
using SkyletTest::LogRecorder;

namespace {

// The placeholder takes -1 for a Utils whose timer has not been started, or "N" once
// foregroundLog() has replaced a real elapsed time.
const QString timerLine =
    QStringLiteral("Debug: Utils::SetForegroundWindowInternal() display timer: %1.");
// Written after the timer line when a request is held back; 2000 is the threshold in force unless
// a test sets another.
const QString belowLine =
    QStringLiteral("Debug: Utils::SetForegroundWindowInternal() below threshold 2000.");

} // namespace

class TestUtils : public QObject
{
    Q_OBJECT

private:
    // Filled by init() and emptied by cleanup(), so a recorder lives for one test row. It may be
    // dereferenced just between the two.
    std::optional<LogRecorder> _log;

    // The display-timer lines with their elapsed time replaced by "N", so they can be compared.
    QStringList foregroundLog() const
    {
        // Digits must follow the colon and blank directly, so "-1." is not matched and stays apart
        // from a measured time such as "37.", which becomes "N.".
        static const QRegularExpression elapsed("display timer: \\d+\\.$");
        QStringList lines = _log->lines();
        for (QString& line : lines)
            line.replace(elapsed, "display timer: N.");
        return lines;
    }

    // A failing check in here returns to the caller, which continues although the test is already
    // marked failed.
    static void showExposed(QWidget* window)
    {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }

    void activate(QWidget* window)
    {
        window->activateWindow();
        // Activation is granted by the window system later, so the comparison is retried while
        // events are processed.
        QTRY_COMPARE(QApplication::activeWindow(), window);
    }

private Q_SLOTS:
    // The compared lines are logged at Debug level; a higher threshold would leave the recorder
    // empty.
    void init() { _log.emplace(Logger::Debug); }
    void cleanup() { _log.reset(); }

    void roundUpOrderOfMagnitude_data()
    {
        QTest::addColumn<quint64>("n");
        QTest::addColumn<quint64>("power");
        // Zero is written with one digit, so it is treated like 7 and gives 10.
        QTest::newRow("zero") << quint64(0) << quint64(10);
        QTest::newRow("seven") << quint64(7) << quint64(10);
        QTest::newRow("nine") << quint64(9) << quint64(10);
        // The result has one digit more than the input, so an exact power moves on: 10 has two
        // digits and gives 100.
        QTest::newRow("ten moves up") << quint64(10) << quint64(100);
        QTest::newRow("999") << quint64(999) << quint64(1000);
        QTest::newRow("1000 moves up") << quint64(1000) << quint64(10000);
        QTest::newRow("99999") << quint64(99999) << quint64(100000);
        QTest::newRow("18 digits")
            << quint64(999999999999999999ull) << quint64(1000000000000000000ull);
        QTest::newRow("19 digits fit")
            << quint64(1000000000000000000ull) << quint64(10000000000000000000ull);
        // A 20-digit number would need 10^20, which is above the largest 64-bit value of about 1.8
        // * 10^19. The result is then 0.
        QTest::newRow("20 digits overflow") << quint64(10000000000000000000ull) << quint64(0);
        QTest::newRow("largest") << std::numeric_limits<quint64>::max() << quint64(0);
    }
    void roundUpOrderOfMagnitude()
    {
        QFETCH(quint64, n);
        QFETCH(quint64, power);
        Utils utils;
        QCOMPARE(utils.roundUpOrderOfMagnitude(n), power);
        // Built as text from the digit count instead of from the returned number. On overflow the
        // log still shows a 1 with twenty zeros while the result is 0.
        const QString digits = "1" + QString(QString::number(n).size(), '0');
        QCOMPARE(_log->lines(), QStringList{"Debug: roundUpOrderOfMagnitude : " + digits});
    }

    void createUuid()
    {
        // Lower-case hex without braces. The 4 that opens the third group marks a random UUID, and
        // 8, 9, a or b at the start of the fourth its variant.
        static const QRegularExpression form(
            "^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
        Utils utils;
        const QString first = utils.createUuid();
        const QString second = utils.createUuid();
        QVERIFY2(form.match(first).hasMatch(), qPrintable(first));
        QVERIFY2(form.match(second).hasMatch(), qPrintable(second));
        QVERIFY(first != second);
    }

    void prettyPrint_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<int>("indent");
        QTest::addColumn<QString>("text");

        // QVariantMap keeps its keys sorted, which makes the expected text stable. At indent 1 the
        // braces stand at column 0 and the entries two blanks in.
        QTest::newRow("map") << QVariant(QVariantMap{{"a", 1}, {"b", "x"}}) << 1
                             << "\n{\n  a :  1,\n  b :  x\n}";
        QTest::newRow("list") << QVariant(QVariantList{1, 1}) << 1 << "\n[\n  1,\n  1\n]";
        QTest::newRow("map in map") << QVariant(QVariantMap{{"k", QVariantMap{{"a", 1}}}}) << 1
                                    << "\n{\n  k :  \n  {\n    a :  1\n  }\n}";
        QTest::newRow("map in list") << QVariant(QVariantList{QVariantMap{{"a", 1}}}) << 1
                                     << "\n[  \n  {\n    a :  1\n  }\n]";
        // The inner brackets move in by two blanks, but the inner item stays at two as well;
        // entries of a nested map would stand at four.
        QTest::newRow("list in list") << QVariant(QVariantList{QVariantList{2}, 3}) << 1
                                      << "\n[  \n  [\n  2\n  ],\n  3\n]";
        // A string or byte array is also a sequence, yet must not be printed as a list of
        // characters.
        QTest::newRow("string stays whole") << QVariant("hello") << 3 << "hello";
        QTest::newRow("byte array stays whole") << QVariant(QByteArray("raw")) << 1 << "raw";
        // An empty container gives no brackets at all, the same text as an invalid variant.
        QTest::newRow("empty list") << QVariant(QVariantList()) << 1 << "";
        QTest::newRow("empty map") << QVariant(QVariantMap()) << 1 << "";
        QTest::newRow("invalid") << QVariant() << 1 << "";
        // A blank value leaves neither the two blanks after the colon nor a comma behind it.
        QTest::newRow("blank first value") << QVariant(QVariantMap{{"a", ""}, {"b", 1}}) << 1
                                           << "\n{\n  a :\n  b :  1\n}";
        QTest::newRow("blank last item") << QVariant(QVariantList{1, ""}) << 1 << "\n[\n  1,\n]";
        QTest::newRow("string list") << QVariant(QStringList{"x", "y"}) << 1 << "\n[\n  x,\n  y\n]";
        QTest::newRow("indent zero")
            << QVariant(QVariantMap{{"a", true}}) << 0 << "\n{\na :  true\n}";
        // At indent 3 the brackets stand (3 - 1) * 2 = 4 blanks in, while the items of a list keep
        // to 2.
        QTest::newRow("deep list uses one unit") << QVariant(QVariantList{1}) << 3
                                                 << "\n    [\n  1\n    ]";
        QTest::newRow("hash is no map") << QVariant(QVariantHash{{"a", 1}}) << 1 << "";
        // The expected entries follow in key order, not in the order given here. iteration_token
        // ends like a secret key but is shown.
        QTest::newRow("secrets masked")
            << QVariant(QVariantMap{{"password", "s3cret"},
                                    {"remote_password", "r"},
                                    {"host_password", "h"},
                                    {"token", "t"},
                                    {"cookie", "c"},
                                    {"authorization_key", "k"},
                                    {"passphrase", "p"},
                                    {"user", "u"},
                                    {"iteration_token", "5"}})
            << 1
            << "\n{\n  authorization_key :  ****,\n  cookie :  ****,\n  host_password :  ****,"
               "\n  iteration_token :  5,\n  passphrase :  ****,\n  password :  ****,"
               "\n  remote_password :  ****,\n  token :  ****,\n  user :  u\n}";
        // The mask replaces the whole value, so nothing of a nested map under a secret key is
        // printed.
        QTest::newRow("secret tree masked whole")
            << QVariant(QVariantMap{{"token", QVariantMap{{"a", 1}}}}) << 1
            << "\n{\n  token :  ****\n}";
        // An empty secret gets no mask, so the log still tells that it was not set.
        QTest::newRow("blank secret stays blank")
            << QVariant(QVariantMap{{"password", ""}}) << 1 << "\n{\n  password :\n}";
        // A raw line break in a key or value would make one entry read as two log lines. Tab and
        // the byte 1 come out as the visible texts \t and \x01.
        QTest::newRow("control characters of keys and values escaped")
            << QVariant(QVariantMap{{"k\r\n2026 LOG", QVariantList{"v\n2026 LOG", "\t\x01"}}})
            << 1 << "\n{\n  k\\r\\n2026 LOG :  \n  [\n  v\\n2026 LOG,\n  \\t\\x01\n  ]\n}";
        // Masking also reaches maps inside lists and ignores the case of the key.
        QTest::newRow("secret inside a list")
            << QVariant(QVariantList{QVariantMap{{"Cookie", "c"}}}) << 1
            << "\n[  \n  {\n    Cookie :  ****\n  }\n]";
    }
    void prettyPrint()
    {
        QFETCH(QVariant, value);
        QFETCH(int, indent);
        QFETCH(QString, text);
        Utils utils;
        QCOMPARE(utils.prettyPrint(value, indent), text);
        // Maps can be printed through either method and must give the same text. Asking for the
        // exact type leaves out the hash row.
        if (value.typeId() == QMetaType::QVariantMap)
            QCOMPARE(utils.prettyPrintMap(value.toMap(), indent), text);
    }

    void secretKeys_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("secret");
        // Case does not matter, and a secret word may follow a prefix that ends in an underscore,
        // a dot or a camel-case step.
        const QStringList secrets{"password", "Password", "passwords", "host_password",
                                  "remote_password", "proxy_password", "proxyPassword",
                                  "proxy.http.password", "proxy.http.proxyPassword",
                                  "proxy.kest.password", "passphrase",
                                  "content_protection_passphrase", "token", "host_token",
                                  "cookie", "remote_cookie", "authorization_key"};
        // A secret word at the start or in the middle is not enough: token_is_scrambled holds a
        // flag and cookies_path a path. The two iteration tokens are exceptions despite their
        // ending.
        const QStringList plain{"user", "remote_user", "iteration_token",
                                "transfer_iteration_token",
                                "token_is_scrambled", "host_password_is_scrambled",
                                "passwordless", "proxy.http.host", "cookies_path", ""};
        for (const QString& key : secrets)
            QTest::newRow(qPrintable("secret " + key)) << key << true;
        for (const QString& key : plain)
            QTest::newRow(qPrintable("plain " + key)) << key << false;
    }
    void secretKeys()
    {
        QFETCH(QString, key);
        QFETCH(bool, secret);
        QCOMPARE(Utils::isSecretKey(key), secret);
    }

    void validateRelativePath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("error");
        const QString nul(QChar(0));
        QTest::newRow("backslash parent inside") << "a\\..\\b" << "Path contains /../";
        QTest::newRow("backslash parent first") << "..\\x" << "Path begins with ../";
        // Backslashes count as slashes and runs as one: a\\\..\\b is judged as a/../b.
        QTest::newRow("runs of backslashes") << "a\\\\\\..\\\\b" << "Path contains /../";
        QTest::newRow("parent last") << "a/b/.." << "Path ends with /..";
        QTest::newRow("parent last after backslashes") << "a\\\\.." << "Path ends with /..";
        QTest::newRow("parent alone") << ".." << "Path is ..";
        // Two rules fit "../..", and the message shows that the end is looked at before the
        // beginning.
        QTest::newRow("parent first and last") << "../.." << "Path ends with /..";
        QTest::newRow("parent before NUL") << ".." + nul << "Path is ..";
        // The text counts up to the first NUL, so this path is judged as "..".
        QTest::newRow("parent before NUL and text") << ".." + nul + "/safe" << "Path is ..";
        QTest::newRow("parent last before NUL") << "a/.." + nul + "x" << "Path ends with /..";
        QTest::newRow("dots in names") << "a/..b" << "";
        QTest::newRow("dots first in name") << "..a" << "";
        QTest::newRow("three dots") << ".../x" << "";
        QTest::newRow("empty") << "" << "";
        // An absolute path passes: the check concerns parent steps, not where a path starts.
        QTest::newRow("absolute") << "/etc/x" << "";
        QTest::newRow("current folder steps") << "./a/./b" << "";
        QTest::newRow("runs of slashes") << "a//b" << "";
        // The parent step lies behind the NUL and so is not part of the judged path, which is just
        // "a".
        QTest::newRow("NUL hides nothing") << "a" + nul + "/../x" << "";
    }
    void validateRelativePath()
    {
        QFETCH(QString, path);
        QFETCH(QString, error);
        // A marker text shows that the reason is left alone on success and written on failure.
        QString reason = "untouched";
        QCOMPARE(Utils::validateRelativePath(path, &reason), error.isEmpty());
        QCOMPARE(reason, error.isEmpty() ? QString("untouched") : error);
        // The reason is optional; a null pointer must give the same verdict.
        QCOMPARE(Utils::validateRelativePath(path, nullptr), error.isEmpty());
    }

    void foregroundThrottle()
    {
        QWidget window;
        showExposed(&window);
        Utils utils;
        utils.SetForegroundWindowInternal(window.winId());
        // The first call finds no running timer, logs -1 and starts it. This one follows at once,
        // so its elapsed time is below 2000 and it is held back.
        utils.SetForegroundWindowInternal(window.winId());
        QCOMPARE(foregroundLog(), (QStringList{timerLine.arg(-1), timerLine.arg("N"), belowLine}));
    }

    void startupTimerHoldsTheFirstSwitch()
    {
        QWidget window;
        Utils utils;
        // Starting the timer beforehand makes even the first request of this Utils count as too
        // early.
        utils.restartDisplayTimer();
        utils.SetForegroundWindowInternal(window.winId());
        QCOMPARE(foregroundLog(), (QStringList{timerLine.arg("N"), belowLine}));
    }

    void foregroundActivatesTheWindow()
    {
        QWidget first;
        QWidget second;
        showExposed(&first);
        showExposed(&second);
        // The first window has to be active beforehand, or the second could already be active
        // without the call under test.
        activate(&first);
        Utils utils;
        utils.SetForegroundWindowInternal(second.winId());
        QTRY_COMPARE(QApplication::activeWindow(), &second);
    }

    // An id that belongs to no top-level window must activate nothing, yet still starts the
    // waiting time anew.
    void notAWindowOnlyRestartsTheTimer_data()
    {
        QTest::addColumn<bool>("child");
        QTest::newRow("unknown id") << false;
        QTest::newRow("child widget") << true;
    }
    void notAWindowOnlyRestartsTheTimer()
    {
        QFETCH(bool, child);
        QWidget active;
        QWidget other;
        // Owned by its parent, which deletes it.
        QWidget* inner = new QWidget(&other);
        showExposed(&active);
        showExposed(&other);
        // Asking a child for its id makes it native; let that settle before activating.
        const WId id = child ? inner->winId() : WId(0x7ffffff0);
        activate(&active);
        // Drops whatever the setup logged, so that the comparisons see just the calls below.
        _log->clear();

        Utils utils;
        utils.SetForegroundWindowInternal(id);
        // No threshold line follows, so the request was not held back; it simply had no window to
        // activate.
        QCOMPARE(foregroundLog(), QStringList{timerLine.arg(-1)});
        // The timer was restarted: an immediate real request is held back.
        utils.SetForegroundWindowInternal(other.winId());
        // mid(1) skips the line of the first call, which was compared above.
        QCOMPARE(foregroundLog().mid(1), (QStringList{timerLine.arg("N"), belowLine}));
        // Activation arrives as a window-system event: deliver any that is pending.
        QCoreApplication::processEvents();
        QCOMPARE(QApplication::activeWindow(), &active);
    }

    void shorterThresholdLetsTheSecondThrough()
    {
        QWidget first;
        QWidget second;
        showExposed(&first);
        showExposed(&second);
        Utils utils;
        // An elapsed time cannot be below 0, so two requests in direct succession both pass.
        utils.setForegroundThresholdForTest(0);
        utils.SetForegroundWindowInternal(first.winId());
        QTRY_COMPARE(QApplication::activeWindow(), &first);
        utils.SetForegroundWindowInternal(second.winId());
        QTRY_COMPARE(QApplication::activeWindow(), &second);
        QVERIFY(!_log->contains("below threshold"));
    }

    void autostart()
    {
        Utils utils;
        const QString path = Bren::Core::autostartEntryPath("UtilsTest");
        // Refreshing updates an existing entry and must not create one: it returns false and
        // leaves no file. The steps below build on each other, so their order matters.
        QVERIFY(!utils.refreshAutostart("UtilsTest", "/opt/a"));
        QVERIFY(!QFile::exists(path));
        utils.setAutostart("UtilsTest", "/opt/a", true);
        QVERIFY(QFile::exists(path));
        QVERIFY(utils.refreshAutostart("UtilsTest", "/opt/b"));
        // The entry now names the new program path, with the whole text rewritten.
        QCOMPARE(SkyletTest::readAll(path), Bren::Core::autostartEntryText("UtilsTest", "/opt/b"));
        utils.setAutostart("UtilsTest", "/opt/b", false);
        QVERIFY(!QFile::exists(path));
        // Switching off an entry that is already gone must do no harm.
        utils.setAutostart("UtilsTest", "/opt/b", false);
        QVERIFY(!QFile::exists(path));
    }

    void systemLocaleName_data()
    {
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("name");
        // The encoding suffix is not part of the name: de_DE.UTF-8 gives de_DE.
        QTest::newRow("LANG") << "LANG" << "de_DE.UTF-8" << "de_DE";
        QTest::newRow("LC_ALL") << "LC_ALL" << "fr_CA.UTF-8" << "fr_CA";
        QTest::newRow("C") << "LC_ALL" << "C" << "C";
    }
    void systemLocaleName()
    {
        QFETCH(QString, variable);
        QFETCH(QString, value);
        QFETCH(QString, name);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // LC_ALL outranks LANG, so a variable inherited from the machine could decide the result
        // instead of the one this row sets.
        for (const char* v : {"LC_ALL", "LC_MESSAGES", "LC_NUMERIC", "LANG", "LANGUAGE"})
            environment.remove(v);
        environment.insert(variable, value);
        QProcess probe;
        probe.setProcessEnvironment(environment);
        // A separate process gets the changed environment while that of the test stays as it is.
        // The helper program must lie beside the test binary.
        probe.start(QCoreApplication::applicationDirPath() + "/localeprobe", QStringList());
        // Also false if the program could not be started, so the exit code is read just after a
        // real run.
        QVERIFY(probe.waitForFinished(30000));
        QCOMPARE(probe.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(probe.readAllStandardOutput()).trimmed(), name);
    }
};

SKYLET_TEST_MAIN(TestUtils)
#include "tst_utils.moc"
