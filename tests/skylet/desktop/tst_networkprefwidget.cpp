/*
 * Drives the Network preferences page as a user would, with typed text, clicks and key presses,
 * and then checks what the fields show and what reached the settings. Each test starts on a
 * freshly opened store and puts its values there before it creates the page, because the page
 * fills its fields from the settings as it is made. Saving is then judged through the raw stored
 * values, the Settings getters, or a new page made after a restart of the store. The http_proxy
 * variable is process-wide state, so it is cleared both before and after each test.
 */
#include <app/SkyletApplication.h>
#define SKYLET_TEST_APP_CLASS Skylet::SkyletApplication

#include "ChildWidget.h"
#include "LogRecorder.h"
#include "PrefPageSupport.h"
#include "TestFiles.h"
#include "TestMain.h"
#include "UserInput.h"

#include <desktop/NetworkPrefWidget.h>
#include <services/Settings.h>
#include <services/TheCreator.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

using namespace Skylet;
using SkyletTest::child;
using SkyletTest::click;

namespace {

// The use box _useHttpBtn is left out because it switches these widgets and follows a different
// rule: under Manual it stays enabled while they are disabled.
const char* const HTTP_WIDGETS[] = {"_httpEdt",         "_httpPortEdt",    "_httpAddrLbl",
                                    "_httpPortLbl",     "_httpUserLbl",    "_httpUserEdt",
                                    "_httpPasswordLbl", "_httpPasswordEdt"};
// _kestSecureBtn belongs to the switched widgets, while _useKestBtn, which does the switching, is
// left out.
const char* const KEST_WIDGETS[] = {"_kestEdt",         "_kestPortEdt",     "_kestUserEdt",
                                    "_kestPasswordEdt", "_kestUserLbl",     "_kestPortLbl",
                                    "_kestAddrLbl",     "_kestPasswordLbl", "_kestSecureBtn"};

// How QDataStream keeps a text in the database blob.
QByteArray utf16(const QString& text)
{
    // Each UTF-16 unit gives two bytes, high byte first: "p" (U+0070) becomes 00 70 and "€"
    // (U+20AC) becomes 20 AC. The length that QDataStream writes ahead of the text is left out, so
    // the result can be searched for as a part of a longer text too.
    QByteArray bytes;
    for (const QChar c : text) {
        bytes.append(char(c.unicode() >> 8));
        bytes.append(char(c.unicode() & 0xff));
    }
    return bytes;
}

} // namespace

// The Network page over the settings in a real database file; the system's proxy comes from the
// environment of the test process.
class TestNetworkPrefWidget : public QObject
{
    Q_OBJECT

    SkyletTest::PrefStore _store;
    // Declared after the store, so it is also destroyed before it, which is the order that
    // cleanup() keeps.
    std::unique_ptr<NetworkPrefWidget> _page;

    QWidget* page() const { return _page.get(); }
    QLineEdit* field(const char* name) const { return child<QLineEdit>(page(), name); }
    QCheckBox* box(const char* name) const { return child<QCheckBox>(page(), name); }
    QComboBox* provider() const { return child<QComboBox>(page(), "_providerCmb"); }
    // Call this after the store and the environment are set up, since later changes to them are
    // not what the page loaded. A page from an earlier call is deleted by the assignment.
    void newPage() { _page = SkyletTest::shownPage<NetworkPrefWidget>(); }
    void pickProvider(int index)
    {
        // Home and End reach the first and the last entry, which is enough for exactly two
        // entries. A key press goes through the combo box's own input handling, so it also emits
        // the signals of a user's choice, which setCurrentIndex() alone would not.
        QTest::keyClick(provider(), index == 0 ? Qt::Key_Home : Qt::Key_End);
        QCOMPARE(provider()->currentIndex(), index);
    }
    // Taking the array by reference lets the compiler deduce N, so the loop covers the whole list
    // when a name is added. The check stops at the first widget in the wrong state and reports its
    // name.
    template <size_t N>
    void verifyEnabled(const char* const (&names)[N], bool enabled)
    {
        for (const char* name : names)
            QVERIFY2(child(page(), name)->isEnabled() == enabled, name);
    }

private Q_SLOTS:
    // The cast is unchecked: qApp has to be a SkyletApplication, the class that the macro at the
    // top names.
    void initTestCase() { TheCreator::setApplication(static_cast<SkyletApplication*>(qApp)); }
    void init()
    {
        // A proxy set in the shell that starts the tests would otherwise show up as the system's
        // proxy.
        qunsetenv("http_proxy");
        QVERIFY(_store.open());
    }
    void cleanup()
    {
        // The page goes first, so that it never outlives the open store it works on.
        _page.reset();
        _store.close();
        qunsetenv("http_proxy");
    }

