/*
 * Collects the sources, destination and parameters of a transfer request while the reader walks
 * the document. The object returns itself for each element below the root, so nested elements all
 * report here. Parameters are taken from attributes when an element starts, sources and
 * destination from the text when it ends.
 */
#include "Xferreq.h"

#include "app/ApplicationInfo.h"

namespace Skylet {

const QString Xferreq::NAMESPACE = QStringLiteral("http://www.")
                                   + QLatin1String(ApplicationInfo::MAKER_DOMAIN)
                                   + QStringLiteral("/xml/xferreq/");
const QString Xferreq::ROOT_NAME = QStringLiteral("xferreq");

Ux::Xml::IXmlDeserializer* Xferreq::deserializerForElement(Ux::Xml::XmlReader*,
                                                           QStringView namespaceUri,
                                                           QStringView name,
                                                           const QXmlStreamAttributes& attributes)
{
    // A repeated name replaces the earlier value.
    if (namespaceUri == NAMESPACE && name == QLatin1String("param"))
        _params.insert(attributes.value(QLatin1String("name")).toString(),
                       attributes.value(QLatin1String("value")).toString());
    _text.clear();
    return this;
}

void Xferreq::endElement(Ux::Xml::XmlReader*, QStringView namespaceUri, QStringView name)
{
    // Each "src" adds a source in document order, while a later "dest" overwrites an earlier one.
    if (namespaceUri == NAMESPACE) {
        if (name == QLatin1String("src"))
            _sources.append(_text);
        else if (name == QLatin1String("dest"))
            _destination = _text;
    }
    _text.clear();
}

void Xferreq::startElement(Ux::Xml::XmlReader*, const QXmlStreamAttributes&) {}

void Xferreq::characters(Ux::Xml::XmlReader*, QStringView text)
{
    // Appended because the reader may deliver one text in several pieces.
    _text.append(text);
}

} // namespace Skylet
