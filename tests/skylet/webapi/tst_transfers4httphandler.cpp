/*
 * Sends real HTTP requests to the JSON transfers API on the loopback server and checks the reply
 * together with the transfer list, the stored rows, the trusted hosts and the log. Table rows hold
 * small JSON changes that startBody() lays over one base request; send() posts the result and
 * notes an accepted transfer in _started, from which cleanup() removes it. Questions that a start
 * raises are answered by a scripted user, whose answers must be queued before the request goes
 * out. The server, the store and the host list outlive a single case, so init() resets the shared
 * settings and the row and folder counts are compared with those taken before the request.
 */
#include <app/SkyletApplication.h>
// Defined ahead of the test headers so that they see it. initTestCase() casts qApp to this class,
// and the cases read the data folder and the authorization key through it.
#define SKYLET_TEST_APP_CLASS Skylet::SkyletApplication

#include "../SkyletTestSupport.h"
#include "../transfers/ScriptedUser.h"
#include "ApiClient.h"
#include "LogRecorder.h"
#include "StandinEngine.h"
#include "TestFiles.h"
#include "TestMain.h"

#include <services/HostsModel.h>
#include <services/Settings.h>
#include <services/TheCreator.h>
#include <services/Utils.h>
#include <transfers/Transfer.h>
#include <transfers/TransferManager.h>
#include <webapi/HttpServer.h>
#include <webapi/Transfers4HttpHandler.h>

#include <bren/Json.h>
#include <kest/EnginePaths.h>
#include <kest/MgmtServer.h>
#include <transfer/TransferManager.h>

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QTemporaryDir>

#include <memory>

using Skylet::HttpServer;
using Skylet::TheCreator;
using Skylet::Transfer;
using Skylet::TransferManager;
using SkyletTest::ApiClient;
using SkyletTest::ApiReply;
using SkyletTest::LogRecorder;

namespace {

// Milliseconds. Used both for the reply to a start, which may have to wait for host questions, and
// for a whole engine run.
constexpr int RunTimeout = 30000;
// init() puts this host on the trusted list, so a case is asked about it only after clearing that
// list. The expected JSON of some rows spells the name out and must change with it.
const QString RemoteHost = QStringLiteral("files.example");
// Stands for a member that the row removes from the base request.
const QString Absent = QStringLiteral("<absent>");

// Two classes share the name TransferManager. The using declaration makes the bare name mean the
// application's list; framework() returns the other one, which holds the queue settings.
TransferManager* list()
{
    return TheCreator::transferManager();
}

Brenmar::Transfer::TransferManager* framework()
{
    return Brenmar::Transfer::TransferManager::instance();
}

// JSON that is not an object comes out as an empty map, since toMap() yields nothing for other
// types.
QVariantMap decodeMap(const QByteArray& json)
{
    bool ok = false;
    const QVariantMap map = Bren::Json::decode(QString::fromUtf8(json), ok).toMap();
    // A broken fixture only prints a warning and the case goes on, so look for this line when a
    // row fails in an unexpected way.
    if (!ok)
        qWarning("bad fixture JSON: %s", json.constData());
    return map;
}

// The base with the row's members laid over it; a member given as Absent goes.
QVariantMap overlay(QVariantMap base, const QByteArray& changes)
{
    // An empty change set means "leave the base as it is". It is turned into {} because empty text
    // is not a JSON document.
    const QVariantMap given = decodeMap(changes.isEmpty() ? "{}" : changes);
    for (auto it = given.begin(); it != given.end(); ++it) {
        // Members are replaced whole, not merged: a row that gives "paths" supplants the base's
        // list. The marker is looked for at the top level of the changes only; a nested list or
        // object has no text form and so is inserted as it stands.
        if (it.value().toString() == Absent)
            base.remove(it.key());
        else
            base.insert(it.key(), it.value());
    }
    return base;
}

// A download of one remote file that a trusted host serves to a known user.
QVariantMap baseSpec()
{
    // The credentials match the user that init() announces to the engine, and the source path
    // matches the file init() writes. The members are the ones a start needs, so a row can remove
    // one and see the refusal it causes.
    return {{"direction", "receive"},
            {"remote_host", RemoteHost},
            {"remote_user", "ann"},
            {"remote_password", "pw"},
            {"paths", QVariantList{QVariantMap{{"source", "data/file.bin"}}}}};
}

// Changes go in at three levels: the transfer_spec, the settings beside it, and the outer object.
// For example, spec {"cipher":"none"} gives the base download with one more member, while top is
// where authorizationKey() adds its key.
QByteArray startBody(const QByteArray& spec, const QByteArray& settings = {},
                     const QByteArray& top = {})
{
    // The app id "app" is what the cases pass to transfersFor(), so a transfer whose row changes
    // or drops it is not counted there.
    const QVariantMap item{
        {"brenmar_skylet_settings", overlay({{"app_id", "app"}}, settings)},
        {"transfer_spec", overlay(baseSpec(), spec)}};
    return Bren::Json::encode(overlay({{"transfer_specs", QVariantList{item}}}, top));
}

// Brings a property and its expected value to the same textual form, so a fixture may write "1492"
// or "true" in quotes whether the property holds a number, a boolean or a text.
QString text(const QVariant& value)
{
    // toString() gives empty text for lists and maps, which would make any two of them compare
    // equal, so these are compared as JSON.
    const int type = value.typeId();
    if (type == QMetaType::QVariantList || type == QMetaType::QVariantMap)
        return QString::fromUtf8(Bren::Json::encode(value));
    return value.toString();
}

// Empty when the reply holds no item or the item has no uuid, as with a refused start.
QString uuidOf(const ApiReply& reply)
{
    const QVariantList specs = reply.json().value("transfer_specs").toList();
    return specs.isEmpty() ? QString() : specs.first().toMap().value("uuid").toString();
}

// How the user answers a host question: "allow" or "deny", "+remember" to tick the box. The
// button may wait a moment after the question appears, so that no stray key answers it.
ScriptedUser::Answer hostAnswer(const QString& answer, QStringList* asked)
{
    // "allow+remember" passes both tests; any text that does not begin with "allow" counts as a
    // denial.
    const bool allow = answer.startsWith("allow");
    const ScriptedUser::Answer click = Answers::hostAnswer(allow, answer.endsWith("+remember"));
    // The lambda keeps the pointer, not a copy, so the caller's list has to live until the
    // question has been answered.
    return [click, allow, asked](QDialog* dialog) {
        *asked << SkyletTest::child<QLabel>(dialog, "_messageLbl")->text();
        QWidget* button = SkyletTest::child<QWidget>(dialog, allow ? "_allowBtn" : "_denyBtn");
        // Runs the event loop until the button is enabled. On a timeout the macro returns from
        // this lambda, so the click below is not made.
        QTRY_VERIFY(button->isEnabled());
        click(dialog);
    };
}

} // namespace

// The JSON transfers API over the loopback server: a page's start request mapped into a
// transfer, its hosts approved, admitted into the list (and its database) and run by the
// stand-in engine, which this program finds in bin/ beside itself.
class TestTransfers4HttpHandler : public QObject
{
    Q_OBJECT

    QTemporaryDir _storeDir;
    // Declared after _storeDir and therefore destroyed before it, while the folder with the
    // database file still exists. It stays open for the whole run, unlike _dir.
    SkyletTest::StoreFixture _store;
    // One folder per case, made by init() and dropped by cleanup(), so remote files, downloads and
    // the engine's run record do not leak into the next case.
    std::unique_ptr<QTemporaryDir> _dir;
    // Its address is registered once in initTestCase(), so it must stay the same object; init()
    // assigns a new value to it instead of replacing it.
    ScriptedUser _user;
    // Ids of the transfers accepted in the current case. verifyNothingLeft() takes its size as the
    // expected length of the list and cleanup() removes each id, so a start made without send()
    // has to be added by hand.
    QStringList _started;

