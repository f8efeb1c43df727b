// An agent that starts one engine transfer and then only waits: killed by a test, it shows
// whether its engine dies with it. Arguments: the engine program and the work folder.

#include <kest/KestRequest.h>
#include <kest/KestTransfer.h>
#include <kest/MgmtServer.h>

#include <QCoreApplication>

#include <memory>

using namespace Bren::Kest;

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() != 3)
        return 2;
    MgmtServer::ensureStarted();
    KestRequest request;
    request.setHost(QStringLiteral("127.0.0.1"));
    request.setUser(QStringLiteral("u1"));
    request.setPassword(QStringLiteral("pw"));
    request.addPath(QStringLiteral("a.txt"), QString());
    request.setDestinationRoot(arguments.at(2));
    std::unique_ptr<KestTransfer> transfer(createKestTransfer(request));
    transfer->setUserString(QStringLiteral("owned"));
    transfer->setWorkFolder(arguments.at(2));
    transfer->setEngineProgram(arguments.at(1));
    transfer->requestStart();
    return application.exec();
}
