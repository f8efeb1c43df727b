// Prints one rate, one size and one duration text in the system locale, a line each. Run by
// tst_formatters in a child process, because a process reads its locale only once.

#include <bren/gui/Formatters.h>

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    std::puts(Bren::Gui::formatRate(999999.0).toUtf8().constData());
    std::puts(Bren::Gui::formatSizeProgress(2147483648ULL, 524288000ULL).toUtf8().constData());
    std::puts(Bren::Gui::formatDuration(90061, QString()).toUtf8().constData());
    return 0;
}
