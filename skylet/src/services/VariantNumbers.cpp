#include "VariantNumbers.h"

#include <QString>

#include <cmath>
#include <limits>

namespace Skylet {

namespace {

// The value as a signed or unsigned 64-bit number, whichever holds it; texts in base 10 with
// surrounding blanks allowed, as QVariant's own text conversion allows them.
struct Wide
{
    bool ok = false;
    bool negative = false;
    quint64 magnitude = 0;
};

Wide fromSigned(qint64 v)
{
    Wide w;
    w.ok = true;
    w.negative = v < 0;
    w.magnitude = w.negative ? quint64(-(v + 1)) + 1 : quint64(v);
    return w;
}

Wide fromUnsigned(quint64 v)
{
    Wide w;
    w.ok = true;
    w.magnitude = v;
    return w;
}

Wide fromText(const QString& raw)
{
    const QString text = raw.trimmed();
    bool ok = false;
    if (text.startsWith(QLatin1Char('-'))) {
        const qint64 v = text.toLongLong(&ok, 10);
        return ok ? fromSigned(v) : Wide();
    }
    const quint64 v = text.toULongLong(&ok, 10);
    return ok ? fromUnsigned(v) : Wide();
}

Wide fromDouble(double d)
{
    // Only whole numbers inside the 64-bit range count; 2^63 and above go unsigned.
    if (!std::isfinite(d) || d != std::trunc(d) || d <= -9223372036854775808.0
        || d >= 18446744073709551616.0)
        return Wide();
    return d < 0 ? fromSigned(qint64(d)) : fromUnsigned(quint64(d));
}

Wide toWide(const QVariant& value)
{
    // A NULL column or an empty variant holds no number, whatever type it carries.
    if (value.isNull())
        return Wide();
    switch (value.typeId()) {
    case QMetaType::Bool:
        return fromUnsigned(value.toBool() ? 1 : 0);
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::SChar:
        return fromSigned(value.toLongLong());
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UChar:
        return fromUnsigned(value.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return fromDouble(value.toDouble());
    case QMetaType::QString:
        return fromText(value.toString());
    case QMetaType::QByteArray:
        return fromText(QString::fromLatin1(value.toByteArray()));
    default:
        return Wide();
    }
}

template <typename T>
T narrow(const QVariant& value, bool* ok)
{
    const Wide w = toWide(value);
    bool fits = w.ok && !(w.negative && !std::numeric_limits<T>::is_signed);
    if (fits) {
        const quint64 limit = w.negative ? quint64(-(qint64(std::numeric_limits<T>::min()) + 1)) + 1
                                         : quint64(std::numeric_limits<T>::max());
        fits = w.magnitude <= limit;
    }
    if (ok)
        *ok = fits;
    if (!fits)
        return T(0);
    return w.negative ? T(-qint64(w.magnitude - 1) - 1) : T(w.magnitude);
}

} // namespace

int variantToInt(const QVariant& value, bool* ok)
{
    return narrow<int>(value, ok);
}

uint variantToUInt(const QVariant& value, bool* ok)
{
    return narrow<uint>(value, ok);
}

quint64 variantToUInt64(const QVariant& value, bool* ok)
{
    return narrow<quint64>(value, ok);
}

} // namespace Skylet
