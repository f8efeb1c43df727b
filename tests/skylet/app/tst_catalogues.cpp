/*
 * Runs lupdate on a temporary copy of each translation catalogue and compares the entries before
 * and after. A JSON description from the build supplies the tool, its options, the sources and the
 * catalogues. For each catalogue, project() turns it into a project file that names the copy as
 * its one target, and readCatalogue() then reduces original and copy to lists of strings. The case
 * passes if no entry was added or dropped and none in the copy is unfinished.
 */
#include "TestMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QXmlStreamReader>

namespace {

// A catalogue's entries, each as "context | source | comment", and those not translated.
struct Catalogue
{
    // The strings in unfinished also appear in entries, in the same form.
    QStringList entries;
    QStringList unfinished;
};

// An unfinished, vanished or obsolete translation carries a type; a finished one has a text.
bool isFinished(QXmlStreamReader& reader)
{
    // The attributes must be read first, because readElementText() moves the reader past the start
    // tag. Child elements are included since plural forms are stored in them; by default they
    // would raise an error.
    const bool typed = reader.attributes().hasAttribute(QLatin1String("type"));
    return !typed && !reader.readElementText(QXmlStreamReader::IncludeChildElements).isEmpty();
}

// A file that cannot be opened gives an empty catalogue, and broken XML gives the entries read up
// to the error, with a warning. The context carries over from message to message, as it is named
// once ahead of them.
Catalogue readCatalogue(const QString& path)
{
    Catalogue catalogue;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return catalogue;
    QXmlStreamReader reader(&file);
    QString context, source, comment;
    bool finished = false;
    while (!reader.atEnd()) {
        reader.readNext();
        const QStringView name = reader.name();
        if (reader.isStartElement()) {
            if (name == QLatin1String("name")) {
                context = reader.readElementText();
            } else if (name == QLatin1String("message")) {
                // The comment is optional, so without this reset a message would inherit the one
                // before it. A message with no translation element stays unfinished.
                source = comment = QString();
                finished = false;
            } else if (name == QLatin1String("source")) {
                source = reader.readElementText();
            } else if (name == QLatin1String("comment")) {
                comment = reader.readElementText();
            } else if (name == QLatin1String("translation")) {
                finished = isFinished(reader);
            }
        } else if (reader.isEndElement() && name == QLatin1String("message")) {
            // The entry is put together at the end tag, once all its parts are known. Without a
            // comment it ends in " | ".
            const QString entry = context + " | " + source + " | " + comment;
            catalogue.entries << entry;
            if (!finished)
                catalogue.unfinished << entry;
        }
    }
    if (reader.hasError())
        qWarning("%s: %s", qPrintable(path), qPrintable(reader.errorString()));
    return catalogue;
}

// This tests membership and does not count: taking [a] from [a, b, b] leaves [b, b], and taking
// [b] leaves [a].
QStringList without(QStringList list, const QStringList& taken)
{
    list.removeIf([&taken](const QString& entry) { return taken.contains(entry); });
    return list;
}

// A missing or non-array value gives an empty list.
QStringList strings(const QJsonValue& value)
{
    return value.toVariant().toStringList();
}

} // namespace

// The build's catalogue update (skyletcore_lupdate) run over a copy of each catalogue must change
// nothing: a text of the code that the catalogue lacks would stay in English, an entry that the
// update cannot find in the code any more would lose its translation, and an unfinished one shows
// English.
class TestCatalogues : public QObject
{
    Q_OBJECT

    QJsonObject _update;

    // The update's project, as the build describes it, writing into catalogue.
    QByteArray project(const QString& catalogue) const
    {
        // The project file lies in a temporary folder, so relative paths are made absolute against
        // the build's base first.
        const QDir base(_update.value("base").toString());
        QJsonArray sources;
        for (const QString& source : strings(_update.value("sources"))) {
            const QString path = base.absoluteFilePath(source);
            // The build's own bookkeeping files and what is not generated yet are not sources.
            if (QFileInfo(path).isFile())
                sources << path;
        }
        return QJsonDocument(QJsonObject{
                                 {"projectFile", base.absoluteFilePath("CMakeLists.txt")},
                                 {"includePaths", _update.value("includePaths")},
                                 {"sources", sources},
                                 {"translations", QJsonArray{catalogue}},
                             })
            .toJson();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QFile description(QStringLiteral(SKYLET_CATALOGUE_UPDATE));
        // The later cases read all their input from this description, so a missing file, bad JSON
        // or a tool that cannot be run stops the test here.
        QVERIFY(description.open(QIODevice::ReadOnly));
        QJsonParseError error;
        _update = QJsonDocument::fromJson(description.readAll(), &error).object();
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
        QVERIFY(QFileInfo(_update.value("lupdate").toString()).isExecutable());
    }

    void theUpdateChangesNothing_data()
    {
        QTest::addColumn<QString>("catalogue");
        for (const QString& catalogue : strings(_update.value("catalogues")))
            QTest::newRow(qPrintable(QFileInfo(catalogue).fileName())) << catalogue;
    }
    void theUpdateChangesNothing()
    {
        QFETCH(QString, catalogue);
        QTemporaryDir dir;
        const QString copy = dir.filePath(QFileInfo(catalogue).fileName());
        const QString projectFile = dir.filePath("project.json");
        // lupdate writes into the catalogue it is given, so it gets a copy and the original stays
        // as the reference.
        QVERIFY(QFile::copy(catalogue, copy));
        QFile written(projectFile);
        QVERIFY(written.open(QIODevice::WriteOnly));
        written.write(project(copy));
        // Closing flushes the project to disk before another process reads it.
        written.close();

        QProcess lupdate;
        // Errors are merged into the normal output so that the failure message below shows both.
        lupdate.setProcessChannelMode(QProcess::MergedChannels);
        lupdate.start(_update.value("lupdate").toString(),
                      QStringList{"-project", projectFile} + strings(_update.value("options")));
        QVERIFY(lupdate.waitForFinished(120000));
        const QByteArray output = lupdate.readAll();
        QVERIFY2(lupdate.exitStatus() == QProcess::NormalExit && lupdate.exitCode() == 0,
                 output.constData());

        const Catalogue before = readCatalogue(catalogue);
        const Catalogue after = readCatalogue(copy);
        // Two empty lists would compare as equal, so an original that cannot be read has to fail
        // here.
        QVERIFY(!before.entries.isEmpty());
        // A text new in the code appears in the copy alone and is reported as added. One that
        // lupdate removes is reported as dropped, while one that it keeps but marks as vanished is
        // still an entry and is reported as unfinished.
        const QStringList added = without(after.entries, before.entries);
        const QStringList dropped = without(before.entries, after.entries);
        QVERIFY2(added.isEmpty(), qPrintable("added:\n" + added.join('\n')));
        QVERIFY2(dropped.isEmpty(), qPrintable("dropped:\n" + dropped.join('\n')));
        QVERIFY2(after.unfinished.isEmpty(),
                 qPrintable("unfinished:\n" + after.unfinished.join('\n')));
    }
};

SKYLET_TEST_MAIN(TestCatalogues)
#include "tst_catalogues.moc"
