#pragma once

#include <QString>

namespace Brenmar {
namespace Transfer {

// Log category of the whole framework.
inline const QString LogCategory = QStringLiteral("brenmar.transfer");

} // namespace Transfer
} // namespace Brenmar
