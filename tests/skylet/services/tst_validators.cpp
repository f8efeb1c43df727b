/*
 * Pins down how the Utils validators turn a request's field into an entry of an output map, and
 * what they report by return value, ok flag, error text and log. The string, bool and uint tests
 * are driven by tables: addColumns() declares the shared columns, each row gives input and
 * expectations, and check() compares the outcome. A missing field returns false with ok true,
 * while a refused one returns false with ok false. The later tests turn on the verbose argument
 * and compare the recorded log, including escaped control characters and masked secrets.
 */
#include "LogRecorder.h"
#include "TestMain.h"

#include <services/Utils.h>

#include <optional>

using SkyletTest::LogRecorder;

namespace {
// Put into the error string before a call. Finding it afterwards proves that the validator wrote
// no error.
const QString UNTOUCHED = QStringLiteral("untouched");
// Every call starts with this output map; a refused field must leave it as it is.
const QVariantMap EARLIER{{"other", 1}, {"mapped", "old"}};
} // namespace

class TestValidators : public QObject
{
    Q_OBJECT

    Skylet::Utils _utils;
    // Optional so that init() can build a new recorder for each test and each data row. Line
    // counts therefore start at zero.
    std::optional<LogRecorder> _log;

    // Must be called before a table adds its own columns or rows, because the values streamed into
    // a row are matched to columns by position.
    static void addColumns()
    {
        QTest::addColumn<QVariantMap>("in");
        QTest::addColumn<bool>("result");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("error");
        // Invalid: the output map must stay as it was.
        QTest::addColumn<QVariant>("mapped");
    }

    // Compares one call's outputs with the row's expectations.
    static void check(bool result, bool ok, const QString& error, const QVariantMap& out)
    {
        // Reads the current row of the calling test, so check() works only inside a test whose
        // table was set up with addColumns().
        QFETCH(QVariant, mapped);
        // QTEST compares with the named column of the row. A failure here leaves check() but not
        // its caller, which runs on to its end.
        QTEST(result, "result");
        QTEST(ok, "ok");
        QTEST(error, "error");
        // Starts from the earlier map, so a success may replace "mapped" and must leave "other" at
        // 1.
        QVariantMap expected = EARLIER;
        if (mapped.isValid())
            expected.insert("mapped", mapped);
        QCOMPARE(out, expected);
        // QVariant equality treats an int 5 and a uint 5 as the same, so the stored type is
        // compared separately.
        if (mapped.isValid())
            QCOMPARE(out.value("mapped").typeId(), mapped.typeId());
    }

private Q_SLOTS:
    void init() { _log.emplace(); }
    void cleanup() { _log.reset(); }

    void stringField_data()
    {
        addColumns();
        QTest::addColumn<int>("maxLength");
        QTest::newRow("trimmed") << QVariantMap{{"k", "  word  "}} << true << true << UNTOUCHED
                                 << QVariant("word") << 10;
        // Six characters come in and four are left after trimming, which just fits. Length is
        // measured on the trimmed text.
        QTest::newRow("exactly max after trimming")
            << QVariantMap{{"k", " abcd "}} << true << true << UNTOUCHED << QVariant("abcd") << 4;
        // Seven characters raw, five trimmed: the message has to report 5.
        QTest::newRow("one more")
            << QVariantMap{{"k", " abcde "}} << false << false
            << "Value for key \"k\" is greater than max length: 4.  Given length: 5" << QVariant()
            << 4;
        QTest::newRow("negative max accepts anything")
            << QVariantMap{{"k", QString(5000, 'x')}} << true << true << UNTOUCHED
            << QVariant(QString(5000, 'x')) << -1;
        // The input is an int, yet the map must receive the string "12".
        QTest::newRow("number text") << QVariantMap{{"k", 12}} << true << true << UNTOUCHED
                                     << QVariant("12") << 10;
        QTest::newRow("absent leaves the error") << QVariantMap{{"x", "v"}} << false << true
                                                 << UNTOUCHED << QVariant() << 10;
    }
    void stringField()
    {
        QFETCH(QVariantMap, in);
        QFETCH(int, maxLength);
        QVariantMap out = EARLIER;
        // Starts as false so that a row expecting true proves the validator set it.
        bool ok = false;
        QString error = UNTOUCHED;
        const bool result =
            _utils.validateAndMapStringField("k", in, "mapped", &out, &ok, &error, maxLength, false);
        check(result, ok, error, out);
        // With the last argument false nothing may be logged, not even for the refused row.
        QVERIFY(_log->lines().isEmpty());
    }

