/*
 * Checks which icon the provider picks for a transfer by comparing rendered pixels with what
 * QFileIconProvider gives for a folder, a plain file and a text file. Each row of the data table
 * builds a real transfer through the factory, may swap the paths in its request, and then asks for
 * the icon. The reference text file and the album folder are written in initTestCase, so the other
 * tests rely on it having run. Two further tests delete the transfer, or the engine object inside
 * it, under a living provider and expect a null icon.
 */
#include "TestFiles.h"
#include "TestMain.h"

#include <desktop/TransferIconProvider.h>

#include <kest/KestRequest.h>
#include <transfer/FileTransferFactory.h>

#include <QFileIconProvider>

#include <memory>

using Brenmar::Transfer::KestFileTransfer;
using Skylet::TransferIconProvider;

namespace {

// QIcon has no comparison of its own, so icons are compared as images of one size. The conversion
// gives both sides the same pixel format, because QImage can call equal pictures different when
// their formats differ.
QImage picture(const QIcon& icon)
{
    return icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
}

QVariantList pathList(const QStringList& sources)
{
    QVariantList paths;
    for (const QString& source : sources)
        paths.append(QVariantMap{{Bren::Kest::PathSourceKey, source},
                                 {Bren::Kest::PathDestinationKey, QString()}});
    return paths;
}

} // namespace

class TestTransferIconProvider : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        _local = QDir::homePath() + "/local";
        QVERIFY(QDir().mkpath(_local + "/album"));
        QVERIFY(SkyletTest::writeAll(_local + "/real.txt", "text"));
        // If both reference icons looked alike, the comparisons below would pass whichever of the
        // two the provider chose.
        QVERIFY(picture(folderIcon()) != picture(txtIcon()));
    }

    void icon_data()
    {
        QTest::addColumn<QStringList>("sources");
        QTest::addColumn<QString>("destination");
        // Paths put into the request in place of those the sources give; "-" keeps those.
        QTest::addColumn<QStringList>("paths");
        // One of "null", "folder" and "file"; any other word ends in the text file branch of
        // icon().
        QTest::addColumn<QString>("expected");

        const QString album = QDir::homePath() + "/local/album";
        const QString remote = "kest://ann@h.example/";
        const QStringList keep{"-"};
        QTest::newRow("download of a text file")
                << QStringList{remote + "dir/notes.txt"} << _local << keep << "txt";
        QTest::newRow("download of a folder") << QStringList{remote + "dir/photos/"} << _local << keep
                                              << "folder";
        // The album path has no trailing slash, unlike the remote folder above, so it is a folder
        // by what is on disk and not by its spelling.
        QTest::newRow("upload of a local folder") << QStringList{album} << remote + "in" << keep
                                                  << "folder";
        QTest::newRow("upload of a file url") << QStringList{"file://" + _local + "/real.txt"}
                                              << remote + "in" << keep << "txt";
        QTest::newRow("first path decides")
                << QStringList{remote + "a/notes.txt", remote + "b/"} << _local << keep << "txt";
        QTest::newRow("no paths") << QStringList{remote + "dir/notes.txt"} << _local << QStringList{}
                                  << "null";

        // Paths as a request may carry them, with their scheme.
        const QStringList download{remote + "x"};
        QTest::newRow("kest url of a folder") << download << _local << QStringList{"kest://" + album}
                                              << "folder";
        QTest::newRow("keste url of a folder") << download << _local << QStringList{"keste://" + album}
                                               << "folder";
        QTest::newRow("file url of a folder") << download << _local << QStringList{"file://" + album}
                                              << "folder";
        QTest::newRow("kest url of a text file")
                << download << _local << QStringList{"kest://h.example/notes.txt"} << "txt";
        // What follows the scheme is an existing folder, so a cut scheme would give the folder
        // icon. The plain file icon shows that the text was left whole.
        QTest::newRow("kesto url keeps its scheme")
                << download << _local << QStringList{"kesto://" + album} << "file";
        QTest::newRow("scheme cut is case-sensitive")
                << download << _local << QStringList{"KEST://" + album} << "file";
    }
    void icon()
    {
        QFETCH(QStringList, sources);
        QFETCH(QString, destination);
        QFETCH(QStringList, paths);
        QFETCH(QString, expected);
        std::unique_ptr<KestFileTransfer> fileTransfer(made(sources, destination));
        QVERIFY(fileTransfer);
        // The list holding "-" differs from an empty list, which really puts a request without
        // paths into the transfer.
        if (paths != QStringList{"-"}) {
            Bren::Kest::KestRequest request = fileTransfer->request();
            request.setPaths(pathList(paths));
            fileTransfer->setRequest(request);
        }

        const QIcon icon = TransferIconProvider(fileTransfer.get()).icon();

        if (expected == "null")
            QVERIFY(icon.isNull());
        else if (expected == "folder")
            QCOMPARE(picture(icon), picture(folderIcon()));
        else if (expected == "file")
            QCOMPARE(picture(icon), picture(QFileIconProvider().icon(QFileIconProvider::File)));
        else
            QCOMPARE(picture(icon), picture(txtIcon()));
    }

    void fileTransferDeleted()
    {
        auto* fileTransfer = made({"kest://h.example/dir/notes.txt"}, _local);
        QVERIFY(fileTransfer);
        TransferIconProvider provider(fileTransfer);
        // A first icon that is not null shows that the null one below comes from the deletion.
        QVERIFY(!provider.icon().isNull());
        delete fileTransfer;
        QVERIFY(provider.icon().isNull());
    }

    void engineObjectDeleted()
    {
        std::unique_ptr<KestFileTransfer> fileTransfer(made({"kest://h.example/notes.txt"}, _local));
        QVERIFY(fileTransfer);
        TransferIconProvider provider(fileTransfer.get());
        // The file transfer itself stays alive here, so a provider that checked that pointer alone
        // would go on to use a deleted engine object.
        delete fileTransfer->kesttransfer();
        QVERIFY(provider.icon().isNull());
    }

private:
    // The caller owns the result. It is null when the factory gives nothing or another type of
    // transfer, so each test verifies it before use.
    static KestFileTransfer* made(const QStringList& sources, const QString& destination)
    {
        return qobject_cast<KestFileTransfer*>(
                Brenmar::Transfer::createFileTransfer(sources, destination, {}));
    }
    static QIcon folderIcon() { return QFileIconProvider().icon(QFileIconProvider::Folder); }
    QIcon txtIcon() const { return QFileIconProvider().icon(QFileInfo(_local + "/real.txt")); }

    QString _local;
};

SKYLET_TEST_MAIN(TestTransferIconProvider)
#include "tst_transfericonprovider.moc"
