/*
 * Keeps one bandwidth record per host, shows the records as a three-column table and stores them
 * in the settings. The first call of instance loads the stored array. Each later change alters the
 * map, saves the whole array again and then resets the model so that views read it anew. A row
 * number is a position in the map's own order, so it holds only until the next change.
 */
#include "BandwidthModel.h"

#include "CheckedSettingsStore.h"
#include "PrivateSettingsStore.h"
#include "VariantNumbers.h"

#include <bren/gui/Formatters.h>

#include <QStringList>

namespace Skylet {

const QString BandwidthModel::BANDWIDTHS_ARRAY = QStringLiteral("bandwidths");

namespace {
const QString HOST_KEY = QStringLiteral("host");
const QString DOWNSTREAM_KEY = QStringLiteral("downstream");
const QString UPSTREAM_KEY = QStringLiteral("upstream");
const QStringList HEADERS = {QStringLiteral("Host"), QStringLiteral("Download"),
                             QStringLiteral("Upload")};
const int COLUMN_COUNT = 3;

// A rate of 0 stands for "not known", not for a stalled line.
QVariant rateText(quint64 bitsPerSecond)
{
    return bitsPerSecond == 0 ? QStringLiteral("Unknown")
                              : Bren::Gui::formatRate(double(bitsPerSecond));
}
} // namespace

BandwidthModel::BandwidthModel(QObject* parent) : FlatTableModel(parent) {}

BandwidthModel* BandwidthModel::instance()
{
    static BandwidthModel* model = nullptr;
    if (!model) {
        model = new BandwidthModel();
        model->load();
    }
    return model;
}

void BandwidthModel::load()
{
    CheckedSettingsStore store;
    const int size = store.beginReadArray(BANDWIDTHS_ARRAY);
    for (int i = 0; i < size; ++i) {
        store.setArrayIndex(i);
        Bandwidth record;
        record.setHost(store.value(HOST_KEY).toString());
        // The store gives texts; a damaged number reads as 0 ("Unknown") instead of wrapping.
        record.setDownstream(variantToUInt64(store.value(DOWNSTREAM_KEY)));
        record.setUpstream(variantToUInt64(store.value(UPSTREAM_KEY)));
        // Entries without a host are skipped, since the host is the key; if a host occurs twice,
        // the later entry wins.
        if (!record.host().isEmpty())
            _bandwidths.insert(record.host(), record);
    }
    store.endArray();
    reset();
}

void BandwidthModel::save()
{
    PrivateSettingsStore store;
    // The old array goes first, so that a shorter list leaves no leftovers: after shrinking from
    // five hosts to three, the last two would otherwise stay stored.
    store.remove(BANDWIDTHS_ARRAY);
    store.beginWriteArray(BANDWIDTHS_ARRAY);
    int i = 0;
    for (const Bandwidth& record : std::as_const(_bandwidths)) {
        store.setArrayIndex(i++);
        store.setValue(HOST_KEY, record.host());
        store.setValue(DOWNSTREAM_KEY, record.downstream());
        store.setValue(UPSTREAM_KEY, record.upstream());
    }
    store.endArray();
}

Bandwidth BandwidthModel::bandwidthAt(int row)
{
    // std::next checks no bounds, so a row outside the table must be turned away here; the caller
    // gets an empty record.
    if (row < 0 || row >= rowCount())
        return Bandwidth();
    return *std::next(_bandwidths.cbegin(), row);
}

bool BandwidthModel::add(const Bandwidth& record)
{
    // Refuses what load would skip anyway; a host already present has its record replaced.
    if (record.host().isEmpty())
        return false;
    _bandwidths.insert(record.host(), record);
    save();
    reset();
    return true;
}

void BandwidthModel::remove(QString host)
{
    _bandwidths.remove(host);
    save();
    reset();
}

bool BandwidthModel::removeAll()
{
    _bandwidths.clear();
    save();
    reset();
    return true;
}

Bandwidth BandwidthModel::bandwidthForHost(QString host)
{
    // An unknown host yields a default record, with an empty host and both rates 0.
    return _bandwidths.value(host);
}

int BandwidthModel::rowCount(const QModelIndex&) const
{
    return int(_bandwidths.size());
}

int BandwidthModel::columnCount(const QModelIndex&) const
{
    return COLUMN_COUNT;
}

QVariant BandwidthModel::data(const QModelIndex& index, int role) const
{
    if (!isDisplayedRow(index, role))
        return QVariant();
    // Relies on isDisplayedRow above for a row within the map.
    const Bandwidth& record = *std::next(_bandwidths.cbegin(), index.row());
    switch (index.column()) {
    case 0:
        return record.host();
    case 1:
        return rateText(record.downstream());
    case 2:
        return rateText(record.upstream());
    default:
        return QVariant();
    }
}

QVariant BandwidthModel::headerData(int section, Qt::Orientation, int role) const
{
    return sectionTitle(section, role, HEADERS);
}

bool BandwidthModel::removeRows(int row, int count, const QModelIndex&)
{
    if (row < 0 || row >= rowCount())
        return false;
    // In 64 bits, so that a huge count cannot overflow row + count.
    const qint64 end = qMin(qint64(row) + qint64(count), qint64(rowCount()));
    // The hosts are collected before any is removed, because each removal shifts the rows behind
    // it. With four rows, row 2 and count 5 give end 4, so rows 2 and 3 go.
    QStringList hosts;
    for (qint64 r = row; r < end; ++r)
        hosts << std::next(_bandwidths.cbegin(), r).key();
    for (const QString& host : hosts)
        _bandwidths.remove(host);
    // A count of zero or less selects nothing, and then neither the store nor the views are
    // touched.
    if (hosts.isEmpty())
        return false;
    save();
    reset();
    return true;
}

} // namespace Skylet
