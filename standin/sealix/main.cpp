// Stands in for the companion application Sealix, which cannot be installed here. It shows no
// window and writes nothing but its record; tests steer it through SEALIX_STANDIN_* variables.

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QThread>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

const QString EnvelopeSuffix = QStringLiteral(".brenmar-env");

int number(const char* variable, int defaultValue)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(variable, &ok);
    return ok ? value : defaultValue;
}

// The list named after -file-list: UTF-8, one path a line; no list gives no lines.
QStringList listedPaths(const QStringList& arguments)
{
    const qsizetype at = arguments.indexOf(QStringLiteral("-file-list"));
    if (at < 0 || at + 1 >= arguments.size())
        return {};
    QFile list(arguments.at(at + 1));
    if (!list.open(QIODevice::ReadOnly))
        return {};
    QStringList paths;
    for (const QByteArray& line : list.readAll().split('\n')) {
        if (!line.isEmpty())
            paths.append(QString::fromUtf8(line));
    }
    return paths;
}

QString streamTarget(int fd)
{
    return QFile::symLinkTarget(QStringLiteral("/proc/self/fd/%1").arg(fd));
}

// One write on an append-only descriptor, so that runs started together keep their lines whole.
void appendRecord(const QStringList& arguments, const QStringList& paths)
{
    const QByteArray file = qgetenv("SEALIX_STANDIN_RECORD");
    if (file.isEmpty())
        return;
    QJsonObject record;
    record.insert(QStringLiteral("argv"), QJsonArray::fromStringList(arguments));
    record.insert(QStringLiteral("list"), QJsonArray::fromStringList(paths));
    record.insert(QStringLiteral("stdio"),
                  QJsonArray::fromStringList({streamTarget(0), streamTarget(1), streamTarget(2)}));
    const QByteArray line = QJsonDocument(record).toJson(QJsonDocument::Compact) + '\n';
    const int fd = ::open(file.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    if (::write(fd, line.constData(), size_t(line.size())) != line.size())
        std::perror("brenmarsealix: record");
    ::close(fd);
}

// What the real application leaves behind after decrypting: the file under its plain name.
void unpackEnvelopes(const QStringList& paths)
{
    for (const QString& path : paths) {
        if (path.endsWith(EnvelopeSuffix)) {
            const QString plain = path.chopped(EnvelopeSuffix.size());
            ::rename(QFile::encodeName(path).constData(), QFile::encodeName(plain).constData());
        }
    }
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments().mid(1);
    const QStringList paths = listedPaths(arguments);
    appendRecord(arguments, paths);
    QThread::msleep(ulong(qMax(0, number("SEALIX_STANDIN_DELAY_MS", 0))));
    if (qEnvironmentVariableIntValue("SEALIX_STANDIN_DECRYPT") == 1)
        unpackEnvelopes(paths);
    return number("SEALIX_STANDIN_EXIT", 0);
}
