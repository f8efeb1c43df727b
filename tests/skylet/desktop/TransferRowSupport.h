#pragma once

#include "../transfers/TransferListSupport.h"
#include "StandinEngine.h"
#include "TestFiles.h"

#include <desktop/TransferStatusWidget.h>
#include <services/Settings.h>

#include <kest/MgmtServer.h>
#include <transfer/TransferManager.h>

#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <QTemporaryDir>

#include <memory>

namespace SkyletTest {

// Transfers of the real transfer list, admitted as the web API admits them and run by the
// stand-in engine from a folder that plays the remote server, each shown in a row.
class TransferRowFixture
{
public:
    static constexpr int RunTimeout = 30000;

    static Skylet::TransferManager* list() { return Skylet::TheCreator::transferManager(); }
    static Brenmar::Transfer::TransferManager* framework()
    {
        return Brenmar::Transfer::TransferManager::instance();
    }

    static void startServices(Skylet::SkyletApplication* application)
    {
        Skylet::TheCreator::setApplication(application);
        Bren::Kest::MgmtServer::ensureStarted();
    }

    bool open()
    {
        _dir = std::make_unique<QTemporaryDir>();
        if (!_store.open(_dir->filePath("store")) || !QDir().mkpath(local()))
            return false;
        clearStandinSteering();
        for (const char* name : {"SEALIX_STANDIN_RECORD", "SEALIX_STANDIN_DELAY_MS",
                                 "SEALIX_STANDIN_EXIT", "SEALIX_STANDIN_DECRYPT"})
            qunsetenv(name);
        qputenv("KESTXFER_STANDIN_ROOT", remote().toUtf8());
        qputenv("KESTXFER_STANDIN_STATS_INTERVAL_MS", "50");
        qputenv("KESTXFER_STANDIN_CLOSE_TIMEOUT_MS", "2000");
        framework()->setQueueing(false);
        framework()->setRetryEnabled(false);
        return true;
    }
    void close()
    {
        _rows.clear();
        StoreFixture::close();
        clearStandinSteering();
        _dir.reset();
    }

    QString local() const { return _dir->filePath("local"); }
    QString remote() const { return _dir->filePath("remote"); }
    QString path(const QString& name) const { return _dir->filePath(name); }

    // A remote file of that many bytes under /data.
    bool serve(const QString& name, int size)
    {
        return writeAll(remote() + "/data/" + name, randomBytes(size));
    }

    // A download of /data/<name> into the local folder, changed by the extra fields, admitted
    // to the list; null when the list refuses it.
    QPointer<Skylet::Transfer> admit(const QString& name, const QVariantMap& extra = {})
    {
        QVariantMap request = requestMap(newTransferId(), "app", local());
        request["paths"] = QVariantList{QVariantMap{{"source", "/data/" + name}}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            request[it.key()] = it.value();
        QPointer<Skylet::Transfer> transfer = new Skylet::Transfer();
        if (!transfer->deSerialize(request, true)) {
            delete transfer;
            return nullptr;
        }
        quint16 code = 0;
        QString error;
        return list()->add(transfer, false, &code, &error) ? transfer : nullptr;
    }

    // A download of a small remote file of that name, run to its end; null when it did not end.
    QPointer<Skylet::Transfer> finished(const QString& name)
    {
        if (!serve(name, 100))
            return nullptr;
        QPointer<Skylet::Transfer> transfer = admit(name);
        if (transfer
            && !QTest::qWaitFor(
                [&] { return transfer->state() == Skylet::Transfer::Finished; }, RunTimeout))
            return nullptr;
        return transfer;
    }

    // A row wide enough that no text of it is shortened.
    Skylet::TransferStatusWidget* row(QPointer<Skylet::Transfer> transfer)
    {
        auto* shown = new Skylet::TransferStatusWidget;
        _rows.emplace_back(shown);
        shown->resize(900, shown->sizeHint().height());
        shown->setTransfer(transfer);
        // As after any press on it: otherwise the first button takes the window's focus and
        // with it the roll-over, whose hint would hold the status line.
        shown->setFocus();
        shown->show();
        return shown;
    }

    static QString status(QWidget* row) { return label(row, "_statusLbl")->text(); }
    static QString elapsed(QWidget* row) { return label(row, "_elapsedLbl")->text(); }
    static QLabel* label(QWidget* row, const char* name)
    {
        return row->findChild<QLabel*>(QString::fromLatin1(name));
    }
    static QProgressBar* bar(QWidget* row) { return row->findChild<QProgressBar*>(); }

private:
    std::unique_ptr<QTemporaryDir> _dir;
    StoreFixture _store;
    std::vector<std::unique_ptr<Skylet::TransferStatusWidget>> _rows;
};

} // namespace SkyletTest
