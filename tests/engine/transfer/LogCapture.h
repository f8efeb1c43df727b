#pragma once

#include "RecordingAppender.h"

#include <ux/Logger.h>

#include <QStringList>

// Every log line at Trace and above, for as long as the capture lives.
class LogCapture
{
public:
    LogCapture()
    {
        Ux::Core::Logger::instance()->setAppender(new SkyletTest::RecordingAppender(&_lines));
        Ux::Core::Logger::instance()->setLevel(Ux::Core::Logger::Trace);
    }
    ~LogCapture() { Ux::Core::Logger::instance()->setAppender(nullptr); }

    const QStringList& lines() const { return _lines; }

private:
    QStringList _lines;
};
