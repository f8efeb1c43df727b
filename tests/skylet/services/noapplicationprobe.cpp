// Asks the service locator for the application object that nobody registered; the locator
// must end the process before the last line runs.
#include <services/TheCreator.h>

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    Skylet::TheCreator::application();
    std::printf("reached\n");
    return 0;
}
