/*
 * Drives the Security page by mouse and keyboard and compares three things: the rows in its
 * tables, the questions it asks, and what the stores hold on disk. Cases name a tab by a short
 * word, which tabOf() turns into widget names, so one slot body covers several tabs. init() opens
 * a fresh store for each data row, the slot fills the lists and calls newPage(), and restart()
 * drops the page and reopens the stores to show what was really saved. Questions never wait for a
 * person: _user answers and records them.
 */
#include <app/SkyletApplication.h>
#define SKYLET_TEST_APP_CLASS Skylet::SkyletApplication

#include "ChildWidget.h"
#include "LogRecorder.h"
#include "PrefPageSupport.h"
#include "SecurityFixture.h"
#include "TestMain.h"
#include "UserInput.h"

#include <desktop/PreferencesWindow.h>
#include <desktop/SecurityPrefWidget.h>
#include <services/TheCreator.h>
#include <services/Utils.h>

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>

using namespace Skylet;
using SkyletTest::child;
using SkyletTest::SecurityLists;

namespace {

const QString REMOVE_HOST = QStringLiteral("Are you sure you want to remove the selected host?");
const QString REMOVE_CREDENTIAL =
    QStringLiteral("Are you sure you want to remove the selected credential?");

// The object names of one tab, from the short names the data tables use.
struct Tab
{
    // Object names as child() looks them up. A null pointer marks a widget that the tab doesn't
    // have.
    const char* page;
    const char* table;
    const char* field;
    const char* add;
    const char* remove;
    const char* removeAll;
};

Tab tabOf(const QString& name)
{
    if (name == "trusted")
        return {"_trustedHostsTab", "_trustedTable", "_trustedAddressFld", "_trustedAddBtn",
                "_trustedRemoveBtn", "_trustedRemoveAllBtn"};
    if (name == "restricted")
        return {"_restrictedHostsTab", "_restrictedTable", "_restrictedAddressFld",
                "_restrictedAddBtn", "_restrictedRemoveBtn", "_restrictedRemoveAllBtn"};
    // Credentials can't be typed in on this page, so there is neither a field nor an add button,
    // and add() must not be called for this tab.
    if (name == "passwords")
        return {"_passwordsTab", "_passwordsTable", nullptr, nullptr, "_passwordsRemoveBtn",
                "_passwordsRemoveAllBtn"};
    // Reached by "protected" and by any unknown name, so a misspelt tab works on this one.
    return {"_copyProtectionTab", "_protectedTable", "_protectedAddressFld", "_protectedAddBtn",
            "_protectedRemoveBtn", "_protectedRemoveAllBtn"};
}

const QStringList TABS{"trusted", "restricted", "passwords", "protected"};

// What every removal case starts from.
void fillLists()
{
    // The second argument picks the list: 1 for trusted, 0 for restricted. Each of the four lists
    // ends up with two entries, so removing one always leaves a neighbour to check. a.example is
    // both a trusted host and the host of a credential, which would show a removal that reached
    // into the wrong list.
    HostsModel* hosts = TheCreator::hostsModel();
    hosts->add("a.example", 1);
    hosts->add("b.example", 1);
    hosts->add("r1.example", 0);
    hosts->add("r2.example", 0);
    SecurityLists::addCredential("a.example", "bob", "pw-of-bob");
    SecurityLists::addCredential("c.example", "ann", "pw-of-ann");
    ContentProtectionHostsModel::instance()->add("p1.example");
    ContentProtectionHostsModel::instance()->add("p2.example");
}

} // namespace

// The Security page over the real host model in the settings file and the real credential and
// content-protection lists in the database file, worked with mouse and keys.
class TestSecurityPrefWidget : public QObject
{
    Q_OBJECT

    SkyletTest::PrefStore _store;
    SkyletTest::QuestionAnswerer _user;
    // Held by pointer so that restart() and cleanup() can destroy the page at a chosen moment,
    // ahead of the stores beneath it.
    std::unique_ptr<SecurityPrefWidget> _page;

    QWidget* page() const { return _page.get(); }
    QTableView* table(const QString& tab) const
    {
        return child<QTableView>(page(), tabOf(tab).table);
    }

