#pragma once

#include "RecordingAppender.h"

#include <ux/Logger.h>
#include <ux/TerminalAppender.h>

#include <QStringList>

// Records every line the logger passes while it lives, at the given threshold; the terminal
// appender and the Warning threshold are back afterwards.
class LogCapture
{
public:
    explicit LogCapture(int level = Ux::Core::Logger::Trace)
    {
        Ux::Core::Logger::instance()->setAppender(new SkyletTest::RecordingAppender(&_lines));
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
    QStringList _lines;
};
