#include "AbstractHttpRequest.h"

namespace Ux {
namespace Net {
namespace Http {

QString AbstractHttpRequest::header(const QString& name) const
{
    return headerValues(name).value(0);
}

QList<QString> AbstractHttpRequest::headerValues(const QString& name) const
{
    // QMultiHash::values gives the value inserted last first.
    return headers().values(name.toLower());
}

} // namespace Http
} // namespace Net
} // namespace Ux
