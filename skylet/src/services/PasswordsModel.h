#pragma once

#include "FlatTableModel.h"
#include "Password.h"

#include <QVariantList>

namespace Skylet {

// The key of the settings map that holds the remembered credentials.
extern const QString PASSWORDS_KEY;

// The remembered credentials as a two-column table (host, user); every change stores the whole
// list in the settings map at once.
class PasswordsModel : public FlatTableModel
{
    Q_OBJECT

public:
    explicit PasswordsModel(QObject* parent = nullptr);

    // Replaces an entry with the same host and user; an empty host is refused.
    virtual bool add(const Skylet::Password& password);
    virtual bool removeAll();
    // The first entry for host and user (an empty user matches nothing), else an empty one.
    virtual Skylet::Password find(const QString& host, const QString& user);
    virtual void remove(const QString& host, const QString& user);
    // "user@host" per entry, without passwords.
    virtual QVariantList accountList();
    virtual void load();
    virtual void save();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    // Removes the one row whatever count says.
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;

private:
    int indexOf(const QString& host, const QString& user) const;
    Password at(int row) const;
    // Puts the entry at the end, in place of one with the same host and user; not stored.
    void replaceOrAppend(const Password& password);
    void saveAndReset();

    QVariantList _list;
};

} // namespace Skylet
