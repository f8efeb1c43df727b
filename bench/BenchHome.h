#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// Points the home and XDG folders at a folder of the bench's own, so that nothing of the real
// user's settings or transfers is read or written; the offscreen platform unless one is named.
inline void isolateBenchHome(const QString& home)
{
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"})
        qputenv(name, home.toUtf8());
    qputenv("XDG_CONFIG_DIRS", (home + QStringLiteral("/etc")).toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}
