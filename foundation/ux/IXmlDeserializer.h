#pragma once

#include <QStringView>
#include <QXmlStreamAttributes>

namespace Ux {
namespace Xml {

class XmlReader;

// Handles the elements the reader hands it. The views point into the parser's current token:
// a receiver that keeps one copies it.
class IXmlDeserializer
{
public:
    virtual ~IXmlDeserializer() = default;

    // The deserializer for a child element: this object, another one, or null to ignore the
    // child and everything inside it.
    virtual IXmlDeserializer* deserializerForElement(XmlReader* reader, QStringView namespaceUri,
                                                     QStringView name,
                                                     const QXmlStreamAttributes& attributes) = 0;
    virtual void endElement(XmlReader* reader, QStringView namespaceUri, QStringView name) = 0;
    // This object has just been pushed for a new element.
    virtual void startElement(XmlReader* reader, const QXmlStreamAttributes& attributes) = 0;
    virtual void characters(XmlReader* reader, QStringView text) = 0;
};

} // namespace Xml
} // namespace Ux
