// Any bytes in a data column must decode to a value or a reported failure; a value that
// decodes must encode again to bytes that decode. A registered type may be named that needs
// the GUI application object, which the agent always has.

#include <services/DatabaseManager.h>

#include <QByteArray>
#include <QGuiApplication>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray blob(reinterpret_cast<const char*>(data), qsizetype(size));
    bool ok = false;
    const QVariant value = Skylet::DatabaseManager::variantFromBlob(blob, &ok);
    if (!ok)
        return 0;
    bool again = false;
    Skylet::DatabaseManager::variantFromBlob(Skylet::DatabaseManager::blobFromVariant(value), &again);
    if (!again)
        std::abort();
    return 0;
}
