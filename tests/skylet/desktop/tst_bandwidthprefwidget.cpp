/*
 * Exercises the page that edits the download and upload limits, with settings kept in a real store
 * that is opened and closed around each test. A typical test puts values into the store, creates
 * the page so that it loads them, edits it through mouse and keyboard, calls save() and compares
 * what the store then holds. The order matters: a page shows what was stored when it was created
 * or last reloaded. Much of the checking is about what save() must leave untouched, such as values
 * the page can only show in rounded or substituted form.
 */
#include <app/SkyletApplication.h>
// Has to come before TestMain.h, which is included below and can then see the class to use.
#define SKYLET_TEST_APP_CLASS Skylet::SkyletApplication

#include "ChildWidget.h"
#include "PrefPageSupport.h"
#include "TestMain.h"
#include "UserInput.h"

#include <desktop/BandwidthPrefWidget.h>
#include <services/Settings.h>
#include <services/TheCreator.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

using namespace Skylet;
using SkyletTest::child;
using SkyletTest::click;

// The Bandwidth page over the settings in a real database file.
class TestBandwidthPrefWidget : public QObject
{
    Q_OBJECT

    SkyletTest::PrefStore _store;
    // Owned here so that a test can destroy the page and create another over the same store, as
    // after a restart.
    std::unique_ptr<BandwidthPrefWidget> _page;

    QWidget* page() const { return _page.get(); }
    // The widgets are looked up by object name on each call and never kept, so nothing dangles
    // after newPage() has replaced the page.
    QLineEdit* field(const char* name) const { return child<QLineEdit>(page(), name); }
    QComboBox* combo(const char* name) const { return child<QComboBox>(page(), name); }
    QCheckBox* box(const char* name) const { return child<QCheckBox>(page(), name); }
    // Call it after the store has been filled, since the new page takes its values from there. Any
    // earlier page is destroyed.
    void newPage() { _page = SkyletTest::shownPage<BandwidthPrefWidget>(); }
    // Picks an entry with the keyboard, as a user would.
    static void pick(QComboBox* box, int index)
    {
        // Home and End reach just the first and last entry, which is enough for a list of two.
        // Picking the entry that is already current changes nothing. A failed comparison leaves
        // this helper only, not the calling test.
        QTest::keyClick(box, index == 0 ? Qt::Key_Home : Qt::Key_End);
        QCOMPARE(box->currentIndex(), index);
    }

private Q_SLOTS:
    void initTestCase() { TheCreator::setApplication(static_cast<SkyletApplication*>(qApp)); }
    // When this check fails, Qt Test does not run the test function itself.
    void init() { QVERIFY(_store.open()); }
    void cleanup()
    {
        // The page goes before the store is closed, so no page is left over a closed store.
        _page.reset();
        _store.close();
    }

    void theForm()
    {
        newPage();
        QCOMPARE(child<QLabel>(page(), "label")->text(),
                 QString("Transfer speeds depend on server settings and your network connectivity. "
                         " The settings below allow you to limit transfer rates."));
        QCOMPARE(box("_limitDownloadBtn")->text(), QString("&Limit to:"));
        QCOMPARE(box("_limitUploadBtn")->text(), QString("Li&mit to:"));
        // Other tests rely on this order: index 0 is Kbps and index 1 is Mbps.
        for (const char* name : {"_downstreamUnitCmb", "_upstreamUnitCmb"}) {
            QCOMPARE(combo(name)->count(), 2);
            QCOMPARE(combo(name)->itemText(0), QString("Kbps"));
            QCOMPARE(combo(name)->itemText(1), QString("Mbps"));
        }
        QCOMPARE(page()->windowTitle(), QString("Bandwidth"));
    }

    void savedEditsSurviveARestart()
    {
        newPage();
        // The box starts unchecked, as nothing is stored, so one click switches the limit on and
        // enables its row for typing.
        click(page(), "_limitDownloadBtn");
        SkyletTest::type(page(), "_downstreamFld", "250");
        pick(combo("_downstreamUnitCmb"), 0);
        click(page(), "_limitUploadBtn");
        SkyletTest::type(page(), "_upstreamFld", "5");
        _page->save();
        // The value is stored as a floating-point number in the unit shown, not converted to bits
        // per second.
        QCOMPARE(_store.stored(Settings::CONNECTION_LIMIT_DOWNLOAD), QVariant(250.0));
        QCOMPARE(_store.stored(Settings::CONNECTION_LIMIT_DOWNLOAD_UNIT), QVariant("Kbps"));
        // The units are decimal: 250 Kbps is 250 * 1000 = 250000. The upload unit was never
        // picked, so its default of Mbps applies and 5 becomes 5 * 1000000 = 5000000.
        QCOMPARE(Settings::connectionLimitDownloadBitsPerSecond(), 250000);
        QCOMPARE(Settings::connectionLimitUploadBitsPerSecond(), 5000000);

        // Never saved.
        click(page(), "_limitUploadBtn");
        SkyletTest::type(page(), "_downstreamFld", "9");

        // Only the stored values may reach the next page, so the old one is destroyed before the
        // store restarts.
        _page.reset();
        QVERIFY(_store.restart());
        // The page must show 250 and a checked upload box; the 9 and the second click on the
        // upload box were not saved.
        newPage();
        QVERIFY(box("_limitDownloadBtn")->isChecked());
        QCOMPARE(field("_downstreamFld")->text(), QString("250"));
        QCOMPARE(combo("_downstreamUnitCmb")->currentIndex(), 0);
        QVERIFY(box("_limitUploadBtn")->isChecked());
        QCOMPARE(field("_upstreamFld")->text(), QString("5"));
        QCOMPARE(combo("_upstreamUnitCmb")->currentIndex(), 1);
        QVERIFY(field("_upstreamFld")->isEnabled());
    }

