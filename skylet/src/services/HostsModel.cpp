/*
 * Keeps the decision for each host in a map sorted by host and mirrors it into two settings
 * groups, one per kind of access. Loading fills the map from the store and writes it back; adding
 * and removing change map and store together and then reset the attached views. Permissions for
 * the run live in a separate set that neither load nor save touches, and isTrusted does not
 * consult it.
 */
#include "HostsModel.h"

#include "CheckedSettingsStore.h"
#include "PrivateSettingsStore.h"

namespace Skylet {

const QString HostsModel::TRUSTED_HOSTS = QStringLiteral("trustedHosts");
const QString HostsModel::RESTRICTED_HOSTS = QStringLiteral("restrictedHosts");

namespace {
const int COLUMN_COUNT = 2;
const int TRUSTED = 1;
const int RESTRICTED = 0;

struct Escape
{
    QChar character;
    const char* escaped;
};
// "%" first, so that the escapes written after it are not escaped again.
const Escape KEY_ESCAPES[] = {{QLatin1Char('%'), "%25"},
                              {QLatin1Char('/'), "%2F"},
                              {QLatin1Char('\\'), "%5C"}};
} // namespace

HostsModel::HostsModel(QObject* parent) : FlatTableModel(parent) {}

QString HostsModel::hostKey(const QString& host)
{
    QString key = host;
    // The order of the table matters: "a/b%" becomes "a/b%25" and then "a%2Fb%25". With "/"
    // replaced first, the "%" of its own escape would be escaped too, giving "a%252Fb%25".
    for (const Escape& escape : KEY_ESCAPES)
        key.replace(escape.character, QLatin1String(escape.escaped));
    return key;
}

QString HostsModel::canonicalHost(const QString& host)
{
    QString canonical = host.toLower();
    // Just one dot goes, so "a.." becomes "a.". Neither add nor the lookups here call this
    // function, so a caller must pass the same form to both.
    if (canonical.endsWith(QLatin1Char('.')))
        canonical.chop(1);
    return canonical;
}

QString HostsModel::entryKey(const QString& group, const QString& host)
{
    return group + QLatin1Char('/') + hostKey(host);
}

void HostsModel::removeStoredEntries(QSettings& store, const QString& host)
{
    // Clears both groups, so the caller need not know which one holds the host.
    store.remove(entryKey(TRUSTED_HOSTS, host));
    store.remove(entryKey(RESTRICTED_HOSTS, host));
}

QString HostsModel::groupFor(int access)
{
    // An access other than 1 lands in the restricted group and therefore comes back as 0 at the
    // next load.
    return access == TRUSTED ? TRUSTED_HOSTS : RESTRICTED_HOSTS;
}

bool HostsModel::add(QString host, int access)
{
    host = host.trimmed();
    if (host.isEmpty())
        return false;
    // One store write and one reset, also when an earlier entry of the host is replaced.
    PrivateSettingsStore store;
    // A host changing from restricted to trusted would otherwise keep its old key in the other
    // group, and load, which reads that group last, would make it restricted again.
    if (_access.contains(host))
        removeStoredEntries(store, host);
    _access.insert(host, access);
    store.setValue(entryKey(groupFor(access), host), host);
    reset();
    return true;
}

bool HostsModel::removeAll()
{
    _access.clear();
    _allowedForRun.clear();
    PrivateSettingsStore store;
    store.remove(TRUSTED_HOSTS);
    store.remove(RESTRICTED_HOSTS);
    reset();
    return true;
}

bool HostsModel::removeAllWithAccess(int access)
{
    _access.removeIf([access](const QMap<QString, int>::iterator& it) {
        return it.value() == access;
    });
    // Dropping the trusted hosts also ends the permissions given for the run; dropping the
    // restricted ones leaves them in place.
    if (access == TRUSTED)
        _allowedForRun.clear();
    PrivateSettingsStore().remove(groupFor(access));
    reset();
    return true;
}

bool HostsModel::isTrusted(QString host)
{
    return _access.contains(host) && _access.value(host) == TRUSTED;
}

bool HostsModel::isRestricted(QString host)
{
    return _access.contains(host) && _access.value(host) == RESTRICTED;
}

bool HostsModel::contains(QString host)
{
    return _access.contains(host);
}

void HostsModel::remove(QString host)
{
    // Comes before the early return because a host allowed for the run need not have an entry in
    // the map.
    _allowedForRun.remove(host);
    if (host.isEmpty() || !_access.contains(host))
        return;
    _access.remove(host);
    PrivateSettingsStore store;
    removeStoredEntries(store, host);
    reset();
}

void HostsModel::allowForRun(QString host)
{
    host = host.trimmed();
    if (!host.isEmpty())
        _allowedForRun.insert(host);
}

bool HostsModel::isAllowedForRun(QString host)
{
    return _allowedForRun.contains(host);
}

QVariantMap HostsModel::accessMap()
{
    QVariantMap map;
    for (auto it = _access.cbegin(); it != _access.cend(); ++it) {
        const QString word = it.value() == TRUSTED      ? QStringLiteral("allow")
                             : it.value() == RESTRICTED ? QStringLiteral("deny")
                                                        : QString();
        map.insert(it.key(), word);
    }
    return map;
}

void HostsModel::load()
{
    _access.clear();
    CheckedSettingsStore store;
    const QPair<QString, int> groups[] = {{TRUSTED_HOSTS, TRUSTED},
                                          {RESTRICTED_HOSTS, RESTRICTED}};
    // The restricted group is read second and insert overwrites, so a host found in both groups
    // ends up restricted.
    for (const auto& group : groups) {
        store.beginGroup(group.first);
        for (const QString& key : store.childKeys()) {
            const QString host = store.value(key).toString();
            if (!host.isEmpty())
                _access.insert(host, group.second);
        }
        store.endGroup();
    }
    // Rewrites the entries under their escaped keys, since later removals look for those keys
    // only.
    save();
    reset();
}

void HostsModel::save()
{
    PrivateSettingsStore store;
    store.remove(TRUSTED_HOSTS);
    store.remove(RESTRICTED_HOSTS);
    for (auto it = _access.cbegin(); it != _access.cend(); ++it)
        store.setValue(entryKey(groupFor(it.value()), it.key()), it.key());
}

int HostsModel::rowCount(const QModelIndex&) const
{
    return int(_access.size());
}

int HostsModel::columnCount(const QModelIndex&) const
{
    return COLUMN_COUNT;
}

QVariant HostsModel::data(const QModelIndex& index, int role) const
{
    if (!isDisplayedRow(index, role))
        return QVariant();
    // Rows follow the map's key order, so adding a host can shift the rows after it. The row check
    // above keeps the iterator from running past the end.
    const auto it = std::next(_access.cbegin(), index.row());
    switch (index.column()) {
    case 0:
        return it.key();
    case 1:
        return it.value();
    default:
        return QVariant();
    }
}

QVariant HostsModel::headerData(int section, Qt::Orientation, int role) const
{
    return sectionTitle(section, role, {tr("Host"), tr("Access")});
}

} // namespace Skylet
