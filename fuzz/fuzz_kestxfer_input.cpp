// Feeds arbitrary bytes to the stand-in engine's readers of outside input: as an argument list
// (split at NUL bytes) and as the text of a path-list file, of either kind.
#include <EngineOptions.h>
#include <PathList.h>

#include <QByteArray>
#include <QStringList>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QStringList arguments;
    for (const QByteArray& piece : bytes.split('\0'))
        arguments.append(QString::fromUtf8(piece));
    const Standin::EngineOptions options = Standin::parseEngineOptions(arguments);
    (void)Standin::resolveRate(options.targetRate, 1000000);
    (void)Standin::parsePathList(bytes, false);
    (void)Standin::parsePathList(bytes, true);
    return 0;
}
