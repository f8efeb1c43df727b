#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QtGlobal>

namespace SkyletTest {

// The staged stand-in engine that tests hand to their engine transfers.
inline QString standinEngine()
{
    return QStringLiteral(SKYLET_STAGE_DIR "/bin/kestxfer");
}

// Unsets every variable that steers the stand-in, so that a case sees only what it sets itself.
inline void clearStandinSteering()
{
    const QStringList names = QProcessEnvironment::systemEnvironment().keys();
    for (const QString& name : names) {
        if (name.startsWith(QLatin1String("KESTXFER_STANDIN_")))
            qunsetenv(name.toLocal8Bit().constData());
    }
}

} // namespace SkyletTest
