#pragma once

#include <QByteArray>
#include <QObject>
#include <QVector>
#include <QXmlStreamReader>

namespace Ux {
namespace Xml {

class IXmlDeserializer;
class IXmlReaderDelegate;

// Turns the token stream of QXmlStreamReader into calls on a stack of deserializers, one entry
// per open element (null for an element nobody claimed). Owns neither the delegate nor the
// deserializers. Data may arrive in pieces: each read continues where the last one stopped.
class XmlReader : public QObject
{
    Q_OBJECT
public:
    XmlReader();

    void addData(const QByteArray& data);
    void setDelegate(IXmlReaderDelegate* delegate);
    // Processes what has arrived. False when the document is broken; running out of data is
    // not a failure.
    bool read();

private:
    void handleStartElement();
    void handleEndElement();
    void handleCharacters();

    QXmlStreamReader _parser;
    QVector<IXmlDeserializer*> _stack;
    IXmlReaderDelegate* _delegate = nullptr;
};

} // namespace Xml
} // namespace Ux
