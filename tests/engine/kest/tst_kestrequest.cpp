/*
 * Checks KestRequest as a value object: its defaults, its setters, the bandwidth cap, the path
 * list and copying. A table of getter and setter pairs lets the tests loop over the text
 * properties, while the numeric ones are written out. The copy tests fill one request with
 * non-default values through fillEveryField and hold it against another with compareEveryField, so
 * a new property has to go into both helpers, and into the table if it is text. The last test
 * copies two requests into each other from two threads.
 */
#include "TestMain.h"

#include <kest/KestRequest.h>

#include <atomic>
#include <functional>
#include <map>
#include <thread>

using Bren::Kest::KestRequest;

namespace {

// Holds the setter and getter of one text property as plain calls, so one loop can serve
// properties that have different member functions.
struct TextField
{
    std::function<void(KestRequest&, const QString&)> set;
    std::function<QString(const KestRequest&)> get;
};

// The key is the getter's own name turned into a string, so the two cannot drift apart; the setter
// has to be named separately. The lambdas capture nothing and can live in a static table.
#define TEXT_FIELD(name, setter)                                                         \
    {                                                                                    \
        #name, { [](KestRequest& r, const QString& v) { r.setter(v); },                 \
                 [](const KestRequest& r) { return r.name(); } }                         \
    }

// The table is built on the first call and shared afterwards. The map sorts by name, so test rows
// come out alphabetically and not in the order written here.
const std::map<QString, TextField>& textFields()
{
    static const std::map<QString, TextField> fields = {
        TEXT_FIELD(host, setHost),
        TEXT_FIELD(destinationRoot, setDestinationRoot),
        TEXT_FIELD(sourceRoot, setSourceRoot),
        TEXT_FIELD(user, setUser),
        TEXT_FIELD(password, setPassword),
        TEXT_FIELD(token, setToken),
        TEXT_FIELD(cookie, setCookie),
        TEXT_FIELD(httpProxyHost, setHttpProxyHost),
        TEXT_FIELD(httpUser, setHttpUser),
        TEXT_FIELD(httpPassword, setHttpPassword),
        TEXT_FIELD(httpProxyUser, setHttpProxyUser),
        TEXT_FIELD(httpProxyPassword, setHttpProxyPassword),
        TEXT_FIELD(proxyType, setProxyType),
        TEXT_FIELD(proxyUser, setProxyUser),
        TEXT_FIELD(proxyPassword, setProxyPassword),
        TEXT_FIELD(proxyHost, setProxyHost),
        TEXT_FIELD(workFolder, setWorkFolder),
        TEXT_FIELD(logDir, setLogDir),
    };
    return fields;
}

// The parameter type turns a braced list of pairs into a QVariantMap, which can then stand as one
// element of a QVariantList.
QVariantMap item(const QVariantMap& entries)
{
    return entries;
}

// Every field away from its default, so a copy that misses one shows.
void fillEveryField(KestRequest& r)
{
    // Values are built from the name, such as "host-value", so two swapped fields show as well as
    // a missing one.
    for (const auto& [name, field] : textFields())
        field.set(r, name + "-value");
    // These numbers must differ from the ones defaults() expects, such as 2222 against 22 or 1400
    // against 1492. A value equal to the default would let a forgotten field pass.
    r.setSshPort(2222);
    r.setUdpPort(40000);
    r.setDirection(1);
    r.setAuthMode(1);
    r.setUrlAuthParam(2);
    r.setPolicy(2, true);
    r.setTargetRate(50, true, true);
    r.setMinRate(10, true, true);
    r.setMaxRate(9000);
    r.setLinkCapacity(7000);
    r.setAutoDetectPathMtu(false);
    r.setDatagramSize(1400);
    r.setCipher(1);
    r.setResumeCheck(3);
    r.setCreatePath(true);
    r.setContentProtection(true);
    r.setHttpFallback(true);
    r.setHttpFallbackPort(8080);
    r.setHttpProxyPort(3128);
    r.setProxyPort(9092);
    r.addPath("/a", "/b");
}

