/*
 * Checks how a management message is put into bytes and what of it reaches the log. The tests fill
 * a KestmgrMessage, write it to a memory buffer through one helper and compare the exact result: a
 * version line, Type ahead of the other fields, then an empty line. Because line breaks frame the
 * protocol, names or values that contain framing characters must stop the write altogether. Secret
 * fields must go out in full but stay out of the log.
 */
#include "TestMain.h"

#include "LogRecorder.h"

#include <kest/KestmgrMessage.h>
#include <kest/KestmgrVocabulary.h>

#include <QBuffer>

using namespace Bren::Kest::Mgr;
using SkyletTest::LogRecorder;

namespace {

// Returns what write() put into a fresh buffer, so an empty result means that not even the header
// was written. Pass ok to tell a refusal apart; without it the result of write() is dropped.
QByteArray written(const KestmgrMessage& message, bool* ok = nullptr)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    const bool result = message.write(&buffer);
    if (ok)
        *ok = result;
    return buffer.data();
}

} // namespace

class TestKestmgrMessage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void newMessageIsEmpty()
    {
        KestmgrMessage message;
        QCOMPARE(message.type(), QString());
        QCOMPARE(message.value(FIELD_USERSTR), QString());
        QVERIFY(message.value(FIELD_USERSTR).isEmpty());
        // Even without a type or fields, the version line and the closing empty line are written,
        // with version 0 as the default.
        QCOMPARE(written(message), QByteArray("KESTMGR 0\n\n"));
    }

    void typeFirstThenInsertionOrder()
    {
        KestmgrMessage message;
        message.setVersion(2);
        message.setField(FIELD_RATE, "100");
        message.setField(FIELD_MINRATE, "10");
        message.setType(TYPE_RATE);
        message.setField(FIELD_PRIORITY, "1");
        // Setting a field again replaces its value but keeps its place: Rate is written as 200 and
        // still comes before MinRate. Type was set third and is written first.
        message.setField(FIELD_RATE, "200");
        QCOMPARE(message.value(FIELD_RATE), QString("200"));
        QCOMPARE(message.type(), QString("RATE"));
        QCOMPARE(written(message),
                 QByteArray("KESTMGR 2\nType: RATE\nRate: 200\nMinRate: 10\nPriority: 1\n\n"));
    }

    void valuesAreWrittenAsUtf8()
    {
        KestmgrMessage message;
        message.setVersion(2);
        message.setType(TYPE_QUERYRSP);
        // The colon and blank inside the value must pass unchanged, as they do not break the
        // framing; U+00E4 becomes the two bytes C3 A4.
        message.setField(FIELD_PASSWORD, QStringLiteral("p\u00e4ss: word"));
        QCOMPARE(written(message),
                 QByteArray("KESTMGR 2\nType: QUERYRSP\nPassword: p\xc3\xa4ss: word\n\n"));
    }

    void framingCharactersRefuseTheMessage_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        // Unchecked, this value would close the message early and append a complete CANCEL
        // message.
        QTest::newRow("LF in value") << "Password" << "x\n\nKESTMGR 2\nType: CANCEL";
        QTest::newRow("CR in value") << "Token" << "abc\rdef";
        // The length is given because the text would otherwise end at the NUL.
        QTest::newRow("NUL in value") << "Cookie" << QString::fromUtf8("ab\0cd", 5);
        // Names need the same check as values: this one would be written as a line "Rate" followed
        // by "Type: CANCEL".
        QTest::newRow("LF in name") << "Rate\nType" << "CANCEL";
    }

    void framingCharactersRefuseTheMessage()
    {
        QFETCH(QString, name);
        QFETCH(QString, value);
        LogRecorder log;
        KestmgrMessage message;
        message.setVersion(2);
        message.setType(TYPE_QUERYRSP);
        message.setField(name, value);
        // Starts as true so that the check below passes only if write() really reported a failure.
        bool ok = true;
        QCOMPARE(written(message, &ok), QByteArray());
        QVERIFY(!ok);
        QCOMPARE(log.lines().size(), 1);
        QVERIFY(log.lines().first().startsWith("Error: "));
        // The error line must not quote the rejected value, which may be a password or token.
        QVERIFY(!log.contains(value));
        QVERIFY(!log.contains("Sending data"));
    }

    void secretsStayOutOfTheLog()
    {
        LogRecorder log;
        KestmgrMessage message;
        message.setVersion(2);
        message.setType(TYPE_QUERYRSP);
        message.setField(FIELD_QUERY, "PASSWORD");
        message.setField(FIELD_PASSWORD, "s3cret-pw");
        message.setField(FIELD_TOKEN, "s3cret-token");
        message.setField(FIELD_COOKIE, "s3cret-cookie");
        // Confirms that the secret is really sent, so the log check below cannot pass just because
        // the field was lost.
        QVERIFY(written(message).contains("s3cret-cookie"));
        // The secret fields vanish with their whole lines. The Query line stays although its value
        // is PASSWORD, so the choice depends on the field name and not on the value.
        QCOMPARE(log.lines(),
                 QStringList{"Debug: Sending data on KESTMGR channel:\nKESTMGR 2\nType: "
                             "QUERYRSP\nQuery: PASSWORD\n\n"});
    }
};

SKYLET_TEST_MAIN(TestKestmgrMessage)
#include "tst_kestmgrmessage.moc"