    void boolField_data()
    {
        addColumns();
        // Trimmed and compared without regard to case. The result column says whether the field
        // was mapped, not its value, so "False" below also has result true.
        QTest::newRow("YES with spaces") << QVariantMap{{"k", " YES "}} << true << true
                                         << UNTOUCHED << QVariant(true);
        QTest::newRow("True") << QVariantMap{{"k", "True"}} << true << true << UNTOUCHED
                              << QVariant(true);
        QTest::newRow("False") << QVariantMap{{"k", "False"}} << true << true << UNTOUCHED
                               << QVariant(false);
        QTest::newRow("no") << QVariantMap{{"k", "no"}} << true << true << UNTOUCHED
                            << QVariant(false);
        QTest::newRow("bool value") << QVariantMap{{"k", true}} << true << true << UNTOUCHED
                                    << QVariant(true);
        const QString refused =
            "\"k\" is invalid. Acceptable values are true or false.  Given: %1";
        // Numbers are no booleans here: "1" is refused although it often stands for true.
        QTest::newRow("1") << QVariantMap{{"k", "1"}} << false << false << refused.arg("1")
                           << QVariant();
        // The message quotes the value with its blanks, as it came in.
        QTest::newRow("On untrimmed in message")
            << QVariantMap{{"k", " On "}} << false << false << refused.arg(" On ") << QVariant();
        QTest::newRow("empty") << QVariantMap{{"k", ""}} << false << false << refused.arg("")
                               << QVariant();
        // Unlike the string validator, this one fills in the error for a missing key, while ok
        // still becomes true. Callers can't take a non-empty error as a refusal.
        QTest::newRow("absent") << QVariantMap{} << false << true << "Does not contain key \"k\""
                                << QVariant();
    }
    void boolField()
    {
        QFETCH(QVariantMap, in);
        QVariantMap out = EARLIER;
        bool ok = false;
        QString error = UNTOUCHED;
        const bool result =
            _utils.validateAndMapBoolField("k", in, "mapped", &out, &ok, &error, false);
        check(result, ok, error, out);
    }

