// Prints the system locale name as the utilities see it. Run by tst_utils in a child process,
// because a process reads its locale from the environment only once.

#include <bren/Utils.h>

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    std::puts(qPrintable(Bren::Core::Utils().systemLocaleName()));
    return 0;
}
