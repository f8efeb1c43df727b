/*
 * Pins down the stored form of a password: its bytes are XORed with a repeating key and written as
 * two lower-case hex digits each. Fixed pairs check scrambling and unscrambling separately, then
 * round trips, length limits and the choice of key follow, and the last tests send a Password
 * through the database blob and a plain data stream. Saved passwords depend on this format, so a
 * changed expectation here means that existing ones no longer read back. A fresh log recorder for
 * each test shows which errors and debug lines a call produced.
 */
#include "LogRecorder.h"
#include "../SkyletTestSupport.h"
#include "TestMain.h"

#include <services/DatabaseManager.h>
#include <services/Password.h>
#include <bren/InstallConfig.h>

#include <QTemporaryDir>

#include <optional>

using Skylet::Password;
using SkyletTest::LogRecorder;

class TestPassword : public QObject
{
    Q_OBJECT

    std::optional<LogRecorder> _log;

private Q_SLOTS:
    // The type has to be registered before a blob is read, since a stored value names its type and
    // Qt looks it up by that name.
    void initTestCase() { Password::registerMetaType(); }
    // emplace() replaces the recorder, so a check that no error was logged cannot trip over lines
    // from an earlier test.
    void init() { _log.emplace(); }
    void cleanup()
    {
        _log.reset();
        // Takes back the file that a test may have set. Tests that expect the built-in default key
        // would otherwise scramble with the key of a deleted file.
        Bren::Core::InstallConfig::setConfigFile(QString());
    }

    void scramble_data()
    {
        QTest::addColumn<QString>("secret");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("scrambled");
        // 'h' XOR 'b' is 68 ^ 62 = 0a. The fourth letter meets 'b' again, 6c ^ 62 = 0e, and 'o'
        // meets 'o', which gives 00: a zero byte is ordinary data in the scrambled form.
        QTest::newRow("key repeats, zero byte") << "hello" << "bob" << "0a0a0e0e00";
        QTest::newRow("default key") << "secret" << "" << "0313111d4657";
        // A character up to 0xff stays one Latin-1 byte without a marker: ff ^ 61 = 9e.
        QTest::newRow("high byte") << QString(QChar(0xff)) << "a" << "9e";
        // E2 82 AC, each byte XOR 'a'.
        QTest::newRow("beyond Latin-1 as marked UTF-8") << QString(QChar(0x20ac)) << "a"
                                                         << "utf8:83e3cd";
        // A key that begins with NUL counts as empty, so the default key is used and the result
        // equals that of the "default key" row.
        QTest::newRow("key empty before NUL") << "secret" << QString(QChar(0)) + "bob"
                                              << "0313111d4657";
        QTest::newRow("empty") << "" << "bob" << "";
    }
    void scramble()
    {
        QFETCH(QString, secret);
        QFETCH(QString, key);
        QFETCH(QString, scrambled);
        QCOMPARE(Password::scramble(secret, key), scrambled);
        QCOMPARE(Password::scrambleUnbounded(secret, key), scrambled);
    }

    void unscramble_data()
    {
        QTest::addColumn<QString>("scrambled");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("secret");
        QTest::newRow("round trip") << "0a0a0e0e00" << "bob" << "hello";
        QTest::newRow("upper-case digits") << "0A0A0E0E00" << "bob" << "hello";
        // Eleven digits cannot form whole bytes. The leading 7 is dropped, and 0a0a0e0e00 remains.
        QTest::newRow("odd length drops the first digit") << "70a0a0e0e00" << "bob" << "hello";
        QTest::newRow("high byte") << "9e" << "a" << QString(QChar(0xff));
        // The sixth byte meets the third key letter, 62 ^ 62 = 0, and this NUL ends the secret.
        // The 00 in front of it does not, because the test is made after the XOR.
        QTest::newRow("stops at NUL") << "0a0a0e0e00" + QString("62") << "bob" << "hello";
        QTest::newRow("default key") << "0313111d4657" << "" << "secret";
        QTest::newRow("marked UTF-8") << "utf8:83e3cd" << "a" << QString(QChar(0x20ac));
        // The last byte is 61 ^ 61 = 0, so the text ends after the three bytes of the one
        // character.
        QTest::newRow("marked UTF-8 stops at NUL") << "utf8:83e3cd61" << "a"
                                                   << QString(QChar(0x20ac));
    }

