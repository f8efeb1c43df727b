#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QList>
#include <QStringList>
#include <QtGlobal>

namespace SkyletTest {

// The arguments of every recorded call, one JSON array of texts a line, oldest first; the stub
// viewer and the stub file manager write this form.
inline QList<QStringList> recordedCalls(const QString& file)
{
    QList<QStringList> calls;
    QFile records(file);
    if (!records.open(QIODevice::ReadOnly))
        return calls;
    while (!records.atEnd()) {
        QStringList call;
        const QJsonArray arguments = QJsonDocument::fromJson(records.readLine()).array();
        for (const auto& argument : arguments)
            call.append(argument.toString());
        calls.append(call);
    }
    return calls;
}

// Puts the stub xdg-open of the test bin folder first on PATH for this process and its
// children. It opens nothing and records its arguments in callsFile(), which lies beside the
// isolated home, out of the way of what a test reveals there.
class StubViewer
{
public:
    StubViewer()
        : _callsFile(QFileInfo(QDir::homePath()).path() + QStringLiteral("/viewer-calls.jsonl"))
    {
        qputenv("SKYLET_STUB_VIEWER_CALLS", QFile::encodeName(_callsFile));
        qputenv("PATH", QByteArray(SKYLET_STUB_VIEWER_DIR ":") + qgetenv("PATH"));
    }

    QString callsFile() const { return _callsFile; }
    QList<QStringList> calls() const { return recordedCalls(_callsFile); }
    void clear() const { QFile::remove(_callsFile); }

private:
    QString _callsFile;
};

} // namespace SkyletTest
