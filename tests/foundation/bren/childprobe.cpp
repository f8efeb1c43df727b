// Run by tst_childprocess. "streams <file>": writes where its standard streams lead, one a line.
// "parent <file>": starts "idle" through Bren::ChildProcess, writes the child's process id and
// waits to be killed. "idle": waits to be killed.

#include <bren/ChildProcess.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>

#include <unistd.h>

namespace {

bool writeText(const QString& path, const QByteArray& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

int streams(const QString& path)
{
    QByteArray text;
    for (int fd = 0; fd < 3; ++fd)
        text += QFile::symLinkTarget(QStringLiteral("/proc/self/fd/%1").arg(fd)).toUtf8() + '\n';
    return writeText(path, text) ? 0 : 1;
}

int parent(QCoreApplication& application, const QString& path)
{
    QProcess child;
    Bren::ChildProcess::prepare(child);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("idle")});
    if (!child.waitForStarted() || !writeText(path, QByteArray::number(child.processId())))
        return 1;
    return application.exec();
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    const QString mode = arguments.value(1);
    if (mode == QLatin1String("streams"))
        return streams(arguments.value(2));
    if (mode == QLatin1String("parent"))
        return parent(application, arguments.value(2));
    if (mode == QLatin1String("idle")) {
        ::pause();
        return 0;
    }
    return 2;
}
