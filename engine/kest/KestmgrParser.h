#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <memory>

namespace Bren {
namespace Kest {
namespace Mgr {

class KestmgrMessage;

// The incremental parser of the management channel, apart from any socket: bytes go in with
// append(), each parse() step either waits for more or ends in Complete or Invalid. Invalid is
// final. The buffer never holds more than one read beyond the limits below.
class KestmgrParser
{
public:
    enum State { Header, Invalid, Fields, Complete };

    // A header may wait this long for its line feed; one more byte without it is refused.
    static constexpr qsizetype MaxPendingHeaderBytes = 16;
    // Buffered field bytes without the terminating empty line are refused at this size.
    static constexpr qsizetype MaxFieldBytes = 65536;

    KestmgrParser();
    ~KestmgrParser();
    KestmgrParser(const KestmgrParser&) = delete;
    KestmgrParser& operator=(const KestmgrParser&) = delete;

    void append(const QByteArray& bytes);

    // One step: true when the state is now Complete or Invalid, false when more bytes are needed.
    bool parse();

    State state() const { return _state; }
    // The message of a Complete state; owned by the parser.
    KestmgrMessage* message() const { return _message.get(); }
    // After Complete: drops the message and starts on the next one.
    void next();

    qsizetype bufferedBytes() const { return _buffer.size(); }

private:
    bool parseHeader();
    bool parseFields();
    void takeFieldLine(QByteArrayView line);

    State _state = Header;
    QByteArray _buffer;
    std::unique_ptr<KestmgrMessage> _message;
    // Where the search for the terminator resumes, so that a slow stream is scanned once.
    qsizetype _scanFrom = 0;
};

} // namespace Mgr
} // namespace Kest
} // namespace Bren