    void secretsBeyondLatin1RoundTrip_data()
    {
        QTest::addColumn<QString>("secret");
        QTest::addColumn<QString>("key");
        QTest::newRow("Cyrillic, user key") << QString::fromUtf8("пароль") << "bob";
        QTest::newRow("CJK, default key") << QString::fromUtf8("密码口令") << "";
        QTest::newRow("Latin-1 and beyond") << QString::fromUtf8("ñandú€") << "bob";
        // The limit counts characters, not bytes: 63 of these take 189 bytes in UTF-8 and still
        // fit.
        QTest::newRow("longest CJK") << QString(63, QChar(0x5bc6)) << "bob";
        // The last character is a surrogate pair in QString, which has to be encoded as one
        // character of four bytes.
        QTest::newRow("non-BMP") << QString::fromUtf8("pass\U0001F511") << "bob";
    }
    void secretsBeyondLatin1RoundTrip()
    {
        QFETCH(QString, secret);
        QFETCH(QString, key);
        const QString scrambled = Password::scramble(secret, key);
        // One character beyond Latin-1 puts the whole secret into the marked form. Without the
        // marker the bytes would be read back as Latin-1.
        QVERIFY(scrambled.startsWith(Password::UTF8_MARKER));
        QCOMPARE(Password::unscramble(scrambled, key), secret);
        QCOMPARE(Password::unscrambleUnbounded(Password::scrambleUnbounded(secret, key), key),
                 secret);
        QVERIFY(!_log->contains("Error:"));
    }
    void unscramble()
    {
        QFETCH(QString, scrambled);
        QFETCH(QString, key);
        QFETCH(QString, secret);
        QCOMPARE(Password::unscramble(scrambled, key), secret);
    }

    void boundIsSixtyThreeCharacters()
    {
        // 63 characters give 126 digits, the longest result of the bounded form for Latin-1 text.
        const QString longest(63, QLatin1Char('z'));
        const QString scrambled = Password::scramble(longest, "key");
        QCOMPARE(scrambled.size(), 126);
        QCOMPARE(scrambled, scrambled.toLower());
        QCOMPARE(Password::unscramble(scrambled, "key"), longest);
        QVERIFY(!_log->contains("Error:"));

        // One character more is refused as a whole: the result is empty and an error is logged,
        // nothing is cut off.
        QCOMPARE(Password::scramble(QString(64, QLatin1Char('z')), "key"), QString());
        QVERIFY(_log->contains("Error: Password::scramble() secret is greater than MAX_PASS_LENGTH"));
        // 128 digits stand for 64 bytes, so the limit also holds on the way back.
        QCOMPARE(Password::unscramble(QString(128, QLatin1Char('a')), "key"), QString());
        QVERIFY(_log->contains("Error: Password::unscramble() secret is greater than MAX_PASS_LENGTH"));
    }

    void unboundedKeepsLongTokens()
    {
        // 400 characters, far beyond the bounded limit, which become 800 digits.
        const QString token = QString("tok-").repeated(100);
        const QString scrambled = Password::scrambleUnbounded(token, QString());
        QCOMPARE(scrambled.size(), token.size() * 2);
        // The bounded form of a prefix is the prefix of the unbounded form: one format.
        QCOMPARE(scrambled.left(20), Password::scramble(token.left(10), QString()));
        QCOMPARE(Password::unscrambleUnbounded(scrambled, QString()), token);
        QVERIFY(!_log->contains("Error:"));
    }

    void emptyKeyIsLoggedOnlyWhenPassedDirectly()
    {
        Password password;
        // The second argument tells whether the text is already scrambled. No user is set, so the
        // default key is used, but this way no debug line is logged.
        password.setPassword("secret", false);
        QCOMPARE(password.password(false), QString("0313111d4657"));
        QCOMPARE(password.password(true), QString("secret"));
        QVERIFY(!_log->contains("key is empty"));

        Password::scramble("secret", QString());
        QVERIFY(_log->contains("Debug: Password::scramble() key is empty."));
        Password::unscramble("0313111d4657", QString());
        // Unlike the line for scramble(), this one has no full stop, and endsWith() notices the
        // difference.
        QVERIFY(_log->lines().last().endsWith("Debug: Password::unscramble() key is empty"));
    }

    void userNameIsTheKey()
    {
        Password password;
        // The user has to be set before the password, since setPassword() scrambles with the user
        // name of that moment.
        password.setUser("bob");
        password.setPassword("hello", false);
        QCOMPARE(password.password(false), QString("0a0a0e0e00"));
        // Changing the user leaves the scrambled text as it is, so it no longer unscrambles to the
        // secret.
        password.setUser("alice");
        QVERIFY(password.password(true) != QString("hello"));

        Password taken;
        taken.setUser("bob");
        taken.setPassword("0a0a0e0e00", true);
        QCOMPARE(taken.password(true), QString("hello"));
        // A secret over the limit empties the password; the earlier one does not stay.
        taken.setPassword(QString(70, QLatin1Char('x')), false);
        QCOMPARE(taken.password(false), QString());
    }

    void defaultKeyComesFromTheInstallConfig()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("brenmar.conf");
        QVERIFY(SkyletTest::writeAll(file, "[passwords]\nscrambleKey=bob\n"));
        Bren::Core::InstallConfig::setConfigFile(file);
        QCOMPARE(Password::defaultKey(), QString("bob"));
        QCOMPARE(Password::scramble("hello", QString()), QString("0a0a0e0e00"));