    void uintField_data()
    {
        addColumns();
        QTest::addColumn<uint>("min");
        QTest::addColumn<uint>("max");
        // Both bounds are inclusive: 5 and 10 pass for the range 5 to 10, while 4 and 11 are
        // refused further down.
        QTest::newRow("min") << QVariantMap{{"k", "5"}} << true << true << UNTOUCHED
                             << QVariant(5u) << 5u << 10u;
        QTest::newRow("max") << QVariantMap{{"k", "10"}} << true << true << UNTOUCHED
                             << QVariant(10u) << 5u << 10u;
        QTest::newRow("largest") << QVariantMap{{"k", "4294967295"}} << true << true << UNTOUCHED
                                 << QVariant(4294967295u) << 0u << 4294967295u;
        QTest::newRow("blanks and zero prefix") << QVariantMap{{"k", " 05 "}} << true << true
                                                << UNTOUCHED << QVariant(5u) << 0u << 10u;
        QTest::newRow("int value") << QVariantMap{{"k", 7}} << true << true << UNTOUCHED
                                   << QVariant(7u) << 0u << 10u;
        const QString notUint = "\"k\" is invalid. Could not convert to unsigned int: %1";
        // 4294967318 is 2^32 + 22. Cut to 32 bits it would become 22 and pass this range, so the
        // conversion itself must fail.
        QTest::newRow("does not wrap") << QVariantMap{{"k", "4294967318"}} << false << false
                                       << notUint.arg("4294967318") << QVariant() << 0u
                                       << 4294967295u;
        // The first value that no longer fits. Wrapped, it would be 0 and lie within the range.
        QTest::newRow("2^32") << QVariantMap{{"k", "4294967296"}} << false << false
                              << notUint.arg("4294967296") << QVariant() << 0u << 4294967295u;
        // Expects the conversion message and not the range one, so -1 must not turn into a huge
        // unsigned number first. The next row asks the same of a real int.
        QTest::newRow("negative") << QVariantMap{{"k", "-1"}} << false << false
                                  << notUint.arg("-1") << QVariant() << 0u << 10u;
        QTest::newRow("negative int") << QVariantMap{{"k", -1}} << false << false
                                      << notUint.arg("-1") << QVariant() << 0u << 10u;
        QTest::newRow("fraction") << QVariantMap{{"k", "1.5"}} << false << false
                                  << notUint.arg("1.5") << QVariant() << 0u << 10u;
        // The text converts well, so the range check that follows refuses it with a message of its
        // own.
        QTest::newRow("below") << QVariantMap{{"k", "4"}} << false << false
                               << "Key: k, Value: 4 is not in range 5 to 10" << QVariant() << 5u
                               << 10u;
        QTest::newRow("above") << QVariantMap{{"k", "11"}} << false << false
                               << "Key: k, Value: 11 is not in range 5 to 10" << QVariant() << 5u
                               << 10u;
        QTest::newRow("absent") << QVariantMap{} << false << true << "Does not contain \"k\""
                                << QVariant() << 0u << 10u;
        // The bounds are checked before the key is looked up: a missing key alone would give ok
        // true, but here ok is false.
        QTest::newRow("min above max, even when absent")
            << QVariantMap{} << false << false
            << "Utils::validateAndMapQUIntField() min 11 is > than max 10" << QVariant() << 11u
            << 10u;
    }
    void uintField()
    {
        QFETCH(QVariantMap, in);
        QFETCH(uint, min);
        QFETCH(uint, max);
        QVariantMap out = EARLIER;
        bool ok = false;
        QString error = UNTOUCHED;
        const bool result =
            _utils.validateAndMapQUIntField("k", in, "mapped", &out, min, max, &ok, &error, false);
        check(result, ok, error, out);
    }

    // Seven calls, seven lines, in call order. Mapped and missing fields are logged as Debug,
    // refused ones as Error, and the log shows the value after conversion: " v " as v, "yes" as
    // true.
    void verboseLinesSayWhatWasDone()
    {
        QVariantMap out;
        bool ok = false;
        QString error;
        _utils.validateAndMapStringField("name", {{"name", " v "}}, "n", &out, &ok, &error, 5,
                                         true);
        _utils.validateAndMapStringField("none", {}, "n", &out, &ok, &error, 5, true);
        _utils.validateAndMapStringField("name", {{"name", "toolong"}}, "n", &out, &ok, &error, 5,
                                         true);
        _utils.validateAndMapBoolField("flag", {{"flag", "yes"}}, "f", &out, &ok, &error, true);
        _utils.validateAndMapBoolField("flag", {{"flag", "x"}}, "f", &out, &ok, &error, true);
        _utils.validateAndMapQUIntField("port", {{"port", "33001"}}, "p", &out, 1, 65535, &ok,
                                        &error, true);
        _utils.validateAndMapQUIntField("port", {}, "p", &out, 1, 65535, &ok, &error, true);
        QCOMPARE(_log->lines(),
                 (QStringList{
                     "Debug: Valid String key \"name\". Inserting \"n\" -> v",
                     "Debug: Does not contain \"none\"",
                     "Error: Value for key \"name\" is greater than max length: 5.  Given length: 7",
                     "Debug: Valid Boolean key \"flag\". Inserting \"f\" -> true",
                     "Error: \"flag\" is invalid. Acceptable values are true or false.  Given: x",
                     "Debug: Valid unsigned int key \"port\". Inserting \"p\" -> 33001",
                     "Debug: Does not contain \"port\""}));
    }

