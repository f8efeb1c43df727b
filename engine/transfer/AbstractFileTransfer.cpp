#include "AbstractFileTransfer.h"

namespace Brenmar {
namespace Transfer {

AbstractFileTransfer::AbstractFileTransfer(QObject* parent) : QObject(parent) {}

} // namespace Transfer
} // namespace Brenmar
