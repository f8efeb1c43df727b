// Reads the saved passwords of the store in the folder given first as a newly started agent
// does, before this process has made any password value of its own, and prints each entry's type
// name. With "--plain" after the folder it runs without the agent's application object.
#include <app/ApplicationInfo.h>
#include <services/DatabaseManager.h>
#include <services/Settings.h>
#include <app/SkyletApplication.h>
#include <services/TheCreator.h>

#include <QApplication>

#include <cstdio>
#include <cstring>
#include <memory>

int main(int argc, char* argv[])
{
    if (argc < 2)
        return 2;
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const bool plain = argc > 2 && std::strcmp(argv[2], "--plain") == 0;
    std::unique_ptr<QApplication> app;
    if (plain) {
        app = std::make_unique<QApplication>(argc, argv);
        Skylet::ApplicationInfo::applyNames();
    } else {
        app = std::make_unique<Skylet::SkyletApplication>(argc, argv);
    }
    if (!Skylet::TheCreator::databaseManager()->initialize(folder, QStringLiteral("skyletdb.data")))
        return 3;
    const QVariantList entries = Skylet::TheCreator::settings()->value("passwords").toList();
    for (const QVariant& entry : entries)
        std::printf("entry %s\n", entry.isValid() ? entry.typeName() : "invalid");
    return 0;
}
