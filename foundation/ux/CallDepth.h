#pragma once

#include <functional>

namespace Ux {
namespace Net {
namespace Http {

// Counts the calls into one connection's objects that are on the stack. Handlers may run modal
// prompts (nested event loops) inside those calls, and Qt delivers deferred deletes posted inside
// a nested loop before that loop returns; so teardown is postponed until the outermost call
// returns, when the idle action runs.
class CallDepth
{
public:
    // Marks one call for as long as it lives; a null CallDepth counts nothing.
    class Scope
    {
    public:
        explicit Scope(CallDepth* depth);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        CallDepth* _depth;
    };

    bool busy() const { return _depth > 0; }
    // Runs each time the count drops back to zero.
    void setIdleAction(std::function<void()> action) { _idleAction = std::move(action); }

private:
    int _depth = 0;
    std::function<void()> _idleAction;
};

} // namespace Http
} // namespace Net
} // namespace Ux
