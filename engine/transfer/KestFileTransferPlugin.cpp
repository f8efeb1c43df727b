/*
 * Turns source URLs and a destination into one ready transfer. The first source, or failing that
 * the destination, supplies the server and so decides the direction. The request built from that
 * URL then collects the source paths, the destination root and the proxy options before an engine
 * is created from it and wrapped for the caller. A request has one server, so further URLs
 * contribute only their paths. URLs that cannot be used end the work with null before an engine
 * exists.
 */
#include "KestFileTransferPlugin.h"

#include <transfer/FileTransferOptions.h>
#include <transfer/KestFileTransfer.h>

#include <kest/KestRequest.h>
#include <kest/KestUrl.h>
#include <kest/MgmtServer.h>
#include <kest/ObfuscatedUrl.h>
#include <ux/HttpLog.h>
#include <ux/Logger.h>

#include <QUrl>

#include <memory>

namespace Brenmar {
namespace Transfer {

using Bren::Kest::KestUrl;

namespace {

// KestFileTransfer::isDownload and isUpload test for these same numbers, so the values must stay
// in step with them.
enum Direction { Download = 0, Upload = 1 };

const QString FilePrefix = QStringLiteral("file://");

bool hasKestScheme(const QString& text)
{
    static const QStringList schemes = {QStringLiteral("kest"), QStringLiteral("keste"),
                                        QStringLiteral("kesto")};
    // QUrl gives the scheme in lower case, so "KEST" matches as well.
    return schemes.contains(QUrl(text).scheme());
}

// The engine path of one source or of the destination: a transfer URL's path without its
// leading "/", a "file" URL without its prefix, any other text unchanged. False when a transfer
// URL cannot be read; url then receives the URL object for a transfer URL.
bool enginePath(const QString& text, QString* path, std::unique_ptr<KestUrl>* url)
{
    if (hasKestScheme(text)) {
        url->reset(Bren::Kest::createKestUrl(text));
        if (!*url)
            return false;
        *path = (*url)->path();
        // Only one slash goes: "/dir/a" becomes the relative "dir/a", while "//dir/a" becomes
        // "/dir/a" and stays absolute.
        if (path->startsWith(QLatin1Char('/')))
            path->remove(0, 1);
    } else if (QUrl(text).scheme() == QLatin1String("file")) {
        *path = text.mid(FilePrefix.size());
    } else {
        *path = text;
    }
    return true;
}

// Two URLs that agree on host, port and user count as one server, whatever else differs.
bool sameServer(const KestUrl& a, const KestUrl& b)
{
    return a.host() == b.host() && a.sshPort() == b.sshPort() && a.user() == b.user();
}

} // namespace

KestFileTransferPlugin::KestFileTransferPlugin(QObject* parent) : FileTransferPlugin(parent)
{
    Bren::Kest::MgmtServer::ensureStarted();
}

AbstractFileTransfer* KestFileTransferPlugin::create(const QStringList& sources,
                                                     const QString& destination,
                                                     const QHash<QString, QString>& options)
{
    // The calls to first() below need at least one source.
    if (sources.isEmpty())
        return nullptr;

    std::unique_ptr<KestUrl> server;
    Direction direction = Download;
    // The source is tested first, so when both ends are transfer URLs this is a download from the
    // source's server, and the destination gives only its path.
    if (Bren::Kest::isKestUrl(sources.first())) {
        server.reset(Bren::Kest::createKestUrl(sources.first()));
    } else if (Bren::Kest::isKestUrl(destination)) {
        server.reset(Bren::Kest::createKestUrl(destination));
        direction = Upload;
    } else {
        // Both come from the page's request.
        Ux::Core::error(QStringLiteral("Source or destination urls are not supported: Source 0 - "
                                       "%1.  Destination - ")
                                .arg(Ux::Net::Http::escapeForLog(sources.first()))
                        + Ux::Net::Http::escapeForLog(destination));
        return nullptr;
    }
    if (!server)
        return nullptr;

    Bren::Kest::KestRequest request = server->toRequest();
    request.setDirection(direction);

    for (int i = 0; i < sources.size(); ++i) {
        QString path;
        // Stays null for local paths and "file" URLs, which name no server to compare.
        std::unique_ptr<KestUrl> url;
        if (!enginePath(sources.at(i), &path, &url)) {
            Ux::Core::error(QStringLiteral("KestFileTransferPlugin::create() - could not create "
                                           "kest url from source: %1")
                                    .arg(Bren::Kest::loggedUrlText(sources.at(i))));
            return nullptr;
        }
        // Only the first URL's server is asked; name the source, never the URL and its login.
        if (url && (direction == Upload || i > 0) && !sameServer(*url, *server)) {
            Ux::Core::Logger::instance()->warning(
                    QStringLiteral("KestFileTransferPlugin::create() - source %1 names another "
                                   "host, port or user than the first url; it is transferred "
                                   "from %2")
                            .arg(i)
                            .arg(server->host()));
        }
        request.addPath(path, QString());
    }

    QString destinationPath;
    std::unique_ptr<KestUrl> destinationUrl;
    if (!enginePath(destination, &destinationPath, &destinationUrl)) {
        Ux::Core::error(QStringLiteral("KestFileTransferPlugin::create() - could not create kest "
                                       "url from destination: %1")
                                .arg(Bren::Kest::loggedUrlText(destination)));
        return nullptr;
    }
    request.setDestinationRoot(destinationPath);

    if (options.contains(HttpProxyAddressOption))
        request.setHttpProxyHost(options.value(HttpProxyAddressOption));
    if (options.contains(HttpProxyPortOption)) {
        bool ok = false;
        // Text that is not a whole decimal number gives port 0: "8080" is used as it is, "80a"
        // becomes 0.
        const int port = options.value(HttpProxyPortOption).toInt(&ok, 10);
        request.setHttpProxyPort(ok ? port : 0);
    }

    Bren::Kest::KestTransfer* engine = Bren::Kest::createKestTransfer(request);
    if (!engine)
        return nullptr;
    // The new object takes over the engine and has no parent, so the caller must delete it, and
    // the engine goes with it.
    return new KestFileTransfer(engine);
}

} // namespace Transfer
} // namespace Brenmar
