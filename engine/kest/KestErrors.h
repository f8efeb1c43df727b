#pragma once

// The engine's error codes as they arrive in the "Code" field of an ERROR message: their texts
// and whether a failed run may be retried or resumed. Plain data without Qt, so that the
// procedural codec can share the same table; safe to call from any thread.

namespace Bren {
namespace Kest {

// The text of an engine error code; "Undefined" for a code without one.
const char* errorText(int code);

// True for the failures that a later run may overcome (network, resources, disk I/O).
bool isRetryableError(int code);

// Every engine failure leaves a run that may be resumed.
bool isResumableError(int code);

} // namespace Kest
} // namespace Bren
