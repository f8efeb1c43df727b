#include "FileTransferPlugin.h"

namespace Brenmar {
namespace Transfer {

FileTransferPlugin::FileTransferPlugin(QObject* parent) : QObject(parent) {}

} // namespace Transfer
} // namespace Brenmar
