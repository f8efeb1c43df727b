#pragma once

#include <ux/Appender.h>
#include <ux/Logger.h>
#include <ux/TerminalAppender.h>

#include <QStringList>

// Records every line the logger passes while it lives, at the given threshold; the terminal
// appender is back afterwards.
class LogCapture
{
public:
    explicit LogCapture(int level = Ux::Core::Logger::Trace)
    {
        Ux::Core::Logger::instance()->setAppender(new Recorder(&_lines));
        Ux::Core::Logger::instance()->setLevel(level);
    }
    ~LogCapture()
    {
        Ux::Core::Logger::instance()->setAppender(new Ux::Core::TerminalAppender);
        Ux::Core::Logger::instance()->setLevel(Ux::Core::Logger::Warning);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const QStringList& lines() const { return _lines; }
    bool contains(const QString& line) const { return _lines.contains(line); }

private:
    class Recorder : public Ux::Core::Appender
    {
    public:
        explicit Recorder(QStringList* lines) : _lines(lines) {}
        void append(QString line) override { _lines->append(line); }

    private:
        QStringList* _lines;
    };

    QStringList _lines;
};
