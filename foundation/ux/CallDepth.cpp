/*
 * Raises the count for each scope and runs the idle action once it is zero, with busy() already
 * false.
 */
#include "CallDepth.h"

namespace Ux {
namespace Net {
namespace Http {

CallDepth::Scope::Scope(CallDepth* depth) : _depth(depth)
{
    if (_depth)
        ++_depth->_depth;
}

CallDepth::Scope::~Scope()
{
    if (_depth && --_depth->_depth == 0 && _depth->_idleAction)
        _depth->_idleAction();
}

} // namespace Http
} // namespace Net
} // namespace Ux
