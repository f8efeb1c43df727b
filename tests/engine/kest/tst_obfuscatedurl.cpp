/*
 * Checks how "kesto" texts are turned back into "kest" URLs, from the cipher wrapper up to the
 * parsed KestUrl. A small encoder written directly on nettle produces the input, so the decoder is
 * tested against an independent implementation. Two things are shared between tests: the log
 * recorder, which is renewed around each test or data row, and the configuration file path of
 * InstallConfig, which supplies the key text when none is passed. The path must therefore be set
 * before anything that reads the key, and cleanup() resets it.
 */
#include "LogRecorder.h"
#include "TestFiles.h"
#include "TestMain.h"

#include <bren/InstallConfig.h>
#include <kest/CryptoProvider.h>
#include <kest/KestUrl.h>
#include <kest/ObfuscatedUrl.h>

#include <nettle/des.h>
#include <nettle/md5.h>

#include <QTemporaryDir>

#include <memory>

using namespace Bren::Kest;
using Bren::Core::InstallConfig;
using SkyletTest::LogRecorder;

namespace {

const QByteArray TestKey = "T3stK3y!";

// What a producer of "kesto" texts does: DES-ECB under the first eight bytes of the key
// text's MD5 digest, plain bytes zero-padded to whole blocks, written as hexadecimal pairs.
QString encodeKesto(QByteArray plain, const QByteArray& keyText)
{
    std::uint8_t digest[MD5_DIGEST_SIZE];
    md5_ctx hash;
    md5_init(&hash);
    md5_update(&hash, keyText.size(), reinterpret_cast<const std::uint8_t*>(keyText.data()));
    md5_digest(&hash, sizeof digest, digest);
    des_ctx key;
    // des_set_key() reads only eight bytes, so the second half of the sixteen-byte digest has no
    // effect.
    des_set_key(&key, digest);
    // Text that already fills whole blocks gets no padding, and empty text stays empty. "h/abc"
    // grows from five bytes to eight, which become sixteen hexadecimal digits.
    while (plain.size() % DES_BLOCK_SIZE != 0)
        plain.append('\0');
    QByteArray cipher(plain.size(), '\0');
    des_encrypt(&key, plain.size(), reinterpret_cast<std::uint8_t*>(cipher.data()),
                reinterpret_cast<const std::uint8_t*>(plain.constData()));
    return "kesto://" + QString::fromLatin1(cipher.toHex());
}

CryptoProvider::Block blockFromHex(const char* hex)
{
    // The bytes are copied without a bound, so the digits must not give more than one Block; the
    // callers pass sixteen digits, which is eight bytes.
    const QByteArray bytes = QByteArray::fromHex(hex);
    CryptoProvider::Block block{};
    std::copy(bytes.begin(), bytes.end(), block.begin());
    return block;
}

} // namespace

class TestObfuscatedUrl : public QObject
{
    Q_OBJECT

private:
    // It is a pointer so that init() can build a fresh recorder for each test and each data row,
    // keeping one row's warnings out of the next.
    std::unique_ptr<LogRecorder> _log;

private Q_SLOTS:
    void init() { _log = std::make_unique<LogRecorder>(Ux::Core::Logger::Warning); }
    void cleanup()
    {
        _log.reset();
        // The path is held by InstallConfig and outlives a test. Qt Test runs cleanup() even after
        // a failed check, so a temporary file's path does not reach the next test.
        InstallConfig::setConfigFile(QString());
    }

    void providerMatchesPublishedVectors()
    {
        QCOMPARE(CryptoProvider::md5("").toHex(), QByteArray("d41d8cd98f00b204e9800998ecf8427e"));
        QCOMPARE(CryptoProvider::md5("abc").toHex(),
                 QByteArray("900150983cd24fb0d6963f7d28e17f72"));

        CryptoProvider provider;
        CryptoProvider::Block block = blockFromHex("85e813540f0ab405");
        // Decrypting without a key must fail and also leave the block alone, because the same
        // block is decrypted successfully further down.
        QVERIFY(!provider.decryptBlock(block));
        // Four bytes are too few for a key and must be refused.
        QVERIFY(!provider.deriveDesKey(QByteArray::fromHex("13345779")));
        // The key is the first eight bytes; what follows in a digest is not used.
        QVERIFY(provider.deriveDesKey(QByteArray::fromHex("133457799bbcdff1ffffffffffffffff")));
        QVERIFY(provider.decryptBlock(block));
        QCOMPARE(block, blockFromHex("0123456789abcdef"));
        provider.destroyKey();
        // Once the key is destroyed the provider is back in its starting state and refuses to
        // decrypt.
        QVERIFY(!provider.decryptBlock(block));
    }

