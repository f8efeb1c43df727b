#pragma once

#include "RecordingAppender.h"

#include <ux/Logger.h>
#include <ux/TerminalAppender.h>

#include <QStringList>

namespace SkyletTest {

// Keeps every line the logger writes at or above the threshold for as long as it lives. The
// logger cannot hand its appender back, so afterwards it gets the terminal sink every process
// starts with, at the threshold it had before. One recorder at a time: a second one takes the
// lines from the first.
class LogRecorder
{
public:
    explicit LogRecorder(int threshold = Ux::Core::Logger::Trace)
        : _previousLevel(Ux::Core::Logger::instance()->level())
    {
        Ux::Core::Logger::instance()->setAppender(new RecordingAppender(&_lines));
        Ux::Core::Logger::instance()->setLevel(threshold);
    }
    ~LogRecorder()
    {
        Ux::Core::Logger::instance()->setAppender(new Ux::Core::TerminalAppender);
        Ux::Core::Logger::instance()->setLevel(_previousLevel);
    }
    LogRecorder(const LogRecorder&) = delete;
    LogRecorder& operator=(const LogRecorder&) = delete;

    const QStringList& lines() const { return _lines; }
    void clear() { _lines.clear(); }

    // How many lines are exactly this one.
    int count(const QString& line) const { return int(_lines.count(line)); }
    // How many lines hold the text somewhere.
    int countContaining(const QString& text) const { return int(_lines.filter(text).size()); }
    bool contains(const QString& text) const { return countContaining(text) > 0; }
    // Whether the texts appear in this order, each in a later line than the one before.
    bool inOrder(const QStringList& texts) const
    {
        qsizetype from = 0;
        for (const QString& text : texts) {
            while (from < _lines.size() && !_lines.at(from).contains(text))
                ++from;
            if (from == _lines.size())
                return false;
            ++from;
        }
        return true;
    }

private:
    QStringList _lines;
    int _previousLevel;
};

} // namespace SkyletTest
