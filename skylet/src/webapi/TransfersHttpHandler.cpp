/*
 * Turns a posted XML document into a transfer and takes it through the checks that come before the
 * transfer manager gets it. processPath refuses a wrong method, an open file dialog or a body
 * without the expected root, then builds the transfer, answers and passes it to admit. parse makes
 * this object the reader's delegate, and the root callback fills _request, which supplies the
 * sources, destination and options. The functions at the top cut logins and tokens out of the body
 * before it is logged. A transfer that admit turns down ends in dispose.
 */
#include "TransfersHttpHandler.h"

#include "desktop/TransfersWindow.h"
#include "services/HostsModel.h"
#include "services/Settings.h"
#include "services/TheCreator.h"
#include "services/Utils.h"
#include "transfers/Transfer.h"
#include "transfers/TransferManager.h"
#include "webapi/Xferreq.h"

#include <kest/KestTransfer.h>
#include <kest/KestUrlParts.h>
#include <transfer/FileTransferFactory.h>
#include <transfer/FileTransferOptions.h>
#include <transfer/KestFileTransfer.h>
#include <ux/HttpLog.h>
#include <ux/Logger.h>
#include <ux/StatusCode.h>
#include <ux/XmlReader.h>

#include <QDir>

namespace Skylet {

namespace Http = Ux::Net::Http;
using Brenmar::Transfer::HttpProxyAddressOption;
using Brenmar::Transfer::HttpProxyPortOption;

namespace {

const QString POST = QStringLiteral("POST");

// Ends a refused transfer. Null is accepted because the transfer can vanish while a prompt is
// open. disconnectAll comes first, as deleteLater leaves the object alive until control returns to
// the event loop.
void dispose(QPointer<Transfer> transfer)
{
    if (!transfer)
        return;
    transfer->disconnectAll();
    transfer->deleteLater();
}

// Query items are split at every "&", so the "&amp;" of XML text leaves "amp;" before a name.
QString loggedQuery(const QString& query)
{
    QStringList items = query.split(QLatin1Char('&'));
    for (QString& item : items) {
        const qsizetype equals = item.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        // The name is decoded only for the comparison, so "tok%65n=abc" is caught too and logged
        // as "tok%65n=". In "a=1&amp;token=xyz" the second item is "amp;token=xyz" and keeps only
        // "amp;token=".
        QString name = item.left(equals);
        name = Bren::Kest::percentDecoded(name.replace(QLatin1Char('+'), QLatin1Char(' ')));
        if (name.startsWith(QLatin1String("amp;")))
            name.remove(0, 4);
        if (name == QLatin1String("token") || name == QLatin1String("cookie"))
            item.truncate(equals + 1);
    }
    return items.join(QLatin1Char('&'));
}

// One URL of the body. The user information is cut at its first ":" only after decoding, so
// that a password behind an encoded colon goes too.
QString loggedUrl(const QString& url)
{
    const qsizetype colon = url.indexOf(QStringLiteral("://"));
    const QString scheme = url.left(colon).toLower();
    const bool kest = scheme == QLatin1String("kest") || scheme == QLatin1String("keste");
    // A character reference could spell anything, and the key of "kesto" is no secret.
    if (scheme.contains(QLatin1Char('&')) || (kest && url.contains(QLatin1String("&#")))
        || scheme == QLatin1String("kesto"))
        return url.left(colon) + QStringLiteral("://\u2026");
    if (!kest)
        return url;
    const qsizetype start = colon + 3;
    qsizetype end = start;
    while (end < url.size() && !QStringLiteral("/?#").contains(url.at(end)))
        ++end;
    QString shown = url;
    const qsizetype at = url.lastIndexOf(QLatin1Char('@'), end - 1);
    qsizetype rest = end;
    if (at >= start) {
        const QString user = Bren::Kest::percentDecoded(url.mid(start, at - start))
                                 .section(QLatin1Char(':'), 0, 0);
        shown = url.left(start) + user + url.mid(at);
        rest = start + user.size() + (end - at);
    }
    const qsizetype question = shown.indexOf(QLatin1Char('?'), rest);
    if (question < 0)
        return shown;
    return shown.left(question + 1) + loggedQuery(shown.mid(question + 1));
}

} // namespace

// Constructor and destructor are defined here, where Xferreq is a complete type, because the
// unique_ptr member has to be able to delete it.
TransfersHttpHandler::TransfersHttpHandler() = default;

TransfersHttpHandler::~TransfersHttpHandler() = default;

// One pass from "://" to "://": a pattern that looked for the scheme at every position would
// take quadratic time over a large body.
QString TransfersHttpHandler::loggedBody(const QString& body)
{
    const auto endsUrl = [](QChar c) { return c.isSpace() || QStringLiteral("<>\"'").contains(c); };
    const auto endsScheme = [&](QChar c) { return endsUrl(c) || c == u'/' || c == u'='; };
    QString logged;
    // Everything before this index is already in logged. It also stops the walk back to the
    // scheme, so that walk never enters the previous URL, and a second "://" inside one URL is
    // passed over as part of it.
    qsizetype copied = 0;
    for (qsizetype separator = body.indexOf(QLatin1String("://")); separator >= 0;
         separator = body.indexOf(QLatin1String("://"), copied)) {
        qsizetype start = separator;
        while (start > copied && !endsScheme(body.at(start - 1)))
            --start;
        qsizetype end = separator + 3;
        while (end < body.size() && !endsUrl(body.at(end)))
            ++end;
        logged += QStringView(body).mid(copied, start - copied);
        logged += loggedUrl(body.mid(start, end - start));
        copied = end;
    }
    logged += QStringView(body).mid(copied);
    return logged;
}

void TransfersHttpHandler::processPath(QString method, QString path, QString requestString)
{
    Ux::Core::info(QStringLiteral("V1 Transfer request: %1 %2 %3")
                       .arg(Http::escapeForLog(method), Http::escapeForLog(path),
                            Http::escapeForLog(loggedBody(requestString))));
    QVariantMap response;
    // The method is compared as sent, so a lower-case "post" is refused.
    if (method != POST) {
        Ux::Core::error(QStringLiteral("Request method %1 not allowed.  Use POST.")
                            .arg(Http::escapeForLog(method)));
        // HTTP wants a 405 answer to name the permitted methods in this header.
        Q_EMIT sendHeader(QStringLiteral("Allow"), POST);
        respond(response, Http::StatusCode::MethodNotAllowed, QString(), true);
        return;
    }
    if (TheCreator::utils()->isFileDialogShowing()) {
        TheCreator::transfersWindow()->Display(true);
        Ux::Core::error(
            QStringLiteral("Transfer start request not allowed when a folder dialog is open."));
        respond(response, Http::StatusCode::Forbidden, QString(), true);
        return;
    }
    if (!parse(requestString)) {
        Ux::Core::error(QStringLiteral("Could not parse xml request."));
        respond(response, Http::StatusCode::BadRequest, QString(), true);
        return;
    }
    const QPointer<Transfer> transfer =
        createTransfer(_request->sources(), _request->destination(), _request->params());
    if (!transfer) {
        Ux::Core::error(QStringLiteral("Transfer could not be created. Internal server error."));
        respond(response, Http::StatusCode::InternalServerError, QString(), true);
        return;
    }
    // Has to stay ahead of admit: respond needs this handler, which may be gone once a prompt has
    // been open.
    respond(response, Http::StatusCode::Accepted, QString(), true);
    admit(transfer);
}

bool TransfersHttpHandler::parse(const QString& body)
{
    // read calls back into deserializerForElement, which sets _request at the root. _request is
    // not cleared here, so the result speaks for the first document a handler reads.
    Ux::Xml::XmlReader reader;
    reader.setDelegate(this);
    reader.addData(body.toUtf8());
    // A document broken off after a good root is used with what was read.
    reader.read();
    return _request != nullptr;
}

void TransfersHttpHandler::admit(QPointer<Transfer> transfer)
{
    QString error;
    if (!transfer->validatePaths(&error)) {
        Ux::Core::error(QStringLiteral("Transfer failed security check: ")
                        + Http::escapeForLog(error));
        dispose(transfer);
        return;
    }
    // Fetched before the first prompt because the call needs the handler; the local copy is still
    // there for the comparison below.
    const QString page = pageHost();
    quint16 code = 0;
    bool pageAllowed = false;
    // From here on the handler may be gone.
    if (!approvePageHost(&code, &error, &pageAllowed)) {
        Ux::Core::error(QStringLiteral("Transfer was denied. %1").arg(Http::escapeForLog(error)));
        dispose(transfer);
        return;
    }
    // The transfer can be deleted while the prompt is open; then nothing is left to refuse or add.
    if (!transfer)
        return;
    const QString host = transfer->host();
    // The user has just allowed this very host.
    if (!(pageAllowed && HostsModel::canonicalHost(host) == page)
        && !TheCreator::transferManager()->approveHost(host, &code, &error)) {
        Ux::Core::error(QStringLiteral("Transfer was denied. %1").arg(Http::escapeForLog(error)));
        dispose(transfer);
        return;
    }
    if (!transfer)
        return;
    if (!TheCreator::transferManager()->add(transfer, false, &code, &error)) {
        Ux::Core::error(
            QStringLiteral("Transfer was not added. %1").arg(Http::escapeForLog(error)));
        dispose(transfer);
    }
}

QPointer<Transfer> TransfersHttpHandler::createTransfer(QStringList sources, QString destination,
                                                        QHash<QString, QString> params)
{
    // A proxy from the settings replaces both values of the request, so address and port then come
    // from one source. The request's own proxy counts only when the settings have none.
    QHash<QString, QString> options = params;
    if (Settings::hasEffectiveHttpProxy()) {
        options.insert(HttpProxyAddressOption, Settings::effectiveHttpProxyHost());
        options.insert(HttpProxyPortOption, QString::number(Settings::effectiveHttpProxyPort()));
    } else if (options.contains(HttpProxyAddressOption) || options.contains(HttpProxyPortOption)) {
        // A page steering the engine's traffic deserves a trace.
        Ux::Core::Logger::instance()->warning(
            QStringLiteral("Using the HTTP proxy %1:%2 named by the transfer request.")
                .arg(Http::escapeForLog(options.value(HttpProxyAddressOption)),
                     Http::escapeForLog(options.value(HttpProxyPortOption))));
    }
    // The cast gives null for a null result as well as for another kind of transfer; processPath
    // answers either with 500.
    auto* fileTransfer = qobject_cast<Brenmar::Transfer::KestFileTransfer*>(
        Brenmar::Transfer::createFileTransfer(sources, destination, options));
    if (!fileTransfer)
        return nullptr;
    Ux::Core::debug(QStringLiteral("TransfersHttpHandler create target rate %1")
                        .arg(fileTransfer->targetRate()));
    QPointer<Transfer> transfer =
        new Transfer(fileTransfer, TransferManager::createTransferId(), QString());
    Ux::Core::debug(QStringLiteral("TransfersHttpHandler create target rate after %1")
                        .arg(transfer->fileTransfer()->targetRate()));
    // An empty root, or a relative one such as "in", turns the absolute destination path off.
    const QString root = fileTransfer->kesttransfer()->destinationRoot();
    transfer->setUseAbsoluteDestinationPath(!root.isEmpty()
                                            && QDir::isAbsolutePath(QDir::cleanPath(root)));
    return transfer;
}

// Called by the reader while parse runs. The reader gets a bare pointer and the handler keeps
// ownership. Another name or namespace leaves _request null, which processPath answers with 400.
Ux::Xml::IXmlDeserializer* TransfersHttpHandler::deserializerForElement(
    Ux::Xml::XmlReader*, QStringView namespaceUri, QStringView name, const QXmlStreamAttributes&)
{
    if (namespaceUri != Xferreq::NAMESPACE || name != Xferreq::ROOT_NAME)
        return nullptr;
    _request = std::make_unique<Xferreq>();
    return _request.get();
}

// Nothing to do at the end or on an error, since parse judges by _request alone.
void TransfersHttpHandler::readerDidFinish(Ux::Xml::XmlReader*) {}

void TransfersHttpHandler::readerDidFail(Ux::Xml::XmlReader*, QXmlStreamReader::Error,
                                         const QString&)
{
}

} // namespace Skylet
