// Any byte sequence, fed whole or in two pieces, must end in a result or a reported failure.

#include <ux/IXmlDeserializer.h>
#include <ux/IXmlReaderDelegate.h>
#include <ux/XmlReader.h>

#include <cstdint>

namespace {

// Claims every element, alternating between keeping it and ignoring its first child, and
// touches every view it gets.
class Sink : public Ux::Xml::IXmlDeserializer, public Ux::Xml::IXmlReaderDelegate
{
public:
    Ux::Xml::IXmlDeserializer* deserializerForElement(
        Ux::Xml::XmlReader*, QStringView namespaceUri, QStringView name,
        const QXmlStreamAttributes& attributes) override
    {
        _bytes += namespaceUri.size() + name.size() + attributes.size();
        return (++_elements % 3 == 0) ? nullptr : this;
    }
    void endElement(Ux::Xml::XmlReader*, QStringView namespaceUri, QStringView name) override
    {
        _bytes += namespaceUri.size() + name.size();
    }
    void startElement(Ux::Xml::XmlReader*, const QXmlStreamAttributes& attributes) override
    {
        for (const QXmlStreamAttribute& a : attributes)
            _bytes += a.value().size();
    }
    void characters(Ux::Xml::XmlReader*, QStringView text) override { _bytes += text.size(); }
    void readerDidFinish(Ux::Xml::XmlReader*) override { ++_bytes; }
    void readerDidFail(Ux::Xml::XmlReader*, QXmlStreamReader::Error, const QString& text) override
    {
        _bytes += text.size();
    }

private:
    qsizetype _bytes = 0;
    int _elements = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype cut = size ? data[0] % qsizetype(size) : 0;
    Sink sink;
    Ux::Xml::XmlReader reader;
    reader.setDelegate(&sink);
    reader.addData(bytes.left(cut));
    reader.read();
    reader.addData(bytes.mid(cut));
    reader.read();
    return 0;
}