    void theForm()
    {
        newPage();
        QCOMPARE(provider()->count(), 2);
        QCOMPARE(provider()->itemText(1), QString("Manual"));
        QCOMPARE(field("_httpPasswordEdt")->echoMode(), QLineEdit::Password);
        QCOMPARE(field("_kestPasswordEdt")->echoMode(), QLineEdit::Password);
        QCOMPARE(child<QLabel>(page(), "_lbl")->buddy(), static_cast<QWidget*>(provider()));
        QCOMPARE(child<QLabel>(page(), "_kestPortLbl")->buddy(), child(page(), "_kestPortEdt"));
        // The order puts user name and password ahead of address and port, in the HTTP group and
        // the KEST group alike.
        QVERIFY(SkyletTest::inTabOrder(page(), {"_providerCmb", "_useHttpBtn", "_httpUserEdt",
                                                "_httpPasswordEdt", "_httpEdt", "_httpPortEdt",
                                                "_useKestBtn", "_kestSecureBtn", "_kestUserEdt",
                                                "_kestPasswordEdt", "_kestEdt", "_kestPortEdt"}));
    }

    // Passwords with inner blanks and beyond Latin-1 read back exactly, and the database file holds
    // them in no readable form.
    void savedEditsSurviveARestart()
    {
        const QString httpPassword = QString::fromUtf8("pa ss Ωμέγα 密码");
        const QString kestPassword = QString::fromUtf8("k pw ü€");
        newPage();
        pickProvider(1);
        // With nothing stored the HTTP box is already on, so only the KEST box needs a click
        // below; a click here would switch HTTP off.
        QVERIFY(box("_useHttpBtn")->isChecked());
        SkyletTest::type(page(), "_httpUserEdt", "proxy user");
        SkyletTest::type(page(), "_httpPasswordEdt", httpPassword);
        SkyletTest::type(page(), "_httpEdt", "proxy.local");
        SkyletTest::type(page(), "_httpPortEdt", "3128");
        click(page(), "_useKestBtn");
        click(page(), "_kestSecureBtn");
        SkyletTest::type(page(), "_kestUserEdt", "kuser");
        SkyletTest::type(page(), "_kestPasswordEdt", kestPassword);
        SkyletTest::type(page(), "_kestEdt", "kest.local");
        SkyletTest::type(page(), "_kestPortEdt", "33001");
        QString errors;
        QVERIFY(_page->validate(&errors));
        QCOMPARE(errors, QString());
        _page->save();
        QCOMPARE(_store.stored(Settings::PROXY_PROVIDER), QVariant("manual"));
        // One user name field feeds two settings keys, and both must hold the same text after a
        // save.
        QCOMPARE(_store.stored(Settings::PROXY_HTTP_USER), QVariant("proxy user"));
        QCOMPARE(_store.stored(Settings::PROXY_HTTP_PROXY_USER), QVariant("proxy user"));
        QCOMPARE(Settings::proxyHttpPassword(), httpPassword);

        // Never saved.
        SkyletTest::type(page(), "_httpEdt", "other.local");
        click(page(), "_useKestBtn");

        // Deleting the page without save() drops the two edits just made. The new page must
        // therefore show proxy.local and a checked KEST box, not other.local and a cleared one.
        _page.reset();
        QVERIFY(_store.restart());
        newPage();
        QCOMPARE(provider()->currentIndex(), 1);
        QVERIFY(box("_useHttpBtn")->isChecked());
        QCOMPARE(field("_httpUserEdt")->text(), QString("proxy user"));
        QCOMPARE(field("_httpPasswordEdt")->text(), httpPassword);
        QCOMPARE(field("_httpEdt")->text(), QString("proxy.local"));
        QCOMPARE(field("_httpPortEdt")->text(), QString("3128"));
        QVERIFY(box("_useKestBtn")->isChecked());
        QVERIFY(box("_kestSecureBtn")->isChecked());
        QCOMPARE(field("_kestUserEdt")->text(), QString("kuser"));
        QCOMPARE(field("_kestPasswordEdt")->text(), kestPassword);
        QCOMPARE(field("_kestEdt")->text(), QString("kest.local"));
        QCOMPARE(field("_kestPortEdt")->text(), QString("33001"));
        QCOMPARE(Settings::proxyHttpProxyPassword(), httpPassword);
        QCOMPARE(Settings::proxyKestPassword(), kestPassword);

        _store.close();
        const QByteArray file = SkyletTest::readAll(_store.path());
        // This proves that the search works: the user name is kept readable and is found in this
        // encoding, so a password missing below is not just a wrong search pattern.
        QVERIFY(file.contains(utf16("proxy user")));
        // The two short fragments hold only ASCII characters. They catch a form that changes the
        // characters beyond ASCII but leaves the start of a password readable.
        for (const QString& secret :
             {httpPassword, kestPassword, QString("pa ss"), QString("k pw")}) {
            QVERIFY2(!file.contains(utf16(secret)), qPrintable(secret));
            QVERIFY2(!file.contains(secret.toUtf8()), qPrintable(secret));
        }
    }

