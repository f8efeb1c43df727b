#pragma once

#include "FlatTableModel.h"

#include <QMap>
#include <QSet>
#include <QVariantMap>

class QSettings;

namespace Skylet {

// The web hosts the user trusts (access 1) or has restricted (access 0), as a two-column table
// (host, access), written through to the Qt settings store at every change.
class HostsModel : public FlatTableModel
{
    Q_OBJECT

public:
    static const QString TRUSTED_HOSTS;
    static const QString RESTRICTED_HOSTS;

    explicit HostsModel(QObject* parent = nullptr);

    // The host is trimmed; an empty host is refused.
    virtual bool add(QString host, int access);
    virtual bool removeAll();
    virtual bool removeAllWithAccess(int access);
    virtual bool isTrusted(QString host);
    virtual bool isRestricted(QString host);
    virtual bool contains(QString host);
    // A removal also takes back what the user allowed for the run.
    virtual void remove(QString host);
    // A page the user allowed in a host question: it may read the local API's answers until the
    // agent quits. Kept in memory only; remembering an answer is what add is for.
    virtual void allowForRun(QString host);
    virtual bool isAllowedForRun(QString host);
    // "allow" for trusted, "deny" for restricted, "" for any other access.
    virtual QVariantMap accessMap();
    virtual void load();
    virtual void save();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // The settings key under which a host is stored. The store would read "/" as a subgroup and
    // "\" differently per platform, so both (and "%", the escape itself) are percent-escaped;
    // loading reads the values, so stores written with plain keys load as well.
    static QString hostKey(const QString& host);
    // The form in which hosts are looked up and remembered: lower case, without one trailing dot
    // ("Files.Example." is the same host as "files.example").
    static QString canonicalHost(const QString& host);

private:
    static QString groupFor(int access);
    static QString entryKey(const QString& group, const QString& host);
    static void removeStoredEntries(QSettings& store, const QString& host);

    QMap<QString, int> _access;
    QSet<QString> _allowedForRun;
};

} // namespace Skylet
