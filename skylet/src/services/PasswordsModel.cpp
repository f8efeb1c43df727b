/*
 * Keeps the credential entries in one in-memory list, offers it to views as a table and mirrors it
 * into the settings map. The changing methods edit the list first and then go through
 * saveAndReset, which stores the list before resetting the model. Loading runs the other way, from
 * the settings map into the list, and ends in the same step. Look-ups by host and user share one
 * linear search.
 */
#include "PasswordsModel.h"

#include "Settings.h"
#include "TheCreator.h"

namespace Skylet {

const QString PASSWORDS_KEY = QStringLiteral("passwords");

namespace {
const int COLUMN_COUNT = 2;

bool isList(const QVariant& value)
{
    return value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList;
}

Password toPassword(const QVariant& value)
{
    // A variant of another type gives a default Password instead of a failed conversion; load
    // drops such an entry when its host is empty.
    return value.typeId() == qMetaTypeId<Password>() ? value.value<Password>() : Password();
}
} // namespace

PasswordsModel::PasswordsModel(QObject* parent) : FlatTableModel(parent) {}

Password PasswordsModel::at(int row) const
{
    return toPassword(_list.at(row));
}

int PasswordsModel::indexOf(const QString& host, const QString& user) const
{
    // Entries without a user are therefore not merged: adding one twice for the same host gives
    // two rows.
    if (user.isEmpty())
        return -1;
    for (int row = 0; row < _list.size(); ++row) {
        const Password entry = at(row);
        if (entry.host() == host && entry.user() == user)
            return row;
    }
    return -1;
}

void PasswordsModel::saveAndReset()
{
    save();
    reset();
}

void PasswordsModel::replaceOrAppend(const Password& password)
{
    const int row = indexOf(password.host(), password.user());
    // A replaced entry moves to the end: replacing a in [a, b] gives [b, a]. The search stops at
    // the first match, which is enough because add and load both insert through here.
    if (row >= 0)
        _list.removeAt(row);
    _list.append(QVariant::fromValue(password));
}

bool PasswordsModel::add(const Password& password)
{
    if (password.host().isEmpty())
        return false;
    replaceOrAppend(password);
    saveAndReset();
    return true;
}

bool PasswordsModel::removeAll()
{
    _list.clear();
    saveAndReset();
    return true;
}

Password PasswordsModel::find(const QString& host, const QString& user)
{
    const int row = indexOf(host, user);
    return row < 0 ? Password() : at(row);
}

void PasswordsModel::remove(const QString& host, const QString& user)
{
    const int row = indexOf(host, user);
    // Without a match nothing is stored and the model is not reset.
    if (row < 0)
        return;
    _list.removeAt(row);
    saveAndReset();
}

QVariantList PasswordsModel::accountList()
{
    QVariantList accounts;
    for (int row = 0; row < _list.size(); ++row) {
        const Password entry = at(row);
        accounts.append(entry.user() + QLatin1Char('@') + entry.host());
    }
    return accounts;
}

void PasswordsModel::load()
{
    const QVariant stored = TheCreator::settings()->value(PASSWORDS_KEY, QVariant());
    // A text would otherwise convert to a list of its characters.
    const QVariantList entries = isList(stored) ? stored.toList() : QVariantList();
    // The list is rebuilt in memory and stored once, not once per entry.
    _list.clear();
    for (const QVariant& entry : entries) {
        // If the stored list repeats a host and user, the later entry wins.
        const Password password = toPassword(entry);
        if (!password.host().isEmpty())
            replaceOrAppend(password);
    }
    // Writes the filtered list back, so dropped and merged entries leave the settings map too.
    saveAndReset();
}

void PasswordsModel::save()
{
    // The list is wrapped as one QVariantList value, a type that isList accepts on the next load.
    TheCreator::settings()->setValue(PASSWORDS_KEY, QVariant(_list));
}

int PasswordsModel::rowCount(const QModelIndex&) const
{
    return int(_list.size());
}

int PasswordsModel::columnCount(const QModelIndex&) const
{
    return COLUMN_COUNT;
}

QVariant PasswordsModel::data(const QModelIndex& index, int role) const
{
    if (!isDisplayedRow(index, role))
        return QVariant();
    const Password entry = at(index.row());
    switch (index.column()) {
    case 0:
        return entry.host();
    case 1:
        return entry.user();
    default:
        return QVariant();
    }
}

QVariant PasswordsModel::headerData(int section, Qt::Orientation, int role) const
{
    return sectionTitle(section, role, {tr("Host"), tr("User")});
}

bool PasswordsModel::removeRows(int row, int, const QModelIndex&)
{
    // A view may pass a negative row; removeAt would be undefined for it.
    if (row < 0 || row >= rowCount())
        return false;
    _list.removeAt(row);
    saveAndReset();
    return true;
}

} // namespace Skylet