    // A password stored in the clear before reads as it is and is scrambled at the next OK.
    void aClearPasswordIsScrambledAtItsNextWrite()
    {
        // put() stores the text without the "scrambled:" prefix, which gives the state of an older
        // clear entry.
        _store.put({{Settings::PROXY_KEST_PASSWORD, "older clear"}});
        newPage();
        QCOMPARE(field("_kestPasswordEdt")->text(), QString("older clear"));
        _page->save();
        // The raw stored value is checked here, because the field shows the clear text both before
        // and after the save.
        QVERIFY(_store.stored(Settings::PROXY_KEST_PASSWORD).toString().startsWith("scrambled:"));
        QCOMPARE(field("_kestPasswordEdt")->text(), QString("older clear"));
    }

    void theSystemProxy_data()
    {
        QTest::addColumn<QByteArray>("environment");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("line");
        QTest::newRow("http_proxy set")
            << QByteArray("http://proxy.example:3128") << "proxy.example"
            << "3128"
            << "Info: System proxy found: proxy.example:3128";
        // An empty value means that the variable stays unset, as init() left it.
        QTest::newRow("none") << QByteArray() << ""
                              << ""
                              << "Info: System proxy not found.";
    }
    void theSystemProxy()
    {
        QFETCH(QByteArray, environment);
        QFETCH(QString, host);
        QFETCH(QString, port);
        QFETCH(QString, line);
        if (!environment.isEmpty())
            qputenv("http_proxy", environment);
        // No provider is stored, so the page opens on System. The stored host must not appear in
        // the address field, where it would hide what the environment gave.
        _store.put({{Settings::PROXY_HTTP_PROXY_USER, "stored user"},
                    {Settings::PROXY_HTTP_HOST, "stored.local"}});
        // The recorder has to exist before the page, since the line about the system's proxy is
        // logged while the page loads.
        SkyletTest::LogRecorder log(Ux::Core::Logger::Info);
        newPage();
        QCOMPARE(provider()->currentIndex(), 0);
        QCOMPARE(field("_httpEdt")->text(), host);
        QCOMPARE(field("_httpPortEdt")->text(), port);
        // The box tells whether a system proxy was found, but the user can't change it under
        // System, so it is disabled in both rows.
        QCOMPARE(box("_useHttpBtn")->isChecked(), !host.isEmpty());
        QVERIFY(!box("_useHttpBtn")->isEnabled());
        verifyEnabled(HTTP_WIDGETS, false);
        QVERIFY2(log.count(line) >= 1, qPrintable(log.lines().join('\n')));
        // The user name shown is the stored one, as the last step of the load puts it there.
        QCOMPARE(field("_httpUserEdt")->text(), QString("stored user"));
        // Saving under System leaves the manual proxy alone: stored.local stays, and the port 3128
        // shown in the first row is not written to the store.
        _page->save();
        QCOMPARE(_store.stored(Settings::PROXY_HTTP_HOST), QVariant("stored.local"));
        QVERIFY(!_store.storedHas(Settings::PROXY_HTTP_PORT));
    }