// A failed QCOMPARE leaves this helper but not the test that called it. The test is still marked
// as failed, though its later lines run.
void compareEveryField(const KestRequest& a, const KestRequest& b)
{
    for (const auto& [name, field] : textFields())
        QCOMPARE(field.get(a), field.get(b));
    QCOMPARE(a.sshPort(), b.sshPort());
    QCOMPARE(a.udpPort(), b.udpPort());
    QCOMPARE(a.direction(), b.direction());
    QCOMPARE(a.authMode(), b.authMode());
    QCOMPARE(a.urlAuthParam(), b.urlAuthParam());
    QCOMPARE(a.policy(), b.policy());
    QCOMPARE(a.lockPolicy(), b.lockPolicy());
    QCOMPARE(a.targetRate(), b.targetRate());
    QCOMPARE(a.targetRateIsPercent(), b.targetRateIsPercent());
    QCOMPARE(a.lockTargetRate(), b.lockTargetRate());
    QCOMPARE(a.minRate(), b.minRate());
    QCOMPARE(a.minRateIsPercent(), b.minRateIsPercent());
    QCOMPARE(a.lockMinRate(), b.lockMinRate());
    QCOMPARE(a.maxRate(), b.maxRate());
    QCOMPARE(a.linkCapacity(), b.linkCapacity());
    QCOMPARE(a.isLinkCapacityAuto(), b.isLinkCapacityAuto());
    QCOMPARE(a.autoDetectPathMtu(), b.autoDetectPathMtu());
    QCOMPARE(a.datagramSize(), b.datagramSize());
    QCOMPARE(a.cipher(), b.cipher());
    QCOMPARE(a.resumeCheck(), b.resumeCheck());
    QCOMPARE(a.createPath(), b.createPath());
    QCOMPARE(a.contentProtection(), b.contentProtection());
    QCOMPARE(a.httpFallback(), b.httpFallback());
    QCOMPARE(a.httpFallbackPort(), b.httpFallbackPort());
    QCOMPARE(a.httpProxyPort(), b.httpProxyPort());
    QCOMPARE(a.proxyPort(), b.proxyPort());
    QCOMPARE(a.paths(), b.paths());
}

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data supplies the rows for
// the slot named without that ending.
class TestKestRequest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void defaults()
    {
        const KestRequest r;
        // The message carries the field's name, since a failure inside the loop would otherwise
        // report the same line for each field.
        for (const auto& [name, field] : textFields())
            QVERIFY2(field.get(r).isEmpty(), qPrintable(name));
        QCOMPARE(r.sshPort(), 22);
        QCOMPARE(r.udpPort(), 33001);
        QCOMPARE(r.direction(), 0);
        QCOMPARE(r.authMode(), 0);
        QVERIFY(!r.isPublicKeyAuth());
        QCOMPARE(r.urlAuthParam(), 0);
        QCOMPARE(r.policy(), 1);
        QCOMPARE(r.targetRate(), 0u);
        QCOMPARE(r.minRate(), 0u);
        QCOMPARE(r.maxRate(), 0u);
        QCOMPARE(r.linkCapacity(), 0u);
        QVERIFY(!r.targetRateIsPercent());
        QVERIFY(!r.minRateIsPercent());
        QVERIFY(!r.lockPolicy());
        QVERIFY(!r.lockTargetRate());
        QVERIFY(!r.lockMinRate());
        QVERIFY(!r.isLinkCapacityAuto());
        QVERIFY(r.autoDetectPathMtu());
        QCOMPARE(r.datagramSize(), quint16(1492));
        QCOMPARE(r.cipher(), 0);
        QCOMPARE(r.resumeCheck(), 2);
        QVERIFY(!r.createPath());
        QVERIFY(!r.contentProtection());
        QVERIFY(!r.httpFallback());
        QCOMPARE(r.httpFallbackPort(), 0);
        QCOMPARE(r.httpProxyPort(), 0);
        QCOMPARE(r.proxyPort(), 0);
        QVERIFY(r.paths().isEmpty());
        QCOMPARE(r.metaObject()->className(), "Bren::Kest::KestRequest");
        QVERIFY(!r.parent());
    }

    void textSettersCutAtNul_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("cut");
        // The listed setters stop at the first NUL. The others, four passwords and four folder
        // paths, must keep the text whole, so a field added to the table without being listed here
        // is expected to keep its NUL.
        const QStringList cut = {"host",          "user",      "token",     "cookie",
                                 "httpProxyHost", "httpUser",  "httpProxyUser", "proxyType",
                                 "proxyUser",     "proxyHost"};
        for (const auto& [name, field] : textFields())
            QTest::newRow(qPrintable(name)) << name << cut.contains(name);
    }
    void textSettersCutAtNul()
    {
        QFETCH(QString, field);
        QFETCH(bool, cut);
        KestRequest r;
        // The NUL is added as a QChar because a QString made from a char literal would end at it.
        // The result has seven characters.
        const QString withNul = QString("abc") + QChar(0) + QString("def");
        textFields().at(field).set(r, withNul);
        QCOMPARE(textFields().at(field).get(r), cut ? QString("abc") : withNul);
        // The second text is lower case, as proxyType changes upper-case letters.
        textFields().at(field).set(r, "plain");
        QCOMPARE(textFields().at(field).get(r), QString("plain"));
    }

    void proxyTypeIsLowerCasedThenCut()
    {
        KestRequest r;
        r.setProxyType("DNATS");
        QCOMPARE(r.proxyType(), QString("dnats"));
        r.setProxyType(QString("DNA") + QChar(0) + "TS");
        QCOMPARE(r.proxyType(), QString("dna"));
    }

    // The arguments are the value, then the percent flag, then the lock flag; setMinRate gets true
    // and false here so that swapped flags would show.
    void combinedSettersStoreAllThree()
    {
        KestRequest r;
        r.setPolicy(0, true);
        r.setTargetRate(40, true, true);
        r.setMinRate(5, true, false);
        QCOMPARE(r.policy(), 0);
        QVERIFY(r.lockPolicy());
        QCOMPARE(r.targetRate(), 40u);
        QVERIFY(r.targetRateIsPercent());
        QVERIFY(r.lockTargetRate());
        QCOMPARE(r.minRate(), 5u);
        QVERIFY(r.minRateIsPercent());
        QVERIFY(!r.lockMinRate());
        // The one-argument setter changes the number alone, so 700 is still marked as a
        // percentage. Code that moves from a percentage to an absolute rate has to use the
        // three-argument form.
        r.setTargetRate(700);
        QCOMPARE(r.targetRate(), 700u);
        QVERIFY2(r.targetRateIsPercent(), "the plain setter leaves the flag alone");
    }

    void applyBandwidthCap_data()
    {
        QTest::addColumn<quint32>("cap");
        QTest::addColumn<quint32>("target");
        QTest::addColumn<bool>("targetPercent");
        QTest::addColumn<quint32>("min");
        QTest::addColumn<bool>("minPercent");
        QTest::addColumn<quint32>("expectedTarget");
        QTest::addColumn<quint32>("expectedMin");
        // Percentages are taken of the cap: 50 percent of 1000 is 500 and 10 percent is 100.
        QTest::newRow("percentages") << 1000u << 50u << true << 10u << true << 500u << 100u;
        QTest::newRow("kbps above cap") << 1000u << 2000u << false << 3000u << false << 1000u
                                        << 1000u;
        // Pins the rounding: 100 * 0.29 in double is just under 29 and is cut to 28, where integer
        // arithmetic would give 29.
        QTest::newRow("29 percent of 100") << 100u << 29u << true << 0u << false << 28u << 0u;
        QTest::newRow("cap zero") << 0u << 50u << true << 700u << false << 0u << 0u;
        QTest::newRow("within cap") << 5000u << 800u << false << 200u << false << 800u << 200u;
        // 30 percent of 5000 is 1500, which exceeds the target of 800, so the minimum is lowered
        // to the target.
        QTest::newRow("min above target") << 5000u << 800u << false << 30u << true << 800u
                                          << 800u;
        QTest::newRow("percent above 100") << 1000u << 150u << true << 0u << false << 1000u
                                           << 0u;
        // 4000000000 * 100 does not fit in 32 bits, so the percentage has to be worked out in a
        // wider type.
        QTest::newRow("large cap") << 4000000000u << 100u << true << 1u << true << 4000000000u
                                   << 40000000u;
    }
    void applyBandwidthCap()
    {
        QFETCH(quint32, cap);
        QFETCH(quint32, target);
        QFETCH(bool, targetPercent);
        QFETCH(quint32, min);
        QFETCH(bool, minPercent);
        KestRequest r;
        r.setTargetRate(target, targetPercent, false);
        r.setMinRate(min, minPercent, false);
        // The maximum is no part of the cap; 123 is there to show that it stays untouched.
        r.setMaxRate(123);
        r.applyBandwidthCap(cap);
        QTEST(r.targetRate(), "expectedTarget");
        QTEST(r.minRate(), "expectedMin");
        // The results are absolute rates, so the percent flags must be off, or 500 would later
        // read as 500 percent.
        QVERIFY(!r.targetRateIsPercent());
        QVERIFY(!r.minRateIsPercent());
        QCOMPARE(r.maxRate(), 123u);
    }

    void setPathsCleansItems()
    {
        const QVariantMap first = item({{"source", "/src/a"}, {"destination", ""}});
        const QVariantMap last = item({{"source", "/src/b"}, {"tag", 7}});
        KestRequest r;
        // The empty map and the plain string are dropped. The kept items stay in order, with their
        // empty destination and the extra "tag" entry intact.
        r.setPaths({first, QVariantMap(), QString("plain text"), last});
        QCOMPARE(r.paths(), QVariantList({first, last}));
    }

    void setPathsCutsAtNul()
    {
        const QString withNul = QString("/a") + QChar(0) + "/b";
        KestRequest r;
        r.setPaths({item({{"source", withNul}, {"destination", withNul}})});
        QCOMPARE(r.paths(), QVariantList({item({{"source", "/a"}, {"destination", "/a"}})}));
    }

    void addPathKeepsBothEntries()
    {
        const QString withNul = QString("/a") + QChar(0) + "/b";
        KestRequest r;
        // Unlike setPaths, addPath stores the text past the NUL and does not drop an empty
        // destination.
        r.addPath(withNul, "");
        const QVariantMap added = r.paths().value(0).toMap();
        QCOMPARE(added.value("source").toString(), withNul);
        // A missing key would also read as an empty string below, so its presence is checked on
        // its own.
        QVERIFY(added.contains("destination"));
        QCOMPARE(added.value("destination").toString(), QString());
    }

    void copyCarriesEveryFieldAndStaysApart()
    {
        KestRequest source;
        source.setObjectName("source");
        fillEveryField(source);
        KestRequest copy(source);
        compareEveryField(copy, source);
        // The object name belongs to the QObject and not to the request's data, so a copy starts
        // without one.
        QVERIFY(copy.objectName().isEmpty());

        KestRequest assigned;
        assigned = source;
        compareEveryField(assigned, source);

        // Changing the copy's text and its list shows that neither is shared with the source.
        copy.setHost("elsewhere");
        copy.addPath("/c", "/d");
        QCOMPARE(source.host(), QString("host-value"));
        QCOMPARE(source.paths().size(), 1);
    }

    void selfAssignmentKeepsFields()
    {
        KestRequest r;
        fillEveryField(r);
        const KestRequest before(r);
        // The reference makes this a self-assignment without the warning that some compilers give
        // for a plain r = r.
        KestRequest& alias = r;
        r = alias;
        compareEveryField(r, before);
    }

    // Copying in both directions at once must not deadlock: a copy never holds both locks.
    void crossAssignmentFromTwoThreads()
    {
        KestRequest a;
        KestRequest b;
        a.setHost("a");
        b.setHost("b");
        constexpr int Rounds = 100000;
        std::atomic<int> ready{0};
        const auto copyRounds = [&ready](KestRequest& to, const KestRequest& from) {
            // Both threads start copying together, so the copies really overlap.
            ++ready;
            while (ready.load() < 2) {
            }
            for (int i = 0; i < Rounds; ++i)
                to = from;
        };
        // std::thread copies its arguments, so the references have to be wrapped. The two calls
        // copy in opposite directions; a deadlock would show as a join that never returns.
        std::thread other(copyRounds, std::ref(b), std::cref(a));
        copyRounds(a, b);
        other.join();
        QCOMPARE(a.host(), b.host());
    }
};

// The class declares Q_OBJECT in a source file, so its moc output is included below, after the
// class definition it needs.
SKYLET_TEST_MAIN(TestKestRequest)
#include "tst_kestrequest.moc"