    void newPage()
    {
        _page = SkyletTest::shownPage<SecurityPrefWidget>();
        QApplication::setActiveWindow(page());
        // The responder is passed by address. init() assigns a new value to _user instead of
        // replacing the object, so the address stays good for the whole run.
        TheCreator::utils()->setPromptResponder(&_user);
    }
    bool restart()
    {
        // The page goes first, so that no view is open on the models while the stores are
        // restarted. If the restart fails there is no page left, and callers must stop, which they
        // do with QVERIFY.
        _page.reset();
        if (!SkyletTest::restartStores(_store))
            return false;
        newPage();
        return true;
    }
    void showTab(const QString& tab)
    {
        // The mouse helpers need widgets that are on screen, and those of the other tabs are
        // hidden.
        child<QTabWidget>(page(), "_tabWidget")->setCurrentWidget(child(page(), tabOf(tab).page));
    }
    void click(const char* button) { SkyletTest::click(page(), button); }

    // The table's rows as shown: the host, or "user@host" for a credential.
    QStringList shown(const QString& tab) const
    {
        QAbstractItemModel* model = table(tab)->model();
        QStringList rows;
        for (int row = 0; row < model->rowCount(); ++row) {
            const QString host = model->index(row, 0).data().toString();
            rows << (tab == "passwords" ? model->index(row, 1).data().toString() + "@" + host
                                        : host);
        }
        return rows;
    }
    QStringList sortedShown(const QString& tab) const
    {
        // For checks of content alone. Credentials are sorted here as "user@host" strings, so by
        // user first, unlike the table, which goes by host first.
        QStringList rows = shown(tab);
        rows.sort();
        return rows;
    }
    // What the stores on disk hold of the tab's list.
    QStringList inFile(const QString& tab)
    {
        if (tab == "trusted")
            return SecurityLists::hostsInFile(HostsModel::TRUSTED_HOSTS);
        if (tab == "restricted")
            return SecurityLists::hostsInFile(HostsModel::RESTRICTED_HOSTS);
        if (tab == "passwords")
            return SecurityLists::credentialsInFile(_store);
        return SecurityLists::protectedHostsInFile(_store);
    }

    void selectRow(const QString& tab, const QString& shownRow)
    {
        showTab(tab);
        QTableView* view = table(tab);
        // The whole row text must match. A missing row gives -1, which the next check reports
        // together with the text looked for.
        const int row = int(shown(tab).indexOf(shownRow));
        QVERIFY2(row >= 0, qPrintable(shownRow));
        // visualRect() gives viewport coordinates, so the click goes to the viewport and not to
        // the table itself.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                          view->visualRect(view->model()->index(row, 0)).center());
        QCOMPARE(view->selectionModel()->selectedRows().size(), 1);
    }
    static bool hasNoSelection(QTableView* view)
    {
        // Qt keeps the selection and the current index apart, and either can outlast the other, so
        // both must be empty.
        return view->selectionModel()->selectedIndexes().isEmpty()
               && !view->selectionModel()->currentIndex().isValid();
    }
    void add(const QString& tab, const QString& typed)
    {
        showTab(tab);
        SkyletTest::typeKeys(child(page(), tabOf(tab).field), typed);
        click(tabOf(tab).add);
    }

private Q_SLOTS:
    void initTestCase()
    {
        TheCreator::setApplication(static_cast<SkyletApplication*>(qApp));
        // Credentials travel as Password values inside QVariant, so the type is registered before
        // any slot stores or reads one.
        Password::registerMetaType();
    }
    void init()
    {
        QVERIFY(_store.open());
        // The model is reached through instance() and not made anew for each case, so it is loaded
        // again, and only once the store is open.
        ContentProtectionHostsModel::instance()->load();
        // Drops the questions, the preset answer and the callback that the case before left
        // behind.
        _user = SkyletTest::QuestionAnswerer();
    }
    void cleanup()
    {
        _page.reset();
        _store.close();
    }

