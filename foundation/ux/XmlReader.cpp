/*
 * Pulls tokens from the parser and routes them to the deserializer of the innermost open element.
 * The delegate picks the one for the root, and after that the deserializer on top of the stack
 * picks for its children. The delegate must be set before the root is read, or the root counts as
 * unclaimed and its whole content is ignored. Callers alternate addData and read until the
 * document is complete.
 */
#include "XmlReader.h"

#include "IXmlDeserializer.h"
#include "IXmlReaderDelegate.h"

namespace Ux {
namespace Xml {

XmlReader::XmlReader() = default;

void XmlReader::addData(const QByteArray& data)
{
    _parser.addData(data);
}

void XmlReader::setDelegate(IXmlReaderDelegate* delegate)
{
    _delegate = delegate;
}

bool XmlReader::read()
{
    // Running dry also ends this loop; data added later lets the parser resume, with the stack
    // still matching the open elements.
    while (!_parser.atEnd()) {
        switch (_parser.readNext()) {
        case QXmlStreamReader::Invalid:
            // A premature end only means that more data is needed.
            if (_parser.error() != QXmlStreamReader::PrematureEndOfDocumentError && _delegate)
                _delegate->readerDidFail(this, _parser.error(), _parser.errorString());
            break;
        case QXmlStreamReader::StartElement: handleStartElement(); break;
        case QXmlStreamReader::EndElement: handleEndElement(); break;
        case QXmlStreamReader::Characters: handleCharacters(); break;
        default: break;
        }
    }
    return _parser.error() == QXmlStreamReader::NoError
           || _parser.error() == QXmlStreamReader::PrematureEndOfDocumentError;
}

void XmlReader::handleStartElement()
{
    // The asked object is compared by identity: a delegate may also be the root's deserializer.
    const void* asked = nullptr;
    IXmlDeserializer* answer = nullptr;
    if (_stack.isEmpty()) {
        asked = dynamic_cast<const void*>(_delegate);
        if (_delegate)
            answer = _delegate->deserializerForElement(this, _parser.namespaceUri(),
                                                       _parser.name(), _parser.attributes());
    } else if (IXmlDeserializer* top = _stack.last()) {
        // The cast gives the address of the complete object, so pointers to different base classes
        // compare equal for the same object.
        asked = dynamic_cast<const void*>(top);
        answer = top->deserializerForElement(this, _parser.namespaceUri(), _parser.name(),
                                             _parser.attributes());
    }
    // Null is pushed too, so that each end tag removes exactly its own entry.
    _stack.append(answer);
    // One that claims its own child is already set up.
    if (answer && dynamic_cast<const void*>(answer) != asked)
        answer->startElement(this, _parser.attributes());
}

void XmlReader::handleEndElement()
{
    if (_stack.isEmpty())
        return;
    IXmlDeserializer* top = _stack.takeLast();
    if (!top)
        return;
    // A deserializer that claimed its own child gets this call for the child as well, though it
    // got no startElement for it.
    top->endElement(this, _parser.namespaceUri(), _parser.name());
    if (_stack.isEmpty() && _delegate)
        _delegate->readerDidFinish(this);
}

void XmlReader::handleCharacters()
{
    // One text may arrive in several pieces, so a deserializer has to gather them.
    if (!_stack.isEmpty() && _stack.last())
        _stack.last()->characters(this, _parser.text());
}

} // namespace Xml
} // namespace Ux
