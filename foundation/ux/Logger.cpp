/*
 * Filters messages by a numeric threshold and hands those that pass to the single appender, which
 * the logger owns. Logging, level queries and setters share one mutex, so an appender is not
 * replaced while a message is being written to it. thresholdFor takes no lock itself and relies on
 * its callers holding it.
 */
#include "Logger.h"

#include "Appender.h"
#include "TerminalAppender.h"

#include <QMutexLocker>

namespace Ux {
namespace Core {

Logger::Logger() = default;

Logger::~Logger()
{
    delete _appender;
}

Logger* Logger::instance()
{
    // A function-local static: its creation is thread-safe, and the logger lives until exit.
    static Logger* const logger = [] {
        auto* created = new Logger;
        created->setAppender(new TerminalAppender);
        return created;
    }();
    return logger;
}

void Logger::log(int level, const QString& category, QString message)
{
    // The mutex is recursive, so an appender that logs from within append re-enters here instead
    // of deadlocking.
    QMutexLocker lock(&_mutex);
    if (!_appender)
        return;
    // A level equal to the threshold passes: at the default Warning (4), Warning is written and
    // Info (3) is dropped.
    if (level >= thresholdFor(category))
        _appender->append(message);
}

int Logger::thresholdFor(const QString& category) const
{
    if (!_categoryLevels.isEmpty()) {
        const auto it = _categoryLevels.constFind(category);
        if (it != _categoryLevels.constEnd())
            return it.value();
    }
    return _level;
}

void Logger::setAppender(Appender* appender)
{
    QMutexLocker lock(&_mutex);
    // Without this check, reinstalling the current appender would delete it and keep a dangling
    // pointer.
    if (appender == _appender)
        return;
    delete _appender;
    _appender = appender;
}

void Logger::setLevel(int threshold)
{
    QMutexLocker lock(&_mutex);
    _level = threshold;
}

int Logger::level() const
{
    QMutexLocker lock(&_mutex);
    return _level;
}

bool Logger::isEnabled(int level, const QString& category) const
{
    QMutexLocker lock(&_mutex);
    return _appender && level >= thresholdFor(category);
}

void Logger::setCategoryLevel(const QString& category, int threshold)
{
    QMutexLocker lock(&_mutex);
    _categoryLevels.insert(category, threshold);
}

void Logger::clearCategoryLevels()
{
    QMutexLocker lock(&_mutex);
    _categoryLevels.clear();
}

} // namespace Core
} // namespace Ux
