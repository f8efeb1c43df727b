#pragma once

#include <QVariant>

namespace Skylet {

// Range-checked number reads from stored variants. Qt 6's QVariant conversions wrap silently
// ("4294967318" reads as the uint 22 with ok set), and settings imported from the Qt settings
// store arrive as texts, so texts are parsed in base 10 and every value is checked against the
// target's range. On failure the result is 0 and *ok (when given) is false.
int variantToInt(const QVariant& value, bool* ok = nullptr);
uint variantToUInt(const QVariant& value, bool* ok = nullptr);
quint64 variantToUInt64(const QVariant& value, bool* ok = nullptr);

} // namespace Skylet
