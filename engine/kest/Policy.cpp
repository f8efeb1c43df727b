#include "Policy.h"

namespace Bren {
namespace Kest {

namespace {

struct PolicyWord
{
    const char16_t* word;
    int policy;
};

// The first word of each policy is the one sent; "Low" is only accepted.
constexpr PolicyWord MessageWords[] = {
        {u"Fixed", Fixed}, {u"Adaptive", Fair}, {u"Trickle", Trickle}, {u"Low", Trickle}};

} // namespace

QString policyMessageWord(int policy)
{
    for (const PolicyWord& entry : MessageWords) {
        if (entry.policy == policy)
            return QString::fromUtf16(entry.word);
    }
    return QString();
}

int policyFromMessageWord(const QString& word)
{
    for (const PolicyWord& entry : MessageWords) {
        if (word == QStringView(entry.word))
            return entry.policy;
    }
    return -1;
}

} // namespace Kest
} // namespace Bren
