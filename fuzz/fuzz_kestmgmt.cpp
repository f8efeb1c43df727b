// Walks arbitrary bytes as a buffer of management messages with the procedural codec, and
// writes back every message it reads; reading must stay inside the buffer and nothing may crash.
#include <kest/kestmgmt/kestmgmt.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static char out[KESTMGMT_SEND_BUFFER_SIZE];
    auto args = std::make_unique<kestmgmt_args>();
    const char* buffer = reinterpret_cast<const char*>(data);
    size_t offset = 0;
    while (offset < size) {
        const size_t before = offset;
        if (kestmgmt_read_msg_buf_to(args.get(), buffer, size, &offset) == KESTMGMT_READ_OK) {
            size_t length = sizeof out;
            kestmgmt_write_msg_buf(out, &length, args.get());
            free(kestmgmt_args2str(args.get()));
        }
        if (offset > size || offset == before)
            std::abort();
    }
    return 0;
}