    void theForm()
    {
        newPage();
        auto* tabs = child<QTabWidget>(page(), "_tabWidget");
        QCOMPARE(tabs->currentWidget(), child(page(), "_trustedHostsTab"));
        QStringList titles;
        for (int i = 0; i < tabs->count(); ++i)
            titles << tabs->tabText(i);
        // The ampersands mark the shortcut letters T, s, P and C, which must differ for each to
        // reach its own tab.
        QCOMPARE(titles, (QStringList{"&Trusted Hosts", "Re&stricted Hosts", "&Passwords",
                                      "&Content Protection"}));
        for (const QString& tab : TABS) {
            QTableView* view = table(tab);
            QStringList columns;
            for (int c = 0; c < view->model()->columnCount(); ++c) {
                // Hidden columns are skipped, since only the ones a person sees are laid down
                // here.
                if (!view->isColumnHidden(c))
                    columns << view->model()->headerData(c, Qt::Horizontal).toString();
            }
            const QStringList expected =
                tab == "passwords" ? QStringList{"Host", "User"} : QStringList{"Host"};
            QCOMPARE(columns, expected);
            QVERIFY(!view->verticalHeader()->isVisible());
            // Sorting by a click on the header is off, so the order of rows comes from the model
            // alone. tablesAreSortedCaseSensitively() checks that order.
            QVERIFY(!view->isSortingEnabled());
            // The table takes the focus by Tab but not by a click, so a click on a row selects it
            // and leaves the focus where it was.
            QCOMPARE(view->focusPolicy(), Qt::TabFocus);
            QCOMPARE(view->selectionBehavior(), QAbstractItemView::SelectRows);
            QCOMPARE(view->selectionMode(), QAbstractItemView::SingleSelection);
        }
        // A label's shortcut moves the focus to its buddy: the description leads to the table, the
        // address label to the field.
        QCOMPARE(child<QLabel>(page(), "_trustedDescriptionLbl")->buddy(), table("trusted"));
        QCOMPARE(child<QLabel>(page(), "_trustedAddressLbl")->buddy(),
                 child(page(), "_trustedAddressFld"));
        QVERIFY(child<QPushButton>(page(), "_restrictedRemoveAllBtn")->width() >= 75);
        QCOMPARE(page()->windowTitle(), QString("Form"));
    }

