#pragma once

#include "webapi/HttpHandler.h"

namespace Skylet {

// The window commands: a page brings up the transfers, preferences or about window, the file
// viewer at a transfer's path, or a transfer's monitor window. Served on two mounts alike.
class SkyletApplication;

class WindowsHttpHandler : public HttpHandler
{
    Q_OBJECT

protected Q_SLOTS:
    void processPath(QString method, QString path, QString requestString) override;

private:
    struct Route;
    static const Route ROUTES[];

    void onShow(void (SkyletApplication::*show)());
    void onFinder(const QString& id);
    void onTransferMonitor(const QString& id);
    void answer(quint16 code);
};

} // namespace Skylet
