#pragma once

#include "../SkyletTestSupport.h"
#include "IsolatedEnvironment.h"

#include <services/Settings.h>
#include <services/TheCreator.h>

#include <QCoreApplication>
#include <QDir>
#include <QTranslator>
#include <QWidget>
#include <QtTest>

#include <memory>

namespace SkyletTest {

// The settings of a preferences page test: a real database file where the agent keeps it, in the
// test's home, opened as the start-up opens it. restart() closes every service and opens the same
// file again, as the next run of the agent would.
class PrefStore
{
public:
    bool open()
    {
        QDir(folder()).removeRecursively();
        return _store.open(folder());
    }
    bool restart()
    {
        StoreFixture::close();
        return Skylet::TheCreator::databaseManager()->initialize(folder(),
                                                                 QStringLiteral("skyletdb.data"));
    }
    void close() { StoreFixture::close(); }

    static QString folder() { return QDir::homePath() + QStringLiteral("/.brenmar/skylet"); }
    QString path() const { return _store.path(); }
    QVariant stored(const QString& key) { return _store.storedMap().value(key); }
    bool storedHas(const QString& key) { return _store.storedMap().contains(key); }
    // Writes the values beside what is stored, as another writer (the import) would.
    void put(const QVariantMap& values)
    {
        for (auto it = values.begin(); it != values.end(); ++it)
            Skylet::TheCreator::settings()->setValue(it.key(), it.value());
    }

private:
    StoreFixture _store;
};

// The German catalogue of the install tree, installed for as long as the object lives; the
// preferences window hands the language change on to its pages through retranslate.
class German
{
public:
    German()
    {
        _loaded = _translator.load(IsolatedEnvironment::stageDir() +
                                   QStringLiteral("/localization/de_DE/brenmarskylet_de.qm")) &&
                  QCoreApplication::installTranslator(&_translator);
    }
    ~German() { QCoreApplication::removeTranslator(&_translator); }
    German(const German&) = delete;
    German& operator=(const German&) = delete;

    bool loaded() const { return _loaded; }

private:
    QTranslator _translator;
    bool _loaded = false;
};

// Whether Tab visits the page's widgets of these names in this order: each comes after the one
// before in the focus chain, with only widgets of other names between them.
inline bool inTabOrder(QWidget* page, const QStringList& names)
{
    QWidget* first = page->findChild<QWidget*>(names.value(0));
    if (!first)
        return false;
    QStringList seen{names.first()};
    for (QWidget* next = first->nextInFocusChain(); next != first;
         next = next->nextInFocusChain()) {
        if (names.contains(next->objectName()))
            seen.append(next->objectName());
    }
    return seen == names;
}

// Shows the page as the preferences window would, so that clicks and keys reach it.
template <typename Page>
std::unique_ptr<Page> shownPage()
{
    auto page = std::make_unique<Page>();
    page->show();
    if (!QTest::qWaitForWindowExposed(page.get()))
        qFatal("the page was not shown");
    return page;
}

} // namespace SkyletTest