    // Every table in ascending order of the host's characters, capitals first; credentials of
    // one host in the order of their users.
    void tablesAreSortedCaseSensitively_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QStringList>("expected");
        const QStringList hosts{"b.example", "Zeta.example", "a.example", "B.example"};
        // By character code B is 66, Z is 90, a is 97 and b is 98. A sort that ignored case would
        // put Zeta.example last.
        const QStringList sorted{"B.example", "Zeta.example", "a.example", "b.example"};
        QTest::newRow("trusted") << "trusted" << hosts << sorted;
        QTest::newRow("restricted") << "restricted" << hosts << sorted;
        QTest::newRow("protected") << "protected" << hosts << sorted;
        // zed is stored before ann for the same host, so insertion order would fail the check. amy
        // comes after zed although her name sorts first, because the host A.example goes before
        // a.example and the user only breaks ties.
        QTest::newRow("passwords")
            << "passwords" << QStringList{"bob@b.example", "zed@A.example", "amy@a.example",
                                          "ann@A.example"}
            << QStringList{"ann@A.example", "zed@A.example", "amy@a.example", "bob@b.example"};
    }
    void tablesAreSortedCaseSensitively()
    {
        QFETCH(QString, tab);
        QFETCH(QStringList, stored);
        QFETCH(QStringList, expected);
        for (const QString& entry : stored) {
            if (tab == "passwords")
                SecurityLists::addCredential(entry.section('@', 1), entry.section('@', 0, 0),
                                             "secret");
            else if (tab == "protected")
                ContentProtectionHostsModel::instance()->add(entry);
            else
                TheCreator::hostsModel()->add(entry, tab == "trusted" ? 1 : 0);
        }
        newPage();
        QCOMPARE(shown(tab), expected);
    }

    // What is typed is stored trimmed and nothing else, and is there after a restart.
    void addKeepsTheHostAsTyped_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("expected");
        // Tells an accepted entry from a refused one: the field is emptied after an add, but keeps
        // its text when there was nothing to add.
        QTest::addColumn<QString>("fieldAfter");
        QTest::newRow("spaces") << "trusted"
                                << "  spaced.example \t" << QStringList{"spaced.example"} << "";
        QTest::newRow("url") << "trusted"
                             << "https://example.com/a" << QStringList{"https://example.com/a"}
                             << "";
        // The C++ literal stands for three characters, a, backslash and b. This row and the
        // percent rows hold characters that a file format may escape, so they must come back from
        // disk undecoded and not doubled.
        QTest::newRow("backslash") << "restricted"
                                   << "a\\b" << QStringList{"a\\b"} << "";
        QTest::newRow("percent") << "trusted"
                                 << "100%" << QStringList{"100%"} << "";
        QTest::newRow("percent escape") << "restricted"
                                        << "x%2Fy" << QStringList{"x%2Fy"} << "";
        const QString longHost = QString(300, 'h') + ".example";
        QTest::newRow("long") << "trusted" << longHost << QStringList{longHost} << "";
        QTest::newRow("beyond ascii") << "restricted" << QString::fromUtf8("bücher.example")
                                      << QStringList{QString::fromUtf8("bücher.example")} << "";
        QTest::newRow("protected url")
            << "protected"
            << " https://p.example:8443/x " << QStringList{"https://p.example:8443/x"} << "";
        // Three blanks trim to nothing, so no row appears, no question is asked, and the blanks
        // stay in the field.
        QTest::newRow("blank") << "trusted"
                               << "   " << QStringList{} << "   ";
        QTest::newRow("blank protected") << "protected"
                                         << "  " << QStringList{} << "  ";
        QTest::newRow("empty") << "restricted"
                               << "" << QStringList{} << "";
    }
    void addKeepsTheHostAsTyped()
    {
        QFETCH(QString, tab);
        QFETCH(QString, typed);
        QFETCH(QStringList, expected);
        QFETCH(QString, fieldAfter);
        newPage();
        add(tab, typed);
        // Checked before the restart, since that replaces the page and its fields.
        QCOMPARE(child<QLineEdit>(page(), tabOf(tab).field)->text(), fieldAfter);
        QCOMPARE(shown(tab), expected);
        QVERIFY(_user.questions.isEmpty());
        // Read while the page is still open, which shows that the add itself wrote the entry and
        // not the closing of the page.
        QCOMPARE(inFile(tab), expected);
        QVERIFY(restart());
        QCOMPARE(shown(tab), expected);
        QCOMPARE(inFile(tab), expected);
    }

    // Adds one after the other, each after selecting a row: hosts move between the two lists,
    // a list never holds a host twice, case counts, and no row stays selected.
    void addsMoveHostsAndLeaveNoSelection_data()
    {
        QTest::addColumn<QStringList>("adds");
        QTest::addColumn<QStringList>("trusted");
        QTest::addColumn<QStringList>("restricted");
        QTest::addColumn<QStringList>("protectedHosts");
        QTest::newRow("twice trusted") << QStringList{"trusted h.example", "trusted h.example"}
                                       << QStringList{"h.example"} << QStringList{}
                                       << QStringList{};
        QTest::newRow("trusted to restricted")
            << QStringList{"trusted h.example", "restricted h.example"} << QStringList{}
            << QStringList{"h.example"} << QStringList{};
        // The text after the first blank is typed as it stands, here " h.example " with a blank at
        // each end. The move must therefore find the host in the other list by its trimmed form.
        QTest::newRow("restricted to trusted")
            << QStringList{"restricted h.example", "trusted  h.example "}
            << QStringList{"h.example"} << QStringList{} << QStringList{};
        QTest::newRow("twice protected")
            << QStringList{"protected h.example", "protected h.example"} << QStringList{}
            << QStringList{} << QStringList{"h.example"};
        // The two spellings are different hosts, so the second add takes nothing from the trusted
        // list and both entries remain.
        QTest::newRow("case counts")
            << QStringList{"trusted Example.com", "restricted example.com"}
            << QStringList{"Example.com"} << QStringList{"example.com"} << QStringList{};
        QTest::newRow("lists apart") << QStringList{"trusted h.example", "protected h.example"}
                                     << QStringList{"h.example"} << QStringList{}
                                     << QStringList{"h.example"};
    }
    void addsMoveHostsAndLeaveNoSelection()
    {
        QFETCH(QStringList, adds);
        QFETCH(QStringList, trusted);
        QFETCH(QStringList, restricted);
        QFETCH(QStringList, protectedHosts);
        // Each list gets one entry up front, so that there is a row to select before the first
        // add.
        TheCreator::hostsModel()->add("other-t.example", 1);
        TheCreator::hostsModel()->add("other-r.example", 0);
        ContentProtectionHostsModel::instance()->add("other-p.example");
        newPage();
        for (const QString& step : adds) {
            const QString tab = step.section(' ', 0, 0);
            // The first letter of the tab completes the name: "trusted" gives "other-t.example".
            selectRow(tab, "other-" + tab.left(1) + ".example");
            add(tab, step.section(' ', 1));
            QVERIFY(hasNoSelection(table(tab)));
        }
        // The rows name only what the adds bring about, so the starting entries join the expected
        // lists here. For "trusted to restricted" that makes other-t.example alone in one list,
        // and h.example with other-r.example in the other.
        trusted << "other-t.example";
        restricted << "other-r.example";
        protectedHosts << "other-p.example";
        for (QStringList* list : {&trusted, &restricted, &protectedHosts})
            list->sort();
        QVERIFY(restart());
        QCOMPARE(sortedShown("trusted"), trusted);
        QCOMPARE(sortedShown("restricted"), restricted);
        QCOMPARE(sortedShown("protected"), protectedHosts);
        QCOMPARE(inFile("trusted"), trusted);
        QCOMPARE(inFile("restricted"), restricted);
        QCOMPARE(inFile("protected"), protectedHosts);
    }

    // Which removals ask, what No keeps, and that each removal is in the stores at once and
    // whole: the removed entry is gone after a restart and every other entry is still there.
    void removals_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<bool>("all");
        // The row selected first; null for none.
        QTest::addColumn<QString>("selected");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QStringList>("remaining");
        const int yes = QMessageBox::Yes;
        const int no = QMessageBox::No;
        const QStringList trusted{"a.example", "b.example"};
        const QStringList restricted{"r1.example", "r2.example"};
        // Written in the order sortedShown() gives, by user, because the lists are compared as
        // they stand.
        const QStringList credentials{"ann@c.example", "bob@a.example"};
        const QStringList protectedHosts{"p1.example", "p2.example"};
        // An empty question means that none may be asked. The answer is preset to No and the host
        // still goes, so the removal can't have depended on an answer.
        QTest::newRow("trusted") << "trusted" << false << "b.example" << no << ""
                                 << QStringList{"a.example"};
        // The reverse of the row above: Yes is preset, yet without a selection nothing is asked
        // and nothing is removed.
        QTest::newRow("trusted, nothing selected")
            << "trusted" << false << QString() << yes << "" << trusted;
        QTest::newRow("restricted, no") << "restricted" << false << "r1.example" << no
                                        << REMOVE_HOST << restricted;
        QTest::newRow("restricted, yes") << "restricted" << false << "r1.example" << yes
                                         << REMOVE_HOST << QStringList{"r2.example"};
        QTest::newRow("restricted, nothing selected")
            << "restricted" << false << QString() << yes << "" << restricted;
        QTest::newRow("credential, no") << "passwords" << false << "ann@c.example" << no
                                        << REMOVE_CREDENTIAL << credentials;
        QTest::newRow("credential, yes") << "passwords" << false << "ann@c.example" << yes
                                         << REMOVE_CREDENTIAL << QStringList{"bob@a.example"};
        QTest::newRow("credential, nothing selected")
            << "passwords" << false << QString() << yes << "" << credentials;
        QTest::newRow("protected") << "protected" << false << "p1.example" << no << ""
                                   << QStringList{"p2.example"};
        QTest::newRow("protected, nothing selected")
            << "protected" << false << QString() << yes << "" << protectedHosts;
        // The selected row has no bearing on Remove All, which empties the whole list. It is there
        // so that the loss of the selection can be checked afterwards.
        QTest::newRow("all trusted, yes")
            << "trusted" << true << "a.example" << yes
            << "Are you sure you want to remove all trusted hosts?" << QStringList{};
        QTest::newRow("all trusted, no")
            << "trusted" << true << "a.example" << no
            << "Are you sure you want to remove all trusted hosts?" << trusted;
        QTest::newRow("all restricted, yes")
            << "restricted" << true << QString() << yes
            << "Are you sure you want to remove all restricted hosts?" << QStringList{};
        QTest::newRow("all credentials, yes")
            << "passwords" << true << QString() << yes
            << "Are you sure you want to remove all credentials?" << QStringList{};
        QTest::newRow("all credentials, no")
            << "passwords" << true << QString() << no
            << "Are you sure you want to remove all credentials?" << credentials;
        QTest::newRow("all protected, yes")
            << "protected" << true << QString() << yes
            << "Are you sure you want to remove all hosts?" << QStringList{};
        QTest::newRow("all protected, no") << "protected" << true << "p2.example" << no
                                           << "Are you sure you want to remove all hosts?"
                                           << protectedHosts;
    }
    void removals()
    {
        QFETCH(QString, tab);
        QFETCH(bool, all);
        QFETCH(QString, selected);
        QFETCH(int, answer);
        QFETCH(QString, question);
        QFETCH(QStringList, remaining);
        fillLists();
        newPage();
        QMap<QString, QStringList> expected;
        // Taken from the page before the click. Only the entry of the tab under test is then
        // replaced, so a change to any of the other three lists fails the comparison.
        for (const QString& each : TABS)
            expected[each] = sortedShown(each);
        const QStringList before = expected[tab];
        expected[tab] = remaining;
        // Null and not merely empty: a row that leaves this out is given as QString().
        if (!selected.isNull())
            selectRow(tab, selected);
        showTab(tab);
        // Set before the click, because the question is asked and answered while the click is
        // being handled.
        _user.boxAnswer = answer;
        click(all ? tabOf(tab).removeAll : tabOf(tab).remove);

        QCOMPARE(_user.questions, question.isEmpty() ? QStringList() : QStringList{question});
        if (!question.isEmpty())
            QCOMPARE(_user.seenParent, static_cast<QWidget*>(TheCreator::preferencesWindow()));
        for (const QString& each : TABS)
            QCOMPARE(sortedShown(each), expected[each]);
        if (remaining != before)
            QVERIFY(hasNoSelection(table(tab)));
        else if (!question.isEmpty() && !selected.isNull())
            QCOMPARE(table(tab)->selectionModel()->selectedRows().value(0).data().toString(),
                     selected.section('@', -1));
        QVERIFY(SecurityLists::ownerOnly(QSettings().fileName()));
        QVERIFY(SecurityLists::ownerOnly(_store.path()));

        // After the restart both the page and the model's contents come from disk, so an entry
        // dropped from the view alone would show up again here.
        QVERIFY(restart());
        for (const QString& each : TABS) {
            QCOMPARE(inFile(each), expected[each]);
            QCOMPARE(sortedShown(each), expected[each]);
        }
    }

    // Remove and Remove All on an empty table ask nothing.
    void emptyTablesAskNothing_data()
    {
        QTest::addColumn<QString>("tab");
        for (const QString& tab : TABS)
            QTest::newRow(qPrintable(tab)) << tab;
    }
    void emptyTablesAskNothing()
    {
        QFETCH(QString, tab);
        // The other host list has an entry: the count is of this list only.
        TheCreator::hostsModel()->add("other.example", tab == "restricted" ? 1 : 0);
        newPage();
        showTab(tab);
        // With Yes preset, a question that shouldn't be asked would be recorded.
        _user.boxAnswer = QMessageBox::Yes;
        click(tabOf(tab).removeAll);
        click(tabOf(tab).remove);
        QVERIFY(_user.questions.isEmpty());
        // The host model counts trusted and restricted hosts together, so 1 means that the entry
        // of the other list is still there.
        QCOMPARE(TheCreator::hostsModel()->rowCount(), 1);
    }

    // A transfer that stores a host or a credential while the question is open resets the
    // model; Yes then removes nothing, since nothing is selected any more.
    void aResetDuringTheQuestionRemovesNothing_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("selected");
        QTest::newRow("restricted") << "restricted"
                                    << "r1.example";
        QTest::newRow("credential") << "passwords"
                                    << "bob@a.example";
    }
    void aResetDuringTheQuestionRemovesNothing()
    {
        QFETCH(QString, tab);
        QFETCH(QString, selected);
        fillLists();
        newPage();
        selectRow(tab, selected);
        // Watches the model the view uses, so the count shows that the reset got as far as the
        // table.
        QSignalSpy resets(table(tab)->model(), &QAbstractItemModel::modelReset);
        _user.boxAnswer = QMessageBox::Yes;
        // Runs while the question is open, before Yes is returned. It captures the tab by value,
        // and init() discards it before the next row.
        _user.during = [tab] {
            if (tab == "passwords")
                SecurityLists::addCredential("new.example", "eve", "pw-of-eve");
            else
                TheCreator::hostsModel()->add("new.example", 1);
        };
        click(tabOf(tab).remove);
        QCOMPARE(_user.questions.size(), 1);
        // Without this check the case would pass for the wrong reason if the callback had caused
        // no reset.
        QCOMPARE(resets.size(), 1);
        // Looks for the one entry and not for the whole list, since in the credential case the
        // callback has added a second user to the same table.
        QVERIFY(shown(tab).contains(selected));
        QVERIFY(restart());
        QVERIFY(inFile(tab).contains(selected));
    }

    // Tab leaves a table for the next widget, Shift+Tab for the one before, and a key pressed
    // with Shift alone never reaches a table.
    void keysLeaveTheTables_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("next");
        QTest::addColumn<QString>("previous");
        QTest::newRow("trusted") << "trusted"
                                 << "_trustedAddBtn"
                                 << "_trustedAddressFld";
        QTest::newRow("restricted") << "restricted"
                                    << "_restrictedAddBtn"
                                    << "_restrictedAddressFld";
        // No widget is named as the one before this table, so the null value leaves only the check
        // that the focus has moved away.
        QTest::newRow("passwords") << "passwords"
                                   << "_passwordsRemoveBtn" << QString();
        QTest::newRow("protected") << "protected"
                                   << "_protectedAddBtn"
                                   << "_protectedAddressFld";
    }
    void keysLeaveTheTables()
    {
        QFETCH(QString, tab);
        QFETCH(QString, next);
        QFETCH(QString, previous);
        fillLists();
        newPage();
        // Keyboard focus exists only in the active window, so the checks below would mean nothing
        // before this.
        QVERIFY(QTest::qWaitForWindowActive(page()));
        showTab(tab);
        QTableView* view = table(tab);
        view->setCurrentIndex(view->model()->index(0, 0));
        view->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(view));

        // Shift+Down must do nothing. The plain Down after it moves from row 0 to row 1, which
        // shows that keys do reach the table and that there was a row to move to.
        QTest::keyClick(view, Qt::Key_Down, Qt::ShiftModifier);
        QCOMPARE(view->currentIndex().row(), 0);
        QTest::keyClick(view, Qt::Key_Down);
        QCOMPARE(view->currentIndex().row(), 1);

        QTest::keyClick(view, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), next);
        // A table view by default uses Tab to step through its cells. The unchanged row shows that
        // the key went to the focus chain instead.
        QCOMPARE(view->currentIndex().row(), 1);

        view->setFocus();
        // Qt reports Shift+Tab as Key_Backtab with Shift held, so this key has to work in spite of
        // the rule that Shift keeps keys from the table.
        QTest::keyClick(view, Qt::Key_Backtab, Qt::ShiftModifier);
        QVERIFY(QApplication::focusWidget() != view);
        if (!previous.isNull())
            QCOMPARE(QApplication::focusWidget()->objectName(), previous);
    }

    // No cell, role, header or tool tip of the credential table carries a password, in clear
    // or scrambled, nor does the question or a log line of a removal.
    void passwordsAreNeverShown()
    {
        const QStringList secrets{"Hunter2-secret", QString::fromUtf8("gehéim-wört")};
        // Starts before the credentials are added, so that log lines written while storing them
        // are searched too.
        SkyletTest::LogRecorder log;
        SecurityLists::addCredential("a.example", "bob", secrets.at(0));
        SecurityLists::addCredential("b.example", "", secrets.at(1));
        newPage();
        QStringList forbidden;
        for (const QVariant& entry : _store.stored(PASSWORDS_KEY).toList()) {
            const Password password = entry.value<Password>();
            // Both forms of each password are collected, two entries with two forms each. Finding
            // the typed secrets among them below shows that the clear form is included.
            forbidden << password.password(false) << password.password(true);
        }
        QCOMPARE(forbidden.size(), 4);
        for (const QString& secret : secrets)
            QVERIFY(forbidden.contains(secret));
        // An empty string is contained in every text and would fail the search at the end whatever
        // was shown. The second count shows that none of the four was empty.
        forbidden.removeAll(QString());
        QCOMPARE(forbidden.size(), 4);

        QAbstractItemModel* proxy = table("passwords")->model();
        QCOMPARE(proxy->columnCount(), 2);
        QStringList seen;
        const auto note = [&seen](const QVariant& value) {
            // A list has no plain string form, so toString() alone would miss text held in a
            // string list.
            seen << value.toString() << value.toStringList().join('\n');
        };
        // The source model is walked as well as the one behind the view, so a password that the
        // proxy merely hides would still be found.
        for (QAbstractItemModel* model : {proxy, static_cast<QAbstractItemModel*>(
                                                     TheCreator::passwordsModel())}) {
            QCOMPARE(model->rowCount(), 2);
            // The bounds run one past the last row and column, so that invalid indexes are asked
            // as well. With two rows this visits 0, 1 and 2.
            for (int row = 0; row <= model->rowCount(); ++row) {
                for (int column = 0; column <= model->columnCount(); ++column) {
                    const QModelIndex index = model->index(row, column);
                    // Qt::UserRole is 256, so roles 0 to 319 are tried: the standard ones and the
                    // first 64 free for a model's own use.
                    for (int role = 0; role < Qt::UserRole + 64; ++role) {
                        note(index.data(role));
                        note(model->headerData(column, Qt::Horizontal, role));
                        note(model->headerData(row, Qt::Vertical, role));
                    }
                    for (const QVariant& value : model->itemData(index))
                        note(value);
                }
            }
        }
        // The walk reached the cells.
        QVERIFY(seen.contains("bob"));
        selectRow("passwords", "bob@a.example");
        _user.boxAnswer = QMessageBox::Yes;
        // Removes one of the two credentials, which leaves one for Remove All to ask about. Both
        // questions are then searched along with the log.
        click("_passwordsRemoveBtn");
        click("_passwordsRemoveAllBtn");
        seen << _user.questions << log.lines();
        for (const QString& text : seen) {
            for (const QString& secret : forbidden)
                QVERIFY2(!text.contains(secret), qPrintable(text));
        }
        QCOMPARE(_user.questions.size(), 2);
        QVERIFY(shown("passwords").isEmpty());
    }

    // A language change while an address is half typed empties the field.
    void aLanguageChangeEmptiesTheAddressFields()
    {
        newPage();
        const QStringList fields{"_trustedAddressFld", "_restrictedAddressFld",
                                 "_protectedAddressFld"};
        // All three fields are filled, though only one tab is in front, since the change has to
        // reach the hidden ones too.
        for (const QString& field : fields)
            child<QLineEdit>(page(), qPrintable(field))->setText("half.exa");
        SkyletTest::German german;
        QVERIFY(german.loaded());
        // Called directly, once the translation is known to be loaded. The object above stays
        // alive to the end of the slot, so the German texts can be compared.
        _page->retranslate();
        for (const QString& field : fields)
            QCOMPARE(child<QLineEdit>(page(), qPrintable(field))->text(), QString());
        auto* tabs = child<QTabWidget>(page(), "_tabWidget");
        // Shows that the new language took effect, so the empty fields above come from a real
        // change of texts.
        QCOMPARE(tabs->tabText(0), QString::fromUtf8("&Vertrauenswürdige Hosts"));
        QCOMPARE(child<QPushButton>(page(), "_trustedAddBtn")->text(),
                 QString::fromUtf8("Hin&zufügen"));
    }
};

SKYLET_TEST_MAIN(TestSecurityPrefWidget)
#include "tst_securityprefwidget.moc"
