/*
 * Copies the host and both rates by hand because QObject cannot be copied; a copy starts without a
 * parent, and assignment leaves the target's QObject part untouched.
 */
#include "Bandwidth.h"

namespace Skylet {

Bandwidth::Bandwidth() = default;

Bandwidth::Bandwidth(const Bandwidth& other)
    : QObject(nullptr),
      _host(other._host),
      _downstream(other._downstream),
      _upstream(other._upstream)
{
}

Bandwidth& Bandwidth::operator=(const Bandwidth& other)
{
    _host = other._host;
    _downstream = other._downstream;
    _upstream = other._upstream;
    return *this;
}

Bandwidth::~Bandwidth() = default;

} // namespace Skylet
