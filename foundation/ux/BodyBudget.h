#pragma once

#include <QtGlobal>

namespace Ux {
namespace Net {
namespace Http {

// The body bytes that the requests of one server may hold at the same time. Each request takes
// its announced length when its head is in and gives it back when it is destroyed, together
// with the memory its body took.
class BodyBudget
{
public:
    explicit BodyBudget(qint64 limit) : _limit(limit) {}

    // False, and nothing taken, when the bytes would pass the limit.
    bool take(qint64 bytes);
    void giveBack(qint64 bytes);
    qint64 inUse() const { return _inUse; }

private:
    qint64 _limit;
    qint64 _inUse = 0;
};

} // namespace Http
} // namespace Net
} // namespace Ux
