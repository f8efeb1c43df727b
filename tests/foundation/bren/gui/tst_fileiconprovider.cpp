/*
 * Compares the icons of FileIconProvider, pixel by pixel, with those a plain QFileIconProvider
 * gives, and checks what a lookup leaves on disk. Where the temporary folder matters, a
 * FolderEvents watch starts just before the lookup and is read just after it, so its list holds
 * what happened during that call and nothing earlier. The tests share the scratch folder made in
 * initTestCase. They need a temporary folder that nothing else writes to, since its whole contents
 * are compared with an empty list.
 */
#include "TestFiles.h"
#include "TestMain.h"

#include <bren/gui/FileIconProvider.h>

#include <QRegularExpression>

#include <sys/inotify.h>
#include <unistd.h>

using Bren::Gui::FileIconProvider;

namespace {

// The picture an icon shows, comparable pixel for pixel; null for a null icon.
QImage picture(const QIcon& icon)
{
    // Images of different formats compare unequal even when they look the same, so both sides are
    // brought to one format first.
    return icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Records which files come and go in a folder. The kernel queues the events as the calls
// happen, so reading them after a call returns sees all that the call did.
class FolderEvents
{
public:
    // Without IN_NONBLOCK the last read in take() would wait for a further event instead of
    // returning -1 on an empty queue.
    explicit FolderEvents(const QString& folder) : _fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        ::inotify_add_watch(_fd, QFile::encodeName(folder).constData(), IN_CREATE | IN_DELETE);
    }
    // Closing the descriptor also drops the watch that hangs on it.
    ~FolderEvents() { ::close(_fd); }
    // A copy would close the same descriptor a second time.
    FolderEvents(const FolderEvents&) = delete;
    FolderEvents& operator=(const FolderEvents&) = delete;

    // "created NAME" and "deleted NAME", in order.
    QStringList take()
    {
        // Drains the queue: a second call returns just the events that came after the first.
        QStringList events;
        // The bytes are read as inotify_event records, so the buffer needs their alignment.
        alignas(inotify_event) char buffer[8192];
        ssize_t length;
        // One read returns as many whole records as fit; the loop goes on until the queue is
        // empty.
        while ((length = ::read(_fd, buffer, sizeof buffer)) > 0) {
            for (char* at = buffer; at < buffer + length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                events.append(QString(event->mask & IN_CREATE ? "created " : "deleted ")
                              + QFile::decodeName(event->name));
                // Records differ in length: a 16-byte header, then len bytes of name with its zero
                // padding. With len 16 the next record starts 32 bytes on.
                at += sizeof(inotify_event) + event->len;
            }
        }
        return events;
    }

private:
    int _fd;
};

QStringList entries(const QString& folder)
{
    // Hidden and system entries count too, so a leftover dot file is noticed. Dropping "." and
    // ".." makes an empty folder give an empty list.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

QString temporaryName(const QString& suffix)
{
    // The pattern has no anchors of its own; the caller adds them. The suffix is escaped because a
    // row may hold characters that mean something in a regular expression.
    return "brenmarweb_[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\."
           + QRegularExpression::escape(suffix);
}

} // namespace

class TestFileIconProvider : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        _scratch = QDir::homePath() + "/scratch";
        QVERIFY(QDir().mkpath(_scratch));
        // inotify cannot watch a folder that does not exist, and the tests count on this one being
        // used.
        QVERIFY(QDir(QDir::tempPath()).exists());
    }

    void typeIcons_data()
    {
        QTest::addColumn<QFileIconProvider::IconType>("type");
        QTest::newRow("computer") << QFileIconProvider::Computer;
        QTest::newRow("desktop") << QFileIconProvider::Desktop;
        QTest::newRow("trashcan") << QFileIconProvider::Trashcan;
        QTest::newRow("network") << QFileIconProvider::Network;
        QTest::newRow("drive") << QFileIconProvider::Drive;
        QTest::newRow("folder") << QFileIconProvider::Folder;
        QTest::newRow("file") << QFileIconProvider::File;
    }
    void typeIcons()
    {
        QFETCH(QFileIconProvider::IconType, type);
        QCOMPARE(picture(FileIconProvider().icon(type)), picture(QFileIconProvider().icon(type)));
    }

    // Names that need no file: the type alone, or the folder, gives the icon.
    void iconsWithoutTemporaryFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("folder");
        QTest::newRow("no suffix") << "README" << false;
        // QFileInfo takes the suffix from behind the last dot, which here is empty, as it is for a
        // name without a dot.
        QTest::newRow("ending in a dot") << "report." << false;
        QTest::newRow("folder") << "photos" << true;
        QTest::newRow("folder with a suffix") << "photos.2024" << true;
    }
    void iconsWithoutTemporaryFile()
    {
        QFETCH(QString, name);
        QFETCH(bool, folder);
        const QString path = _scratch + "/" + name;
        // Only a folder on disk is known as one; the file names stay without a file.
        if (folder)
            QVERIFY(QDir().mkpath(path));
        FolderEvents events(QDir::tempPath());

        const QIcon icon = FileIconProvider().icon(QFileInfo(path));

        QCOMPARE(events.take(), QStringList());
        const auto type = folder ? QFileIconProvider::Folder : QFileIconProvider::File;
        QVERIFY(!icon.isNull());
        QCOMPARE(picture(icon), picture(QFileIconProvider().icon(type)));
    }

    // The icon is what a plain provider gives for a real file of the type.
    void iconsOfTypes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("text") << "notes.txt" << "txt";
        // Only the part behind the last dot counts, so the expected type is gz, not tar.gz.
        QTest::newRow("two dots") << "archive.tar.gz" << "gz";
        QTest::newRow("hidden file") << ".profile" << "profile";
        // Nothing makes the folder "missing", so the icon can come from the name alone.
        QTest::newRow("name that does not exist") << "missing/picture.png" << "png";
        QTest::newRow("markup and blanks") << "x.<b> \"a\"; b" << "<b> \"a\"; b";
    }
    void iconsOfTypes()
    {
        QFETCH(QString, name);
        QFETCH(QString, suffix);
        // Made before the watch starts and outside the watched folder, so it adds no event.
        const QString real = _scratch + "/real." + suffix;
        QVERIFY(SkyletTest::writeAll(real, QByteArray()));
        FolderEvents events(QDir::tempPath());

        const QIcon icon = FileIconProvider().icon(QFileInfo(_scratch + "/" + name));

        const QStringList seen = events.take();
        QCOMPARE(seen.size(), 2);
        // The name is captured so that the deletion can be checked to concern the very file that
        // was created.
        const QRegularExpression made("^created (" + temporaryName(suffix) + ")$");
        const QRegularExpressionMatch creation = made.match(seen.at(0));
        QVERIFY2(creation.hasMatch(), qPrintable(seen.at(0)));
        QCOMPARE(seen.at(1), "deleted " + creation.captured(1));
        QCOMPARE(entries(QDir::tempPath()), QStringList());
        QVERIFY(!icon.isNull());
        QCOMPARE(picture(icon), picture(QFileIconProvider().icon(QFileInfo(real))));
    }

    // A name too long for the file system: no file, a null icon and the debug line.
    void suffixTooLong()
    {
        // Common Linux file systems allow 255 bytes in a name; the suffix alone has 300.
        const QString name = "x." + QString(300, 'a');
        FolderEvents events(QDir::tempPath());
        // Has to come before the call. The test also fails if the message never appears.
        QTest::ignoreMessage(QtDebugMsg, "error: failed to open temp file for icon retrieval");

        const QIcon icon = FileIconProvider().icon(QFileInfo(_scratch + "/" + name));

        QVERIFY(icon.isNull());
        QCOMPARE(events.take(), QStringList());
        QCOMPARE(entries(QDir::tempPath()), QStringList());
    }

    // Without the temporary folder the file goes into the home's .tmp, made for it.
    void homeFolderInPlaceOfMissingTemp()
    {
        const QByteArray temp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(QDir::homePath() + "/no-such-folder"));
        const QString fallback = QDir::homePath() + "/.tmp";
        // The folder must be absent beforehand, or its presence afterwards would not show that the
        // call made it.
        QVERIFY(!QFileInfo::exists(fallback));

        const QIcon icon = FileIconProvider().icon(QFileInfo(_scratch + "/notes.txt"));

        // Restored before the checks: a failing QVERIFY returns at once and would leave later code
        // with the wrong folder.
        qputenv("TMPDIR", temp);
        QVERIFY(!icon.isNull());
        QVERIFY(QFileInfo(fallback).isDir());
        QCOMPARE(entries(fallback), QStringList());
        QVERIFY(!QFileInfo::exists(QDir::homePath() + "/no-such-folder"));
    }

private:
    QString _scratch;
};

SKYLET_TEST_MAIN(TestFileIconProvider)
#include "tst_fileiconprovider.moc"