        // An empty value in the file counts as no value, and the built-in key applies.
        QVERIFY(SkyletTest::writeAll(file, "[passwords]\nscrambleKey=\n"));
        // The same path is set again on purpose: the key is kept once read, and setting the file
        // makes the next call read it anew.
        Bren::Core::InstallConfig::setConfigFile(file);
        QCOMPARE(Password::defaultKey(), QString("pvro##MWe9061"));
    }

    void defaultKeyIsReadOncePerProcess()
    {
        // Loading stored transfers unscrambles secret after secret; a changed file takes
        // effect at the next start.
        QTemporaryDir dir;
        const QString file = dir.filePath("brenmar.conf");
        QVERIFY(SkyletTest::writeAll(file, "[passwords]\nscrambleKey=bob\n"));
        Bren::Core::InstallConfig::setConfigFile(file);
        QCOMPARE(Password::scramble("hello", QString()), QString("0a0a0e0e00"));
        // Here the file changes without another setConfigFile(), so the key "bob" stays in use.
        QVERIFY(SkyletTest::writeAll(file, "[passwords]\nscrambleKey=alice\n"));
        QCOMPARE(Password::scramble("hello", QString()), QString("0a0a0e0e00"));
        QCOMPARE(Password::unscramble("0a0a0e0e00", QString()), QString("hello"));
        QCOMPARE(Password::defaultKey(), QString("bob"));
    }

    void shippedConfigNamesTheBuiltInKey()
    {
        QByteArray shipped = SkyletTest::readAll(SKYLET_SOURCE_DIR "/dist/etc/brenmar.conf");
        // The shipped file carries the setting commented out. Taking the semicolon away makes it
        // active, and its value must equal the built-in key, so the two cannot drift apart.
        QVERIFY(shipped.contains("\n;scrambleKey="));
        shipped.replace("\n;scrambleKey=", "\nscrambleKey=");
        QTemporaryDir dir;
        const QString file = dir.filePath("brenmar.conf");
        QVERIFY(SkyletTest::writeAll(file, shipped));
        Bren::Core::InstallConfig::setConfigFile(file);
        QCOMPARE(Bren::Core::InstallConfig::value(Password::DEFAULT_KEY_CONFIG_KEY, "unset"),
                 Password::BUILT_IN_DEFAULT_KEY);
    }

    void travelsThroughTheDatabaseBlob()
    {
        Password password;
        password.setHost("files.example");
        password.setRealm("realm");
        password.setUser("bob");
        password.setPassword("hello", false);
        // The neighbouring entry shows that the rest of the map is still readable beside a value
        // of our own type.
        const QVariantMap map{{"passwords", QVariantList{QVariant::fromValue(password)}},
                              {"after", "kept"}};

        const QByteArray blob = Skylet::DatabaseManager::blobFromVariant(map);
        // Qt writes the type name of a custom value into the stream, so the name is part of the
        // stored data, and renaming the class would make old blobs unreadable.
        QVERIFY(blob.contains("Skylet::Password"));
        const QVariantMap back = Skylet::DatabaseManager::variantFromBlob(blob).toMap();
        QCOMPARE(back.value("after"), QVariant("kept"));
        const QVariant entry = back.value("passwords").toList().value(0);
        QCOMPARE(entry.typeId(), qMetaTypeId<Password>());
        const Password read = entry.value<Password>();
        QCOMPARE(read.host(), QString("files.example"));
        QCOMPARE(read.realm(), QString("realm"));
        QCOMPARE(read.user(), QString("bob"));
        QCOMPARE(read.password(false), QString("0a0a0e0e00"));
    }

    void streamsFourStringsInOrder()
    {
        Password password;
        password.setHost("h");
        password.setRealm("r");
        password.setUser("u");
        // Passed as already scrambled, so the text goes into the stream unchanged.
        password.setPassword("0a0b", true);
        QByteArray bytes;
        {
            QDataStream out(&bytes, QIODevice::WriteOnly);
            // Writer and reader have to use the same stream version, since Qt's encoding of types
            // depends on it.
            out.setVersion(QDataStream::Qt_4_6);
            out << password;
        }
        QDataStream in(bytes);
        in.setVersion(QDataStream::Qt_4_6);
        // Reading plain strings instead of a Password fixes the layout itself: host, realm, user,
        // scrambled text. A symmetric change to both stream operators would pass a round trip but
        // fail here.
        QString host, realm, user, scrambled;
        in >> host >> realm >> user >> scrambled;
        QCOMPARE((QStringList{host, realm, user, scrambled}), (QStringList{"h", "r", "u", "0a0b"}));
    }
};

SKYLET_TEST_MAIN(TestPassword)
#include "tst_password.moc"
