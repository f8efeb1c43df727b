#include "ErrorHandlerFactory.h"

#include "ErrorHandler.h"

namespace Ux {
namespace Net {
namespace Http {

IHandler* ErrorHandlerFactory::create()
{
    return new ErrorHandler;
}

} // namespace Http
} // namespace Net
} // namespace Ux
