/*
 * Turns a map of names and QVariant values into setter calls on a KestTransfer. applySettings
 * walks the map, looks each name up in one table of lambdas and calls the one it finds, which
 * converts the variant to the type its setter takes. The table is built on first use and only read
 * afterwards, while the transfer is changed in place. An unknown name ends the walk at once, so a
 * caller has to check the result. The unnamed namespace gives each source file that includes this
 * header its own copy of the table.
 */
#pragma once

// Named setters of an engine transfer, so that test tables can give a run's settings as a map.

#include <kest/KestTransfer.h>

#include <QHash>
#include <QVariantMap>

#include <functional>

namespace {

using Bren::Kest::KestTransfer;
using Setter = std::function<void(KestTransfer&, const QVariant&)>;

// The settings a table row may change, by name.
const QHash<QString, Setter>& setters()
{
    // A function-local static is built on the first call and lives until the program ends, so the
    // returned reference stays valid. Conversions that fail are not reported: a row giving "abc"
    // for "cipher" passes 0 to the setter, because QVariant::toInt() returns 0. "datagramSize" is
    // also cut to 16 bits, so 65537 would arrive as 1.
    static const QHash<QString, Setter> table = {
            {"logLevel", [](KestTransfer& t, const QVariant& v) { t.setLogLevel(v.toInt()); }},
            {"logDir", [](KestTransfer& t, const QVariant& v) { t.setLogDir(v.toString()); }},
            {"authMode", [](KestTransfer& t, const QVariant& v) { t.setAuthMode(v.toInt()); }},
            {"cipher", [](KestTransfer& t, const QVariant& v) { t.setCipher(v.toInt()); }},
            {"policy", [](KestTransfer& t, const QVariant& v) { t.setPolicy(v.toInt()); }},
            {"priority", [](KestTransfer& t, const QVariant& v) { t.setPriority(v.toInt()); }},
            {"autoRate", [](KestTransfer& t, const QVariant& v) { t.setAutoRate(v.toBool()); }},
            {"targetRate",
             [](KestTransfer& t, const QVariant& v) { t.setTargetRate(v.toUInt()); }},
            {"minRate", [](KestTransfer& t, const QVariant& v) { t.setMinRate(v.toUInt()); }},
            {"targetPercent",
             [](KestTransfer& t, const QVariant& v) { t.setTargetRateIsPercent(v.toBool()); }},
            {"minPercent",
             [](KestTransfer& t, const QVariant& v) { t.setMinRateIsPercent(v.toBool()); }},
            {"autoMtu",
             [](KestTransfer& t, const QVariant& v) { t.setAutoDetectPathMtu(v.toBool()); }},
            {"createPath",
             [](KestTransfer& t, const QVariant& v) { t.setCreatePath(v.toBool()); }},
            {"resumeCheck",
             [](KestTransfer& t, const QVariant& v) { t.setResumeCheck(v.toInt()); }},
            {"httpFallback",
             [](KestTransfer& t, const QVariant& v) { t.setHttpFallback(v.toBool()); }},
            {"httpFallbackPort",
             [](KestTransfer& t, const QVariant& v) { t.setHttpFallbackPort(v.toInt()); }},
            {"httpProxyHost",
             [](KestTransfer& t, const QVariant& v) { t.setHttpProxyHost(v.toString()); }},
            {"httpProxyPort",
             [](KestTransfer& t, const QVariant& v) { t.setHttpProxyPort(v.toInt()); }},
            {"proxyType",
             [](KestTransfer& t, const QVariant& v) { t.setProxyType(v.toString()); }},
            {"proxyUser",
             [](KestTransfer& t, const QVariant& v) { t.setProxyUser(v.toString()); }},
            {"proxyHost",
             [](KestTransfer& t, const QVariant& v) { t.setProxyHost(v.toString()); }},
            {"proxyPort", [](KestTransfer& t, const QVariant& v) { t.setProxyPort(v.toInt()); }},
            {"passphrase",
             [](KestTransfer& t, const QVariant& v) { t.setFilePassphrase(v.toString()); }},
            {"contentProtection",
             [](KestTransfer& t, const QVariant& v) { t.setContentProtection(v.toBool()); }},
            {"direction",
             [](KestTransfer& t, const QVariant& v) { t.setDirection(v.toInt()); }},
            {"tags", [](KestTransfer& t, const QVariant& v) { t.setTags(v.toString()); }},
            {"sourceRoot",
             [](KestTransfer& t, const QVariant& v) { t.setSourceRoot(v.toString()); }},
            {"destinationRoot",
             [](KestTransfer& t, const QVariant& v) { t.setDestinationRoot(v.toString()); }},
            {"user",
             [](KestTransfer& t, const QVariant& v) { t.setCredentials(v.toString(), "pw"); }},
            {"datagramSize",
             [](KestTransfer& t, const QVariant& v) { t.setDatagramSize(quint16(v.toUInt())); }},
            {"proxyPassword",
             [](KestTransfer& t, const QVariant& v) { t.setProxyPassword(v.toString()); }},
            {"httpProxyUser",
             [](KestTransfer& t, const QVariant& v) { t.setHttpProxyUser(v.toString()); }},
            {"httpProxyPassword",
             [](KestTransfer& t, const QVariant& v) { t.setHttpProxyPassword(v.toString()); }},
            {"token", [](KestTransfer& t, const QVariant& v) { t.setToken(v.toString()); }},
            {"cookie", [](KestTransfer& t, const QVariant& v) { t.setCookie(v.toString()); }},
            {"pairs",
             [](KestTransfer& t, const QVariant&) {
                 // The row's value is ignored: naming "pairs" at all, even with false, sets this
                 // one pair. "user" is similar in part, since it takes the user name from the row
                 // but always sets the password "pw".
                 t.setPaths({QVariantMap{{"source", "a"}, {"destination", "A"}}});
             }},
    };
    return table;
}

// Applies every setting of the map; false when one has no setter.
inline bool applySettings(KestTransfer& transfer, const QVariantMap& settings)
{
    // QVariantMap iterates in ascending key order, not in the order a row was written, so
    // "targetPercent" is applied before "targetRate" in any row that has both. A setter that
    // depends on another having run cannot get its order from the row.
    for (auto it = settings.cbegin(); it != settings.cend(); ++it) {
        // This lookup and the end test below call setters() separately. The iterators may be
        // compared only because both calls return the same static table.
        const auto setter = setters().find(it.key());
        // Settings that sort before the unknown name have already been applied and are not undone:
        // {"cipher", "zzz"} sets the cipher and then returns false.
        if (setter == setters().cend())
            return false;
        (*setter)(transfer, it.value());
    }
    // An empty map also ends here, with the transfer untouched.
    return true;
}

} // namespace
