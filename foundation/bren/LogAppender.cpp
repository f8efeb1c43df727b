#include "LogAppender.h"

#include <bm/bm_log.h>

#include <atomic>

namespace Bren {
namespace Core {

namespace {

std::atomic_bool writerStarted{false};

} // namespace

void LogAppender::append(QString line)
{
    bm_log("%s", line.toUtf8().constData());
}

void LogAppender::init(QString path)
{
    if (writerStarted.exchange(true))
        return;
    // The writer's result is not inspected: without an open file it drops the lines itself.
    bm_log_init(BM_LOG_MODE_FILE, path.toUtf8().constData());
}

} // namespace Core
} // namespace Bren
