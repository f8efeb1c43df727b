#pragma once

#include "transfers/Transfer.h"
#include "transfers/TransferIndex.h"

#include "services/DatabaseManager.h"

#include <QAbstractItemModel>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

namespace Skylet {

class TransferManager;

// Every transfer the agent knows, active, finished and removed alike, in the order added, and
// their mirror in the database's transfer table. A flat item model of six display columns;
// every change is announced as a reset of the whole model.
class TransfersModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    // The list whose admission the load hands each stored transfer to; not owned.
    explicit TransfersModel(TransferManager* transferList);
    ~TransfersModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    virtual int indexOf(QPointer<Skylet::Transfer> transfer);
    virtual bool add(QPointer<Skylet::Transfer> transfer);
    virtual bool clear();
    virtual void removeAllFromMemory();
    virtual bool remove(QString transferId);
    virtual bool remove(QPointer<Skylet::Transfer> transfer);
    virtual bool removeAt(int row);
    virtual QPointer<Skylet::Transfer> takeAt(int row);
    virtual bool contains(QPointer<Skylet::Transfer> transfer);
    virtual QPointer<Skylet::Transfer> transfer(QString transferId);
    virtual QPointer<Skylet::Transfer> transferAt(int row);
    virtual int count();
    virtual QList<QPointer<Skylet::Transfer>> transfers();
    virtual void load();

public Q_SLOTS:
    virtual void onTransferUpdated();

private Q_SLOTS:
    void onRewriteTimeout();

public:
    virtual bool addRecord(QPointer<Skylet::Transfer> transfer);
    virtual bool updateRecord(QPointer<Skylet::Transfer> transfer);

    // The held transfers by application, state and token; kept in step by every change the
    // model sees, and by reindex for changes made without a signal.
    const TransferIndex& index() const { return _index; }
    void reindex(QPointer<Skylet::Transfer> transfer);
    // The changes between the two calls share one database transaction and one model reset.
    // Batches nest; the outermost one commits and announces the reset.
    void beginBatch();
    void endBatch();

private:
    void announceReset();
    // One stored row of the load: admitted, kept for a later start, skipped or dropped.
    void loadRow(int row, const TransferRecord& record, const QStringList& columns);
    void dropRow(const QString& id, QPointer<Skylet::Transfer> transfer);
    static void discard(QPointer<Skylet::Transfer> transfer);
    bool writeRow(QPointer<Skylet::Transfer> transfer, bool insert);
    void noteWrite(const QString& id, bool written);
    void markUnwritten(const QString& id);
    void writeUnwritten();

    QMap<QString, QPointer<Skylet::Transfer>> _transferMap;
    QList<QPointer<Skylet::Transfer>> _transferList;
    TransferManager* _admission;
    TransferIndex _index;
    int _batchDepth = 0;
    bool _transaction = false;
    // The transfers whose rows the store does not hold as they stand (their write failed): each
    // is written again on its next change, by the timer while writes fail, and at the end.
    QSet<QString> _unwritten;
    // Rows written in the open transaction: unwritten again should it not commit.
    QSet<QString> _writtenInBatch;
    QTimer _rewriteTimer;
    // While the load admits stored transfers: their rows exist and keep their records unless
    // admission changes a state.
    bool _loading = false;
};

} // namespace Skylet
