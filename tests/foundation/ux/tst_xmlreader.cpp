#include "TestMain.h"

#include <ux/IXmlDeserializer.h>
#include <ux/IXmlReaderDelegate.h>
#include <ux/XmlReader.h>

#include <QHash>

using namespace Ux::Xml;

namespace {

QString attributesText(const QXmlStreamAttributes& attributes)
{
    QStringList items;
    for (const QXmlStreamAttribute& a : attributes)
        items << a.name().toString() + "=" + a.value().toString();
    return items.join(",");
}

// Writes every call into a shared log. For a child element it answers what `choices` names
// (by local name), itself otherwise; an entry of null ignores that child.
class Recorder : public IXmlDeserializer
{
public:
    Recorder(const QString& tag, QStringList* log) : _tag(tag), _log(log) {}

    QHash<QString, IXmlDeserializer*> choices;

    IXmlDeserializer* deserializerForElement(XmlReader*, QStringView, QStringView name,
                                             const QXmlStreamAttributes&) override
    {
        _log->append(_tag + ".ask " + name.toString());
        return choices.value(name.toString(), this);
    }
    void endElement(XmlReader*, QStringView namespaceUri, QStringView name) override
    {
        _log->append(_tag + ".end " + namespaceUri.toString() + "|" + name.toString());
    }
    void startElement(XmlReader*, const QXmlStreamAttributes& attributes) override
    {
        _log->append(_tag + ".start " + attributesText(attributes));
    }
    void characters(XmlReader*, QStringView text) override
    {
        _log->append(_tag + ".chars '" + text.toString() + "'");
    }

private:
    QString _tag;
    QStringList* _log;
};

class Delegate : public IXmlReaderDelegate
{
public:
    explicit Delegate(QStringList* log) : _log(log) {}

    IXmlDeserializer* root = nullptr;
    QXmlStreamReader::Error error = QXmlStreamReader::NoError;
    QString errorString;

    IXmlDeserializer* deserializerForElement(XmlReader*, QStringView namespaceUri,
                                             QStringView name,
                                             const QXmlStreamAttributes& attributes) override
    {
        _log->append("top " + namespaceUri.toString() + "|" + name.toString() + " "
                     + attributesText(attributes));
        return root;
    }
    void readerDidFinish(XmlReader*) override { _log->append("finish"); }
    void readerDidFail(XmlReader*, QXmlStreamReader::Error e, const QString& text) override
    {
        _log->append("fail");
        error = e;
        errorString = text;
    }

private:
    QStringList* _log;
};

// One document read in the given pieces; the log of every call and whether each read succeeded.
struct Run
{
    QStringList log;
    QList<bool> results;
};

enum RootChoice { Unclaimed, SelfClaiming, SkipsChild, HandsOffItem };

Run readPieces(const QList<QByteArray>& pieces, RootChoice choice)
{
    Run run;
    Recorder root("root", &run.log);
    Recorder item("item", &run.log);
    Delegate delegate(&run.log);
    if (choice != Unclaimed)
        delegate.root = &root;
    if (choice == SkipsChild)
        root.choices.insert("skip", nullptr);
    if (choice == HandsOffItem)
        root.choices.insert("item", &item);
    XmlReader reader;
    reader.setDelegate(&delegate);
    for (const QByteArray& piece : pieces) {
        reader.addData(piece);
        run.results << reader.read();
    }
    return run;
}

} // namespace

