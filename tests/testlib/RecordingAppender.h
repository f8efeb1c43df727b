#pragma once

#include <ux/Appender.h>

#include <QStringList>

namespace SkyletTest {

// Collects every finished log line in a list the test owns.
class RecordingAppender : public Ux::Core::Appender
{
public:
    explicit RecordingAppender(QStringList* lines) : _lines(lines) {}
    void append(QString line) override { _lines->append(line); }

private:
    QStringList* _lines;
};

} // namespace SkyletTest
