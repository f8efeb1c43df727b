#pragma once

// The agent's singletons for a target that drives its request handlers: the agent's application
// object on the offscreen platform in a home of its own, so that nothing reaches the real
// user's files, and, on request, a store in that home. Every log line is built, and for request
// texts the sink holds the log's promise: no text of a request starts a line of its own.

#include <app/SkyletApplication.h>
#include <services/DatabaseManager.h>
#include <services/TheCreator.h>

#include <ux/Appender.h>
#include <ux/Logger.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

namespace AgentFuzzing {

// Every line is built and written here, never to the terminal. A strict sink aborts at a control
// character other than a line feed, and at a line feed that does not go on with the indentation
// or brackets of a pretty-printed tree.
class LineCheck : public Ux::Core::Appender
{
public:
    explicit LineCheck(bool strict) : _strict(strict) {}

    void append(QString line) override
    {
        if (!_strict)
            return;
        for (qsizetype i = 0; i < line.size(); ++i) {
            const QChar c = line.at(i);
            if (c == QLatin1Char('\n')) {
                if (i + 1 < line.size()
                    && !QStringLiteral(" \n{}[]").contains(line.at(i + 1)))
                    std::abort();
            } else if (c.category() == QChar::Other_Control) {
                std::abort();
            }
        }
    }

private:
    bool _strict;
};

inline QString isolatedHome()
{
    static QTemporaryDir root;
    if (!root.isValid())
        std::abort();
    return root.path();
}

// strictLog: what the target feeds comes from requests, so no line may be forged by it.
inline void startApplication(int* argc, char*** argv, bool strictLog)
{
    const QString home = isolatedHome();
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                             "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
        const QString folder = home + QLatin1Char('/') + QLatin1String(name);
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv(name, QFile::encodeName(folder));
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed: at exit the singletons would close their database after Qt's own
    // statics are gone.
    auto* app = new Skylet::SkyletApplication(*argc, *argv);
    Skylet::TheCreator::setApplication(app);
    Ux::Core::Logger::instance()->setAppender(new LineCheck(strictLog));
    Ux::Core::Logger::instance()->setLevel(Ux::Core::Logger::Trace);
}

// The transfers' table in the isolated home; aborts when it cannot be opened.
inline void openStore()
{
    if (!Skylet::TheCreator::databaseManager()->initialize(isolatedHome(),
                                                           QStringLiteral("skyletdb.data")))
        std::abort();
}

// Frees what an input handed to deleteLater, so that memory stays flat over a run.
inline void collectDeleted()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

inline QString textOf(const uint8_t* data, size_t size)
{
    return QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
}

} // namespace AgentFuzzing
