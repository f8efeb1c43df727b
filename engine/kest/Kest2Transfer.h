#pragma once

#include "KestTransfer.h"

namespace Bren {
namespace Kest {

// The engine transfer of KESTMGR version 2: builds the engine's command line and environment,
// starts it, and counts progress over the whole transfer once the engine announced its size.
class Kest2Transfer : public KestTransfer
{
    Q_OBJECT
public:
    static constexpr quint16 MgmtVersion = 2;

    explicit Kest2Transfer(const KestRequest& request);
    ~Kest2Transfer() override;

    void startProcess() override;
    QString quotedEnginePath() const override;
    QString buildArguments() override;
    quint16 mgmtVersion() const override;

    quint64 bytesWritten() const override;
    quint64 bytesRemaining() const override;
    quint64 bytesTotal() const override;
    float progress() const override;
    quint32 bandwidthMeasurement() const override;

    // A user string names the work folder and stands unquoted on the command line.
    static bool isUsableUserString(const QString& userString);

protected:
    void onSession(Mgr::KestmgrMessage* message) override;
    void onNotification(Mgr::KestmgrMessage* message) override;
    void onStats(Mgr::KestmgrMessage* message) override;
    void onDone(Mgr::KestmgrMessage* message) override;

private:
    void takeTransferFigures(Mgr::KestmgrMessage* message);
    QString rateArguments() const;
    QString httpFallbackArguments() const;
    QString proxyArguments() const;
    QString pathListArguments();

    quint64 _preTransferBytes = 0;
    quint64 _fileBytes = 0;
    quint32 _bandwidthMeasurement = 0;
};

} // namespace Kest
} // namespace Bren
