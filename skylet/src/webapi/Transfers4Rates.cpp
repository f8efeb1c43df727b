/*
 * Maps the rate members of a start's specification or of a modify request onto transfer
 * properties. parseRates goes through the locks, the policy and then the rates, and stops at the
 * first member refused, when the target may already hold the ones before it. Each rate passes
 * takePercentage before validateAndMapKbpsField, because the letter has to be gone before the
 * number is read. An absent policy or rate leaves the target's property as it was.
 */
#include "Transfers4HttpHandler.h"

#include "services/TheCreator.h"
#include "services/Utils.h"
#include "services/VariantNumbers.h"
#include "transfers/TransferPropertyMap.h"
#include "webapi/RequestMembers.h"

#include <ux/HttpLog.h>
#include <ux/Logger.h>
#include <ux/StatusCode.h>

namespace Skylet {

namespace Key = TransferKeys;
using RequestMembers::Word;

namespace {

constexpr quint64 BITS_PER_KILOBIT = 1000;

const Word POLICIES[] = {
    {QLatin1String("fixed"), QLatin1String("fixed")},
    {QLatin1String("fair"), QLatin1String("fair")},
    {QLatin1String("high"), QLatin1String("high")},
    {QLatin1String("low"), QLatin1String("low")},
};

struct LockMember
{
    const char* key;
    const QString& property;
};
const LockMember LOCKS[] = {
    {"lock_rate_policy", Key::LOCK_POLICY},
    {"lock_target_rate", Key::LOCK_TARGET},
    {"lock_min_rate", Key::LOCK_MINIMUM},
};

// A rate that a page may also give as a percentage, written with a trailing "p".
struct RateMember
{
    const char* key;
    const QString& property;
    // Null for a rate that takes no percentage, which is why this is a pointer and not a
    // reference. "50p" for "target_rate_cap_kbps" therefore keeps its letter and is refused as a
    // number.
    const QString* percentFlag;
};
const RateMember RATES[] = {
    {"target_rate_kbps", Key::TARGET_RATE, &Key::TARGET_RATE_AS_PERCENT},
    {"min_rate_kbps", Key::MINIMUM_RATE, &Key::MINIMUM_RATE_AS_PERCENT},
    {"target_rate_cap_kbps", Key::BANDWIDTH_CAP, nullptr},
};

// Sets the code only: the validator that said no has already written *error.
bool refuse(quint16* code)
{
    *code = Ux::Net::Http::StatusCode::NotAcceptable;
    return false;
}

// False with *error when the policy word is not one of the four.
bool mapPolicy(const QVariantMap& source, QVariantMap* target, QString* error)
{
    const QString key = QStringLiteral("rate_policy");
    if (!source.contains(key)) {
        Ux::Core::debug(QStringLiteral("Does not contain \"rate_policy\""));
        return true;
    }
    const QString given = RequestMembers::text(source.value(key)).trimmed();
    // A blank policy counts as an absent one, so it neither fails nor overwrites a policy already
    // in the target.
    if (given.isEmpty())
        return true;
    const Word* policy = RequestMembers::findWord(POLICIES, given);
    if (!policy) {
        *error = QStringLiteral("\"rate_policy\" contains invalid values.  Accepts \"fixed\","
                                "\"fair\",\"high\",\"low\". Given :%1")
                     .arg(given);
        return false;
    }
    Ux::Core::debug(QStringLiteral("Valid key \"%1\" -> %2. Inserting %3 -> %4")
                        .arg(key, given, Key::POLICY, policy->stored));
    // What is stored is the table's spelling, not the page's text.
    target->insert(Key::POLICY, QString(policy->stored));
    return true;
}

// A percentage loses its letter in the source copy, and its flag goes into the target.
void takePercentage(const RateMember& rate, QVariantMap& source, QVariantMap* target)
{
    const QString key = QLatin1String(rate.key);
    QString text = RequestMembers::text(source.value(key)).trimmed();
    if (!rate.percentFlag || !text.endsWith(QLatin1Char('p')))
        return;
    // " 50p " becomes "50" here and its flag is set, though the number is still unchecked: "xp"
    // sets the flag too and is refused afterwards for its "x".
    text.chop(1);
    source.insert(key, text);
    target->insert(*rate.percentFlag, true);
}

} // namespace

// The source comes by value because takePercentage rewrites it; the caller's map keeps the "50p"
// it had.
bool Transfers4HttpHandler::parseRates(QVariantMap source, QVariantMap* target, quint16* code,
                                       QString* error)
{
    Utils* utils = TheCreator::utils();
    for (const LockMember& lock : LOCKS) {
        bool ok = true;
        utils->validateAndMapBoolField(QLatin1String(lock.key), source, lock.property, target,
                                       &ok, error, true);
        if (!ok)
            return refuse(code);
    }
    if (!mapPolicy(source, target, error))
        return refuse(code);
    for (const RateMember& rate : RATES) {
        takePercentage(rate, source, target);
        bool ok = true;
        validateAndMapKbpsField(QLatin1String(rate.key), source, rate.property, target, &ok,
                                error, true);
        if (!ok)
            return refuse(code);
    }
    return true;
}

bool Transfers4HttpHandler::validateAndMapKbpsField(QString key, QVariantMap source,
                                                    QString propertyKey, QVariantMap* target,
                                                    bool* ok, QString* error, bool logging)
{
    *ok = true;
    // Absence is no refusal: *ok stays true and only the return value says that nothing was
    // stored, which is why parseRates tests ok alone. *error still gets the notice, and
    // parseTransferSpec clears it once all has gone well.
    if (!source.contains(key)) {
        *error = QStringLiteral("Does not contain \"%1\"").arg(key);
        if (logging)
            Ux::Core::debug(*error);
        return false;
    }
    const QVariant value = source.value(key);
    // Texts in base 10, so that signs other than "+", fractions and exponents are refused;
    // QVariant's own conversion would take some of them.
    const quint64 kbps = value.typeId() == QMetaType::QString
                             ? value.toString().toULongLong(ok, 10)
                             : variantToUInt64(value, ok);
    // The limits themselves pass: 0 and MAX_RATE_KBPS are both accepted. The range is checked only
    // after a successful conversion, since kbps means nothing otherwise.
    if (!*ok) {
        *error = QStringLiteral("\"%1\" is invalid. Could not convert to unsigned int64: %2")
                     .arg(key, RequestMembers::text(value));
    } else if (kbps > MAX_RATE_KBPS) {
        *error = QStringLiteral("Key: %1, Value: %2 is not in range %3 to %4 Kbps")
                     .arg(key, QString::number(kbps), QString::number(0),
                          QString::number(MAX_RATE_KBPS));
        *ok = false;
    }
    if (!*ok) {
        if (logging)
            Ux::Core::error(Ux::Net::Http::escapeForLog(*error));
        return false;
    }
    // Cannot overflow after the range check: the largest product is 100000000000 * 1000, or 10^14,
    // and 64 bits hold more than 10^19. A rate of 1500 is stored as 1500000.
    const quint64 bps = kbps * BITS_PER_KILOBIT;
    if (logging) {
        Ux::Core::debug(QStringLiteral("Valid Kbps Rate value %1 for key \"%2\". Converting to bps "
                                       "value and inserting \"%3\" -> %4")
                            .arg(QString::number(kbps), key, propertyKey, QString::number(bps)));
    }
    target->insert(propertyKey, bps);
    return true;
}

} // namespace Skylet
