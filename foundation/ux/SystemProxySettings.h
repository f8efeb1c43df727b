#pragma once

#include "ProxySettings.h"

namespace Ux {
namespace Net {

// The HTTP proxy that the system names for a plain web host (environment variables or the
// desktop's settings, through Qt). The answer may carry credentials: never log it whole.
class SystemProxySettings : public ProxySettings
{
    Q_OBJECT
public:
    // The host the system is asked about; a reserved name, so the question reveals nothing.
    static const char* const probeHost;

    SystemProxySettings();

    QNetworkProxy proxy(QNetworkProxy::ProxyType requested) override;
};

} // namespace Net
} // namespace Ux