    // Back to System: the user name and password are blanked and the system's proxy shown, but the
    // stored manual proxy stays, and shows again in the disabled fields after OK.
    void systemAfterManualKeepsTheStoredProxy()
    {
        _store.put({{Settings::PROXY_PROVIDER, "manual"},
                    {Settings::PROXY_HTTP_HOST, "m.local"},
                    {Settings::PROXY_HTTP_PORT, 8080}});
        Settings::setProxyHttpProxyUser("mu");
        Settings::setProxyHttpProxyPassword("mpw");
        newPage();
        QCOMPARE(field("_httpEdt")->text(), QString("m.local"));
        QVERIFY(box("_useHttpBtn")->isEnabled());
        pickProvider(0);
        QCOMPARE(field("_httpUserEdt")->text(), QString());
        QCOMPARE(field("_httpPasswordEdt")->text(), QString());
        // Empty because init() removed http_proxy, so there is no system proxy to show in place of
        // m.local.
        QCOMPARE(field("_httpEdt")->text(), QString());
        _page->save();
        QCOMPARE(_store.stored(Settings::PROXY_PROVIDER), QVariant("system"));
        QCOMPARE(_store.stored(Settings::PROXY_HTTP_HOST), QVariant("m.local"));
        QCOMPARE(Settings::proxyHttpPort(), quint16(8080));
        // The save loads the fields again from the settings, which is why the blanked user name
        // and password come back although System is still selected.
        QCOMPARE(field("_httpUserEdt")->text(), QString("mu"));
        QCOMPARE(field("_httpPasswordEdt")->text(), QString("mpw"));
        QVERIFY(!field("_httpUserEdt")->isEnabled());
    }

