/*
 * Feeds raw bytes to parsePathList and checks both halves of its result, the error text and the
 * items. parse runs once for each row of parse_data, which holds the bytes, the pairs flag and the
 * expected outcome. Items are flattened to text, so one string list can state sources and
 * destinations together.
 */
#include "TestMain.h"

#include <PathList.h>

using namespace Standin;

class TestPathList : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parse_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("pairs");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QString>("error");
        QTest::newRow("list") << QByteArray("a\nb/c\n") << false << QStringList{"a|", "b/c|"} << QString();
        QTest::newRow("crlf") << QByteArray("a\r\nb c\r\n") << false << QStringList{"a|", "b c|"} << QString();
        QTest::newRow("no last line end") << QByteArray("a\nb") << false << QStringList{"a|", "b|"} << QString();
        // With pairs on, lines alternate between source and destination, so four lines make two
        // items.
        QTest::newRow("pairs")
            << QByteArray("s1\nd1\ns2\nd/2\n") << true << QStringList{"s1|d1", "s2|d/2"} << QString();
        QTest::newRow("utf-8")
            << QByteArray("caf\xc3\xa9\n") << false << QStringList{QString::fromUtf8("caf\xc3\xa9|")}
                               << QString();
        QTest::newRow("empty") << QByteArray() << false << QStringList{} << QString();
        // An error leaves no items at all: the complete pair s1 and d1 is dropped together with
        // the dangling s2.
        QTest::newRow("odd pairs") << QByteArray("s1\nd1\ns2\n") << true << QStringList{}
                                   << "the pair list ends without a destination";
        QTest::newRow("empty line") << QByteArray("a\n\nb\n") << false << QStringList{}
                                    << "the path list holds an empty or broken line";
        QTest::newRow("lone cr") << QByteArray("a\rb\n") << false << QStringList{}
                                 << "the path list holds an empty or broken line";
        QTest::newRow("not utf-8")
            << QByteArray("a\xff\n") << false << QStringList{} << "the path list is not UTF-8 text";
        // The length is given because a plain literal would end at the NUL; 4 covers a, NUL, b and
        // the line end.
        QTest::newRow("nul")
            << QByteArray("a\0b\n", 4) << false << QStringList{} << "the path list is not UTF-8 text";
    }

    void parse()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, pairs);
        QFETCH(QStringList, items);
        QFETCH(QString, error);
        const PathListResult result = parsePathList(text, pairs);
        QCOMPARE(result.error, error);
        QStringList got;
        // Without pairs the destination is empty, so the text ends in the bar, as in "a|".
        for (const PathItem& item : result.items)
            got.append(item.source + QLatin1Char('|') + item.destination);
        QCOMPARE(got, items);
    }
};

SKYLET_TEST_MAIN(TestPathList)
#include "tst_pathlist.moc"
