#pragma once

#include <QObject>

namespace Ux {
namespace Net {
namespace Http {

class IHandler;

// Mounted on a path of the server; makes one new handler per request routed there.
class HandlerFactory : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // A new handler without a parent; the connection takes it over.
    virtual IHandler* create() = 0;
};

} // namespace Http
} // namespace Net
} // namespace Ux