    // Transfers started through this client are not noted in _started; the caller has to do that.
    ApiClient client() { return ApiClient(HttpServer::instance()->embeddedServer().serverPort()); }

    // A start as a browser page sends it: with the page's Origin and Referer when given.
    ApiReply send(const QByteArray& body, const QByteArray& origin = {},
                  const QByteArray& referer = {}, const QString& path = "/v4/transfers/start")
    {
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2")
                                         .arg(HttpServer::instance()->embeddedServer().serverPort())
                                         .arg(path)));
        // A browser may post text/plain to another origin without a preflight request, so this is
        // how a page can reach the API directly. The body is JSON all the same.
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("text/plain"));
        // Tests for null, not for empty: a defaulted argument sends no header, while an empty but
        // non-null value would send an empty one.
        if (!origin.isNull())
            request.setRawHeader("Origin", origin);
        if (!referer.isNull())
            request.setRawHeader("Referer", referer);
        // The server runs in this same process, so waiting for the reply also gives it the chance
        // to handle the request and the scripted user the chance to answer.
        const ApiReply reply = ApiClient::wait(_manager.post(request, body), RunTimeout);
        const QString uuid = uuidOf(reply);
        // A refused start may still return its item, so the status is checked as well as the id.
        if (reply.status == 200 && !uuid.isEmpty())
            _started << uuid;
        return reply;
    }

    // Reads the database file directly instead of asking the list, so it shows what was really
    // written. It counts the rows of earlier cases too, hence the before-and-after comparisons.
    int storedRows()
    {
        SkyletTest::SqlFile file(_store.path());
        return file.scalar("select count(*) from transfer").toInt();
    }
    // A folder that does not exist yet has no entries and counts as 0.
    int workFolders()
    {
        return int(QDir(TheCreator::application()->appDataDir() + "/filelists")
                       .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                       .size());
    }
    // init() passes this path to the engine in KESTXFER_STANDIN_RECORD, and runs() reads it back.
    QString recordFile() const { return _dir->filePath("runs.jsonl"); }
    // The engine runs of one mode ("recv", "send"), as their argument lists.
    QList<QStringList> runs(const QString& mode) const
    {
        // The record holds one JSON object per line, whose "argv" array is the command line of one
        // run.
        QList<QStringList> found;
        for (const QByteArray& line : SkyletTest::readAll(recordFile()).split('\n')) {
            // Splitting after a final line break leaves an empty last piece, which is not a
            // record.
            if (line.isEmpty())
                continue;
            const QStringList argv =
                QJsonDocument::fromJson(line).object().value("argv").toVariant().toStringList();
            // The list's contains() matches a complete argument, not a part of one.
            if (argv.contains("--mode=" + mode))
                found << argv;
        }
        return found;
    }
    // Refusals leave nothing behind: no transfer in the list, no row and no work folder.
    void verifyNothingLeft(int rowsBefore, int foldersBefore)
    {
        // An object passed to deleteLater() lives on until this event is delivered. Delivering it
        // now lets a discarded transfer finish its destruction before anything is counted. The
        // checks below return from this helper alone when they fail, so callers make it their last
        // step.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Transfers accepted earlier in the same case are still in the list; without any, the
        // expected size is 0.
        QCOMPARE(list()->transfersFor("app", 0).size(), _started.size());
        QCOMPARE(storedRows(), rowsBefore);
        QCOMPARE(workFolders(), foldersBefore);
    }

    // Starts the base request with the members laid over it; a refusal must leave nothing
    // behind, an accepted transfer must hold the expected properties.
    void verifyStart(const QByteArray& spec, const QByteArray& settings, int status,
                     const QString& message, const QByteArray& properties)
    {
        // Both counts have to be taken before the request, because the store is shared by all
        // cases.
        const int rows = storedRows();
        const int folders = workFolders();

        const ApiReply reply = send(startBody(spec, settings));

        QCOMPARE(reply.status, status);
        QCOMPARE(reply.userMessage(), message);
        if (status != 200) {
            // A start refused for its content gets no item back. A denied host or a refused
            // admission does return it; see pageHost() and admissionRefused().
            QVERIFY(reply.json().value("transfer_specs").isNull());
            verifyNothingLeft(rows, folders);
            return;
        }
        const QPointer<Transfer> transfer = list()->transfer(uuidOf(reply));
        QVERIFY(transfer);
        // Admission writes exactly one row, at the latest by the time the reply has arrived.
        QCOMPARE(storedRows(), rows + 1);
        const QVariantMap record = transfer->propertyMap();
        // Only the members named by the row are compared, so an empty column checks no more than
        // the acceptance and the new row. A property that the record lacks reads as empty text.
        const QVariantMap expected = decodeMap(properties.isEmpty() ? "{}" : properties);
        for (auto it = expected.begin(); it != expected.end(); ++it)
            QCOMPARE(text(record.value(it.key())), text(it.value()));
    }

    QNetworkAccessManager _manager;

