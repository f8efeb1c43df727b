#pragma once

#include <QString>

namespace Standin {

// A plain unsigned decimal number no larger than max: digits only, no blanks or sign, which
// QString::toULongLong alone would take.
bool parseDecimal(const QString& text, quint64 max, quint64& value);

} // namespace Standin
