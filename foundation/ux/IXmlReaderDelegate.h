#pragma once

#include <QString>
#include <QStringView>
#include <QXmlStreamAttributes>
#include <QXmlStreamReader>

namespace Ux {
namespace Xml {

class IXmlDeserializer;
class XmlReader;

// The owner of a reader: hands out the deserializer of a top-level element and hears how the
// document ended.
class IXmlReaderDelegate
{
public:
    virtual ~IXmlReaderDelegate() = default;

    // Null ignores the element and everything inside it.
    virtual IXmlDeserializer* deserializerForElement(XmlReader* reader, QStringView namespaceUri,
                                                     QStringView name,
                                                     const QXmlStreamAttributes& attributes) = 0;
    // The outermost claimed element has ended.
    virtual void readerDidFinish(XmlReader* reader) = 0;
    virtual void readerDidFail(XmlReader* reader, QXmlStreamReader::Error error,
                               const QString& errorString) = 0;
};

} // namespace Xml
} // namespace Ux
