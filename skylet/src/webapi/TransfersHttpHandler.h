#pragma once

#include "webapi/HttpHandler.h"

#include <ux/IXmlReaderDelegate.h>

#include <QHash>
#include <QPointer>
#include <QStringList>

#include <memory>

namespace Skylet {

class Transfer;
class Xferreq;

// The older XML transfer request on "/transfers": a page posts one "xferreq" document and is
// answered 202 as soon as a transfer could be built; the path check, the approvals and the
// admission follow and are only logged.
class TransfersHttpHandler : public HttpHandler, public Ux::Xml::IXmlReaderDelegate
{
    Q_OBJECT

public:
    TransfersHttpHandler();
    ~TransfersHttpHandler() override;

    // Reads the document; true when it has the root element in the format's namespace, even
    // when the document breaks off after it.
    bool parse(const QString& body);
    // The request read by parse; null until a root element was met.
    const Xferreq* request() const { return _request.get(); }

    // A transfer of the sources to the destination, not yet admitted; null when none can be
    // built from them.
    QPointer<Skylet::Transfer> createTransfer(QStringList sources, QString destination,
                                              QHash<QString, QString> params);

    // The body as a log line may show it: logins and "token" and "cookie" values of the engine
    // URLs left out, each "kesto" URL only by its scheme.
    static QString loggedBody(const QString& body);

    Ux::Xml::IXmlDeserializer* deserializerForElement(Ux::Xml::XmlReader* reader,
                                                      QStringView namespaceUri, QStringView name,
                                                      const QXmlStreamAttributes& attributes) override;
    void readerDidFinish(Ux::Xml::XmlReader* reader) override;
    void readerDidFail(Ux::Xml::XmlReader* reader, QXmlStreamReader::Error error,
                       const QString& errorString) override;

protected Q_SLOTS:
    void processPath(QString method, QString path, QString requestString) override;

private:
    // The steps after the 202. The handler may go while a prompt is open, so from the first
    // prompt on only the transfer (guarded) and the singletons are used.
    void admit(QPointer<Skylet::Transfer> transfer);

    std::unique_ptr<Xferreq> _request;
};

} // namespace Skylet
