#pragma once

#include <QHash>
#include <QObject>
#include <QRecursiveMutex>
#include <QString>

namespace Ux {
namespace Core {

class Appender;

// The process-wide logger: a default threshold, optional per-category thresholds and exactly
// one appender. Messages may come from any thread (Qt's message handler runs on the emitting
// thread), so the threshold lookup and the append run under one lock.
class Logger : public QObject
{
    Q_OBJECT
public:
    enum Level { Trace = 1, Debug = 2, Info = 3, Warning = 4, Error = 5, Fatal = 6 };

    static Logger* instance();

    void log(int level, const QString& category, QString message);

    // Takes ownership; installing the appender already in place changes nothing.
    void setAppender(Appender* appender);
    void setLevel(int threshold);
    int level() const;
    // Whether a line of this level and category would be written; lets callers skip building
    // the text of lines that would be dropped.
    bool isEnabled(int level, const QString& category) const;

    // Per-category thresholds; nothing in the agent sets them, they exist for diagnostics.
    void setCategoryLevel(const QString& category, int threshold);
    void clearCategoryLevels();

    void trace(QString message) { log(Trace, QString(), QStringLiteral("Trace: ") + message); }
    void debug(QString message) { log(Debug, QString(), QStringLiteral("Debug: ") + message); }
    void info(QString message) { log(Info, QString(), QStringLiteral("Info: ") + message); }
    void warning(QString message) { log(Warning, QString(), QStringLiteral("Warning: ") + message); }
    void error(QString message) { log(Error, QString(), QStringLiteral("Error: ") + message); }
    // Only logs; the process goes on.
    void fatal(QString message) { log(Fatal, QString(), QStringLiteral("Fatal: ") + message); }

    ~Logger() override;

private:
    Logger();
    int thresholdFor(const QString& category) const;

    Appender* _appender = nullptr;
    int _level = Warning;
    QHash<QString, int> _categoryLevels;
    mutable QRecursiveMutex _mutex;
};

inline void trace(QString message) { Logger::instance()->trace(message); }
inline void debug(QString message) { Logger::instance()->debug(message); }
inline void info(QString message) { Logger::instance()->info(message); }
inline void error(QString message) { Logger::instance()->error(message); }

inline void logTrace(const QString& category, const QString& message)
{
    Logger::instance()->log(Logger::Trace, category, QStringLiteral("Trace: ") + message);
}
inline void logInfo(const QString& category, const QString& message)
{
    Logger::instance()->log(Logger::Info, category, QStringLiteral("Info: ") + message);
}
inline void logWarning(const QString& category, const QString& message)
{
    Logger::instance()->log(Logger::Warning, category, QStringLiteral("Warning: ") + message);
}
inline void logError(const QString& category, const QString& message)
{
    Logger::instance()->log(Logger::Error, category, QStringLiteral("Error: ") + message);
}

} // namespace Core
} // namespace Ux
