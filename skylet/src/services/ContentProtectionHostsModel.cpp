/*
 * Keeps an ordered list of host names in memory and mirrors it in the settings map. Every change
 * edits _list first and then goes through storeAndReset(), which writes the whole list and resets
 * the model. load() only fills _list, and the table methods read from it.
 */
#include "ContentProtectionHostsModel.h"

#include "Settings.h"
#include "TheCreator.h"

namespace Skylet {

const QString ContentProtectionHostsModel::HOSTS_KEY = QStringLiteral("hosts.contentprotection");

ContentProtectionHostsModel::ContentProtectionHostsModel(QObject* parent)
    : FlatTableModel(parent)
{
}

ContentProtectionHostsModel* ContentProtectionHostsModel::instance()
{
    static ContentProtectionHostsModel* model = nullptr;
    if (!model) {
        model = new ContentProtectionHostsModel();
        model->load();
    }
    return model;
}

void ContentProtectionHostsModel::load()
{
    const QVariant stored = TheCreator::settings()->value(HOSTS_KEY, QVariant());
    // A stored text would otherwise convert to a list of its characters.
    const bool isList = stored.typeId() == QMetaType::QVariantList
                        || stored.typeId() == QMetaType::QStringList;
    // A missing key or a value of another type gives an empty list; the stored value itself stays
    // until the next change overwrites it.
    _list = isList ? stored.toList() : QVariantList();
}

void ContentProtectionHostsModel::storeAndReset()
{
    TheCreator::settings()->setValue(HOSTS_KEY, QVariant(_list));
    reset();
}

bool ContentProtectionHostsModel::add(QString host)
{
    host = host.trimmed();
    if (host.isEmpty())
        return false;
    // Dropping the host first keeps it from appearing twice and moves it to the end: with a, b
    // stored, adding " a " gives b, a.
    dropHost(host);
    _list.append(host);
    storeAndReset();
    return true;
}

bool ContentProtectionHostsModel::removeAll()
{
    _list.clear();
    storeAndReset();
    return true;
}

bool ContentProtectionHostsModel::contains(const QString& host)
{
    return hasHost(host);
}

bool ContentProtectionHostsModel::hasHost(QString host) const
{
    for (const QVariant& entry : _list) {
        // Compared as text, since load() keeps whatever element types the stored list had.
        if (entry.toString() == host)
            return true;
    }
    return false;
}

void ContentProtectionHostsModel::dropHost(const QString& host)
{
    _list.removeIf([&host](const QVariant& entry) { return entry.toString() == host; });
}

void ContentProtectionHostsModel::removeHost(QString host)
{
    // The host is matched untrimmed, and the list is stored and the model reset even when nothing
    // matched.
    dropHost(host);
    storeAndReset();
}

int ContentProtectionHostsModel::rowCount(const QModelIndex&) const
{
    return int(_list.size());
}

int ContentProtectionHostsModel::columnCount(const QModelIndex&) const
{
    return 1;
}

QVariant ContentProtectionHostsModel::data(const QModelIndex& index, int role) const
{
    if (!isDisplayedRow(index, role))
        return QVariant();
    return _list.at(index.row()).toString();
}

QVariant ContentProtectionHostsModel::headerData(int section, Qt::Orientation, int role) const
{
    return sectionTitle(section, role, {tr("Host")});
}

bool ContentProtectionHostsModel::removeRows(int row, int, const QModelIndex&)
{
    // removeAt() needs a valid index; with an empty list every row is refused here.
    if (row < 0 || row >= rowCount())
        return false;
    _list.removeAt(row);
    storeAndReset();
    return true;
}

} // namespace Skylet
