// Stands in for xdg-open in tests: opens nothing, appends its arguments as one JSON array line
// to the file named by SKYLET_STUB_VIEWER_CALLS and exits 0.

#include <QJsonArray>
#include <QJsonDocument>
#include <QString>

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char* argv[])
{
    const char* calls = std::getenv("SKYLET_STUB_VIEWER_CALLS");
    if (!calls)
        return 1;
    QJsonArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const QByteArray line = QJsonDocument(arguments).toJson(QJsonDocument::Compact) + '\n';
    // One write on an append-only descriptor, so that viewers started together keep their lines
    // whole.
    const int fd = ::open(calls, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return 1;
    const bool written = ::write(fd, line.constData(), size_t(line.size())) == line.size();
    ::close(fd);
    return written ? 0 : 1;
}