class TestXmlReader : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void documents_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<int>("choice");
        QTest::addColumn<QStringList>("log");

        QTest::newRow("unclaimed root")
            << QByteArray("<r a='1'><c>text<g/></c></r>") << int(Unclaimed)
            << QStringList{"top |r a=1"};
        QTest::newRow("self-claiming root")
            << QByteArray("<?xml version='1.0'?><!-- note -->"
                          "<r a='1' b='2'>t1<c x='y'>t2</c> <d/></r>")
            << int(SelfClaiming)
            << QStringList{"top |r a=1,b=2", "root.start a=1,b=2", "root.chars 't1'", "root.ask c",
                           "root.chars 't2'", "root.end |c", "root.chars ' '", "root.ask d",
                           "root.end |d", "root.end |r", "finish"};
        QTest::newRow("ignored child hides its content")
            << QByteArray("<r><skip>x<g>y<h/></g></skip><k>z</k></r>") << int(SkipsChild)
            << QStringList{"top |r ", "root.start ", "root.ask skip", "root.ask k",
                           "root.chars 'z'", "root.end |k", "root.end |r", "finish"};
        QTest::newRow("child handed to another")
            << QByteArray("<r><item id='7'>v<sub/></item>w</r>") << int(HandsOffItem)
            << QStringList{"top |r ", "root.start ", "root.ask item", "item.start id=7",
                           "item.chars 'v'", "item.ask sub", "item.end |sub", "item.end |item",
                           "root.chars 'w'", "root.end |r", "finish"};
        QTest::newRow("namespaces and cdata")
            << QByteArray("<r xmlns='urn:x' xmlns:p='urn:p'><p:c><![CDATA[<a&b>]]></p:c>&amp;</r>")
            << int(SelfClaiming)
            << QStringList{"top urn:x|r ", "root.start ", "root.ask c", "root.chars '<a&b>'",
                           "root.end urn:p|c", "root.chars '&'", "root.end urn:x|r", "finish"};
    }
    void documents()
    {
        QFETCH(QByteArray, document);
        QFETCH(int, choice);
        QFETCH(QStringList, log);
        const Run run = readPieces({document}, RootChoice(choice));
        QCOMPARE(run.log, log);
        QCOMPARE(run.results, QList<bool>{true});
    }

    // The parser may cut text tokens differently, so compare text joined per element.
    void anySplitGivesTheSameCalls()
    {
        const QByteArray document =
            "<r a='1'>one<c>two<skip>no</skip></c><item id='2'>three</item> </r>";
        const Run whole = readPieces({document}, HandsOffItem);
        for (int cut = 1; cut < document.size(); ++cut) {
            const Run split = readPieces({document.left(cut), document.mid(cut)}, HandsOffItem);
            QCOMPARE(split.results, (QList<bool>{true, true}));
            QStringList merged;
            for (const QString& entry : split.log) {
                const bool text = entry.contains(".chars '");
                if (text && !merged.isEmpty() && merged.last().startsWith(entry.section(' ', 0, 0))
                    && merged.last().contains(".chars '")) {
                    merged.last().chop(1);
                    merged.last() += entry.section('\'', 1, -2) + "'";
                } else {
                    merged << entry;
                }
            }
            QCOMPARE(merged, whole.log);
        }
    }

    void prematureEndIsNoFailure()
    {
        const Run run = readPieces({"<r><c>par", "tial</c>"}, SelfClaiming);
        QCOMPARE(run.results, (QList<bool>{true, true}));
        QVERIFY(!run.log.contains("fail"));
        QVERIFY(!run.log.contains("finish"));
    }

    void brokenDocuments_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<int>("error");
        QTest::newRow("mismatched end tag")
            << QByteArray("<r><c>x</d></r>") << int(QXmlStreamReader::NotWellFormedError);
        QTest::newRow("second root")
            << QByteArray("<r/><r/>") << int(QXmlStreamReader::NotWellFormedError);
        QTest::newRow("undefined entity")
            << QByteArray("<r>&nope;</r>") << int(QXmlStreamReader::NotWellFormedError);
        QTest::newRow("garbage")
            << QByteArray("\x01\x02<<") << int(QXmlStreamReader::NotWellFormedError);
    }
    void brokenDocuments()
    {
        QFETCH(QByteArray, document);
        QFETCH(int, error);
        QStringList log;
        Recorder root("root", &log);
        Delegate delegate(&log);
        delegate.root = &root;
        XmlReader reader;
        reader.setDelegate(&delegate);
        reader.addData(document);
        QVERIFY(!reader.read());
        QCOMPARE(log.count("fail"), 1);
        QCOMPARE(int(delegate.error), error);

        QXmlStreamReader plain(document);
        while (!plain.atEnd())
            plain.readNext();
        QCOMPARE(delegate.errorString, plain.errorString());
    }

    void delegateThatClaimsTheRootItselfIsNotStarted()
    {
        struct Both : Recorder, Delegate
        {
            explicit Both(QStringList* log) : Recorder("both", log), Delegate(log)
            {
                root = this;
            }
        };
        QStringList log;
        Both both(&log);
        XmlReader reader;
        reader.setDelegate(&both);
        reader.addData("<r><c/></r>");
        QVERIFY(reader.read());
        QCOMPARE(log, (QStringList{"top |r ", "both.ask c", "both.end |c", "both.end |r",
                                   "finish"}));
    }

    void withoutDelegateNothingIsClaimed()
    {
        XmlReader reader;
        reader.addData("<r><c>x</c></r>");
        QVERIFY(reader.read());
        XmlReader broken;
        broken.addData("<r></c>");
        QVERIFY(!broken.read());
    }
};

SKYLET_TEST_MAIN(TestXmlReader)
#include "tst_xmlreader.moc"
