/*
 * Checks how settings are read from environment variables and how the resulting user table judges
 * a login. Each case builds its own QProcessEnvironment and passes it to readStandinConfig, so
 * variables of the real process play no part. A value that cannot be used shows up as a non-empty
 * error in the returned config, which the failure and number cases look for. The credential cases
 * go one step further and hand the config to acceptsCredentials.
 */
#include "TestMain.h"

#include <StandinConfig.h>

using namespace Standin;

class TestStandinConfig : public QObject
{
    Q_OBJECT

private:
    // Starts from an empty environment and adds just the given pairs, so a variable that is not
    // listed counts as unset; read({}) therefore yields the defaults.
    static StandinConfig read(const QList<QPair<QString, QString>>& variables)
    {
        QProcessEnvironment environment;
        for (const auto& variable : variables)
            environment.insert(variable.first, variable.second);
        return readStandinConfig(environment);
    }

private Q_SLOTS:
    void defaults()
    {
        const StandinConfig config = read({});
        QVERIFY(config.error.isEmpty());
        QVERIFY(!config.checkUsers);
        QCOMPARE(config.failure.phase, FailureInjection::None);
        QCOMPARE(config.linkKbps, StandinConfig::DefaultLinkKbps);
        // Literals pin these three defaults, so changing one makes the case fail; the link rate
        // above is compared with the class's own constant and follows it.
        QCOMPARE(config.queryTimeoutMs, 30000);
        QCOMPARE(config.closeTimeoutMs, 5000);
        QCOMPARE(config.statsIntervalMs, 1000);
        QVERIFY(!config.noInit);
    }

    void failure_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("phase");
        QTest::addColumn<int>("code");
        QTest::addColumn<qulonglong>("afterBytes");
        // A bare code gives the same phase as one with "transfer" spelled out.
        QTest::newRow("code only") << "16" << int(FailureInjection::BeforeTransfer) << 16 << 0ull;
        QTest::newRow("init") << "19:init" << int(FailureInjection::AfterInit) << 19 << 0ull;
        QTest::newRow("session") << "40:session" << int(FailureInjection::AfterSession) << 40 << 0ull;
        QTest::newRow("transfer") << "4:transfer" << int(FailureInjection::BeforeTransfer) << 4 << 0ull;
        // A number after the colon is a byte count instead of a phase name: 16:4096 gives code 16
        // after 4096 bytes.
        QTest::newRow("bytes") << "16:4096" << int(FailureInjection::AfterBytes) << 16 << 4096ull;
        // From here on the texts are refused: the phase stays None, code and byte count stay 0,
        // and the error is set.
        QTest::newRow("code 0") << "0" << int(FailureInjection::None) << 0 << 0ull;
        QTest::newRow("code 51") << "51" << int(FailureInjection::None) << 0 << 0ull;
        QTest::newRow("phase unknown") << "16:later" << int(FailureInjection::None) << 0 << 0ull;
        QTest::newRow("negative bytes") << "16:-1" << int(FailureInjection::None) << 0 << 0ull;
    }

    void failure()
    {
        QFETCH(QString, text);
        QFETCH(int, phase);
        QFETCH(int, code);
        QFETCH(qulonglong, afterBytes);
        const StandinConfig config = read({{Variable::Fail, text}});
        QCOMPARE(int(config.failure.phase), phase);
        QCOMPARE(config.failure.code, code);
        QCOMPARE(config.failure.afterBytes, afterBytes);
        // A row that expects None is a refused text, so this one comparison covers both
        // directions: an accepted text must leave no error and a refused one must set it.
        QCOMPARE(config.error.isEmpty(), phase != int(FailureInjection::None));
    }

    void numbers_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("link") << Variable::LinkKbps << "64" << true;
        QTest::newRow("link 0") << Variable::LinkKbps << "0" << false;
        QTest::newRow("link text") << Variable::LinkKbps << "fast" << false;
        QTest::newRow("query") << Variable::QueryTimeoutMs << "200" << true;
        QTest::newRow("close") << Variable::CloseTimeoutMs << "-5" << false;
        QTest::newRow("stats") << Variable::StatsIntervalMs << "50" << true;
        QTest::newRow("login delay") << Variable::LoginDelayMs << "1500" << true;
        QTest::newRow("login delay text") << Variable::LoginDelayMs << "soon" << false;
    }

    void numbers()
    {
        QFETCH(QString, name);
        QFETCH(QString, value);
        QFETCH(bool, accepted);
        // Only acceptance is checked; the number that was read is not compared.
        QCOMPARE(read({{name, value}}).error.isEmpty(), accepted);
    }

    void credentials_data()
    {
        QTest::addColumn<QString>("users");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("publicKey");
        QTest::addColumn<bool>("accepted");
        // Entries are parted by semicolons and a name ends at the first colon, so u1 has the
        // secret pw:1, colon included, and u2 has tok2.
        const QString users = QStringLiteral("u1:pw:1;u2:tok2");
        QTest::newRow("password") << users << "u1" << "pw:1" << "" << false << true;
        // This row would be accepted if the secret were cut at the entry's second colon.
        QTest::newRow("wrong password") << users << "u1" << "pw" << "" << false << false;
        QTest::newRow("token") << users << "u2" << "" << "tok2" << false << true;
        QTest::newRow("wrong token") << users << "u2" << "" << "tok" << false << false;
        QTest::newRow("password of another user") << users << "u2" << "pw:1" << "" << false << false;
        QTest::newRow("unknown user") << users << "u3" << "pw:1" << "" << false << false;
        QTest::newRow("nothing given") << users << "u1" << "" << "" << false << false;
        QTest::newRow("public key, known user") << users << "u1" << "" << "" << true << true;
        QTest::newRow("public key ignores the password") << users << "u2" << "tok2" << "" << true << true;
        // A public key does not excuse a wrong token, although u1 gets in above with a key and an
        // empty token.
        QTest::newRow("public key with a wrong token") << users << "u2" << "" << "nope" << true << false;
        QTest::newRow("public key, unknown user") << users << "u9" << "" << "" << true << false;
        // The null string stands for an unset variable. Without a table even an unlisted name with
        // no password, token or key is accepted.
        QTest::newRow("no user table") << QString() << "anyone" << "" << "" << false << true;
    }

    void credentials()
    {
        QFETCH(QString, users);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, token);
        QFETCH(bool, publicKey);
        QFETCH(bool, accepted);
        // The test is for null, not empty, because only the null string means that the variable is
        // left out of the environment.
        const StandinConfig config = users.isNull() ? read({}) : read({{Variable::Users, users}});
        QVERIFY(config.error.isEmpty());
        QCOMPARE(acceptsCredentials(config, user, password, token, publicKey), accepted);
    }
};

SKYLET_TEST_MAIN(TestStandinConfig)
#include "tst_standinconfig.moc"
