// The agent's local API as pages reach it, for load tools: the real Skylet::HttpServer with its
// mounts, under the application object, with the Host check, the owner check and the routes'
// Info lines on. Run it in a temporary home on the offscreen platform (the load script sets
// both up). Prints "port <n>" once listening on 127.0.0.1.
#include <app/SkyletApplication.h>
#include <services/TheCreator.h>
#include <webapi/HttpServer.h>

#include <cstdio>

int main(int argc, char* argv[])
{
    Skylet::SkyletApplication app(argc, argv);
    Skylet::TheCreator::setApplication(&app);
    Skylet::HttpServer* server = Skylet::HttpServer::instance();
    server->start();
    std::printf("port %u\n", unsigned(server->embeddedServer().serverPort()));
    std::fflush(stdout);
    const int result = app.exec();
    server->stop();
    Skylet::HttpServer::destroyInstance();
    return result;
}
