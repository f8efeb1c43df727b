#pragma once

#include "../ScriptedUser.h"
#include "PrefPageSupport.h"

#include <services/ContentProtectionHostsModel.h>
#include <services/HostsModel.h>
#include <services/Password.h>
#include <services/PasswordsModel.h>
#include <services/TheCreator.h>

#include <QFile>
#include <QMessageBox>
#include <QSettings>
#include <QTemporaryDir>

#include <functional>

namespace SkyletTest {

// Answers the questions of the Security page and the preferences window, keeps their texts,
// and lets a test change the models while a question is open.
class QuestionAnswerer : public ScriptedUser
{
public:
    int answerMessageBox(QMessageBox* box) override
    {
        questions << box->text();
        if (during)
            during();
        return ScriptedUser::answerMessageBox(box);
    }

    QStringList questions;
    std::function<void()> during;
};

// The four lists of the Security page as a person would fill them in, and what the stores on
// disk hold of them: the host lists in the Qt settings file, the credentials and the
// content-protection hosts in the settings row of the database file.
class SecurityLists
{
public:
    static void addCredential(const QString& host, const QString& user, const QString& secret)
    {
        Skylet::Password password;
        password.setHost(host);
        password.setUser(user);
        password.setPassword(secret, false);
        Skylet::TheCreator::passwordsModel()->add(password);
    }

    // "user@host" per credential.
    static QString account(const Skylet::Password& password)
    {
        return password.user() + QLatin1Char('@') + password.host();
    }

    // The host values of a group as the settings file holds them, read from a copy so that the
    // process's own cache of the store cannot answer.
    static QStringList hostsInFile(const QString& group)
    {
        QTemporaryDir copyFolder;
        const QString copy = copyFolder.filePath(QStringLiteral("copy.conf"));
        QFile::copy(QSettings().fileName(), copy);
        QSettings file(copy, QSettings::IniFormat);
        file.beginGroup(group);
        QStringList hosts;
        for (const QString& key : file.childKeys())
            hosts << file.value(key).toString();
        hosts.sort();
        return hosts;
    }

    static QStringList credentialsInFile(PrefStore& store)
    {
        QStringList accounts;
        for (const QVariant& entry : store.stored(Skylet::PASSWORDS_KEY).toList())
            accounts << account(entry.value<Skylet::Password>());
        accounts.sort();
        return accounts;
    }

    static QStringList protectedHostsInFile(PrefStore& store)
    {
        QStringList hosts;
        for (const QVariant& entry :
             store.stored(Skylet::ContentProtectionHostsModel::HOSTS_KEY).toList())
            hosts << entry.toString();
        hosts.sort();
        return hosts;
    }

    static bool ownerOnly(const QString& path)
    {
        const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
                                          | QFile::ReadOther | QFile::WriteOther
                                          | QFile::ExeOther;
        return QFile::exists(path) && (QFile::permissions(path) & others) == QFile::Permissions();
    }
};

// Opens the stores again as the next run of the agent would: the database file, the host model
// over the settings file, and the content-protection list, which lives as long as the process.
inline bool restartStores(PrefStore& store)
{
    if (!store.restart())
        return false;
    Skylet::ContentProtectionHostsModel::instance()->load();
    return true;
}

} // namespace SkyletTest
