/*
 * Answers a request for an HTTP proxy by asking Qt what the system would use for a sample web
 * request, and takes the first usable entry.
 */
#include "SystemProxySettings.h"

#include <QNetworkProxyFactory>
#include <QNetworkProxyQuery>

namespace Ux {
namespace Net {

const char* const SystemProxySettings::probeHost = "www.example.com";

SystemProxySettings::SystemProxySettings() = default;

QNetworkProxy SystemProxySettings::proxy(QNetworkProxy::ProxyType requested)
{
    if (requested != QNetworkProxy::HttpProxy)
        return QNetworkProxy(QNetworkProxy::NoProxy);
    const QNetworkProxyQuery query(QString::fromLatin1(probeHost), 80, QStringLiteral("http"),
                                   QNetworkProxyQuery::TcpSocket);
    const QList<QNetworkProxy> answers = QNetworkProxyFactory::systemProxyForQuery(query);
    for (const QNetworkProxy& answer : answers) {
        // Passes over other proxy types, direct entries and an HTTP entry that names no host.
        if (answer.type() == QNetworkProxy::HttpProxy && !answer.hostName().isEmpty())
            return answer;
    }
    // Explicitly direct: a default-constructed QNetworkProxy would mean the application's default
    // proxy instead.
    return QNetworkProxy(QNetworkProxy::NoProxy);
}

} // namespace Net
} // namespace Ux
