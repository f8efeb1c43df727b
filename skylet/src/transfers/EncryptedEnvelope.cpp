#include "EncryptedEnvelope.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>

namespace Skylet {

namespace {

constexpr std::array<unsigned char, 4> ENVELOPE_TRAILER = {0xB1, 0x0B, 0xB1, 0x0B};

bool endsWithTrailer(const QString& filePath)
{
    // Non-blocking, and the type checked again on the open file: a name swapped for a FIFO
    // after the first look must not hold the check up.
    const int fd = ::open(QFile::encodeName(filePath).constData(),
                          O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    std::array<unsigned char, ENVELOPE_TRAILER.size()> tail{};
    struct stat info;
    const bool read = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)
                   && info.st_size >= off_t(tail.size())
                   && ::pread(fd, tail.data(), tail.size(), info.st_size - off_t(tail.size()))
                          == ssize_t(tail.size());
    ::close(fd);
    return read && tail == ENVELOPE_TRAILER;
}

} // namespace

bool isEncryptedEnvelope(const QString& filePath)
{
    const QFileInfo file(filePath);
    if (!file.isFile())
        return false;
    return file.suffix() == ENVELOPE_SUFFIX || endsWithTrailer(filePath);
}

bool containsEncryptedEnvelopes(const QStringList& paths)
{
    // No QDir::Hidden or QDir::System: dot entries, FIFOs, sockets and devices stay unlisted.
    const QDir::Filters filters =
        QDir::Dirs | QDir::Files | QDir::Drives | QDir::NoSymLinks | QDir::NoDotAndDotDot;
    for (const QString& path : paths) {
        const QFileInfo entry(path);
        if (entry.isFile()) {
            if (isEncryptedEnvelope(path))
                return true;
        } else if (entry.isDir()) {
            const QStringList names =
                QDir(path).entryList({QStringLiteral("*")}, filters, QDir::NoSort);
            for (const QString& name : names) {
                if (containsEncryptedEnvelopes({path + QLatin1Char('/') + name}))
                    return true;
            }
        }
    }
    return false;
}

} // namespace Skylet
