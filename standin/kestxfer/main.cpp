#include "EngineOptions.h"
#include "EngineRun.h"
#include "RunRecorder.h"
#include "StandinConfig.h"

#include <QCoreApplication>
#include <QProcessEnvironment>

#include <csignal>

int main(int argc, char* argv[])
{
    // The agent may close its end of the channel at any time; a write must fail, not kill us.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments().mid(1);
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const Standin::StandinConfig config = Standin::readStandinConfig(environment);
    if (!config.recordFile.isEmpty())
        Standin::RunRecorder::append(config.recordFile, Standin::RunRecorder::record(arguments, environment));
    Standin::EngineRun run(Standin::parseEngineOptions(arguments), config, environment);
    return run.exec();
}
