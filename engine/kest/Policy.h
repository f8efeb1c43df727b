#pragma once

#include <QMetaType>
#include <QString>

namespace Bren {
namespace Kest {

// The engine's rate policy. Requests and accessors carry it as a plain int; values outside the
// three are possible and have no word.
enum Policy { Fixed = 0, Fair = 1, Trickle = 2 };

// The "Adaptive" word of a RATE message; "" for a policy without one (no field is sent then).
QString policyMessageWord(int policy);
// The policy of a received "Adaptive" word, or -1 for a word that changes nothing.
int policyFromMessageWord(const QString& word);

} // namespace Kest
} // namespace Bren

Q_DECLARE_METATYPE(Bren::Kest::Policy)
