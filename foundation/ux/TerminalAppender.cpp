/*
 * Writes lines as UTF-8, flushing each so that a pipe shows it at once.
 */
#include "TerminalAppender.h"

#include <cstdio>

namespace Ux {
namespace Core {

void TerminalAppender::append(QString line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

} // namespace Core
} // namespace Ux