    // Only the exact text "manual" selects the second entry. Everything else, the padded text and
    // the number included, shows as System, and a save without any edit replaces it with "system".
    void storedProviders_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("shown");
        QTest::addColumn<QString>("written");
        QTest::newRow("firefox") << QVariant("firefox") << 0 << "system";
        QTest::newRow("empty") << QVariant("") << 0 << "system";
        QTest::newRow("padded manual") << QVariant(" manual ") << 0 << "system";
        QTest::newRow("manual") << QVariant("manual") << 1 << "manual";
        QTest::newRow("a number") << QVariant(1) << 0 << "system";
    }
    void storedProviders()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, shown);
        QFETCH(QString, written);
        _store.put({{Settings::PROXY_PROVIDER, stored}});
        newPage();
        QCOMPARE(provider()->currentIndex(), shown);
        _page->save();
        QCOMPARE(_store.stored(Settings::PROXY_PROVIDER), QVariant(written));
    }

    // The ports that validate reports are those that OK stores as 0.
    void validate_data()
    {
        QTest::addColumn<bool>("manual");
        // A null text leaves the field as loaded.
        QTest::addColumn<QString>("httpPort");
        QTest::addColumn<QString>("kestPort");
        QTest::addColumn<bool>("uncheckKest");
        QTest::addColumn<QString>("errors");
        QTest::addColumn<int>("httpStored");
        QTest::addColumn<int>("kestStored");
        // Each message ends with a line break, so the messages for both ports can simply be
        // joined, as the last row does.
        const QString httpEmpty =
            "HTTP Port is empty. Valid range is 0 to 65535. Value will be set to 0.\n";
        const QString httpInvalid =
            "HTTP Port is invalid. Valid range is 0 to 65535. Value will be set to 0.\n";
        const QString kestEmpty =
            "KEST Port is empty. Valid range is 0 to 65535. Value will be set to 0.\n";
        const QString kestInvalid =
            "KEST Port is invalid. Valid range is 0 to 65535. Value will be set to 0.\n";
        QTest::newRow("loaded ports pass")
            << true << QString() << QString() << false << "" << 8080 << 9000;
        QTest::newRow("empty http port")
            << true << "" << QString() << false << httpEmpty << 0 << 9000;
        QTest::newRow("http 99999")
            << true << "99999" << QString() << false << httpInvalid << 0 << 9000;
        // The highest valid port; the KEST row with 65536 checks the first value above the range.
        QTest::newRow("http 65535") << true << "65535" << QString() << false << "" << 65535 << 9000;
        // Under System the HTTP port field is empty, as no system proxy is set, yet that is no
        // error and the stored 8080 stays.
        QTest::newRow("system skips the http port")
            << false << QString() << QString() << false << "" << 8080 << 9000;
        // The KEST port is checked even when KEST is out of use: the cleared field is still
        // reported and stored as 0.
        QTest::newRow("kest cleared, then unchecked")
            << true << QString() << "" << true << kestEmpty << 8080 << 0;
        // The KEST port doesn't depend on the provider, so it is checked under System as well.
        QTest::newRow("kest 65536")
            << false << QString() << "65536" << false << kestInvalid << 8080 << 0;
        QTest::newRow("both") << true << "70000"
                              << "" << false << httpInvalid + kestEmpty << 0 << 0;
    }
    void validate()
    {
        QFETCH(bool, manual);
        QFETCH(QString, httpPort);
        QFETCH(QString, kestPort);
        QFETCH(bool, uncheckKest);
        QFETCH(QString, errors);
        QFETCH(int, httpStored);
        QFETCH(int, kestStored);
        _store.put({{Settings::PROXY_PROVIDER, manual ? "manual" : "system"},
                    {Settings::PROXY_HTTP_PORT, 8080},
                    {Settings::PROXY_KEST_USE, true},
                    {Settings::PROXY_KEST_PORT, 9000}});
        newPage();
        // Null and empty differ here: QString() skips the typing and keeps the loaded 8080, while
        // "" clears the field and leads to the message about an empty port.
        if (!httpPort.isNull())
            SkyletTest::type(page(), "_httpPortEdt", httpPort);
        if (!kestPort.isNull())
            SkyletTest::type(page(), "_kestPortEdt", kestPort);
        // This comes after the typing, because clearing the box disables the port field.
        if (uncheckKest)
            click(page(), "_useKestBtn");
        // The text already there must survive, since validate() appends its messages. In the row
        // "both" the result is "before", then the HTTP message, then the KEST one.
        QString collected = "before\n";
        QCOMPARE(_page->validate(&collected), errors.isEmpty());
        QCOMPARE(collected, "before\n" + errors);
        // Saved even after a failed validation: the messages announce a 0, and this is where it
        // gets stored.
        _page->save();
        QCOMPARE(int(Settings::proxyHttpPort()), httpStored);
        QCOMPARE(int(Settings::proxyKestPort()), kestStored);
    }

    // In use, an emptied address keeps the stored host; out of use, it is stored empty.
    void emptiedAddress_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("useBox");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("uncheck");
        QTest::addColumn<QString>("stored");
        QTest::newRow("http in use")
            << "_httpEdt"
            << "_useHttpBtn" << Settings::PROXY_HTTP_HOST << false << "old.local";
        QTest::newRow("http out of use")
            << "_httpEdt"
            << "_useHttpBtn" << Settings::PROXY_HTTP_HOST << true << "";
        QTest::newRow("kest in use")
            << "_kestEdt"
            << "_useKestBtn" << Settings::PROXY_KEST_HOST << false << "old.local";
        QTest::newRow("kest out of use")
            << "_kestEdt"
            << "_useKestBtn" << Settings::PROXY_KEST_HOST << true << "";
    }
    void emptiedAddress()
    {
        QFETCH(QString, field);
        QFETCH(QString, useBox);
        QFETCH(QString, key);
        QFETCH(bool, uncheck);
        QFETCH(QString, stored);
        // Manual and the KEST flag put both proxies in use, so that either address field accepts
        // typing. Only the host of the row's key is stored.
        _store.put({{Settings::PROXY_PROVIDER, "manual"},
                    {Settings::PROXY_KEST_USE, true},
                    {key, "old.local"}});
        newPage();
        SkyletTest::type(page(), qPrintable(field), "");
        // The address is emptied first, while its field is still enabled; clearing the use box
        // disables it.
        if (uncheck)
            click(page(), qPrintable(useBox));
        _page->save();
        QCOMPARE(_store.stored(key), QVariant(stored));
    }

    void theUseBoxesSwitchTheirFields()
    {
        _store.put({{Settings::PROXY_PROVIDER, "manual"}});
        newPage();
        verifyEnabled(HTTP_WIDGETS, true);
        // With only the provider stored, HTTP starts in use and KEST out of use.
        verifyEnabled(KEST_WIDGETS, false);
        click(page(), "_useHttpBtn");
        verifyEnabled(HTTP_WIDGETS, false);
        // HTTP is off at this point, which shows that the KEST fields follow their own box alone.
        click(page(), "_useKestBtn");
        verifyEnabled(KEST_WIDGETS, true);
        click(page(), "_useHttpBtn");
        verifyEnabled(HTTP_WIDGETS, true);
    }

    void anUnknownKestTypeLeavesTheBox()
    {
        // A type that the page doesn't know shows as an unchecked box, and the next save replaces
        // the 5 with 0 even though nothing was edited.
        _store.put({{Settings::PROXY_KEST_TYPE, 5}});
        newPage();
        QVERIFY(!box("_kestSecureBtn")->isChecked());
        _page->save();
        QCOMPARE(_store.stored(Settings::PROXY_KEST_TYPE), QVariant(0));
    }

    void editsAreDropped_data()
    {
        QTest::addColumn<bool>("languageChange");
        QTest::newRow("reset") << false;
        QTest::newRow("language change") << true;
    }
    void editsAreDropped()
    {
        QFETCH(bool, languageChange);
        _store.put({{Settings::PROXY_PROVIDER, "manual"}, {Settings::PROXY_HTTP_HOST, "h.local"}});
        newPage();
        // Typed before the switch to System, which disables the address field.
        SkyletTest::type(page(), "_httpEdt", "edited.local");
        click(page(), "_useKestBtn");
        pickProvider(0);
        // Declared outside the branch so that the German texts stay loaded for the checks at the
        // end of the test.
        std::unique_ptr<SkyletTest::German> german;
        if (languageChange) {
            german = std::make_unique<SkyletTest::German>();
            QVERIFY(german->loaded());
            _page->retranslate();
        } else {
            _page->reset();
        }
        QCOMPARE(provider()->currentIndex(), 1);
        // Still two: filling the provider list again must replace the entries, not add to them.
        QCOMPARE(provider()->count(), 2);
        QCOMPARE(field("_httpEdt")->text(), QString("h.local"));
        QVERIFY(!box("_useKestBtn")->isChecked());
        if (languageChange) {
            QCOMPARE(provider()->currentText(), QString("Manuell"));
            QCOMPARE(box("_useHttpBtn")->text(), QString("&HTTP-Ausweichproxy verwenden"));
            QString errors;
            // The message is built when validate() runs, so it must come in the new language too,
            // not only the texts on the form.
            SkyletTest::type(page(), "_httpPortEdt", "");
            QVERIFY(!_page->validate(&errors));
            QCOMPARE(errors, QString("HTTP-Port ist leer. Gültiger Bereich ist 0 bis 65535. Der "
                                     "Wert wird auf 0 gesetzt.\n"));
        }
    }

    void switchingTheProviderLogsTrace()
    {
        newPage();
        // Created after the page, so that what the page logs while loading isn't recorded. The
        // page opens on System, so picking entry 1 is a real change of index and triggers the
        // handler.
        SkyletTest::LogRecorder log;
        pickProvider(1);
        QVERIFY2(log.inOrder({"Trace: NetworkPrefWidget::onProviderIndexChanged()",
                              "Trace:   index: 1", "Trace:   currentText: Manual"}),
                 qPrintable(log.lines().join('\n')));
    }
};

SKYLET_TEST_MAIN(TestNetworkPrefWidget)
#include "tst_networkprefwidget.moc"