    void decodes_data()
    {
        QTest::addColumn<QByteArray>("plain");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty body") << QByteArray() << "kest://";
        QTest::newRow("one full block") << QByteArray("h/abcdef") << "kest://h/abcdef";
        // The explicit length is needed because a QByteArray built from a bare literal ends at its
        // first zero byte.
        QTest::newRow("five characters, three zeros") << QByteArray("h/abc\0\0\0", 8)
                                                      << "kest://h/abc";
        // Each block gives only the bytes before its first zero: "ab" from the first block, then
        // all of "12345678" from the second. A zero ends its block, not the whole text.
        QTest::newRow("zero inside first of two blocks")
            << QByteArray("ab\0cdefg12345678", 16) << "kest://ab12345678";
        // A block that begins with a zero gives nothing, yet the blocks after it still count.
        QTest::newRow("zero first in block") << QByteArray("\0bcdefgh12345678", 16)
                                             << "kest://12345678";
        QTest::newRow("whole URL")
            << QByteArray("u1:pw@10.0.0.5:2222/data/f?targetrate=40p")
            << "kest://u1:pw@10.0.0.5:2222/data/f?targetrate=40p";
        QTest::newRow("bytes read as latin-1") << QByteArray("caf\xe9") << QString::fromLatin1("kest://caf\xe9");
    }
    void decodes()
    {
        QFETCH(QByteArray, plain);
        const QString text = encodeKesto(plain, TestKey);
        QTEST(decodeObfuscatedUrl(text, TestKey), "expected");
        QTEST(decodeObfuscatedUrl(text.left(8) + text.mid(8).toUpper(), TestKey), "expected");
        QVERIFY(_log->lines().isEmpty());
    }

    void malformedBodiesFail_data()
    {
        QTest::addColumn<QString>("body");
        // Sixteen characters make two blocks, so group holds 32 hexadecimal digits once the scheme
        // has been cut off.
        const QString group = encodeKesto("sixteen chars ok", TestKey).mid(8);
        QTest::newRow("fifteen digits") << group.left(15);
        QTest::newRow("seventeen digits") << group + "0";
        QTest::newRow("one digit") << "a";
        // Digits 16 and 17 are the first byte of the second block, so one good block ahead of the
        // bad pair must not lead to a partial result.
        QTest::newRow("non-hex pair in second block") << group.left(16) + "zz" + group.mid(18);
        // Replacing the last digit keeps the length at 32, so the character alone is the cause of
        // the failure.
        QTest::newRow("blank") << group.left(31) + " ";
        // U+0661 is a decimal digit in Unicode but not a hexadecimal digit of the encoding.
        QTest::newRow("non-ascii") << group.left(31) + QChar(0x0661);
        QTest::newRow("sign") << "+" + group.mid(1);
        // Placeholder-like text in the body must reach the log as written.
        QTest::newRow("placeholders") << "%1%2" + group.mid(4);
    }
    void malformedBodiesFail()
    {
        QFETCH(QString, body);
        QCOMPARE(decodeObfuscatedUrl("kesto://" + body, TestKey), QString());
        const QString expected =
            QString("Warning: Unable to decrypt obfusacted URL (string: %1... rc: -1).")
                .arg(body.left(16));
        QCOMPARE(_log->lines(), QStringList{expected});
        // The log may show no more than the first sixteen characters of the body. Shorter bodies
        // have no rest, and since every string contains the empty string the check would fail for
        // them.
        if (body.size() > 16)
            QVERIFY(!_log->lines().first().contains(body.mid(16)));
    }