    // What the page shows of a stored cap, and that an OK without edits keeps it as it was.
    void anUntouchedPageKeepsTheStoredCap_data()
    {
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("unitShown");
        // Without a stored value the page shows 100 Mbps, but saving must not turn this default
        // into a stored setting.
        QTest::newRow("nothing stored") << QVariantMap{} << "100" << 1;
        // A stored 0 is shown as the default of 100, yet it stays 0 in the store.
        QTest::newRow("0") << QVariantMap{{"connection.limit.download", 0.0}} << "100" << 1;
        QTest::newRow("fraction") << QVariantMap{{"connection.limit.download", 2.5},
                                                 {"connection.limit.downloadUnit", "Kbps"}}
                                  << "2.5" << 0;
        // The number is shown with six significant digits. Reading that text back would give
        // 1234570, so an unedited field must not be written.
        QTest::newRow("seven digits") << QVariantMap{{"connection.limit.download", 1234567.0},
                                                     {"connection.limit.downloadUnit", "Mbps"}}
                                      << "1.23457e+06" << 1;
        // Gbps is not in the list, so the first entry stands in for it on screen while the store
        // keeps "Gbps".
        QTest::newRow("Gbps") << QVariantMap{{"connection.limit.download", 2.5},
                                             {"connection.limit.downloadUnit", "Gbps"}}
                              << "2.5" << 0;
    }
    void anUntouchedPageKeepsTheStoredCap()
    {
        QFETCH(QVariantMap, stored);
        QFETCH(QString, shown);
        QFETCH(int, unitShown);
        _store.put(stored);
        newPage();
        QCOMPARE(field("_downstreamFld")->text(), shown);
        QCOMPARE(combo("_downstreamUnitCmb")->currentIndex(), unitShown);
        _page->save();
        // A key that was absent must stay absent. For such a key value() returns an invalid
        // QVariant, which is also what the store is expected to return.
        for (const QString& key :
             {Settings::CONNECTION_LIMIT_DOWNLOAD, Settings::CONNECTION_LIMIT_DOWNLOAD_UNIT}) {
            QCOMPARE(_store.storedHas(key), stored.contains(key));
            QCOMPARE(_store.stored(key), stored.value(key));
        }
        QCOMPARE(field("_downstreamFld")->text(), shown);
    }

    // A unit the user picks replaces any stored one, "Gbps" included.
    void aPickedUnitIsStored_data()
    {
        QTest::addColumn<QStringList>("picks");
        QTest::addColumn<QString>("stored");
        QTest::newRow("Mbps") << QStringList{"Mbps"} << "Mbps";
        // The stored "Gbps" already shows as the first entry, so choosing Kbps directly would
        // change nothing. Going by way of Mbps makes it a real pick.
        QTest::newRow("Kbps") << QStringList{"Mbps", "Kbps"} << "Kbps";
    }
    void aPickedUnitIsStored()
    {
        QFETCH(QStringList, picks);
        QFETCH(QString, stored);
        // The limit is switched on because an unchecked box disables the unit list that pick() has
        // to operate.
        _store.put({{Settings::CONNECTION_LIMIT_UPLOAD, 2.5},
                    {Settings::CONNECTION_LIMIT_UPLOAD_UNIT, "Gbps"},
                    {Settings::CONNECTION_LIMIT_UPLOAD_ENABLE, true}});
        newPage();
        for (const QString& unit : picks)
            pick(combo("_upstreamUnitCmb"), unit == "Kbps" ? 0 : 1);
        _page->save();
        QCOMPARE(_store.stored(Settings::CONNECTION_LIMIT_UPLOAD_UNIT), QVariant(stored));
        // Only the unit is replaced. The number is not converted, so 2.5 Gbps becomes 2.5 Mbps.
        QCOMPARE(_store.stored(Settings::CONNECTION_LIMIT_UPLOAD), QVariant(2.5));
    }

