#pragma once

#include <ux/IXmlDeserializer.h>

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

namespace Skylet {

// One transfer request of the older XML interface: its "src" texts in document order, the
// last "dest" text and its "param" pairs, a later pair replacing an earlier one of that name.
// Every element below the root is delivered here; only those in the format's namespace count.
class Xferreq : public QObject, public Ux::Xml::IXmlDeserializer
{
    Q_OBJECT

public:
    // "http://www." + the maker's domain + "/xml/xferreq/".
    static const QString NAMESPACE;
    static const QString ROOT_NAME;

    QStringList sources() const { return _sources; }
    QString destination() const { return _destination; }
    QHash<QString, QString> params() const { return _params; }

    Ux::Xml::IXmlDeserializer* deserializerForElement(Ux::Xml::XmlReader* reader,
                                                      QStringView namespaceUri, QStringView name,
                                                      const QXmlStreamAttributes& attributes) override;
    void endElement(Ux::Xml::XmlReader* reader, QStringView namespaceUri, QStringView name) override;
    void startElement(Ux::Xml::XmlReader* reader, const QXmlStreamAttributes& attributes) override;
    void characters(Ux::Xml::XmlReader* reader, QStringView text) override;

private:
    QStringList _sources;
    QString _destination;
    QHash<QString, QString> _params;
    // The character data since the last start or end tag, kept as it came.
    QString _text;
};

} // namespace Skylet
