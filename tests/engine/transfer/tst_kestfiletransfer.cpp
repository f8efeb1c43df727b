/*
 * Tests the file transfer as a layer over the engine object: its setters are checked by reading
 * the engine back, and its signals by emitting the engine's signals by hand. The file transfer
 * speaks bits per second while the engine speaks whole kilobits, so many expected values differ by
 * a factor of 1000 and lose the remainder. Signal spies and log recorders are mostly created after
 * the setup calls so that they hold only what the tested call caused. A few tests near the end
 * call start() or fail() on the real engine, or replace and delete it, to check ownership and
 * signal wiring.
 */
#include "LogRecorder.h"
#include "TestMain.h"

#include <transfer/FileTransferOptions.h>
#include <transfer/KestFileTransfer.h>

#include <kest/KestTransfer.h>

#include <QAuthenticator>
#include <QPointer>
#include <QSignalSpy>

#include <limits>

using namespace Brenmar::Transfer;
using Bren::Kest::KestTransfer;
using SkyletTest::LogRecorder;
using Options = QHash<QString, QString>;

// Needed so that the pointer can be stored in a QVariant and read back from a recorded signal.
Q_DECLARE_METATYPE(QAuthenticator*)

// The file transfer over a real engine object that is never started; the engine's signals are
// emitted directly to play its reports.
class TestKestFileTransfer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // QSignalSpy stores arguments by their meta-type, so both types must be registered before
        // a signal carrying them is recorded.
        qRegisterMetaType<Bren::Kest::Policy>();
        qRegisterMetaType<QAuthenticator*>();
    }

    void setPolicyWord_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<int>("policyBefore");
        QTest::addColumn<int>("priorityBefore");
        QTest::addColumn<int>("policy");
        QTest::addColumn<int>("priority");
        QTest::addColumn<QString>("readBack");

        // "high" and "fair" share policy 1 and differ only in priority, 1 against 2. Reading back
        // looks at the policy alone, so "high" comes back as "fair".
        QTest::newRow("high in capitals") << "HIGH" << 0 << 2 << 1 << 1 << "fair";
        QTest::newRow("fair resets priority") << "fair" << 0 << 1 << 1 << 2 << "fair";
        // "low" has no policy of its own: it sets the same number as "trickle" and reads back as
        // that. The priority of 1 set beforehand is left alone.
        QTest::newRow("low keeps priority") << "low" << 1 << 1 << 2 << 1 << "trickle";
        QTest::newRow("trickle") << "Trickle" << 1 << 2 << 2 << 2 << "trickle";
        QTest::newRow("fixed keeps priority") << "fixed" << 2 << 1 << 0 << 1 << "fixed";
        // An unrecognised word falls back to policy 2, not to the policy in force and not to
        // "fair".
        QTest::newRow("unknown word") << "adaptive" << 2 << 1 << 2 << 1 << "trickle";
        // The empty word changes nothing: policy 0 and priority 1 remain as they were set.
        QTest::newRow("empty word") << "" << 0 << 1 << 0 << 1 << "fixed";
    }

    void setPolicyWord()
    {
        QFETCH(QString, word);
        QFETCH(int, policyBefore);
        QFETCH(int, priorityBefore);
        KestFileTransfer transfer;
        KestTransfer* engine = transfer.kesttransfer();
        // Each row starts from a policy that differs from the expected one wherever a change is
        // expected, so the check cannot pass on old values.
        engine->setPolicy(policyBefore);
        engine->setPriority(priorityBefore);

        transfer.setPolicy(word);

        QTEST(engine->policy(), "policy");
        QTEST(engine->priority(), "priority");
        QTEST(transfer.policy(), "readBack");
        QCOMPARE(int(transfer.kestPolicy()), engine->policy());
    }

    void policyOfAnyNumberIsFair()
    {
        KestFileTransfer transfer;
        // A number outside the named policies reaches the engine unchanged; only its text form
        // falls back to "fair".
        transfer.setKestPolicy(Bren::Kest::Policy(7));
        QCOMPARE(transfer.kesttransfer()->policy(), 7);
        QCOMPARE(transfer.policy(), QStringLiteral("fair"));
    }

    // The granted rate is the smallest of the request, the network capacity and the engine's cap.
    // A limit of 0 means that there is none, and the cap is in kilobits, so 20000 stands for
    // 20000000 bits per second.
    void limitRate_data()
    {
        QTest::addColumn<quint64>("requested");
        QTest::addColumn<quint64>("capacity");
        QTest::addColumn<bool>("autoRate");
        QTest::addColumn<quint32>("capKbps");
        QTest::addColumn<quint64>("granted");
        QTest::addColumn<bool>("unchanged");

        QTest::newRow("capacity") << 50000000ull << 10000000ull << false << 0u << 10000000ull << false;
        // Auto rate sets the capacity aside, so the 50000000 requested passes although the
        // capacity is 10000000.
        QTest::newRow("capacity under auto rate") << 50000000ull << 10000000ull << true << 0u << 50000000ull << true;
        QTest::newRow("cap") << 50000000ull << 0ull << false << 20000u << 20000000ull << false;
        // The cap still holds under auto rate: capacity 10000000 is ignored, cap 20000000 is
        // applied.
        QTest::newRow("cap under auto rate") << 50000000ull << 10000000ull << true << 20000u << 20000000ull << false;
        QTest::newRow("capacity below cap") << 50000000ull << 10000000ull << false << 20000u << 10000000ull << false;
        QTest::newRow("cap below capacity") << 50000000ull << 30000000ull << false << 20000u << 20000000ull << false;
        QTest::newRow("below both") << 5000000ull << 10000000ull << false << 20000u << 5000000ull << true;
        // A request equal to the limit counts as unchanged; only a rate above it is lowered.
        QTest::newRow("at the capacity") << 10000000ull << 10000000ull << false << 0u << 10000000ull << true;
        // 90000000000 does not fit into 32 bits, so this row also shows that the request is
        // carried in full width.
        QTest::newRow("no limits") << 90000000000ull << 0ull << false << 0u << 90000000000ull << true;
    }

    void limitRate()
    {
        QFETCH(quint64, requested);
        QFETCH(quint64, capacity);
        QFETCH(bool, autoRate);
        QFETCH(quint32, capKbps);
        KestFileTransfer transfer;
        transfer.setNetworkCapacity(capacity);
        transfer.kesttransfer()->setAutoRate(autoRate);
        transfer.kesttransfer()->setMaxRate(capKbps);

        quint64 granted = 0;
        // The result tells whether the request passed untouched, and the granted rate is written
        // through the pointer in both cases.
        const bool unchanged = transfer.limitRate(requested, &granted);

        QTEST(granted, "granted");
        QTEST(unchanged, "unchanged");
    }

    void setTargetRate_data()
    {
        QTest::addColumn<quint64>("bps");
        QTest::addColumn<quint64>("capacity");
        QTest::addColumn<bool>("autoRate");
        QTest::addColumn<quint32>("targetKbps");
        QTest::addColumn<quint32>("minKbps");
        QTest::addColumn<QList<quint32>>("sent");

        // The minimum follows a lowered target only through the cap rule, which auto rate skips.
        QTest::newRow("lower target") << 4000000ull << 0ull << false << 4000u << 4000u << QList<quint32>{4000};
        // With auto rate the minimum stays at 6000 even though the target has dropped below it to
        // 4000.
        QTest::newRow("lower target, auto rate") << 4000000ull << 0ull << true << 4000u << 6000u << QList<quint32>{4000};
        QTest::newRow("held to capacity") << 50000000ull << 3000000ull << false << 3000u << 3000u << QList<quint32>{3000};
        // 9999999 bits per second divided by 1000 gives 9999; the fraction is cut off, not rounded
        // up to 10000.
        QTest::newRow("fraction dropped") << 9999999ull << 0ull << false << 9999u << 6000u << QList<quint32>{9999};
        // 10000000 is already the engine's 10000 kilobits, so no update goes out.
        QTest::newRow("rate in force") << 10000000ull << 0ull << false << 10000u << 6000u << QList<quint32>{};
        // The comparison with the rate in force comes after limiting: 50000000 is cut to 10000000,
        // which equals the current 10000, so nothing is sent.
        QTest::newRow("in force once limited") << 50000000ull << 10000000ull << false << 10000u << 6000u << QList<quint32>{};
        // The largest 64-bit number is still far beyond 32 bits after division by 1000. It has to
        // stop at the largest 32-bit value, since a plain conversion would wrap round to an
        // unrelated rate.
        QTest::newRow("beyond the engine's field")
                << std::numeric_limits<quint64>::max() << 0ull << false
                << std::numeric_limits<quint32>::max() << 6000u
                << QList<quint32>{std::numeric_limits<quint32>::max()};
    }

    void setTargetRate()
    {
        QFETCH(quint64, bps);
        QFETCH(quint64, capacity);
        QFETCH(bool, autoRate);
        QFETCH(QList<quint32>, sent);
        KestFileTransfer transfer;
        KestTransfer* engine = transfer.kesttransfer();
        engine->setAutoRate(autoRate);
        // Every row starts from a target of 10000 and a minimum of 6000 kilobits, which the
        // expected values refer to.
        engine->setTargetRate(10000);
        engine->setMinRate(6000);
        transfer.setNetworkCapacity(capacity);
        // Created after the starting rates are set, so it records only the updates that
        // setTargetRate() causes.
        QSignalSpy updates(engine, &KestTransfer::rateUpdated);

        transfer.setTargetRate(bps);

        QTEST(engine->targetRate(), "targetKbps");
        QTEST(engine->minRate(), "minKbps");
        QList<quint32> updated;
        for (const QList<QVariant>& update : updates)
            updated.append(update.at(0).toUInt());
        QCOMPARE(updated, sent);
    }

    void setOptions_data()
    {
        QTest::addColumn<Options>("options");
        QTest::addColumn<quint64>("capacity");
        QTest::addColumn<quint32>("targetKbps");
        QTest::addColumn<quint32>("minKbps");

        const QString capacityKey = NetworkCapacityOption;
        const QString measuredKey = MeasuredBandwidthOption;
        // The capacity of 100000000 bits per second brings the target down from 200000 to 100000
        // kilobits. The minimum of 50000 is already below that and stays.
        QTest::newRow("capacity") << Options{{capacityKey, "100000000"}}
                                  << 100000000ull << 100000u << 50000u;
        // The measured bandwidth decides the target, and the minimum of 50000 is pulled down to
        // the same 30000. The stored network capacity still comes from the capacity option.
        QTest::newRow("measured wins") << Options{{capacityKey, "100000000"}, {measuredKey, "30000000"}}
                                       << 100000000ull << 30000u << 30000u;
        // A measured value alone limits the rates but is not stored as the network capacity, which
        // remains 0.
        QTest::newRow("measured alone") << Options{{measuredKey, "40000000"}}
                                        << 0ull << 40000u << 40000u;
        QTest::newRow("neither caps nothing") << Options{{HttpProxyPortOption, "8080"}}
                                              << 0ull << 200000u << 50000u;
        // Text that is not a number leaves both the capacity and the rates untouched, as if the
        // option were absent.
        QTest::newRow("not a number") << Options{{capacityKey, "fast"}}
                                      << 0ull << 200000u << 50000u;
        // A negative number is dropped as well; read as unsigned it would turn into an enormous
        // capacity.
        QTest::newRow("negative") << Options{{capacityKey, "-100000000"}}
                                  << 0ull << 200000u << 50000u;
    }

    void setOptions()
    {
        QFETCH(Options, options);
        KestFileTransfer transfer;
        KestTransfer* engine = transfer.kesttransfer();
        // Auto rate would skip the capacity limit, and the rows would then show no effect on the
        // target.
        engine->setAutoRate(false);
        engine->setTargetRate(200000);
        engine->setMinRate(50000);

        transfer.setOptions(options);

        QTEST(transfer.networkCapacity(), "capacity");
        QTEST(engine->targetRate(), "targetKbps");
        QTEST(engine->minRate(), "minKbps");
    }

    void ratesCrossInBitsPerSecond()
    {
        KestFileTransfer transfer;
        KestTransfer* engine = transfer.kesttransfer();
        LogRecorder log;

        // 1999 bits per second becomes 1 kilobit in the engine and reads back as 1000, so a value
        // that is set and read again may come back smaller.
        transfer.setMinimumRate(1999);
        transfer.setBwCap(30000500);
        // 4000000000 kilobits fit into the engine's 32-bit field, but the product with 1000 does
        // not, so the multiplication has to be done in 64 bits.
        engine->setTargetRate(4000000000u);

        QCOMPARE(engine->minRate(), 1u);
        QCOMPARE(transfer.minimumRate(), 1000ull);
        QCOMPARE(engine->maxRate(), 30000u);
        QCOMPARE(transfer.bandwidthCap(), 30000000ull);
        QCOMPARE(transfer.targetRate(), 4000000000000ull);
        // Of these calls only setBwCap() logs, and it shows the requested value before it is cut
        // to whole kilobits.
        QCOMPARE(log.lines(), QStringList{"Debug: KestFileTransfer::setBwCap(30000500 bps)"});
    }

    void percentFlagsAndLocks()
    {
        KestFileTransfer transfer;
        KestTransfer* engine = transfer.kesttransfer();
        transfer.setTargetRatePct(true);
        QVERIFY(engine->targetRateIsPercent() && transfer.isTargetRatePct());
        // The percent flags for target and minimum are separate: setting the first must leave the
        // second off.
        QVERIFY(!transfer.isMinimumRatePct());
        transfer.setMinimumRatePct(true);
        QVERIFY(engine->minRateIsPercent() && transfer.isMinimumRatePct());

        engine->setLockTargetRate(true);
        QVERIFY(transfer.isTargetRateLocked());
        // Each of the three locks is read from its own engine flag, so locking the target must not
        // show up in the other two.
        QVERIFY(!transfer.isPolicyLocked() && !transfer.isMinimumRateLocked());
        engine->setLockPolicy(true);
        engine->setLockMinRate(true);
        QVERIFY(transfer.isPolicyLocked() && transfer.isMinimumRateLocked());
    }

    void reportedRates_data()
    {
        QTest::addColumn<quint32>("reportedKbps");
        QTest::addColumn<quint64>("capacityBefore");
        QTest::addColumn<bool>("percent");
        QTest::addColumn<quint32>("capKbps");
        QTest::addColumn<quint64>("capacity");
        QTest::addColumn<quint32>("capAfterKbps");

        // 5000000 kilobits are 5000000000 bits per second, more than the stored capacity, so the
        // capacity rises to the reported rate. The value is also too large for 32 bits.
        QTest::newRow("raises a lower capacity") << 5000000u << 1000000000ull << false << 0u << 5000000000ull << 0u;
        // A reported rate below the capacity is no sign of a slower network, so 9000000 stays
        // although only 5000000 was reported.
        QTest::newRow("keeps a higher capacity") << 5000u << 9000000ull << false << 0u << 9000000ull << 0u;
        // With a percent target the engine may report more than the cap: 8000 against 4000. The
        // cap is then set to 0, meaning none.
        QTest::newRow("percent above the cap lifts it") << 8000u << 0ull << true << 4000u << 8000000ull << 0u;
        // The same numbers with an absolute target keep the cap, so the percent flag decides this
        // case.
        QTest::newRow("absolute above the cap keeps it") << 8000u << 0ull << false << 4000u << 8000000ull << 4000u;
        QTest::newRow("percent below the cap keeps it") << 3000u << 0ull << true << 4000u << 3000000ull << 4000u;
    }

    void reportedRates()
    {
        QFETCH(quint32, reportedKbps);
        QFETCH(quint64, capacityBefore);
        QFETCH(bool, percent);
        QFETCH(quint32, capKbps);
        KestFileTransfer transfer;
        KestTransfer* engine = transfer.kesttransfer();
        transfer.setNetworkCapacity(capacityBefore);
        engine->setTargetRateIsPercent(percent);
        engine->setMaxRate(capKbps);
        QSignalSpy rates(&transfer, &KestFileTransfer::ratesChanged);

        // The engine's signal is emitted directly, and both rates must come out of the file
        // transfer multiplied by 1000: 700 becomes 700000.
        emit engine->ratesChanged(reportedKbps, 700, Bren::Kest::Trickle);

        QTEST(transfer.networkCapacity(), "capacity");
        QTEST(engine->maxRate(), "capAfterKbps");
        QCOMPARE(rates.size(), 1);
        QCOMPARE(rates.at(0).at(0).toULongLong(), quint64(reportedKbps) * 1000);
        QCOMPARE(rates.at(0).at(1).toULongLong(), 700000ull);
        QCOMPARE(rates.at(0).at(2).value<Bren::Kest::Policy>(), Bren::Kest::Trickle);
    }

    void measuredBandwidthInBitsPerSecond()
    {
        KestFileTransfer transfer;
        QSignalSpy measured(&transfer, &KestFileTransfer::measuredBandwidth);
        // 4000000 kilobits become 4000000000 bits per second, which is beyond a signed 32-bit
        // integer.
        emit transfer.kesttransfer()->measuredBandwidth(100, 4000000);
        QCOMPARE(measured.size(), 1);
        QCOMPARE(measured.at(0).at(0).toULongLong(), 100000ull);
        QCOMPARE(measured.at(0).at(1).toULongLong(), 4000000000ull);
    }

    // The journal shows which of the file transfer's signals an engine report produced, in order.
    void engineReports_data()
    {
        QTest::addColumn<QString>("report");
        QTest::addColumn<QStringList>("emitted");
        QTest::addColumn<QStringList>("traces");

        QTest::newRow("finished") << "finished" << QStringList{"finished"}
                                  << QStringList{"Trace: KestFileTransfer::onFinished()"};
        // Cancelling gives no signal of its own: listeners see a finish, and only the trace line
        // tells the two apart.
        QTest::newRow("cancelled reads as finished") << "cancelled" << QStringList{"finished"}
                                                     << QStringList{"Trace: KestFileTransfer::onCancelled()"};
        QTest::newRow("error") << "error" << QStringList{"error"}
                               << QStringList{"Trace: KestFileTransfer::onError()"};
        // The specific signal comes first and the general one follows, so a listener that knows
        // only error() still learns of the failure.
        QTest::newRow("authentication failure is also an error")
                << "authenticationFailure" << QStringList{"authenticationFailure", "error"}
                << QStringList{"Trace: KestFileTransfer::onAuthenticationFailure()"};
        // Progress and passphrase reports are passed on without a trace line.
        QTest::newRow("progress") << "transferProgress" << QStringList{"transferProgress 0.25"} << QStringList{};
        QTest::newRow("passphrase") << "passphraseRequired" << QStringList{"passphraseRequired true"} << QStringList{};
    }

    void engineReports()
    {
        QFETCH(QString, report);
        KestFileTransfer transfer;
        KestTransfer* engine = transfer.kesttransfer();
        // One list takes the entries of all the connected signals, which keeps their order;
        // separate spies would lose it.
        QStringList journal;
        connect(&transfer, &KestFileTransfer::finished, this, [&] { journal << "finished"; });
        connect(&transfer, &KestFileTransfer::error, this, [&] { journal << "error"; });
        connect(&transfer, &KestFileTransfer::authenticationFailure, this,
                [&] { journal << "authenticationFailure"; });
        connect(&transfer, &KestFileTransfer::transferProgress, this,
                [&](float progress) { journal << QStringLiteral("transferProgress %1").arg(progress); });
        connect(&transfer, &KestFileTransfer::passphraseRequired, this, [&](bool skippable) {
            journal << QStringLiteral("passphraseRequired %1").arg(skippable ? "true" : "false");
        });
        // Started after the wiring, so the list holds only the lines written while the report is
        // handled.
        LogRecorder log;

        if (report == "finished")
            emit engine->finished();
        else if (report == "cancelled")
            emit engine->cancelled();
        else if (report == "error")
            emit engine->error();
        else if (report == "authenticationFailure")
            emit engine->authenticationFailure();
        else if (report == "transferProgress")
            emit engine->transferProgress(0.25f);
        else if (report == "passphraseRequired")
            emit engine->passphraseRequired(true);

        QTEST(journal, "emitted");
        QTEST(log.lines(), "traces");
    }

    void stateIsReadFromTheEngine()
    {
        KestFileTransfer transfer;
        QSignalSpy states(&transfer, &KestFileTransfer::stateChanged);
        // The signal claims Transferring while the engine, never started, is still Idle. Receiving
        // Idle shows that the file transfer asks the engine for its state and does not pass on the
        // signal's argument.
        emit transfer.kesttransfer()->stateChanged(KestTransfer::Transferring);
        QCOMPARE(states.size(), 1);
        QCOMPARE(states.at(0).at(0).toInt(), int(KestTransfer::Idle));
    }

    void authenticationRequestIsForwarded()
    {
        KestFileTransfer transfer;
        QSignalSpy requests(&transfer, &KestFileTransfer::authenticationRequired);
        QAuthenticator authenticator;
        emit transfer.kesttransfer()->authenticationRequired("h.example", 2222, &authenticator);
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.at(0).at(0).toString(), QStringLiteral("h.example"));
        QCOMPARE(requests.at(0).at(1).value<quint16>(), quint16(2222));
        // The pointer itself has to arrive, not a copy, because the credentials filled in by a
        // listener must reach the engine that asked.
        QCOMPARE(requests.at(0).at(2).value<QAuthenticator*>(), &authenticator);
    }

    void rateCheckLimitsTheServersRate()
    {
        KestFileTransfer transfer;
        KestTransfer* engine = transfer.kesttransfer();
        // Auto rate would set the capacity aside, and the check would then find nothing to limit.
        engine->setAutoRate(false);
        engine->setTargetRate(50000);
        transfer.setNetworkCapacity(10000000);
        LogRecorder log;

        // The slot is called by name through the meta-object, so the test does not wait for a
        // timer. The engine's 50000 kilobits exceed the capacity of 10000000 bits per second and
        // are cut to 10000.
        QVERIFY(QMetaObject::invokeMethod(&transfer, "onRateCheckTimer"));

        QCOMPARE(engine->targetRate(), 10000u);
        QCOMPARE(log.lines(), QStringList{"Warning: KestFileTransfer::onRateCheckTimer(50000000) "
                                          "requested rate by the server will be limited to "
                                          "10000000 bps"});
        // The second check finds the rate in force and says nothing.
        QVERIFY(QMetaObject::invokeMethod(&transfer, "onRateCheckTimer"));
        QCOMPARE(log.lines().size(), 1);
    }

    void nullEngineIsRefused()
    {
        KestFileTransfer transfer;
        QPointer<KestTransfer> engine = transfer.kesttransfer();
        LogRecorder log;
        // Null is refused with an error line and the current engine stays in place.
        transfer.setKesttransfer(nullptr);
        QCOMPARE(transfer.kesttransfer(), engine.data());
        QCOMPARE(log.lines(), QStringList{"Error: KestFileTransfer::setKesttransfer() - input is null"});
    }

    void ownsItsEngine()
    {
        QPointer<KestTransfer> engine;
        {
            KestFileTransfer transfer;
            engine = transfer.kesttransfer();
            QVERIFY(engine);
        }
        // The engine was destroyed together with the file transfer when the block ended; the
        // QPointer shows this by turning null.
        QVERIFY(!engine);

        // An engine that went first leaves the file transfer able to go quietly.
        auto* transfer = new KestFileTransfer;
        // After the engine is deleted from outside, the getter has to return null instead of a
        // dangling pointer, and the destructor must not delete the engine a second time.
        delete transfer->kesttransfer();
        QVERIFY(!transfer->kesttransfer());
        delete transfer;
    }

    void replacedEngineIsReleased()
    {
        KestFileTransfer transfer;
        QPointer<KestTransfer> first = transfer.kesttransfer();
        KestTransfer* second = Bren::Kest::createKestTransfer(Bren::Kest::KestRequest());
        QSignalSpy finished(&transfer, &KestFileTransfer::finished);

        transfer.setKesttransfer(second);
        // Setting the same engine again must neither release it nor connect its signals twice. A
        // second connection would make the count of finished signals below too high.
        transfer.setKesttransfer(second);
        // The replaced engine is still used here, which works because it is not deleted inside
        // setKesttransfer() but later, from the event loop. Its signal must no longer reach the
        // file transfer.
        emit first->finished();
        emit second->finished();

        QCOMPARE(transfer.kesttransfer(), second);
        // Exactly one signal covers both rules: none from the old engine and a single one from the
        // new.
        QCOMPARE(finished.size(), 1);
        QTRY_VERIFY(!first);
    }

    void requestWithoutEngineBuildsOne()
    {
        KestFileTransfer transfer;
        // Removing the engine first forces setRequest() to build a new one instead of updating an
        // existing one.
        delete transfer.kesttransfer();
        Bren::Kest::KestRequest request;
        request.setHost("late.example");
        transfer.setRequest(request);
        QVERIFY(transfer.kesttransfer());
        QCOMPARE(transfer.host(), QStringLiteral("late.example"));
        QSignalSpy errors(&transfer, &KestFileTransfer::error);
        // Having an engine is not enough; its signals must be connected too, which this forwarded
        // error shows.
        emit transfer.kesttransfer()->error();
        QCOMPARE(errors.size(), 1);
    }

    void operationTraces()
    {
        KestFileTransfer transfer;
        LogRecorder log;
        transfer.stop();
        transfer.proceedWithPassphrase("s3cr3t-phrase");
        transfer.proceedWithCredentials("ann", "pw-7781");
        transfer.start();
        // The filter keeps the file transfer's own trace lines and drops whatever the engine logs
        // during the same calls.
        const QStringList traces = log.lines().filter(QRegularExpression("^Trace: KestFileTransfer"));
        QCOMPARE(traces, (QStringList{"Trace: KestFileTransfer::stop()",
                                      "Trace: KestFileTransfer::proceedWithPassphrase()",
                                      "Trace: KestFileTransfer::proceedWithCredentials()",
                                      "Trace: KestFileTransfer::start()"}));
        // The secrets are looked for in the whole log, not just in the filtered lines, so the
        // engine's output is covered as well.
        QVERIFY(!log.contains("s3cr3t-phrase") && !log.contains("pw-7781"));
    }

    // Without a login the engine asks for one when its start comes round; the question reaches
    // the application through the file transfer.
    void startWithoutLoginAsksForOne()
    {
        Bren::Kest::KestRequest request;
        request.setHost("h.example");
        request.setSshPort(2022);
        KestFileTransfer transfer(Bren::Kest::createKestTransfer(request));
        QSignalSpy requests(&transfer, &KestFileTransfer::authenticationRequired);
        QSignalSpy states(&transfer, &KestFileTransfer::stateChanged);

        transfer.start();

        // start() returns before the engine asks for a login, so the test has to run the event
        // loop until the request arrives.
        QVERIFY(requests.wait());
        QCOMPARE(requests.at(0).at(0).toString(), QStringLiteral("h.example"));
        QCOMPARE(requests.at(0).at(1).value<quint16>(), quint16(2022));
        // Only the first state change is checked, so later ones do not disturb the test.
        QCOMPARE(states.at(0).at(0).toInt(), int(KestTransfer::Initiating));
    }

    void requestAndHost()
    {
        Bren::Kest::KestRequest request;
        request.setHost("first.example");
        request.setSshPort(33022);
        // Direction 1 is an upload and 0 a download, as the checks after each change show.
        request.setDirection(1);
        KestFileTransfer transfer(Bren::Kest::createKestTransfer(request));
        QCOMPARE(transfer.host(), QStringLiteral("first.example"));
        QCOMPARE(transfer.hostPort(), quint16(33022));
        QVERIFY(transfer.isUpload() && !transfer.isDownload());

        transfer.setHost("second.example");
        QCOMPARE(transfer.request().host(), QStringLiteral("second.example"));

        KestTransfer* engine = transfer.kesttransfer();
        request.setDirection(0);
        // With an engine present the request is exchanged inside it and the engine object stays
        // the same. The local request still names "first.example", so the host set by setHost() is
        // overwritten.
        transfer.setRequest(request);
        QCOMPARE(transfer.kesttransfer(), engine);
        QCOMPARE(transfer.host(), QStringLiteral("first.example"));
        QVERIFY(transfer.isDownload() && !transfer.isUpload());
    }

    void failReportsTheEnginesError()
    {
        KestFileTransfer transfer;
        QSignalSpy errors(&transfer, &KestFileTransfer::error);
        QSignalSpy states(&transfer, &KestFileTransfer::stateChanged);
        QCOMPARE(transfer.errorCode(), 0);

        // Unlike the signals played by hand in other tests, fail() really changes the engine, so
        // the state, code and description can be read back from it.
        transfer.fail(19, "Authentication failure");

        QCOMPARE(transfer.state(), int(KestTransfer::Failed));
        QCOMPARE(transfer.errorCode(), 19);
        QCOMPARE(transfer.errorDescription(), QStringLiteral("Authentication failure"));
        QVERIFY(!transfer.isRetryable());
        // The failure must be reported once through each signal; two connections to the engine
        // would double the counts.
        QCOMPARE(errors.size(), 1);
        QCOMPARE(states.size(), 1);
        QCOMPARE(states.at(0).at(0).toInt(), int(KestTransfer::Failed));
    }

    void passphraseAndToken()
    {
        KestFileTransfer transfer;
        KestTransfer* engine = transfer.kesttransfer();
        QVERIFY(!engine->needsPassphrase());
        transfer.requirePassphrase();
        QVERIFY(engine->needsPassphrase());
        // Handing over the passphrase stores it in the engine and also clears the need for one, so
        // the engine does not ask again.
        transfer.proceedWithPassphrase("secret phrase");
        QCOMPARE(engine->filePassphrase(), QStringLiteral("secret phrase"));
        QVERIFY(!engine->needsPassphrase());

        transfer.setToken("tok");
        QCOMPARE(engine->token(), QStringLiteral("tok"));
        // User name and password are set in the engine by one call, and the token set before is a
        // separate value.
        transfer.proceedWithCredentials("ann", "pw");
        QCOMPARE(engine->user(), QStringLiteral("ann"));
        QCOMPARE(engine->password(), QStringLiteral("pw"));
    }
};

SKYLET_TEST_MAIN(TestKestFileTransfer)
#include "tst_kestfiletransfer.moc"
