/*
 * Screens the text by pattern, then converts it; twenty digits can still overflow, so ok is
 * checked, and value changes only on success.
 */
#include "Decimal.h"

#include <QRegularExpression>

namespace Standin {

bool parseDecimal(const QString& text, quint64 max, quint64& value)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,20}$"));
    if (!digits.match(text).hasMatch())
        return false;
    bool ok = false;
    const quint64 parsed = text.toULongLong(&ok, 10);
    if (!ok || parsed > max)
        return false;
    value = parsed;
    return true;
}

} // namespace Standin
