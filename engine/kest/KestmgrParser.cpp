#include "KestmgrParser.h"

#include "KestmgrMessage.h"

namespace Bren {
namespace Kest {
namespace Mgr {

namespace {

const QByteArray HeaderPrefix = QByteArrayLiteral("KESTMGR ");
const QByteArray Terminator = QByteArrayLiteral("\n\n");

// The engine's texts end at a NUL byte if one slipped in.
QString decodeText(QByteArrayView bytes)
{
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes = bytes.first(nul);
    return QString::fromUtf8(bytes).trimmed();
}

} // namespace

KestmgrParser::KestmgrParser() = default;
KestmgrParser::~KestmgrParser() = default;

void KestmgrParser::append(const QByteArray& bytes)
{
    if (_state != Invalid)
        _buffer.append(bytes);
}

bool KestmgrParser::parse()
{
    switch (_state) {
    case Invalid:
    case Complete:
        return true;
    case Header:
        return parseHeader();
    case Fields:
        return parseFields();
    }
    return true;
}

void KestmgrParser::next()
{
    _message.reset();
    _state = Header;
}

bool KestmgrParser::parseHeader()
{
    const qsizetype lf = _buffer.indexOf('\n');
    if (lf < 0) {
        if (_buffer.size() <= MaxPendingHeaderBytes)
            return false;
        _state = Invalid;
        return true;
    }
    const QByteArray line = _buffer.left(lf);
    _buffer.remove(0, lf + 1);
    if (!line.startsWith(HeaderPrefix)) {
        _state = Invalid;
        return true;
    }
    // Any text after the word is accepted; what is not a 16-bit number reads as version 0.
    bool ok = false;
    const quint16 version = line.mid(HeaderPrefix.size()).toUShort(&ok, 10);
    _message = std::make_unique<KestmgrMessage>();
    _message->setVersion(ok ? version : 0);
    _state = Fields;
    _scanFrom = 0;
    return parseFields();
}

bool KestmgrParser::parseFields()
{
    const qsizetype terminator = _buffer.indexOf(Terminator, qMax<qsizetype>(0, _scanFrom - 1));
    if (terminator < 0) {
        _scanFrom = _buffer.size();
        if (_buffer.size() < MaxFieldBytes)
            return false;
        _state = Invalid;
        return true;
    }
    // Field lines run up to the first empty line, which is at the latest the second LF of the
    // terminator found above.
    qsizetype pos = 0;
    while (_buffer.at(pos) != '\n') {
        const qsizetype end = _buffer.indexOf('\n', pos);
        takeFieldLine(QByteArrayView(_buffer).sliced(pos, end - pos));
        pos = end + 1;
    }
    _buffer.remove(0, pos + 1);
    _state = Complete;
    return true;
}

// A line without a colon carries nothing; only the first colon separates name and value.
void KestmgrParser::takeFieldLine(QByteArrayView line)
{
    const qsizetype colon = line.indexOf(':');
    if (colon < 0)
        return;
    _message->setField(decodeText(line.first(colon)), decodeText(line.sliced(colon + 1)));
}

} // namespace Mgr
} // namespace Kest
} // namespace Bren