    void lineBreaksOfABodyAreEscaped()
    {
        // The body has fifteen characters, so all of it falls within the logged part. Its line
        // breaks must appear as visible escapes, or the text could pass for a log line of its own.
        QCOMPARE(decodeObfuscatedUrl("kesto://\r\n2026 LOG Info", TestKey), QString());
        QCOMPARE(_log->lines(),
                 QStringList{"Warning: Unable to decrypt obfusacted URL (string: \\r\\n2026 LOG "
                             "Info... rc: -1)."});
    }

    void wrongKeyGivesUnreadableText()
    {
        const QString text = encodeKesto("u1:pw@h/data", TestKey);
        const QString decoded = decodeObfuscatedUrl(text, "WrongKey");
        QVERIFY(decoded.startsWith("kest://"));
        QVERIFY(decoded != "kest://u1:pw@h/data");
        QVERIFY(_log->lines().isEmpty());
    }

    void keyTextComesFromInstallConfig_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("key");
        QTest::newRow("plain") << "obfuscatedUrlKey=" + TestKey << TestKey;
        // The quotes keep the comma, semicolon, blank and hash sign as part of the value.
        QTest::newRow("quoted specials") << QByteArray("obfuscatedUrlKey=\"a,b;c d#\"")
                                         << QByteArray("a,b;c d#");
    }
    void keyTextComesFromInstallConfig()
    {
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, key);
        QTemporaryDir tmp;
        const QString conf = tmp.filePath("brenmar.conf");
        QVERIFY(SkyletTest::writeAll(conf, "[kest]\n" + line + "\n"));
        InstallConfig::setConfigFile(conf);
        QCOMPARE(obfuscatedUrlKeyText(), key);
        // Without a key argument the decoder takes the key text from the configuration set above.
        QCOMPARE(decodeObfuscatedUrl(encodeKesto("h/from-config", key)),
                 QString("kest://h/from-config"));
    }

    void builtInKeyTextWithoutSetting()
    {
        InstallConfig::setConfigFile(QDir::tempPath() + "/no-such-dir-for-kest/brenmar.conf");
        QCOMPARE(obfuscatedUrlKeyText(), QByteArray("bRnK3st8"));
        QCOMPARE(decodeObfuscatedUrl(encodeKesto("h/built-in", "bRnK3st8")),
                 QString("kest://h/built-in"));
    }

    void stagedConfigLeavesTheDefault()
    {
        InstallConfig::setConfigFile(SkyletTest::IsolatedEnvironment::stageDir()
                                     + "/etc/brenmar.conf");
        // A missing file would lead to the same default key text, so without this check the test
        // would say nothing about the staged file.
        QVERIFY(QFile::exists(InstallConfig::configFile()));
        QCOMPARE(obfuscatedUrlKeyText(), QByteArray("bRnK3st8"));
    }

    void createKestUrlReadsDecodedText()
    {
        // With no readable setting the built-in key text applies, the one the text below is
        // encoded with.
        InstallConfig::setConfigFile(QDir::tempPath() + "/no-such-dir-for-kest/brenmar.conf");
        const std::unique_ptr<KestUrl> url(
            createKestUrl(encodeKesto("u1@10.0.0.5:2222/data?targetrate=40p", "bRnK3st8")));
        QVERIFY(url);
        QCOMPARE(url->host(), QString("10.0.0.5"));
        QCOMPARE(url->sshPort(), 2222);
        QCOMPARE(url->user(), QString("u1"));
        QCOMPARE(url->path(), QString("/data"));
        // The trailing "p" in "40p" is not part of the number; it sets the percent flag checked
        // next.
        QCOMPARE(url->targetRate(), 40u);
        QVERIFY(url->targetRateIsPercent());

        const std::unique_ptr<KestUrl> empty(createKestUrl("kesto://"));
        // An empty body is valid and gives a URL object without a host, unlike a malformed body,
        // which gives no object.
        QVERIFY(empty);
        QCOMPARE(empty->host(), QString());

        QVERIFY(!createKestUrl("kesto://0123"));
        // One line in total also shows that the two successful calls before it logged nothing.
        QCOMPARE(_log->lines().size(), 1);
        QVERIFY(_log->lines().first().contains("(string: 0123... rc: -1)"));
    }
};

SKYLET_TEST_MAIN(TestObfuscatedUrl)
#include "tst_obfuscatedurl.moc"