private Q_SLOTS:
    void initTestCase()
    {
        // Checked first, with the path in the message, so that a missing engine shows up here and
        // not as a timeout in the download case.
        QVERIFY2(QFileInfo(Bren::Kest::enginePath()).isExecutable(),
                 qPrintable(Bren::Kest::enginePath()));
        // The cast gives null unless the program was built with SkyletApplication as its
        // application class, which the macro at the top asks for.
        TheCreator::setApplication(qobject_cast<Skylet::SkyletApplication*>(qApp));
        QVERIFY(_store.open(_storeDir.path()));
        Bren::Kest::MgmtServer::ensureStarted();
        framework()->setRetryEnabled(false);
        // Hands over a pointer to the member, so later changes to _user's answers take effect
        // without registering it again.
        TheCreator::utils()->setPromptResponder(&_user);
        // Started last: from here on requests can arrive, and they need the application, the store
        // and the responder set up above.
        HttpServer::instance()->start();
    }
    void cleanupTestCase()
    {
        // The server goes before the store is closed, so no request can reach a closed database.
        HttpServer::destroyInstance();
        SkyletTest::StoreFixture::close();
    }
    void init()
    {
        // Assigning the new folder deletes one left over from before, as the pointer owns it.
        _dir = std::make_unique<QTemporaryDir>();
        QVERIFY(_dir->isValid());
        // This is the base request's "data/file.bin", placed under the folder that the engine is
        // given as its root below. Random content makes the later comparison of the downloaded
        // copy meaningful.
        QVERIFY(SkyletTest::writeAll(_dir->filePath("remote/data/file.bin"),
                                     SkyletTest::randomBytes(32 * 1024)));
        // Has to come before the qputenv() calls, so that it cannot undo what they set.
        SkyletTest::clearStandinSteering();
        // The engine is a child process and inherits these variables when it is launched, so they
        // must be in place before a case lets a transfer run.
        qputenv("KESTXFER_STANDIN_ROOT", _dir->filePath("remote").toUtf8());
        qputenv("KESTXFER_STANDIN_STATS_INTERVAL_MS", "50");
        qputenv("KESTXFER_STANDIN_RECORD", recordFile().toUtf8());
        // The same name and password as in baseSpec().
        qputenv("KESTXFER_STANDIN_USERS", "ann:pw");
        // Admitted transfers wait in the queue unless a case lets them run.
        framework()->setQueueing(true);
        // With queueing on, a limit of 0 leaves no room for a run. The download case turns
        // queueing off instead of raising the limit.
        framework()->setConcurrencyLimit(0);
        // Drops answers, folders and the whileShown callback that the last case left. That
        // callback may refer to local variables of a function that has already returned.
        _user = ScriptedUser();
        // Remembered answers of an earlier case would otherwise decide questions in this one.
        TheCreator::hostsModel()->removeAll();
        // Access 1 reads back from accessMap() as "allow" and 0 as "deny".
        TheCreator::hostsModel()->add(RemoteHost, 1);
        // A download would otherwise stop to ask for its folder; the folder dialog case switches
        // this on again.
        Skylet::Settings::setDownloadsPromptForDir(false);
        Skylet::Settings::setDownloadsDefaultDir(_dir->filePath("downloads"));
    }
    void cleanup()
    {
        // Qt Test calls this after a failed case as well, so the transfers noted up to the failure
        // are removed too.
        for (const QString& id : std::as_const(_started))
            list()->remove(id);
        // The next case's verifyNothingLeft() counts from an empty list.
        _started.clear();
        list()->trimRemoved(1000);
        // Lets the removed transfers be destroyed while the folder that their paths point into
        // still exists.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        _dir.reset();
    }

    // Each member of a specification and of its settings, as the transfer takes it or as the
    // page is told why not.
    void specificationMapping_data()
    {
        // "spec" and "settings" are changes laid over the base, not complete objects. "properties"
        // names just the members worth checking and is empty for refusals.
        QTest::addColumn<QByteArray>("spec");
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QByteArray>("properties");

        // The defaults that other rows build on: "receive" becomes "pull", the datagram size is
        // 1492 with detection on, and resume is "sparse".
        QTest::newRow("base") << QByteArray() << QByteArray() << 200 << ""
                              << QByteArray(R"({"operation":"pull","host":"files.example",
                                   "app_id":"app","api_version":"4","auto_detect_path_mtu":"true",
                                   "datagram_size":"1492","resume_check":"sparse"})");
        // Blanks around the word are cut off and its case is ignored.
        QTest::newRow("direction in capitals")
            << QByteArray(R"({"direction":" SEND "})") << QByteArray() << 200 << ""
            << QByteArray(R"({"operation":"push"})");
        // The message quotes the value after trimming, not as it was sent.
        QTest::newRow("direction unknown")
            << QByteArray(R"({"direction":" upload "})") << QByteArray() << 406
            << R"("direction"="upload".  Acceptable values are "send" or "receive".)" << QByteArray();
        // The expected text ends with a blank after "receive", which has to stay.
        QTest::newRow("direction absent")
            << QByteArray(R"({"direction":"<absent>"})") << QByteArray() << 406
            << R"("direction" is empty or doesn't exist.  Acceptable values are "send" or "receive" )"
            << QByteArray();
        // An object has no text form, so it is refused with the same message as a missing member.
        QTest::newRow("direction an object")
            << QByteArray(R"({"direction":{"a":"send"}})") << QByteArray() << 406
            << R"("direction" is empty or doesn't exist.  Acceptable values are "send" or "receive" )"
            << QByteArray();
        // The scheme is cut off and the bare name kept. No answer is queued for this row, so the
        // start relies on that name being found on the trusted list.
        QTest::newRow("host with a scheme")
            << QByteArray("{\"remote_host\":\"http://files.example\"}") << QByteArray() << 200 << ""
            << QByteArray(R"({"host":"files.example"})");
        QTest::newRow("host absent")
            << QByteArray(R"({"remote_host":"<absent>"})") << QByteArray() << 406
            << R"("remote_host" is empty or doesn't exist.)" << QByteArray();
        // A list is not unwrapped, even when it holds a single host.
        QTest::newRow("host a list")
            << QByteArray(R"({"remote_host":["files.example"]})") << QByteArray() << 406
            << R"("remote_host" is empty or doesn't exist.)" << QByteArray();
        // The base request is a download, and "encrypt" goes only with "send".
        QTest::newRow("encrypt a download")
            << QByteArray(R"({"content_protection":"encrypt"})") << QByteArray() << 406
            << R"(Invalid key "content_protection"-> encrypt for direction receive. Supported values are "encrypt" for send and "decrypt" for receive)"
            << QByteArray();
        QTest::newRow("paths absent") << QByteArray(R"({"paths":"<absent>"})") << QByteArray()
                                      << 406 << R"("paths" is empty or doesn't exist)"
                                      << QByteArray();
        // A plain text is not taken as a list of one path.
        QTest::newRow("paths a text") << QByteArray(R"({"paths":"data/file.bin"})") << QByteArray()
                                      << 406 << R"("paths" is empty or doesn't exist)"
                                      << QByteArray();
        QTest::newRow("path without source")
            << QByteArray(R"({"paths":[{"destination":"x"}]})") << QByteArray() << 406
            << "Problem parsing JSON input" << QByteArray();
        QTest::newRow("path climbing out")
            << QByteArray(R"({"paths":[{"source":"../etc/passwd"}]})") << QByteArray() << 406
            << "Source path not allowed: Path begins with ../" << QByteArray();
        // The raw string leaves \n to the JSON decoder, so the path holds a real line break. A
        // list with one path per line would read it as two entries, "x" and "../outside".
        QTest::newRow("line break in a path")
            << QByteArray(R"({"paths":[{"source":"x\n../outside"}]})") << QByteArray() << 406
            << "Source path not allowed: Path contains a line break" << QByteArray();
        // A carriage return alone counts as a line break too.
        QTest::newRow("line break in a root")
            << QByteArray(R"({"destination_root":"in\rx"})") << QByteArray() << 406
            << "Destination root not allowed. Path contains a line break" << QByteArray();
        // An absolute root is used as given, so a leading dash would stay in front. The next row
        // shows that the same dash is accepted in a relative root.
        QTest::newRow("absolute root that reads as an option")
            << QByteArray(R"({"destination_root":"-oProxyCommand=x"})")
            << QByteArray(R"({"use_absolute_destination_path":"true"})") << 406
            << "Destination root not allowed. Path begins with -" << QByteArray();
        // A relative root is placed below the download folder, so the dash is not the first
        // character of the full path.
        QTest::newRow("relative root with a dash")
            << QByteArray(R"({"destination_root":"-in"})") << QByteArray() << 200 << ""
            << QByteArray();
        // The text is cut at the NUL before it is checked: the "../" parts behind it are gone, the
        // path becomes "data/file.bin" and the start is accepted.
        QTest::newRow("NUL ends a path")
            << QByteArray(R"({"paths":[{"source":"data/file.bin\u0000/../../x"}]})") << QByteArray()
            << 200 << "" << QByteArray(R"({"paths":[{"source":"data/file.bin"}]})");
        // Both ends of the range 0 to 65535 are valid ports. ssh_port is kept as host_port and
        // kest_port as udp_port.
        QTest::newRow("port 0") << QByteArray(R"({"ssh_port":"0","kest_port":"33002"})")
                                << QByteArray() << 200 << ""
                                << QByteArray(R"({"host_port":"0","udp_port":"33002"})");
        QTest::newRow("port above 65535")
            << QByteArray(R"({"kest_port":"65536"})") << QByteArray() << 406
            << "Key: kest_port, Value: 65536 is not in range 0 to 65535" << QByteArray();
        // 4294967297 is 2^32 + 1 and would become port 1 if cut to 32 bits. It fails in the
        // conversion, hence a different message from the range check above.
        QTest::newRow("port that would wrap")
            << QByteArray(R"({"kest_port":"4294967297"})") << QByteArray() << 406
            << R"("kest_port" is invalid. Could not convert to unsigned int: 4294967297)"
            << QByteArray();
        // 0 has the same effect as leaving the member out: detection stays on and the size is
        // 1492.
        QTest::newRow("datagram 0")
            << QByteArray(R"({"dgram_size":"0"})") << QByteArray() << 200 << ""
            << QByteArray(R"({"auto_detect_path_mtu":"true","datagram_size":"1492"})");
        // A size given by the page switches the path MTU detection off.
        QTest::newRow("datagram 9000")
            << QByteArray(R"({"dgram_size":"9000"})") << QByteArray() << 200 << ""
            << QByteArray(R"({"auto_detect_path_mtu":"false","datagram_size":"9000"})");
        // 70000 is lowered to the 16-bit maximum. Cutting it to 16 bits would give 70000 - 65536 =
        // 4464 instead.
        QTest::newRow("datagram above 16 bits")
            << QByteArray(R"({"dgram_size":"70000"})") << QByteArray() << 200 << ""
            << QByteArray(R"({"auto_detect_path_mtu":"false","datagram_size":"65535"})");
        // 2^32 cut to 32 bits would be 0, which would quietly mean automatic detection as in the
        // row "datagram 0".
        QTest::newRow("datagram that would wrap")
            << QByteArray(R"({"dgram_size":"4294967296"})") << QByteArray() << 406
            << R"("dgram_size" is invalid.  Could not convert to unsigned int: 4294967296)"
            << QByteArray();
        QTest::newRow("datagram negative")
            << QByteArray(R"({"dgram_size":"-5"})") << QByteArray() << 406
            << R"("dgram_size" is invalid.  Could not convert to unsigned int: -5)" << QByteArray();
        // A fraction is refused, not rounded or cut to 1.
        QTest::newRow("datagram fraction")
            << QByteArray(R"({"dgram_size":"1.5"})") << QByteArray() << 406
            << R"("dgram_size" is invalid.  Could not convert to unsigned int: 1.5)" << QByteArray();
        QTest::newRow("cipher in capitals")
            << QByteArray(R"({"cipher":"AES-128"})") << QByteArray() << 200 << ""
            << QByteArray(R"({"encryption_cipher":"aes-128"})");
        QTest::newRow("cipher unknown")
            << QByteArray(R"({"cipher":" des "})") << QByteArray() << 406
            << R"(Invalid key "cipher"-> des. Supported values are "aes-128"  or "none")"
            << QByteArray();
        // A blank value counts as not given, so the default check applies.
        QTest::newRow("resume blank") << QByteArray(R"({"resume":" "})") << QByteArray() << 200
                                      << "" << QByteArray(R"({"resume_check":"sparse"})");
        // The API's words differ from the transfer's: "full_checksum" is kept as "full".
        QTest::newRow("resume in capitals")
            << QByteArray(R"({"resume":"FULL_CHECKSUM"})") << QByteArray() << 200 << ""
            << QByteArray(R"({"resume_check":"full"})");
        QTest::newRow("resume unknown")
            << QByteArray(R"({"resume":"quick"})") << QByteArray() << 406
            << R"("resume" contains invalid values.  Accepts "none","attributes","sparse_checksum","full_checksum". Given :quick)"
            << QByteArray();
        // Flags may come as words in any case or as JSON booleans; here "YES" and true both end up
        // as true.
        QTest::newRow("fallback and folders")
            << QByteArray(R"({"http_fallback":"YES","http_fallback_port":"8080","create_dir":true})")
            << QByteArray() << 200 << ""
            << QByteArray(R"({"http_fallback":"true","http_port":"8080","create_path":"true"})");
        QTest::newRow("fallback not a word")
            << QByteArray(R"({"http_fallback":"maybe"})") << QByteArray() << 406
            << R"("http_fallback" is invalid. Acceptable values are true or false.  Given: maybe)"
            << QByteArray();
        QTest::newRow("authentication unknown")
            << QByteArray(R"({"authentication":"magic"})") << QByteArray() << 406
            << R"("authentication" contains invalid values.  Accepts "password" or "token". Given :magic)"
            << QByteArray();
        // Settings are trimmed like the specification: " app " is kept as "app", and "No" is read
        // as false.
        QTest::newRow("settings")
            << QByteArray()
            << QByteArray("{\"allow_dialogs\":\"No\",\"back_link\":\" http://page.example/back \",\"app_id\":\" app \"}")
            << 200 << ""
            << QByteArray("{\"allow_dialogs\":\"false\",\"back_link\":\"http://page.example/back\",\"app_id\":\"app\"}");
        QTest::newRow("settings: dialogs not a word")
            << QByteArray() << QByteArray(R"({"allow_dialogs":"perhaps"})") << 406
            << R"("allow_dialogs" is invalid. Acceptable values are true or false.  Given: perhaps)"
            << QByteArray();
        // The app id is optional. This transfer is not found under "app", but cleanup() still
        // removes it because it goes by id.
        QTest::newRow("no app id") << QByteArray() << QByteArray(R"({"app_id":"<absent>"})")
                                   << 200 << "" << QByteArray(R"({"app_id":""})");
    }
    void specificationMapping()
    {
        QFETCH(QByteArray, spec);
        QFETCH(QByteArray, settings);
        QFETCH(int, status);
        QFETCH(QString, message);
        QFETCH(QByteArray, properties);
        verifyStart(spec, settings, status, message, properties);
    }

    // The rate members: the answer, and the rates the transfer keeps (bits per second). The
    // engine holds 32-bit kilobits, so the largest rate saturates there instead of wrapping.
    void rateFields_data()
    {
        QTest::addColumn<QByteArray>("spec");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QByteArray>("properties");

        QTest::newRow("no rates") << QByteArray() << 200 << ""
                                  << QByteArray(R"({"policy":"fair","target_rate_as_percent":"false"})");
        // With the suffix "p" the number is a percentage. It is still stored times 1000, so 50
        // gives 50000, and the separate flag tells how to read it.
        QTest::newRow("percentage")
            << QByteArray(R"({"target_rate_kbps":"50p","min_rate_kbps":" 20p "})") << 200 << ""
            << QByteArray(R"({"target_rate":"50000","target_rate_as_percent":"true",
                 "minimum_rate":"20000","minimum_rate_as_percent":"true"})");
        // The suffix is accepted in lower case only; otherwise the whole text is treated as a
        // number and fails.
        QTest::newRow("capital P")
            << QByteArray(R"({"target_rate_kbps":"50P"})") << 406
            << R"("target_rate_kbps" is invalid. Could not convert to unsigned int64: 50P)"
            << QByteArray();
        // Taking the suffix off leaves empty text, which is what the message shows after its
        // colon.
        QTest::newRow("the letter alone")
            << QByteArray(R"({"target_rate_kbps":"p"})") << 406
            << R"("target_rate_kbps" is invalid. Could not convert to unsigned int64: )"
            << QByteArray();
        // Zero is a valid rate and is kept as it is, not replaced by a default.
        QTest::newRow("zero") << QByteArray(R"({"target_rate_kbps":"0"})") << 200 << ""
                              << QByteArray(R"({"target_rate":"0"})");
        // 5 kilobits per second are kept as 5000 bits per second.
        QTest::newRow("plus sign")
            << QByteArray(R"({"target_rate_kbps":"+5"})") << 200 << ""
            << QByteArray(R"({"target_rate":"5000"})");
        QTest::newRow("blanks around")
            << QByteArray(R"({"target_rate_kbps":" 5 "})") << 200 << ""
            << QByteArray(R"({"target_rate":"5000"})");
        // 100000000000 is the highest value accepted. The engine's 32 bits end at 4294967295
        // kilobits, which times 1000 gives the 4294967295000 expected here.
        QTest::newRow("largest saturates in the engine")
            << QByteArray(R"({"target_rate_kbps":"100000000000","target_rate_cap_kbps":"100000000000"})")
            << 200 << "" << QByteArray(R"({"target_rate":"4294967295000","bandwidth_cap":"4294967295000"})");
        // One above the limit still converts to a number, so it is the range check that refuses
        // it, with the limit in the message.
        QTest::newRow("one more")
            << QByteArray(R"({"target_rate_kbps":"100000000001"})") << 406
            << "Key: target_rate_kbps, Value: 100000000001 is not in range 0 to 100000000000 Kbps"
            << QByteArray();
        // This is 2^64, one more than an unsigned 64-bit number can hold, so the conversion fails
        // before the range is looked at.
        QTest::newRow("beyond 64 bits")
            << QByteArray(R"({"min_rate_kbps":"18446744073709551616"})") << 406
            << R"("min_rate_kbps" is invalid. Could not convert to unsigned int64: 18446744073709551616)"
            << QByteArray();
        QTest::newRow("negative")
            << QByteArray(R"({"target_rate_kbps":"-5"})") << 406
            << R"("target_rate_kbps" is invalid. Could not convert to unsigned int64: -5)"
            << QByteArray();
        // Only whole numbers pass, so even 5.0 is refused; the next row does the same for an
        // exponent.
        QTest::newRow("fraction")
            << QByteArray(R"({"target_rate_kbps":"5.0"})") << 406
            << R"("target_rate_kbps" is invalid. Could not convert to unsigned int64: 5.0)"
            << QByteArray();
        QTest::newRow("exponent")
            << QByteArray(R"({"target_rate_kbps":"1e3"})") << 406
            << R"("target_rate_kbps" is invalid. Could not convert to unsigned int64: 1e3)"
            << QByteArray();
        // An object reads as empty text and gives the same kind of message as the letter alone.
        QTest::newRow("an object")
            << QByteArray(R"({"target_rate_kbps":{"n":"5"}})") << 406
            << R"("target_rate_kbps" is invalid. Could not convert to unsigned int64: )"
            << QByteArray();
        // The target and the minimum rate accept percentages; the cap does not.
        QTest::newRow("cap as a percentage")
            << QByteArray(R"({"target_rate_cap_kbps":"50p"})") << 406
            << R"("target_rate_cap_kbps" is invalid. Could not convert to unsigned int64: 50p)"
            << QByteArray();
        // The engine takes "high" as the fair policy at the first priority.
        QTest::newRow("policy in capitals") << QByteArray(R"({"rate_policy":"HIGH"})") << 200 << ""
                                            << QByteArray(R"({"policy":"fair","priority":"1"})");
        QTest::newRow("fixed") << QByteArray(R"({"rate_policy":" Fixed "})") << 200 << ""
                               << QByteArray(R"({"policy":"fixed"})");
        QTest::newRow("policy blank") << QByteArray(R"({"rate_policy":"  "})") << 200 << ""
                                      << QByteArray(R"({"policy":"fair"})");
        QTest::newRow("policy unknown")
            << QByteArray(R"({"rate_policy":"turbo"})") << 406
            << R"("rate_policy" contains invalid values.  Accepts "fixed","fair","high","low". Given :turbo)"
            << QByteArray();
        // Both members are wrong, and the message names the lock, which fixes the order in which
        // they are checked.
        QTest::newRow("lock examined first")
            << QByteArray(R"({"lock_rate_policy":"maybe","rate_policy":"turbo"})") << 406
            << R"("lock_rate_policy" is invalid. Acceptable values are true or false.  Given: maybe)"
            << QByteArray();
        // Three accepted spellings of a flag side by side: a JSON boolean, "yes" and a word in
        // capitals.
        QTest::newRow("locks")
            << QByteArray(R"({"lock_rate_policy":true,"lock_target_rate":"yes","lock_min_rate":"FALSE"})")
            << 200 << ""
            << QByteArray(R"({"lock_policy":"true","lock_target":"true","lock_minimum":"false"})");
    }
    void rateFields()
    {
        QFETCH(QByteArray, spec);
        QFETCH(int, status);
        QFETCH(QString, message);
        QFETCH(QByteArray, properties);
        verifyStart(spec, {}, status, message, properties);
    }

    // The envelope around the transfer_spec items; a refused body goes back as it came.
    void envelope_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        // True when the raw body is expected back under "transfer_spec". That happens when the
        // body as a whole could not be read.
        QTest::addColumn<bool>("echoed");

        const QString unparsed = "An error occurred parsing json request.";
        // An empty object is valid JSON but is treated like a body that cannot be parsed.
        QTest::newRow("empty object") << QByteArray("{}") << 406 << unparsed << true;
        QTest::newRow("array") << QByteArray("[1]") << 406 << unparsed << true;
        QTest::newRow("not JSON") << QByteArray("transfer please") << 406 << unparsed << true;
        QTest::newRow("no body") << QByteArray() << 406 << unparsed << true;
        // 256 lists inside one object make 257 levels of nesting.
        QTest::newRow("257 deep") << QByteArray("{\"a\":") + QByteArray(256, '[')
                                         + QByteArray(256, ']') + "}"
                                  << 406 << unparsed << true;
        // From here on the body itself was readable, so the replies carry a message but no copy of
        // it.
        const QString noSpecs = R"("transfer_specs" is empty or doesn't exist)";
        QTest::newRow("specs a text") << QByteArray(R"({"transfer_specs":"x"})") << 406 << noSpecs
                                      << false;
        QTest::newRow("specs empty") << QByteArray(R"({"transfer_specs":[]})") << 406 << noSpecs
                                     << false;
        // The message counts items from 1, so the first item is "index 1".
        const QString noItem = R"("{brenmar_skylet_settings:{..},transfer_spec:{..}}" object could not be parsed from index 1 of transfer_specs list)";
        QTest::newRow("item a text") << QByteArray(R"({"transfer_specs":["x"]})") << 406 << noItem
                                     << false;
        QTest::newRow("item empty") << QByteArray(R"({"transfer_specs":[{}]})") << 406 << noItem
                                    << false;
        // The item was recognized by its transfer_spec member, so the complaint is about that
        // member being empty, not about the item.
        QTest::newRow("spec empty")
            << QByteArray(R"({"transfer_specs":[{"transfer_spec":{}}]})") << 406
            << R"("transfer_spec" is empty or doesn't exist from index 1 of transfer_specs list object)"
            << false;
    }
    void envelope()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, message);
        QFETCH(bool, echoed);
        LogRecorder log;

        const ApiReply reply = send(body);

        QCOMPARE(reply.status, status);
        QCOMPARE(reply.userMessage(), message);
        // The singular "transfer_spec" at the top of the reply holds the raw body; accepted items
        // come under the plural "transfer_specs".
        QCOMPARE(reply.json().contains("transfer_spec"), echoed);
        if (echoed)
            QCOMPARE(reply.json().value("transfer_spec").toString(), QString::fromUtf8(body));
        // The server must still answer the next request after a malformed or very deep body.
        QCOMPARE(client().send("GET", "/v4/skylet/version").status, 200);
    }

    // The raw body of a refused start may hold the page's secrets: back to the page only.
    void anUnparsedBodyStaysOutOfTheLog()
    {
        // Created before the request so that it catches the lines the request causes.
        LogRecorder log;
        // The text breaks off after a comma, so it is not valid JSON, yet the password in it is
        // readable.
        const QByteArray body = "{\"remote_password\":\"Hidden-7731\",";
        const ApiReply reply = send(body);
        QCOMPARE(reply.status, 406);
        QCOMPARE(reply.json().value("transfer_spec").toString(), QString::fromUtf8(body));
        QVERIFY(!log.lines().join('\n').contains("Hidden-7731"));
        // The log names the error without quoting the body.
        QVERIFY(log.lines().contains("Error: Error: An error occurred parsing json request."));
    }

    // Only the first item is read, however many follow and whatever they hold.
    void onlyTheFirstItemIsRead_data()
    {
        QTest::addColumn<int>("items");
        QTest::newRow("two") << 2;
        // The large count shows that the extra items do not make the start fail, whatever their
        // number.
        QTest::newRow("100,000") << 100000;
    }
    void onlyTheFirstItemIsRead()
    {
        QFETCH(int, items);
        // Starts from a valid request and appends texts, which would be refused if one of them
        // stood first, as in the envelope row "item a text".
        QVariantMap body = decodeMap(startBody({}));
        QVariantList specs = body.value("transfer_specs").toList();
        while (specs.size() < items)
            specs << QString("malformed");
        body.insert("transfer_specs", specs);

        const ApiReply reply = send(Bren::Json::encode(body));

        QCOMPARE(reply.status, 200);
        // The reply has one item as well, so the ignored ones are not echoed.
        QCOMPARE(reply.json().value("transfer_specs").toList().size(), 1);
        QCOMPARE(list()->transfersFor("app", 0).size(), 1);
    }

    // What goes back to the page: the item with the id in its tags, no secrets, paths on request.
    void theAnswerEchoesTheItem_data()
    {
        QTest::addColumn<QByteArray>("spec");
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<bool>("paths");
        // The tags expected before the transfer's id is added to them; the case adds xfer_id
        // itself because the id is known only from the reply.
        QTest::addColumn<QByteArray>("tags");

        QTest::newRow("no tags") << QByteArray() << QByteArray() << true << QByteArray("{}");
        // The page's own "brenmar" tags are kept, and the id is added next to them.
        QTest::newRow("tags kept")
            << QByteArray(R"({"tags":{"mine":"1","brenmar":{"x":"y"}}})") << QByteArray() << true
            << QByteArray(R"({"mine":"1","brenmar":{"x":"y"}})");
        QTest::newRow("paths not returned")
            << QByteArray() << QByteArray(R"({"return_paths":"false"})") << false
            << QByteArray("{}");
        // Here only "false" leaves the paths out, although "No" is accepted as false for
        // allow_dialogs.
        QTest::newRow("\"no\" still returns them")
            << QByteArray() << QByteArray(R"({"return_paths":"no"})") << true << QByteArray("{}");
    }
    void theAnswerEchoesTheItem()
    {
        QFETCH(QByteArray, spec);
        QFETCH(QByteArray, settings);
        QFETCH(bool, paths);
        QFETCH(QByteArray, tags);

        const ApiReply reply = send(startBody(spec, settings));

        QCOMPARE(reply.status, 200);
        const QVariantList specs = reply.json().value("transfer_specs").toList();
        QCOMPARE(specs.size(), 1);
        const QVariantMap item = specs.first().toMap();
        const QString uuid = item.value("uuid").toString();
        // The usual text form without braces: 32 hexadecimal digits and 4 hyphens.
        QCOMPARE(uuid.size(), 36);
        const QVariantMap echoed = item.value("transfer_spec").toMap();
        QCOMPARE(echoed.contains("paths"), paths);
        // The password is taken out of the echo while the user name stays.
        QVERIFY(!echoed.contains("remote_password"));
        QCOMPARE(echoed.value("remote_user").toString(), QString("ann"));
        QVariantMap expectedTags = decodeMap(tags);
        // toMap() returns a copy, so the changed inner map has to be put back. For "tags kept" the
        // result is {"mine":"1","brenmar":{"x":"y","xfer_id":uuid}}.
        QVariantMap brenmar = expectedTags.value("brenmar").toMap();
        brenmar.insert("xfer_id", uuid);
        expectedTags.insert("brenmar", brenmar);
        QCOMPARE(echoed.value("tags").toMap(), expectedTags);
        // The settings come back as the page wrote them, so "no" stays "no".
        QCOMPARE(item.value("brenmar_skylet_settings").toMap(),
                 overlay({{"app_id", "app"}}, settings));
        // The transfer keeps its paths whatever the page is told.
        QCOMPARE(list()->transfer(uuid)->propertyMap().value("paths").toList().size(), 1);
        // The transfer holds the same item that the page received, with the id added and the
        // password removed.
        QCOMPARE(list()->transfer(uuid)->transferInputMap(), item);
    }

    // Equal requests are not merged: each gets its own id and its own place in the list.
    void twoIdenticalRequestsMakeTwoTransfers()
    {
        const ApiReply first = send(startBody({}));
        const ApiReply second = send(startBody({}));
        QCOMPARE(first.status, 200);
        QCOMPARE(second.status, 200);
        QVERIFY(uuidOf(first) != uuidOf(second));
        QCOMPARE(list()->transfersFor("app", 0).size(), 2);
    }

    void routing_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("requestLogged");

        // For "activity" the request line is left out of the log, while its error line is still
        // written once.
        QTest::newRow("GET activity") << QByteArray("GET") << "/v4/transfers/activity" << 405
                                      << "/V4 Transfers request method should be POST.  Given: GET /activity"
                                      << false;
        QTest::newRow("GET start") << QByteArray("GET") << "/v4/transfers/start" << 405
                                   << "/V4 Transfers request method should be POST.  Given: GET /start"
                                   << true;
        // Neither the method nor the path depends on upper or lower case.
        QTest::newRow("post in lower case") << QByteArray("post") << "/v4/transfers/Start" << 200
                                            << "" << true;
        // A slash at the end does not change the route.
        QTest::newRow("START") << QByteArray("POST") << "/v4/transfers/START/" << 200 << "" << true;
        // "start" has to be the whole remaining path; something below it is not found.
        QTest::newRow("below start") << QByteArray("POST") << "/v4/transfers/start/x" << 404
                                     << "/V4 Transfers request path not found.  Given: POST /start/x"
                                     << true;
        // The message shows the path in lower case, whatever the page sent.
        QTest::newRow("unknown") << QByteArray("POST") << "/v4/transfers/Nothing" << 404
                                 << "/V4 Transfers request path not found.  Given: POST /nothing"
                                 << true;
    }
    void routing()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QString, message);
        QFETCH(bool, requestLogged);
        LogRecorder log;

        // Goes through client() because send() can only post. An accepted start therefore has to
        // be noted in _started below.
        const ApiReply reply = client().send(method, path, startBody({}));

        QCOMPARE(reply.status, status);
        QCOMPARE(reply.userMessage(), message);
        // The Allow header names the accepted method and goes out with status 405, not with 404.
        QCOMPARE(reply.allow, status == 405 ? QByteArray("POST") : QByteArray());
        QCOMPARE(log.lines().filter("Info: /V4 Transfers request: ").size(), requestLogged ? 1 : 0);
        if (status == 200)
            _started << uuidOf(reply);
        else
            QCOMPARE(log.lines().filter("Error: " + message).size(), 1);
    }

    void statusWords_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("word");
        // The index is the state number. Two words occur twice: 0 and 7 both read "queued", 2 and
        // 9 both read "running".
        const char* words[] = {"queued", "initiating", "running", "willretry", "cancelled",
                               "completed", "failed", "queued", "removed", "running"};
        // The bound has to equal the length of the array above.
        for (int state = 0; state < 10; ++state)
            QTest::addRow("%d", state) << state << words[state];
        // Numbers just outside both ends get a word of their own instead of reading beyond the
        // table.
        QTest::newRow("10") << 10 << "unknown";
        QTest::newRow("-1") << -1 << "unknown";
    }
    void statusWords()
    {
        QFETCH(int, state);
        // The wording depends on the number alone, so a handler without a request is enough.
        Skylet::Transfers4HttpHandler handler;
        QTEST(handler.statusText(state), "word");
    }

    // The per-run key skips every host question, the page's and the remote host's; any
    // other key leaves both to the user.
    void authorizationKey_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("questions");
        QTest::addColumn<QString>("logLine");
        // Qt Test calls this function after initTestCase(), so the application is already set.
        const QString key = TheCreator::application()->authorizationKey();
        QTest::newRow("matching") << key << 0 << "Info: \"authorization_key\" success.";
        // Blanks and tabs around the key are trimmed before it is compared.
        QTest::newRow("blank-padded") << "  " + key + "\t" << 0
                                      << "Info: \"authorization_key\" success.";
        // The last character changed to one it cannot already be.
        const QString wrong = key.left(35) + (key.endsWith(QLatin1Char('0')) ? "1" : "0");
        // Two questions: one for the page's host and one for the remote host, neither of which is
        // trusted in this case.
        QTest::newRow("wrong") << wrong << 2
                               << "Warning: \"authorization_key\" failed.  Proceeding with normal approval process.";
        // overlay() drops a member given as Absent, so the request goes out without any key.
        QTest::newRow("missing") << Absent << 2
                                 << "Info: \"authorization_key\" field not found or is empty. Proceeding with normal approval process.";
    }
    void authorizationKey()
    {
        QFETCH(QString, key);
        QFETCH(int, questions);
        QFETCH(QString, logLine);
        // Takes away the trust that init() gives the remote host, so that an ordinary start has to
        // ask twice.
        TheCreator::hostsModel()->removeAll();
        QStringList asked;
        // Queued for both outcomes. With a valid key they stay unused, and the next init()
        // discards them.
        _user.answers << hostAnswer("allow", &asked) << hostAnswer("allow", &asked);
        LogRecorder log;

        const ApiReply reply =
            send(startBody({}, {}, Bren::Json::encode(QVariantMap{{"authorization_key", key}})),
                 "http://page.example");

        QCOMPARE(reply.status, 200);
        QCOMPARE(asked.size(), questions);
        QVERIFY2(log.lines().contains(logLine), qPrintable(log.lines().join('\n')));
        // Neither the matching nor the failed attempt may write the real key to the log.
        QVERIFY(!log.lines().join('\n').contains(TheCreator::application()->authorizationKey()));
        // Neither the key nor a plain "allow" puts a host on the list; that takes the remember
        // box.
        QVERIFY(TheCreator::hostsModel()->accessMap().isEmpty());
    }

    // Which hosts a start asks about, how often, what it remembers and what the page is told.
    void pageHost_data()
    {
        QTest::addColumn<QByteArray>("origin");
        QTest::addColumn<QByteArray>("referer");
        QTest::addColumn<QStringList>("trusted");
        QTest::addColumn<QStringList>("restricted");
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("asked");
        // The complete host list expected after the start, including the hosts the row itself put
        // there.
        QTest::addColumn<QVariantMap>("remembered");

        // A null array, so send() leaves the header out altogether.
        const QByteArray none;
        const QString page = "page.example";
        const QString denied = "User denied transfers from this host.";
        const QVariantMap remoteAllowed{{RemoteHost, "allow"}};
        QTest::newRow("no page, trusted remote")
            << none << none << QStringList{RemoteHost} << QStringList() << QStringList() << 200
            << "" << QStringList() << remoteAllowed;
        QTest::newRow("no page, remote asked")
            << none << none << QStringList() << QStringList() << QStringList{"allow"} << 200 << ""
            << QStringList{RemoteHost} << QVariantMap();
        // A page served from this machine is not asked about. The one question is for the remote
        // host.
        QTest::newRow("loopback page")
            << QByteArray("http://localhost:8080") << none << QStringList() << QStringList()
            << QStringList{"allow"} << 200 << "" << QStringList{RemoteHost} << QVariantMap();
        QTest::newRow("IPv6 loopback page")
            << QByteArray("http://[::1]:8080") << none << QStringList{RemoteHost} << QStringList()
            << QStringList() << 200 << "" << QStringList() << remoteAllowed;
        QTest::newRow("trusted page")
            << QByteArray("https://page.example") << none << QStringList{page, RemoteHost}
            << QStringList() << QStringList() << 200 << "" << QStringList()
            << QVariantMap{{page, "allow"}, {RemoteHost, "allow"}};
        // Browsers send the word "null" as Origin for a page without a usable origin. It names no
        // host, so the start is refused with 400 and nobody is asked.
        QTest::newRow("page without a host")
            << QByteArray("null") << none << QStringList{RemoteHost} << QStringList()
            << QStringList() << 400 << "Host is empty." << QStringList() << remoteAllowed;
        QTest::newRow("unparsable page")
            << QByteArray("http://[bad") << none << QStringList{RemoteHost} << QStringList()
            << QStringList() << 400 << "Host is empty." << QStringList() << remoteAllowed;
        // A host on the list with access 0 is refused at once, without a question.
        QTest::newRow("restricted page")
            << QByteArray("http://page.example") << none << QStringList{RemoteHost}
            << QStringList{page} << QStringList() << 401 << denied << QStringList()
            << QVariantMap{{page, "deny"}, {RemoteHost, "allow"}};
        // Without the box ticked the denial holds for this start and leaves the list unchanged.
        QTest::newRow("page denied")
            << QByteArray("http://page.example") << none << QStringList{RemoteHost}
            << QStringList() << QStringList{"deny"} << 401 << denied << QStringList{page}
            << remoteAllowed;
        QTest::newRow("page denied, remembered")
            << QByteArray("http://page.example") << none << QStringList{RemoteHost}
            << QStringList() << QStringList{"deny+remember"} << 401 << denied << QStringList{page}
            << QVariantMap{{page, "deny"}, {RemoteHost, "allow"}};
        QTest::newRow("page allowed, remembered, port and case dropped")
            << QByteArray("HTTP://Page.Example:8443") << none << QStringList{RemoteHost}
            << QStringList() << QStringList{"allow+remember"} << 200 << "" << QStringList{page}
            << QVariantMap{{page, "allow"}, {RemoteHost, "allow"}};
        // The page is asked about first, then the remote host.
        QTest::newRow("page and remote both asked")
            << QByteArray("http://page.example") << none << QStringList() << QStringList()
            << QStringList{"allow", "allow"} << 200 << "" << QStringList{page, RemoteHost}
            << QVariantMap();
        // One denial is enough to refuse the start, and the page's earlier "allow" is not stored
        // either.
        QTest::newRow("remote refused after the page")
            << QByteArray("http://page.example") << none << QStringList() << QStringList()
            << QStringList{"allow", "deny"} << 401 << denied << QStringList{page, RemoteHost}
            << QVariantMap();
        // The answer given for the page also serves for the remote host, since both have the same
        // name.
        QTest::newRow("page that is the remote host is asked once")
            << QByteArray("http://files.example") << none << QStringList() << QStringList()
            << QStringList{"allow"} << 200 << "" << QStringList{RemoteHost} << QVariantMap();
        // Without an Origin the page's host is taken from the Referer, leaving out its path and
        // query.
        QTest::newRow("referer without origin")
            << none << QByteArray("http://ref.example/app/page.html?x=1") << QStringList{RemoteHost}
            << QStringList() << QStringList{"allow"} << 200 << "" << QStringList{"ref.example"}
            << remoteAllowed;
        // When both are sent, the Origin decides and the Referer's host is not asked about.
        QTest::newRow("origin before referer")
            << QByteArray("http://page.example") << QByteArray("http://ref.example/")
            << QStringList{RemoteHost} << QStringList() << QStringList{"allow"} << 200 << ""
            << QStringList{page} << remoteAllowed;
    }
    void pageHost()
    {
        QFETCH(QByteArray, origin);
        QFETCH(QByteArray, referer);
        QFETCH(QStringList, trusted);
        QFETCH(QStringList, restricted);
        QFETCH(QStringList, answers);
        QFETCH(int, status);
        QFETCH(QString, message);
        QFETCH(QStringList, asked);
        QFETCH(QVariantMap, remembered);
        Skylet::HostsModel* hosts = TheCreator::hostsModel();
        // Each row states its full list, so the host that init() trusted is dropped first.
        hosts->removeAll();
        for (const QString& host : trusted)
            hosts->add(host, 1);
        for (const QString& host : restricted)
            hosts->add(host, 0);
        QStringList questions;
        for (const QString& answer : answers)
            _user.answers << hostAnswer(answer, &questions);
        const int rows = storedRows();
        const int folders = workFolders();
        LogRecorder log;

        const ApiReply reply = send(startBody({}), origin, referer);

        QCOMPARE(reply.status, status);
        QCOMPARE(reply.userMessage(), message);
        // Compared before the loop, which reads both lists by the same index.
        QCOMPARE(questions.size(), asked.size());
        // The label holds a whole sentence, so the host name only has to occur in it, in the
        // expected order.
        for (int i = 0; i < asked.size(); ++i)
            QVERIFY2(questions.at(i).contains(asked.at(i)), qPrintable(questions.at(i)));
        QCOMPARE(hosts->accessMap(), remembered);
        const QString pageLine = log.lines().filter("Info: Start request from page host").join('\n');
        // The line about the page's host appears exactly when one of the two headers was sent.
        QCOMPARE(pageLine.isEmpty(), origin.isNull() && referer.isNull());
        if (status != 200) {
            // Unlike a mapping error, a denial returns the item, so the page can tell which
            // transfer was refused.
            QCOMPARE(reply.json().value("transfer_specs").toList().size(), 1);
            QVERIFY(log.lines().contains("Error: Transfer was denied. " + message));
            verifyNothingLeft(rows, folders);
        }
    }

    // The page the user allowed reads the answer of that very start and, for the rest of the
    // run, every answer it asks for; a page denied reads none.
    void aPageAllowedInAQuestionReadsTheAnswers_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("readable");
        QTest::newRow("allowed") << "allow" << 200 << true;
        QTest::newRow("allowed, remembered") << "allow+remember" << 200 << true;
        QTest::newRow("denied") << "deny" << 401 << false;
    }
    void aPageAllowedInAQuestionReadsTheAnswers()
    {
        QFETCH(QString, answer);
        QFETCH(int, status);
        QFETCH(bool, readable);
        // The port matters here: the reply has to name the exact origin, while the host list keeps
        // the name without its port.
        const QByteArray origin = "http://page.example:8443";
        QStringList questions;
        _user.answers << hostAnswer(answer, &questions);
        // Empty means that the reply carries no permission header, and a browser then keeps the
        // answer from the page.
        const QByteArray allowed = readable ? origin : QByteArray();

        // The remote host is trusted by init(), so the single question is about the page.
        const ApiReply started = send(startBody({}), origin);
        // A separate request shows that the permission lasts beyond the start that raised the
        // question.
        QNetworkRequest later(QUrl(QStringLiteral("http://127.0.0.1:%1/v4/skylet/version")
                                       .arg(HttpServer::instance()->embeddedServer().serverPort())));
        later.setRawHeader("Origin", origin);
        const ApiReply version = ApiClient::wait(_manager.get(later));

        QCOMPARE(questions.size(), 1);
        QCOMPARE(started.status, status);
        QCOMPARE(started.allowOrigin, allowed);
        // A denied page's request is still served with 200; what differs is the header checked
        // next.
        QCOMPARE(version.status, 200);
        QCOMPARE(version.allowOrigin, allowed);
    }

    // Admission's refusal goes back with its code and the refused item.
    void admissionRefused()
    {
        const int rows = storedRows();
        const int folders = workFolders();
        // The remote host is trusted, so the start gets as far as admission. There the password is
        // missing, and with dialogs off the user cannot be asked for it.
        const ApiReply reply =
            send(startBody(R"({"remote_password":"<absent>"})", R"({"allow_dialogs":"false"})"));
        QCOMPARE(reply.status, 203);
        QCOMPARE(reply.userMessage(), QString("No credentials provided."));
        QCOMPARE(reply.json().value("transfer_specs").toList().size(), 1);
        verifyNothingLeft(rows, folders);
    }

    // While the user picks a download folder, another start is told to wait; the first one
    // still gets its folder.
    void aStartDuringAFolderDialogIsRefused()
    {
        // init() switches this off again for the next case.
        Skylet::Settings::setDownloadsPromptForDir(true);
        _user.folders << _dir->filePath("chosen");
        ApiReply during;
        // Called while the folder dialog is open, so the second start runs in full inside the wait
        // for the first one's reply.
        _user.whileShown = [&] { during = send(startBody({})); };

        const ApiReply reply = send(startBody({}));

        // One dialog in all: the second start was refused without opening its own.
        QCOMPARE(_user.shown, QStringList{"folder"});
        QCOMPARE(during.status, 403);
        QCOMPARE(during.userMessage(),
                 QString("Transfer start request not allowed when a folder dialog is open in "
                         "Brenmar Skylet."));
        QCOMPARE(reply.status, 200);
        QCOMPARE(list()->transfersFor("app", 0).size(), 1);
    }

    // The page leaves while the user is asked about its host: only the answer is lost; the
    // user's decision still counts and the transfer is admitted.
    void aPageGoneDuringTheQuestionKeepsTheDecision()
    {
        const QByteArray body = startBody({});
        // A plain socket, because the case has to hang up in the middle of the request and send()
        // would wait for the reply.
        QTcpSocket page;
        LogRecorder log;
        // abort() drops the connection at once. The wait then makes sure that the server has
        // noticed before the question is answered.
        _user.whileShown = [&] {
            page.abort();
            QTRY_VERIFY(log.countContaining("HttpConnection::onDisconnected()") > 0);
        };
        QStringList questions;
        _user.answers << hostAnswer("allow+remember", &questions);
        page.connectToHost(QHostAddress::LocalHost,
                           HttpServer::instance()->embeddedServer().serverPort());
        // Qt buffers what is written while the socket is still connecting. HTTP/1.0 requires no
        // Host header, and Content-Length tells the server where the body ends.
        page.write("POST /v4/transfers/start HTTP/1.0\r\nOrigin: http://page.example\r\n"
                   "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);

        // There is no reply to wait for, so the case polls for the question and then for the
        // admitted transfer.
        QTRY_COMPARE(questions.size(), 1);
        QTRY_COMPARE(list()->transfersFor("app", 0).size(), 1);
        // The id cannot be read from a reply here, so it is taken from the list to let cleanup()
        // remove the transfer.
        _started << list()->transfersFor("app", 0).first()->transferId();
        QCOMPARE(TheCreator::hostsModel()->accessMap().value("page.example").toString(),
                 QString("allow"));
        QVERIFY(log.lines().filter("Sent response data").isEmpty());
        // The abandoned connection has to be released, not kept until some later timeout.
        QTRY_COMPARE(HttpServer::instance()->embeddedServer().connectionCount(), 0);
        QCOMPARE(client().send("GET", "/v4/skylet/version").status, 200);
    }

    // One download run by the engine: the options of the request reach its command line.
    void aStartedDownloadRunsWithTheMappedOptions()
    {
        // Has to happen before the request: with queueing off, the limit of 0 set by init() no
        // longer holds the transfer back.
        framework()->setQueueing(false);
        // Connected before the request, as the transfer may start as soon as it is admitted.
        QSignalSpy completed(list(), &TransferManager::transferCompleted);
        LogRecorder log;
        const ApiReply reply = send(startBody(
            R"({"ssh_port":"2022","kest_port":"33010","dgram_size":"70000","cipher":"none",
                "resume":"full_checksum","rate_policy":"fixed","target_rate_kbps":"100000000000",
                "min_rate_kbps":"64","create_dir":"true","destination_root":"in"})"));
        QCOMPARE(reply.status, 200);

        QVERIFY(completed.wait(RunTimeout));
        QCOMPARE(completed.first().first().toString(), uuidOf(reply));
        // The relative root "in" ends up below the default download folder, and the file keeps
        // just its last name, not "data/".
        QCOMPARE(SkyletTest::readAll(_dir->filePath("downloads/in/file.bin")),
                 SkyletTest::readAll(_dir->filePath("remote/data/file.bin")));
        const QList<QStringList> recv = runs("recv");
        // A single engine run did the whole download, without a second attempt.
        QCOMPARE(recv.size(), 1);
        const QString argv = recv.first().join(' ');
        // The options are searched for in the joined command line. Two values differ from the
        // request: the rate 100000000000 arrives as 4294967295 and the datagram size 70000 as
        // 65535.
        for (const char* option : {"-P 2022", "-O 33010", "-T", "--policy=fixed", "-l 4294967295",
                                   "-m 64", "-Z 65535", "-d", "-k 3"})
            QVERIFY2(argv.contains(option), qPrintable(option + (": " + argv)));
        // Lowering the size does not fail the start, so the log is where the change is reported.
        QVERIFY(log.lines().contains("Warning: Datagram size 70000 is above 65535; using 65535."));
    }
};

// The .moc file is included below because the class with Q_OBJECT is defined in this source file
// and its generated code needs that definition.
SKYLET_TEST_MAIN(TestTransfers4HttpHandler)
#include "tst_transfers4httphandler.moc"
