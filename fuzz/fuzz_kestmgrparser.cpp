// Feeds arbitrary bytes to the management channel's parser in pieces whose sizes the input
// chooses, as a socket would deliver them; the buffer must stay bounded and nothing may crash.
#include <kest/KestmgrMessage.h>
#include <kest/KestmgrParser.h>

#include <QByteArray>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

using Bren::Kest::Mgr::KestmgrParser;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    KestmgrParser parser;
    size_t pos = 0;
    while (pos < size) {
        // The first byte of each piece gives its length.
        const size_t length = std::min<size_t>(size - pos - 1, size_t(data[pos]) * 64 + 1);
        parser.append(QByteArray(reinterpret_cast<const char*>(data + pos + 1), qsizetype(length)));
        pos += 1 + length;
        while (parser.parse()) {
            if (parser.state() != KestmgrParser::Complete)
                break;
            (void)parser.message()->type();
            parser.next();
        }
        if (parser.bufferedBytes() > KestmgrParser::MaxFieldBytes + 64 * 256 + 1)
            std::abort();
    }
    return 0;
}
