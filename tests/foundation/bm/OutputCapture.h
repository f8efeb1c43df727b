#pragma once

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

// Sends what this process and its children write to one descriptor (1 or 2) into a file, for as
// long as the object lives or until text() is read.
class OutputCapture
{
public:
    OutputCapture(int fd, const QString& path) : _fd(fd), _path(path)
    {
        flush();
        _saved = dup(fd);
        const int file = open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(file, fd);
        close(file);
    }
    ~OutputCapture() { restore(); }
    OutputCapture(const OutputCapture&) = delete;
    OutputCapture& operator=(const OutputCapture&) = delete;

    QByteArray text()
    {
        restore();
        QFile file(_path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

private:
    void flush() { std::fflush(_fd == 1 ? stdout : stderr); }
    void restore()
    {
        if (_saved < 0)
            return;
        flush();
        dup2(_saved, _fd);
        close(_saved);
        _saved = -1;
    }

    int _fd;
    QString _path;
    int _saved = -1;
};
