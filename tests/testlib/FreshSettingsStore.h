#pragma once

#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

namespace SkyletTest {

// Points the per-user Qt settings store, and the administrator's one it falls back to, at fresh
// folders for as long as it lives, so a case gets a store that no earlier open in the process
// has seen. The application's names must be set first; the earlier folders are given back
// afterwards.
class FreshSettingsStore
{
public:
    FreshSettingsStore()
        : _previousUser(folderOf(QSettings::UserScope)),
          _previousSystem(folderOf(QSettings::SystemScope))
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           _folder.filePath(QStringLiteral("user")));
        QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope,
                           _folder.filePath(QStringLiteral("system")));
    }
    ~FreshSettingsStore()
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, _previousUser);
        QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, _previousSystem);
    }
    FreshSettingsStore(const FreshSettingsStore&) = delete;
    FreshSettingsStore& operator=(const FreshSettingsStore&) = delete;

    static QString fileName() { return QSettings().fileName(); }
    static QString systemFileName() { return fileNameOf(QSettings::SystemScope); }

private:
    static QString fileNameOf(QSettings::Scope scope)
    {
        return QSettings(scope, QCoreApplication::organizationName(),
                         QCoreApplication::applicationName())
            .fileName();
    }
    // The scope's folder, above the organisation's folder the store lies in.
    static QString folderOf(QSettings::Scope scope)
    {
        return QFileInfo(QFileInfo(fileNameOf(scope)).path()).path();
    }

    QTemporaryDir _folder;
    QString _previousUser;
    QString _previousSystem;
};

} // namespace SkyletTest
