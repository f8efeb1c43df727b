#pragma once

#include <ux/Appender.h>
#include <ux/Logger.h>

#include <QStringList>

// Installs an appender that keeps every line in memory, at the given threshold, for as long as
// the recorder lives; the logger then falls back to no appender.
class LogRecorder
{
public:
    explicit LogRecorder(int threshold = Ux::Core::Logger::Trace)
    {
        Ux::Core::Logger::instance()->setAppender(new Sink(&_lines));
        Ux::Core::Logger::instance()->setLevel(threshold);
    }
    ~LogRecorder() { Ux::Core::Logger::instance()->setAppender(nullptr); }

    const QStringList& lines() const { return _lines; }
    int count(const QString& line) const { return int(_lines.count(line)); }
    bool containsText(const QString& text) const
    {
        for (const QString& line : _lines) {
            if (line.contains(text))
                return true;
        }
        return false;
    }
    void clear() { _lines.clear(); }

private:
    class Sink : public Ux::Core::Appender
    {
    public:
        explicit Sink(QStringList* lines) : _lines(lines) {}
        void append(QString line) override { _lines->append(line); }

    private:
        QStringList* _lines;
    };

    QStringList _lines;
};