    // A request's values and keys go into the log with their control characters escaped, and
    // the error for the page keeps them as they came.
    void lineBreaksOfRequestsAreEscaped()
    {
        // Imitates a complete log line. If the line break got through, a request could add entries
        // that look genuine.
        const QString forged = "\r\n2026-12-27 08:00:00 [1-1] LOG Info: forged";
        // The doubled backslashes stand for the visible characters \r\n, so the text stays on one
        // log line.
        const QString shown = "\\r\\n2026-12-27 08:00:00 [1-1] LOG Info: forged";
        QVariantMap out;
        bool ok = false;
        QString error;
        // The text is in both key and value, so both places have to be escaped. The maximum of -1
        // keeps the length check from refusing it.
        _utils.validateAndMapStringField("app" + forged, {{"app" + forged, "v" + forged}}, "a",
                                         &out, &ok, &error, -1, true);
        _utils.validateAndMapBoolField("flag", {{"flag", "x" + forged}}, "f", &out, &ok, &error,
                                       true);
        // Has to come before the next call, which writes its own message into the same variable.
        QCOMPARE(error,
                 "\"flag\" is invalid. Acceptable values are true or false.  Given: x" + forged);
        _utils.validateAndMapQUIntField("port", {{"port", "1" + forged}}, "p", &out, 1, 65535,
                                        &ok, &error, true);
        QCOMPARE(_log->lines(),
                 (QStringList{
                     "Debug: Valid String key \"app" + shown + "\". Inserting \"a\" -> v" + shown,
                     "Error: \"flag\" is invalid. Acceptable values are true or false.  Given: x"
                         + shown,
                     "Error: \"port\" is invalid. Could not convert to unsigned int: 1" + shown}));
    }

    void secretValuesNeverReachTheLog_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("outKey");
        QTest::newRow("password") << "remote_password" << "host_password";
        // The input key gives no hint here, so the name of the output key alone must be enough to
        // mask the value.
        QTest::newRow("only the out key is secret") << "pw" << "passphrase";
        QTest::newRow("token") << "token" << "token";
        QTest::newRow("cookie") << "cookie" << "cookie";
        QTest::newRow("content protection")
            << "content_protection_passphrase" << "content_protection_passphrase";
        QTest::newRow("authorization key") << "authorization_key" << "authorization_key";
    }
    void secretValuesNeverReachTheLog()
    {
        QFETCH(QString, key);
        QFETCH(QString, outKey);
        QVariantMap out;
        bool ok = false;
        QString error;
        QVERIFY(_utils.validateAndMapStringField(key, {{key, "s3cr3t-value"}}, outKey, &out, &ok,
                                                 &error, 100, true));
        // Masking concerns the log alone: the caller still gets the real value.
        QCOMPARE(out.value(outKey), QVariant("s3cr3t-value"));
        // Exactly one line also guards the first() call below, which needs a list that isn't
        // empty.
        QCOMPARE(_log->lines().size(), 1);
        QVERIFY(!_log->contains("s3cr3t-value"));
        QVERIFY(_log->lines().first().endsWith("-> ****"));
    }

    void otherSmallAnswers()
    {
        QCOMPARE(_utils.fixedValue(), 99999);
        // The test opens no dialog, so both questions have to be answered with false.
        QVERIFY(!_utils.isModalDialogShowing());
        QVERIFY(!_utils.isFileDialogShowing());
    }
};

// The class with Q_OBJECT is defined in this source file, so its moc output is included after it.
SKYLET_TEST_MAIN(TestValidators)
#include "tst_validators.moc"