    void anEmptiedFieldStoresNeitherValueNorUnit()
    {
        _store.put({{Settings::CONNECTION_LIMIT_DOWNLOAD, 7.0},
                    {Settings::CONNECTION_LIMIT_DOWNLOAD_UNIT, "Kbps"},
                    {Settings::CONNECTION_LIMIT_DOWNLOAD_ENABLE, true}});
        newPage();
        // Typing an empty text clears the field. The unit picked next belongs to no value and must
        // be dropped with it.
        SkyletTest::type(page(), "_downstreamFld", "");
        pick(combo("_downstreamUnitCmb"), 1);
        _page->save();
        QCOMPARE(_store.stored(Settings::CONNECTION_LIMIT_DOWNLOAD), QVariant(7.0));
        QCOMPARE(_store.stored(Settings::CONNECTION_LIMIT_DOWNLOAD_UNIT), QVariant("Kbps"));
        // After save() the page shows the stored 7 Kbps again in place of the empty field and the
        // dropped unit.
        QCOMPARE(field("_downstreamFld")->text(), QString("7"));
        QCOMPARE(combo("_downstreamUnitCmb")->currentIndex(), 0);
    }

    // Switched off, the row is disabled at once, and its value and unit are still stored.
    void uncheckingDisablesTheRow()
    {
        _store.put({{Settings::CONNECTION_LIMIT_DOWNLOAD_ENABLE, true}});
        newPage();
        // The edits come before the click, since the click disables both the field and the list.
        SkyletTest::type(page(), "_downstreamFld", "42");
        pick(combo("_downstreamUnitCmb"), 0);
        click(page(), "_limitDownloadBtn");
        QVERIFY(!field("_downstreamFld")->isEnabled());
        QVERIFY(!combo("_downstreamUnitCmb")->isEnabled());
        _page->save();
        QCOMPARE(_store.stored(Settings::CONNECTION_LIMIT_DOWNLOAD_ENABLE), QVariant(false));
        QCOMPARE(_store.stored(Settings::CONNECTION_LIMIT_DOWNLOAD), QVariant(42.0));
        QCOMPARE(_store.stored(Settings::CONNECTION_LIMIT_DOWNLOAD_UNIT), QVariant("Kbps"));
    }

    void theFieldsTakeOneToFiveDigits_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        for (const char* name : {"_downstreamFld", "_upstreamFld"}) {
            const QString f = QString::fromLatin1(name);
            // In each row the field refuses single keys, not the whole text. In "05" the leading 0
            // is dropped and the 5 stays, "100000" stops after five digits, and "2.5" loses its
            // point and becomes 25.
            QTest::addRow("%s 0", name) << f << "0"
                                        << "";
            QTest::addRow("%s 05", name) << f << "05"
                                         << "5";
            QTest::addRow("%s 100000", name) << f << "100000"
                                             << "10000";
            QTest::addRow("%s 1", name) << f << "1"
                                        << "1";
            QTest::addRow("%s 99999", name) << f << "99999"
                                            << "99999";
            QTest::addRow("%s 2.5", name) << f << "2.5"
                                          << "25";
        }
    }
    void theFieldsTakeOneToFiveDigits()
    {
        QFETCH(QString, name);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        // Both limits are on, so that whichever field the row names is enabled and accepts keys.
        _store.put({{Settings::CONNECTION_LIMIT_DOWNLOAD_ENABLE, true},
                    {Settings::CONNECTION_LIMIT_UPLOAD_ENABLE, true}});
        newPage();
        SkyletTest::type(page(), qPrintable(name), typed);
        QCOMPARE(field(qPrintable(name))->text(), shown);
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
        // No enable flag is stored, so the box starts unchecked; the click below is one of the
        // edits that must be lost.
        _store.put({{Settings::CONNECTION_LIMIT_UPLOAD, 12.0},
                    {Settings::CONNECTION_LIMIT_UPLOAD_UNIT, "Kbps"}});
        newPage();
        click(page(), "_limitUploadBtn");
        SkyletTest::type(page(), "_upstreamFld", "99");
        pick(combo("_upstreamUnitCmb"), 1);
        // Declared outside the branch so that the object lives until the German text is compared
        // at the end.
        std::unique_ptr<SkyletTest::German> german;
        if (languageChange) {
            german = std::make_unique<SkyletTest::German>();
            QVERIFY(german->loaded());
            // The translation has to be loaded first, or the page would apply the same English
            // texts again.
            _page->retranslate();
        } else {
            _page->reset();
        }
        QVERIFY(!box("_limitUploadBtn")->isChecked());
        QVERIFY(!field("_upstreamFld")->isEnabled());
        QCOMPARE(field("_upstreamFld")->text(), QString("12"));
        QCOMPARE(combo("_upstreamUnitCmb")->currentIndex(), 0);
        // Applying the texts again must not add the two units a second time.
        QCOMPARE(combo("_upstreamUnitCmb")->count(), 2);
        // A reload right after a pick must not take the pick for the stored unit.
        _page->save();
        QCOMPARE(_store.stored(Settings::CONNECTION_LIMIT_UPLOAD_UNIT), QVariant("Kbps"));
        if (languageChange) {
            QCOMPARE(box("_limitUploadBtn")->text(), QString("Be&grenzen auf:"));
            QCOMPARE(combo("_upstreamUnitCmb")->itemText(0), QString("Kbps"));
        }
    }
};

SKYLET_TEST_MAIN(TestBandwidthPrefWidget)
#include "tst_bandwidthprefwidget.moc"
