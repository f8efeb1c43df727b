#pragma once

#include <QNetworkProxy>
#include <QObject>
#include <QString>

namespace Ux {
namespace Net {

// A source that says which proxy of a given type to use. Sources never raise an error; they
// answer NoProxy (or DefaultProxy when they know nothing).
class ProxySettings : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual QNetworkProxy proxy(QNetworkProxy::ProxyType requested) = 0;
};

// The per-user data folder ($XDG_DATA_HOME, else ~/.local/share), created when missing;
// "" when there is no home.
QString localAppDataFolder();

} // namespace Net
} // namespace Ux
