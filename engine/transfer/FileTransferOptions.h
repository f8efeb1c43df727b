#pragma once

#include <QString>

namespace Brenmar {
namespace Transfer {

// Keys of the options handed to the plug-ins and to KestFileTransfer::setOptions.
inline const QString HttpProxyAddressOption = QStringLiteral("HTTP-Proxy-Address");
inline const QString HttpProxyPortOption = QStringLiteral("HTTP-Proxy-Port");
inline const QString NetworkCapacityOption = QStringLiteral("Network-Capacity");
inline const QString MeasuredBandwidthOption = QStringLiteral("Measured-Bandwidth");

} // namespace Transfer
} // namespace Brenmar
